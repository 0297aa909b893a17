// index_bench — times the deal-folder scan for bench/index/run.
//
//   index_bench scan FOLDER INDEX     one scan of FOLDER into the index file INDEX
//                                     (a cold scan when INDEX is new), documents read
//                                     in reader children as the app reads them
//   index_bench memory FOLDER INDEX   the same scan, untimed, each child started
//                                     through this driver, which notes its life and
//                                     peak memory: prints the peak of the scanning
//                                     process and of its children together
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

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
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
    return [&reads, launch](const fs::path& p) {
        ++reads;
        return extract::run_reader(p, launch);
    };
}

// ---- the memory run ----------------------------------------------------------------------

constexpr const char* child_log_env = "VEXA_BENCH_CHILD_LOG";
constexpr const char* child_program_env = "VEXA_BENCH_READER";

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Started in place of a reader child during the memory run: runs the real child
// with the same arguments and standard output, waits for it, and appends its
// start, end and peak memory to the log. Answers with the child's exit code.
int measured_child(char** argv) {
    const char* log = std::getenv(child_log_env);
    const char* program = std::getenv(child_program_env);
    const auto start = now_ns();
    pid_t pid = fork();
    if (pid == 0) {
        argv[0] = const_cast<char*>(program);
        execv(program, argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
    char line[96];
    int n = std::snprintf(line, sizeof line, "%lld %lld %ld\n", static_cast<long long>(start),
                          static_cast<long long>(now_ns()), usage.ru_maxrss);
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] auto written = write(fd, line, static_cast<std::size_t>(n));  // one line, one append
        close(fd);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The most memory the children held at one time, counting each at its own peak
// for the whole of its life: an upper bound of what they held together.
long children_together_kb(const fs::path& log) {
    std::vector<std::pair<long long, long>> changes;  // (time, +kb at start or -kb at end)
    std::ifstream in(log);
    long long start = 0, end = 0;
    long kb = 0;
    while (in >> start >> end >> kb) {
        changes.emplace_back(start, kb);
        changes.emplace_back(end, -kb);
    }
    std::sort(changes.begin(), changes.end());  // at a tie the end (negative) comes first
    long held = 0, most = 0;
    for (const auto& [t, delta] : changes) most = std::max(most, held += delta);
    return most;
}

int memory(const fs::path& folder, const fs::path& index) {
    auto db = open_with_folder(index, folder);
    ScanProgress progress;
    auto log = fs::path(index).concat(".children");
    fs::remove(log);
    auto launch = reader_launch();
    std::error_code ec;
    const auto self = fs::read_symlink("/proc/self/exe", ec);
    const auto real = launch.program == "/proc/self/exe" ? self : launch.program;
    setenv(child_log_env, log.c_str(), 1);
    setenv(child_program_env, real.c_str(), 1);
    launch.program = self;
    std::atomic<long> reads = 0;
    indexer::scan_folder(db, 1, progress, counting_reader(reads, launch));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto children = children_together_kb(log);
    std::printf("{\"read_now\":%ld,\"slots\":%zu,\"parent_rss_kb\":%ld,\"children_kb\":%ld,\"together_kb\":%ld}\n",
                reads.load(), reading_slots(), usage.ru_maxrss, children, usage.ru_maxrss + children);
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
    Reader in_process = [](const fs::path& p) {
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
    if (argc > 1 && std::string_view(argv[1]) == "--vexa-extract" && std::getenv(child_log_env))
        return measured_child(argv);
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
