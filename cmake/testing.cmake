enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# vexa_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [WRAP command args...])
# Every test runs with its own temporary HOME and XDG folders (tests/run_isolated.sh),
# so no test ever touches the user's real settings, index or logs. WRAP names a
# command the test runs under (a private session bus: dbus-run-session --).
function(vexa_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;WRAP" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE -l:libc.so.6 vexa_base GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  # Shared test support: #include "support/....h".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # A test links only the libraries its code calls, Qt left out where it is not
  # used; the C library comes first, as for the reader programs (see CMakeLists.txt).
  target_link_options(${name} PRIVATE -Wl,--as-needed)
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/run_isolated.sh ${T_WRAP} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
