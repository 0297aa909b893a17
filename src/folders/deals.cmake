# deals: what the deal-folder screen asks of the native side — the folder
# commands, asking a folder with the Sent log, turns, deck reviews, saved
# answers and dropped files. Plain C++; no Qt.
add_library(vexa_deals STATIC
  src/report_files.cpp
  src/folders/ask.cpp
  src/folders/commands.cpp
  src/folders/desktop.cpp
  src/folders/drop.cpp
  src/folders/office_save.cpp
  src/folders/review.cpp)
target_link_libraries(vexa_deals PUBLIC vexa_index vexa_answer vexa_api vexa_host)

vexa_add_gtest(ask_test SOURCES tests/ask_test.cpp LIBS vexa_deals vexa_fake_service)
vexa_add_gtest(deals_commands_test SOURCES tests/deals_commands_test.cpp LIBS vexa_deals)
vexa_add_gtest(office_save_test SOURCES tests/office_save_test.cpp LIBS vexa_deals)
vexa_add_gtest(review_test SOURCES tests/review_test.cpp LIBS vexa_deals vexa_fake_service)

# The passage-search benchmark's driver (bench/search/run); not a test.
add_executable(vexa_bench_search bench/search/main.cpp)
target_link_libraries(vexa_bench_search PRIVATE vexa_index)
