# core: plain C++ modules every part of the program uses.
add_library(vexa_core STATIC
  src/log.cpp
  src/platform/paths.cpp)
target_link_libraries(vexa_core PUBLIC vexa_base)

vexa_add_gtest(log_test SOURCES tests/log_test.cpp LIBS vexa_core)
