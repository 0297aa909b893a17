# The deal-folder index: the SQLite store, search terms, the folder scan, the
# watchers and the indexer threads. Plain C++; no Qt.
add_library(vexa_index STATIC
  src/folders/store.cpp
  src/folders/glossary.cpp
  src/folders/glossary_search.cpp
  src/folders/indexer.cpp
  src/folders/mod.cpp
  src/platform/file_watcher.cpp)
target_link_libraries(vexa_index PUBLIC vexa_base vexa_core vexa_reader PkgConfig::SQLITE3 PkgConfig::ICU)

vexa_add_gtest(glossary_test SOURCES tests/glossary_test.cpp LIBS vexa_index)
vexa_add_gtest(store_test SOURCES tests/store_test.cpp LIBS vexa_index)
vexa_add_gtest(file_watcher_test SOURCES tests/file_watcher_test.cpp LIBS vexa_index)
vexa_add_gtest(mod_test SOURCES tests/mod_test.cpp LIBS vexa_index)

# A stand-in for the program: starts the index on one folder and scans it,
# reading documents in children of itself. The indexer test kills it mid-scan.
add_executable(index_probe tests/index_probe.cpp)
target_link_libraries(index_probe PRIVATE vexa_index)
vexa_add_gtest(indexer_test SOURCES tests/indexer_test.cpp LIBS vexa_index PkgConfig::LIBZIP)
target_compile_definitions(indexer_test PRIVATE INDEX_PROBE="$<TARGET_FILE:index_probe>"
  EXTRACT_CHILD="$<TARGET_FILE:vexa_extract_child>" FAKE_READER="$<TARGET_FILE:vexa_fake_reader>")
add_dependencies(indexer_test index_probe vexa_extract_child vexa_fake_reader)

# The scan benchmark's driver (bench/index/run); not a test.
add_executable(index_bench bench/index/index_bench.cpp)
target_link_libraries(index_bench PRIVATE vexa_index)
