# The document reader: the child process that reads one file and the parent side
# that runs it. Plain C++; no Qt.
add_library(vexa_reader STATIC
  src/folders/extract.cpp
  src/folders/extract_wire.cpp
  src/folders/extract_run.cpp
  src/folders/extract_text.cpp
  src/folders/extract_plain.cpp
  src/folders/extract_pdf.cpp
  src/folders/extract_email.cpp
  src/folders/extract_package.cpp
  src/folders/extract_office.cpp
  src/platform/child_process.cpp)
target_link_libraries(vexa_reader
  PUBLIC vexa_base vexa_core
  PRIVATE PkgConfig::POPPLER_CPP PkgConfig::LIBZIP PkgConfig::LIBXML2 PkgConfig::GMIME PkgConfig::ICU)

# Tests. The reader child is exercised end to end through a small program whose
# main is the child's entry, and the parent against a stand-in that misbehaves.
add_executable(vexa_extract_child tests/extract_child.cpp)
target_link_libraries(vexa_extract_child PRIVATE vexa_reader)
add_executable(vexa_fake_reader tests/extract_fake_reader.cpp)
target_link_libraries(vexa_fake_reader PRIVATE vexa_reader)
add_executable(vexa_extract_scanner tests/extract_scanner.cpp)
target_link_libraries(vexa_extract_scanner PRIVATE vexa_reader)

set(_reader_test_defs
  EXTRACT_CHILD="$<TARGET_FILE:vexa_extract_child>"
  FAKE_READER="$<TARGET_FILE:vexa_fake_reader>"
  EXTRACT_SCANNER="$<TARGET_FILE:vexa_extract_scanner>")
vexa_add_gtest(extract_test SOURCES tests/extract_test.cpp
  LIBS vexa_reader PkgConfig::LIBZIP)
target_compile_definitions(extract_test PRIVATE ${_reader_test_defs})
add_dependencies(extract_test vexa_extract_child vexa_fake_reader vexa_extract_scanner)
vexa_add_gtest(extract_office_test SOURCES tests/extract_office_test.cpp
  LIBS vexa_reader PkgConfig::LIBZIP)
vexa_add_gtest(extract_email_test SOURCES tests/extract_email_test.cpp
  LIBS vexa_reader PkgConfig::LIBZIP)
