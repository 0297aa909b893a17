// library.cpp — the readers that a reader child loads only when it
// needs them.
//
// The PDF reader needs the PDF library with its image, font and crypto
// libraries, the e-mail reader GLib and GMime: some forty shared libraries in
// all, which a child would otherwise map and relocate at every start, whatever
// it reads. Starting costs a child more than reading a typical file, so each of
// the two readers is built into a library of its own beside the program file,
// and only a child started to read a PDF or an e-mail file loads one. The reader
// server loads both once, for all the children it forks.
#include "reader/formats.h"

#include <dlfcn.h>

#include <string>

namespace folders::extract {

void* open_reader_library(const char* library) {
    // $ORIGIN is the folder of the program file. A reader child ends after its
    // one file, and the reader server keeps both loaded for its children, so a
    // library is never closed.
    return dlopen((std::string("$ORIGIN/") + library).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void preload_reader_libraries() {
    // A library that cannot be loaded fails again, with its reason, in the
    // child that needs it.
    for (const char* library : {VEXA_PDF_LIBRARY, VEXA_EMAIL_LIBRARY}) open_reader_library(library);
}

Result<Extracted> read_in_library(const char* library, const char* entry, const std::filesystem::path& path,
                                  std::size_t budget) {
    void* handle = open_reader_library(library);
    void* found = handle ? dlsym(handle, entry) : nullptr;
    if (!found) {
        const char* why = dlerror();
        return Failure::say(std::string("could not load the reader for this kind of file: ") +
                            (why ? why : entry));
    }
    Result<Extracted> out = Extracted{};
    reinterpret_cast<LibraryEntry>(found)(path, budget, out);
    return out;
}

}  // namespace folders::extract
