# Answer rendering (Markdown to safe HTML) and the Office writers. Plain C++.
add_library(vexa_answer STATIC
  ${CMAKE_SOURCE_DIR}/src/folders/markdown.cpp
  ${CMAKE_SOURCE_DIR}/src/folders/answer.cpp
  ${CMAKE_SOURCE_DIR}/src/folders/office_blocks.cpp
  ${CMAKE_SOURCE_DIR}/src/folders/office_package.cpp
  ${CMAKE_SOURCE_DIR}/src/folders/office_docx.cpp
  ${CMAKE_SOURCE_DIR}/src/folders/office_pptx.cpp
  ${CMAKE_SOURCE_DIR}/src/folders/office_xlsx.cpp)
target_link_libraries(vexa_answer PUBLIC vexa_base vexa_core cmark_gfm PRIVATE PkgConfig::LIBZIP)

vexa_add_gtest(answer_test SOURCES ${CMAKE_SOURCE_DIR}/tests/answer_test.cpp LIBS vexa_answer)
vexa_add_gtest(office_test SOURCES ${CMAKE_SOURCE_DIR}/tests/office_test.cpp LIBS vexa_answer)
# Reads written files back with python-docx, openpyxl and LibreOffice.
vexa_add_gtest(office_readback_test SOURCES ${CMAKE_SOURCE_DIR}/tests/office_readback_test.cpp
  LIBS vexa_answer PkgConfig::LIBZIP)
target_compile_definitions(office_readback_test PRIVATE
  VEXA_OFFICE_READBACK="${CMAKE_SOURCE_DIR}/tests/office_readback.py")

add_executable(vexa_bench_render ${CMAKE_SOURCE_DIR}/bench/render/main.cpp)
target_link_libraries(vexa_bench_render PRIVATE vexa_answer)
