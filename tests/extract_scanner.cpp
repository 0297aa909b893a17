// Stands in for the scanning program in tests that kill it while a reader
// child runs:
//   extract_scanner read <reader program> <document>   reads like a scan does
//   extract_scanner leave <reader program> <document>  starts the child, exits
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "reader/reader.h"
#include "platform/child_process.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    if (std::strcmp(argv[1], "read") == 0) {
        folders::extract::ReaderLaunch launch;
        launch.program = argv[2];
        auto outcome = folders::extract::run_reader(argv[3], launch);
        std::puts(folders::extract::answer_text(outcome).c_str());
        return 0;
    }
    if (std::strcmp(argv[1], "leave") == 0) {
        auto started = platform::child_process::start(argv[2], {argv[2], "--vexa-extract", argv[3]});
        std::printf("%d\n", started ? static_cast<int>(started->pid) : -1);
        std::fflush(stdout);
        _exit(started ? 0 : 1);
    }
    return 2;
}
