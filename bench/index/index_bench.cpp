// index_bench — times the deal-folder scan for bench/index/run.
//
//   index_bench scan FOLDER INDEX     one scan of FOLDER into the index file INDEX
//                                     (a cold scan when INDEX is new), documents read
//                                     in reader children as the app reads them
//   index_bench many FOLDER INDEX N   N small files in FOLDER, a first scan read in
//                                     process, then a timed scan with nothing changed
//
// Each prints one JSON line. The reader children are the real program,
// `vexa-desktop`, when it was built beside this driver, so the scan pays what the
// program pays for each file; otherwise they are this driver, which is the
// document reader when started as one.
#include "folders/extract.h"
#include "folders/indexer.h"
#include "folders/store.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

Reader counting_reader(long& reads) {
    return [&reads, launch = reader_launch()](const fs::path& p) {
        ++reads;
        return extract::run_reader(p, launch);
    };
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int scan(const fs::path& folder, const fs::path& index) {
    auto db = open_with_folder(index, folder);
    ScanProgress progress;
    long reads = 0;
    auto t0 = std::chrono::steady_clock::now();
    indexer::scan_folder(db, 1, progress, counting_reader(reads));
    double secs = seconds_since(t0);
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);  // ru_maxrss: the largest child
    std::printf("{\"files\":%lld,\"read_now\":%ld,\"status_read\":%lld,\"text_bytes\":%lld,\"seconds\":%.6f,"
                "\"parent_rss_kb\":%ld,\"child_rss_kb\":%ld}\n",
                static_cast<long long>(number(db, "SELECT count(*) FROM files")), reads,
                static_cast<long long>(number(db, "SELECT count(*) FROM files WHERE status = 'read'")),
                static_cast<long long>(number(db, "SELECT coalesce(sum(length(CAST(text AS BLOB))), 0) FROM passages")),
                secs, self.ru_maxrss, children.ru_maxrss);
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
    Reader in_process = [](const fs::path& p) {
        return extract::Outcome::read({extract::Section{extract::UnitKind::section, 1, std::nullopt, p.filename().string()}});
    };
    indexer::scan_folder(db, 1, progress, in_process);
    long reads = 0;
    auto t0 = std::chrono::steady_clock::now();
    indexer::scan_folder(db, 1, progress, counting_reader(reads));
    double secs = seconds_since(t0);
    std::printf("{\"files\":%lld,\"read_now\":%ld,\"seconds\":%.6f}\n",
                static_cast<long long>(number(db, "SELECT count(*) FROM files")), reads, secs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = extract::child_main(argc, argv); code >= 0) return code;
    std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "scan" && argc == 4) return scan(argv[2], argv[3]);
        if (mode == "many" && argc == 5) return many(argv[2], argv[3], std::atoi(argv[4]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "index_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: index_bench scan FOLDER INDEX | many FOLDER INDEX N\n");
    return 2;
}
