// extract_library.cpp — the readers that a reader child loads only when it
// needs them.
//
// The PDF reader needs the PDF library with its image, font and crypto
// libraries, the e-mail reader GLib and GMime: some forty shared libraries in
// all, which a child would otherwise map and relocate at every start, whatever
// it reads. Starting costs a child more than reading a typical file, so each of
// the two readers is built into a library of its own beside the program file,
// and only a child that reads a PDF or an e-mail file loads one.
#include "folders/extract_readers.h"

#include <dlfcn.h>

#include <string>

namespace folders::extract {

Extracted read_in_library(const char* library, const char* entry, const std::filesystem::path& path,
                          std::size_t budget) {
    // $ORIGIN is the folder of the program file. The child ends after this one
    // file, so the library stays loaded.
    void* handle = dlopen((std::string("$ORIGIN/") + library).c_str(), RTLD_NOW | RTLD_LOCAL);
    void* found = handle ? dlsym(handle, entry) : nullptr;
    if (!found) {
        const char* why = dlerror();
        return Extracted::fail(std::string("could not load the reader for this kind of file: ") +
                               (why ? why : entry));
    }
    Extracted out;
    reinterpret_cast<LibraryEntry>(found)(path, budget, out);
    return out;
}

}  // namespace folders::extract
