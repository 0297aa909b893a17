// The running index: channels, the quiet time before a scan (with an injected
// clock), and start-up, each start-up in a process of its own since the index
// can start only once per process.
#include "folders/mod.h"

#include "folders/indexer.h"
#include "folders/store.h"
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace folders;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Tests the folder index pieces: the id channel, the Debounce quiet-time state, the debounce_once
// step driven by a SteadyClock the test controls, and start_index. Debounce keeps the latest
// notice time per folder, and take_quiet hands back folders that have been quiet for at least 3000
// ms. debounce_once moves ids from a changes channel into that state and forwards quiet ones to a
// work channel. Each start-up case runs inside EXPECT_EXIT in its own process with XDG_DATA_HOME
// set to a fresh directory. It ends through finish, and a regex checks what start_index wrote to
// stderr.
TEST(IdChannel, DeliversInOrderAndEndsWhenSendersAreGone) {
    auto ch = make_id_channel();
    {
        // A copied sender is a second sender; the channel stays open until both are gone.
        IdSender second = ch.sender;
        EXPECT_TRUE(ch.sender.send(3));
        EXPECT_TRUE(second.send(1));
    }
    // Dropping ch.sender leaves no sender, since second ended with its scope. The two queued ids
    // are still delivered before recv reports closed.
    ch.sender = IdSender();
    EXPECT_EQ(ch.receiver.recv().id, 3);
    // try_recv gives an optional id, whereas recv gives a status with an id.
    EXPECT_EQ(ch.receiver.try_recv(), 1);
    EXPECT_EQ(ch.receiver.recv().status, IdReceiver::Status::closed);
}

TEST(IdChannel, SendFailsOnceTheReceiverIsGone) {
    auto ch = make_id_channel();
    // On an empty but open channel, a 0 ms wait returns at once with timeout.
    EXPECT_EQ(ch.receiver.recv_for(0ms).status, IdReceiver::Status::timeout);
    ch.receiver = IdReceiver();
    EXPECT_FALSE(ch.sender.send(1));
}

// ---- quiet time ---------------------------------------------------------------

struct Notice {
    std::int64_t folder;
    std::chrono::milliseconds at;
};
struct QuietCase {
    const char* what;
    std::vector<Notice> notices;
    std::chrono::milliseconds check_at;
    std::vector<std::int64_t> due;
};

class QuietTime : public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietTime, QueuesFoldersQuietForThreeSeconds) {
    const auto& c = GetParam();
    // t0 is the clock's epoch; every notice time and the check time are offsets from it.
    Clock::time_point t0{};
    Debounce d;
    for (const auto& n : c.notices) d.note(n.folder, t0 + n.at);
    // In "both quiet", folder 2 is noted before folder 1 yet the result is {1, 2}, so due ids come
    // back ascending rather than in notice order.
    EXPECT_EQ(d.take_quiet(t0 + c.check_at), c.due) << c.what;
}

// "a newer notice postpones": the last notice is at 2500 ms, so at 4000 ms only 1500 ms have
// passed. "each folder": at 3500 ms folder 1 has been quiet 3500 ms and folder 2 only 2500 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuietTime,
    ::testing::Values(QuietCase{"just short of 3 s", {{1, 0ms}}, 2999ms, {}},
                      QuietCase{"exactly 3 s", {{1, 0ms}}, 3000ms, {1}},
                      QuietCase{"a newer notice postpones", {{1, 0ms}, {1, 2500ms}}, 4000ms, {}},
                      QuietCase{"each folder is timed on its own", {{1, 0ms}, {2, 1000ms}}, 3500ms, {1}},
                      QuietCase{"both quiet", {{2, 0ms}, {1, 100ms}}, 9000ms, {1, 2}}));

TEST(DebounceOnce, ForwardsAFolderOnceItHasBeenQuiet) {
    auto changes = make_id_channel();
    auto work = make_id_channel();
    Clock::time_point now{};
    // The clock reads now by reference, so the test advances time without sleeping.
    SteadyClock clock = [&] { return now; };
    Debounce state;

    // A burst of notices for folder 7 over two seconds.
    for (int i = 0; i < 5; ++i) {
        // Notices land at 0, 500, 1000, 1500 and 2000 ms.
        now = Clock::time_point{} + i * 500ms;
        changes.sender.send(7);
        ASSERT_TRUE(debounce_once(changes.receiver, work.sender, state, clock, 0ms));
    }
    // now becomes 2000 + 2999 = 4999 ms, one millisecond short of quiet.
    now += 2999ms;
    ASSERT_TRUE(debounce_once(changes.receiver, work.sender, state, clock, 0ms));
    EXPECT_EQ(work.receiver.try_recv(), std::nullopt);
    // 5000 ms is exactly 3000 ms after the last notice, so 7 is forwarded, matching the "exactly 3
    // s" case.
    now += 1ms;
    ASSERT_TRUE(debounce_once(changes.receiver, work.sender, state, clock, 0ms));
    EXPECT_EQ(work.receiver.try_recv(), 7);
    EXPECT_EQ(work.receiver.try_recv(), std::nullopt);  // once only
    // Once forwarded, folder 7 is no longer pending, so ten more quiet seconds send nothing.
    now += 10s;
    ASSERT_TRUE(debounce_once(changes.receiver, work.sender, state, clock, 0ms));
    EXPECT_EQ(work.receiver.try_recv(), std::nullopt);

    // The thread ends when its channel closes.
    changes.sender = IdSender();
    // With no sender left, debounce_once returns false, the signal for its caller to stop.
    EXPECT_FALSE(debounce_once(changes.receiver, work.sender, state, clock, 0ms));
}

// ---- start-up ----------------------------------------------------------------------------------

