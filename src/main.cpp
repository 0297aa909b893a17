// main.cpp — the program file. A document-reader child is served right here;
// every other start loads the desktop application from the library next to this
// file and runs it. The reader children, one per document of a deal folder, so
// never map Qt and its web engine, whose loading alone would cost far more than
// reading a small file.
#include "app/main.h"
#include "reader/reader.h"

#include <dlfcn.h>

#include <cstdio>

#ifndef VEXA_APP_LIBRARY
#error "VEXA_APP_LIBRARY names the desktop application's library"
#endif

int main(int argc, char** argv) {
    // The reader flag is read from the raw argument bytes before anything else
    // exists, so a reader child never touches Qt, logging or the instance lock.
    if (int code = folders::extract::child_main(argc, argv); code != -1) return code;

    // $ORIGIN is the folder of this program file, wherever the folder was moved.
    void* app = dlopen("$ORIGIN/" VEXA_APP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (app == nullptr) {
        std::fprintf(stderr, "VEXA desktop failed to start: %s\n", dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<decltype(&vexa_desktop_main)>(dlsym(app, "vexa_desktop_main"));
    if (entry == nullptr) {
        std::fprintf(stderr, "VEXA desktop failed to start: %s\n", dlerror());
        return 1;
    }
    return entry(argc, argv);
}
