# deals: what the deal-folder screen asks of the native side — the folder
# commands, asking a folder with the Sent log, turns, deck reviews, saved
# answers and dropped files. Plain C++; no Qt.
add_library(vexa_deals STATIC
  src/folders/ask.cpp)
target_link_libraries(vexa_deals PUBLIC vexa_index vexa_answer vexa_api)

vexa_add_gtest(ask_test SOURCES tests/ask_test.cpp LIBS vexa_deals vexa_fake_service)