fs::path fresh_dir(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    // The pid in the name keeps concurrent death-test children apart; remove_all clears anything
    // left by an earlier run.
    auto dir = fs::path(tmp ? tmp : "/tmp") / ("mod_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// _exit skips atexit handlers and static destructors and does not flush stdio, hence the fflush.
// An exit code of 0 is what every EXPECT_EXIT here expects.
[[noreturn]] void finish(bool ok, const std::string& why = {}) {
    if (!ok) std::fprintf(stderr, "CHECK FAILED: %s\n", why.c_str());
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

// Empty on success, otherwise the store::Error message.
std::string open_index_error() {
    try {
        store::open_index();
        return {};
    } catch (const store::Error& e) {
        return e.what();
    }
}

template <class Pred>
bool eventually(Pred pred) {
    auto deadline = Clock::now() + 30s;  // a guard against hanging, not a measure
    while (Clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void start_with_blocked_data_folder() {
    auto home = fresh_dir("blocked");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    // A regular file at the data directory's path makes creating that directory fail. start_index
    // must then leave folder_index() null.
    std::ofstream(platform::paths::data_dir()) << "a file where the data folder should be";
    start_index({});
    finish(folder_index() == nullptr && open_index_error() == "deal folders are not available", open_index_error());
}

void start_with_unopenable_index() {
    auto home = fresh_dir("unopenable");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    fs::create_directories(platform::paths::data_dir() / "deal-folders.sqlite3");  // a folder in the file's place
    // Here the data directory exists, but the index's own path is a directory.
    start_index({});
    finish(open_index_error() == "deal folders are not available", open_index_error());
}

void start_with_three_folders() {
    auto home = fresh_dir("three");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    auto alpha = home / "Alpha", zeta = home / "zeta";
    fs::create_directories(alpha);
    fs::create_directories(zeta);
    std::ofstream(alpha / "a.txt") << "alpha";
    std::ofstream(zeta / "z.txt") << "zeta";
    fs::create_directories(platform::paths::data_dir());
    {
        auto db = store::open(platform::paths::data_dir() / "deal-folders.sqlite3");
        auto add = db.prepare("INSERT INTO folders (id, path, name, added_at) VALUES (?1, ?2, ?3, 0)");
        add.bind(1, std::int64_t{1}).bind(2, zeta.string()).bind(3, "zeta").run();
        // Row 2 points at a path never created. By id the order is zeta, mid, Alpha, so the reads
        // a.txt then z.txt show scans going by name.
        add.bind(1, std::int64_t{2}).bind(2, (home / "unplugged").string()).bind(3, "mid").run();
        add.bind(1, std::int64_t{3}).bind(2, alpha.string()).bind(3, "Alpha").run();
    }

    std::mutex mutex;
    std::vector<std::string> read_order;
    std::vector<std::pair<std::int64_t, std::vector<fs::path>>> fresh;
    // Index threads call the reader, hence the lock. It records file names and returns one "text"
    // section for any file.
    Reader reader = [&](const fs::path& p, int) {
        std::lock_guard lock(mutex);
        read_order.push_back(p.filename().string());
        return extract::Outcome::read({extract::Section{extract::UnitKind::section, 1, std::nullopt, "text"}});
    };
    start_index(
        [&](std::int64_t id, const std::vector<fs::path>& paths) {
            std::lock_guard lock(mutex);
            fresh.emplace_back(id, paths);
        },
        reader);
    if (!folder_index()) finish(false, "the index did not start");

    // Scans run in folder-name order; the unplugged folder scans to nothing.
    bool scanned = eventually([&] {
        auto db = store::open_index();
        auto stmt = db.prepare("SELECT count(*) FROM folders WHERE first_scan_done = 1");
        // Waits until two folder rows have first_scan_done set.
        return stmt.step() && stmt.int64(0) == 2;
    });
    {
        std::lock_guard lock(mutex);
        if (!scanned || read_order != std::vector<std::string>{"a.txt", "z.txt"}) finish(false, "first scans");
        if (!fresh.empty()) finish(false, "a first scan reported new files");
    }

    // A file copied into a watched folder is read and reported as new.
    std::ofstream(alpha / "b.txt") << "beta";
    bool reported = eventually([&] {
        std::lock_guard lock(mutex);
        return !fresh.empty();
    });
    {
        std::lock_guard lock(mutex);
        // b.txt must be the only report, under Alpha's id 3 and with its full path.
        if (!reported || fresh.size() != 1 || fresh[0].first != 3 ||
            fresh[0].second != std::vector<fs::path>{alpha / "b.txt"})
            finish(false, "new file not reported");
    }

    // A second start changes nothing.
    auto* first = folder_index();
    // A second start must keep the same index pointer and leave open_index working. Its "already
    // running" message is checked by the test's regex.
    start_index({});
    finish(folder_index() == first && open_index_error().empty());
}

TEST(StartIndexDeathTest, DataFolderThatCannotBeCreatedLeavesDealFoldersOff) {
    EXPECT_EXIT(start_with_blocked_data_folder(), ::testing::ExitedWithCode(0),
                "could not create the VEXA data folder: ");
}

TEST(StartIndexDeathTest, IndexThatCannotBeOpenedLeavesDealFoldersOff) {
    EXPECT_EXIT(start_with_unopenable_index(), ::testing::ExitedWithCode(0),
                "deal folders are off: could not open the deal folder index: ");
}

TEST(StartIndexDeathTest, WatchesAndScansEveryFolderInNameOrder) {
    EXPECT_EXIT(start_with_three_folders(), ::testing::ExitedWithCode(0),
                "cannot watch a deal folder for changes: .*unplugged(.|\n)*"
                "deal folders are off: the deal folder index is already running");
}

}  // namespace
