// Change notices from real inotify on temporary folders.
#include "platform/file_watcher.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using platform::FileWatcher;
using platform::WatchEvent;

namespace {

fs::path fresh_dir(const std::string& name) { return support::fresh_folder("watch_" + name); }

using support::write_file;

// Collects the paths its watcher reports.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<fs::path> paths;

    FileWatcher::Handler handler() {
        return [this](const WatchEvent& e) {
            std::lock_guard lock(mutex);
            paths.push_back(e.path);
            changed.notify_all();
        };
    }
    // Waits (with a generous guard against hanging) until `path` was reported.
    bool wait_for(const fs::path& path) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const auto& p : paths)
                if (p == path) return true;
            return false;
        });
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return paths.size();
    }
};

TEST(FileWatcher, ReportsChangesAnywhereInTheTreeIncludingNewSubFolders) {
    auto root = fresh_dir("tree");
    fs::create_directories(root / "old");
    Seen seen;
    auto watcher = FileWatcher::start(root, seen.handler());

    write_file(root / "top.txt", "a");
    EXPECT_TRUE(seen.wait_for(root / "top.txt"));
    write_file(root / "old" / "inner.txt", "b");
    EXPECT_TRUE(seen.wait_for(root / "old" / "inner.txt"));
    // Sub-folders made after the watch began are watched as they appear; one made
    // inside a new folder before that folder's watch existed is reported too.
    fs::create_directories(root / "new" / "deeper");
    EXPECT_TRUE(seen.wait_for(root / "new"));
    EXPECT_TRUE(seen.wait_for(root / "new" / "deeper"));
    write_file(root / "new" / "deeper" / "late.txt", "c");
    EXPECT_TRUE(seen.wait_for(root / "new" / "deeper" / "late.txt"));
    fs::rename(root / "top.txt", root / "old" / "moved.txt");
    EXPECT_TRUE(seen.wait_for(root / "old" / "moved.txt"));
    fs::remove(root / "old" / "moved.txt");
}

TEST(FileWatcher, ReadingFilesReportsNothing) {
    auto root = fresh_dir("reads");
    write_file(root / "doc.txt", "some text");
    Seen seen;
    auto watcher = FileWatcher::start(root, seen.handler());
    for (int i = 0; i < 3; ++i) {
        std::ifstream in(root / "doc.txt");
        std::string text;
        std::getline(in, text);
        ASSERT_EQ(text, "some text");
    }
    // A change made afterwards is the first and only thing reported.
    write_file(root / "marker", "");
    ASSERT_TRUE(seen.wait_for(root / "marker"));
    std::lock_guard lock(seen.mutex);
    for (const auto& p : seen.paths) EXPECT_EQ(p, root / "marker");
}

TEST(FileWatcher, DroppedWatcherStopsWhileANestedOneGoesOn) {
    auto root = fresh_dir("nested");
    fs::create_directories(root / "inner");
    Seen outer_seen, inner_seen;
    auto outer = FileWatcher::start(root, outer_seen.handler());
    {
        // The inner tree shares its directories' watches with the outer one.
        auto inner = FileWatcher::start(root / "inner", inner_seen.handler());
        write_file(root / "inner" / "one.txt", "1");
        ASSERT_TRUE(inner_seen.wait_for(root / "inner" / "one.txt"));
        ASSERT_TRUE(outer_seen.wait_for(root / "inner" / "one.txt"));
    }
    auto inner_count = inner_seen.count();
    write_file(root / "inner" / "two.txt", "2");
    ASSERT_TRUE(outer_seen.wait_for(root / "inner" / "two.txt"));
    // One thread delivers in order: once the outer tree has a later notice, the
    // dropped inner tree would have had its own.
    write_file(root / "three.txt", "3");
    ASSERT_TRUE(outer_seen.wait_for(root / "three.txt"));
    EXPECT_EQ(inner_seen.count(), inner_count);
}

TEST(FileWatcher, MissingRootCannotBeWatched) {
    auto root = fresh_dir("missing") / "not-there";
    Seen seen;
    EXPECT_THROW(FileWatcher::start(root, seen.handler()), std::system_error);
    auto file = fresh_dir("file") / "plain";
    write_file(file, "x");
    EXPECT_THROW(FileWatcher::start(file, seen.handler()), std::system_error);
}

}  // namespace
