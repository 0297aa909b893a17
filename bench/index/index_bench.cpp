// index_bench — times the deal-folder scan for bench/index/run.
//
//   index_bench scan FOLDER INDEX     one scan of FOLDER into the index file INDEX
//                                     (a cold scan when INDEX is new), documents read
//                                     in reader children as the app reads them
//   index_bench memory FOLDER INDEX   the same scan, untimed, while a thread samples
//                                     the memory (Pss) of the scanning process and of
//                                     its children (the reader server and the reader
//                                     children): prints the most they held together
//   index_bench many FOLDER INDEX N   N small files in FOLDER, a first scan read in
//                                     process, then a timed scan with nothing changed
//
// Each prints one JSON line. The reader server and its children are the real
// program, `vexa-desktop`, when it was built beside this driver, so the scan pays
// what the program pays for each file; otherwise they are this driver, which is
// the document reader (and its server) when started as one.
#include "reader/reader.h"
#include "folders/indexer.h"
#include "folders/store.h"
#include "support/processes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace folders;

namespace {

store::Db open_with_folder(const fs::path& index, const fs::path& folder) {
    auto db = store::open(index);
    db.prepare("INSERT OR IGNORE INTO folders (id, path, name, added_at) VALUES (1, ?1, 'bench', 0)")
        .bind(1, folder.string())
        .run();
    return db;
}

std::int64_t number(store::Db& db, const char* sql) {
    auto stmt = db.prepare(sql);
    return stmt.step() ? stmt.int64(0) : 0;
}

extract::ReaderLaunch reader_launch() {
    extract::ReaderLaunch launch;
    std::error_code ec;
    const auto program = fs::read_symlink("/proc/self/exe", ec).parent_path() / "vexa-desktop";
    if (!ec && access(program.c_str(), X_OK) == 0) launch.program = program;
    return launch;
}

// Called from the scan's reading threads.
Reader counting_reader(std::atomic<long>& reads, extract::ReaderLaunch launch = reader_launch()) {
    return [&reads, launch](const fs::path& p, int opened) {
        ++reads;
        return extract::run_reader(p, launch, opened);
    };
}

// ---- the memory run ----------------------------------------------------------------------

// A process's memory in kB, 0 once it is gone: `rss`, every page it maps, and
// `pss`, its share of each (pages that the reader server and its children
// share count once in all).
struct Held {
    long rss = 0, pss = 0;
    Held& operator+=(const Held& o) {
        rss += o.rss;
        pss += o.pss;
        return *this;
    }
};

Held held_by(pid_t pid) {
    Held held;
    std::istringstream in(support::proc_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Rss:", 0) == 0) held.rss = std::atol(line.c_str() + 4);
        if (line.rfind("Pss:", 0) == 0) held.pss = std::atol(line.c_str() + 4);
    }
    return held;
}

// A cold scan, untimed, while a thread samples every 10 ms the memory of the
// scanning process and of its children together.
int memory(const fs::path& folder, const fs::path& index) {
    auto db = open_with_folder(index, folder);
    ScanProgress progress;
    std::atomic<bool> done = false;
    Held together, children;
    std::thread sampler([&] {
        const pid_t self = getpid();
        while (!done) {
            Held now;
            // The reader server and the reader children, which the server makes
            // children of the scanning process.
            for (pid_t child : support::children_of(self)) now += held_by(child);
            children.rss = std::max(children.rss, now.rss);
            children.pss = std::max(children.pss, now.pss);
            now += held_by(self);
            together.rss = std::max(together.rss, now.rss);
            together.pss = std::max(together.pss, now.pss);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::atomic<long> reads = 0;
    indexer::scan_folder(db, 1, progress, counting_reader(reads));
    done = true;
    sampler.join();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"read_now\":%ld,\"slots\":%zu,\"parent_rss_kb\":%ld,\"children_kb\":%ld,\"together_kb\":%ld,"
                "\"children_rss_kb\":%ld,\"together_rss_kb\":%ld}\n",
                reads.load(), reading_slots(), usage.ru_maxrss, children.pss, together.pss, children.rss, together.rss);
    return 0;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int scan(const fs::path& folder, const fs::path& index) {
    auto db = open_with_folder(index, folder);
    ScanProgress progress;
    std::atomic<long> reads = 0;
    auto t0 = std::chrono::steady_clock::now();
    indexer::scan_folder(db, 1, progress, counting_reader(reads));
    double secs = seconds_since(t0);
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);  // ru_maxrss: the largest child
    auto cpu = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    std::printf("{\"files\":%lld,\"read_now\":%ld,\"status_read\":%lld,\"text_bytes\":%lld,\"seconds\":%.6f,"
                "\"parent_cpu\":%.3f,\"children_cpu\":%.3f,\"parent_rss_kb\":%ld,\"child_rss_kb\":%ld}\n",
                static_cast<long long>(number(db, "SELECT count(*) FROM files")), reads.load(),
                static_cast<long long>(number(db, "SELECT count(*) FROM files WHERE status = 'read'")),
                static_cast<long long>(number(db, "SELECT coalesce(sum(length(CAST(text AS BLOB))), 0) FROM passages")),
                secs, cpu(self), cpu(children), self.ru_maxrss, children.ru_maxrss);
    return 0;
}

int many(const fs::path& folder, const fs::path& index, int n) {
    for (int i = 0; i < n; ++i) {
        auto p = folder / ("d" + std::to_string(i / 200)) / ("note" + std::to_string(i) + ".txt");
        if (fs::exists(p)) continue;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "note " << i << "\n";
    }
    auto db = open_with_folder(index, folder);
    ScanProgress progress;
    Reader in_process = [](const fs::path& p, int) {
        return extract::Outcome::read({extract::Section{extract::UnitKind::section, 1, std::nullopt, p.filename().string()}});
    };
    indexer::scan_folder(db, 1, progress, in_process);
    std::atomic<long> reads = 0;
    auto t0 = std::chrono::steady_clock::now();
    indexer::scan_folder(db, 1, progress, counting_reader(reads));
    double secs = seconds_since(t0);
    std::printf("{\"files\":%lld,\"read_now\":%ld,\"seconds\":%.6f}\n",
                static_cast<long long>(number(db, "SELECT count(*) FROM files")), reads.load(), secs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = extract::child_main(argc, argv); code >= 0) return code;
    std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "scan" && argc == 4) return scan(argv[2], argv[3]);
        if (mode == "memory" && argc == 4) return memory(argv[2], argv[3]);
        if (mode == "many" && argc == 5) return many(argv[2], argv[3], std::atoi(argv[4]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "index_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: index_bench scan|memory FOLDER INDEX | many FOLDER INDEX N\n");
    return 2;
}
