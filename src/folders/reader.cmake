# The document reader: the child process that reads one file and the parent side
# that runs it. Plain C++; no Qt.
add_library(vexa_reader STATIC
  src/folders/extract.cpp)
target_link_libraries(vexa_reader PUBLIC vexa_base)
