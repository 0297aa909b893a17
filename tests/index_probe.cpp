// index_probe — starts the deal-folder index the way the program does, on one
// folder given as the argument, and exits once that folder's scan has finished.
// A second argument sets how many files the scan reads at once. With a third,
// "--peak-memory", it prints before it exits the most memory (resident, in
// KiB) held by itself, by its largest reader child and by its reader server:
// "<probe> <child> <server>".
// Like the program, it is also the document reader when started as one.
#include "reader/reader.h"
#include "folders/mod.h"
#include "folders/store.h"
#include "platform/paths.h"

#include "support/processes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The peak resident memory of a running process in KiB, from /proc.
long peak_kib(pid_t pid) {
    std::istringstream status(support::proc_text("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void print_peaks() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    // The reader children were reaped by the scan; the server still runs.
    getrusage(RUSAGE_CHILDREN, &children);
    long servers = 0;
    for (pid_t child : support::children_of(getpid())) servers += peak_kib(child);
    std::printf("%ld %ld %ld\n", self.ru_maxrss, children.ru_maxrss, servers);
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = folders::extract::child_main(argc, argv); code >= 0) return code;
    const bool peaks = argc == 4 && std::strcmp(argv[3], "--peak-memory") == 0;
    if (argc != 2 && argc != 3 && !peaks) {
        std::fprintf(stderr, "usage: index_probe FOLDER [SLOTS [--peak-memory]]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    auto data = platform::paths::data_dir();
    fs::create_directories(data);
    {
        auto db = folders::store::open(data / folders::store::index_file_name);
        db.prepare("INSERT OR IGNORE INTO folders (id, path, name, added_at) VALUES (1, ?1, 'deal', 0)")
            .bind(1, std::string(argv[1]))
            .run();
    }
    folders::start_index({}, {}, argc >= 3 ? std::stoul(argv[2]) : folders::reading_slots());
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto db = folders::store::open_index();
        auto stmt = db.prepare("SELECT first_scan_done FROM folders WHERE id = 1");
        if (stmt.step() && stmt.int64(0) == 1) break;
    }
    if (peaks) print_peaks();
    std::fflush(stdout);
    _exit(0);  // the index threads run until the process ends
}
