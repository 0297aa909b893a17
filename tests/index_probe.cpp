// index_probe — starts the deal-folder index the way the program does, on one
// folder given as the argument, and exits once that folder's scan has finished.
// A second argument sets how many files the scan reads at once.
// Like the program, it is also the document reader when started as one.
#include "folders/extract.h"
#include "folders/mod.h"
#include "folders/store.h"
#include "platform/paths.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (int code = folders::extract::child_main(argc, argv); code >= 0) return code;
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: index_probe FOLDER [SLOTS]\n");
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
    folders::start_index({}, {}, argc == 3 ? std::stoul(argv[2]) : folders::reading_slots());
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto db = folders::store::open_index();
        auto stmt = db.prepare("SELECT first_scan_done FROM folders WHERE id = 1");
        if (stmt.step() && stmt.int64(0) == 1) break;
    }
    std::fflush(stdout);
    _exit(0);  // the index threads run until the process ends
}
