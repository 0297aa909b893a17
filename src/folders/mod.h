// mod.h — the running deal-folder index: its start-up, the process-wide handle
// that the deal-folder commands use, and the quiet-time thread between the
// folder watchers and the indexer.
//
// Start-up opens the index, publishes `FolderIndex`, starts the threads
// "deal-folders" (scans, one folder at a time) and "deal-folders-watch" (waits
// until a changed folder has been quiet for 3 s), then watches and queues every
// known folder.
#pragma once

#include "reader/reader.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
class FileWatcher;
}

namespace folders {

// ---- channels of folder ids ------------------------------------------------------

// An unbounded first-in-first-out queue of folder ids with many senders and one
// receiver. Sends never block; they fail once the receiver is gone. The receiver
// sees the end once every sender is gone and the queue is drained.
struct IdQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::int64_t> ids;
    int senders = 0;
    bool receiver = true;
};

class IdSender {
public:
    IdSender() = default;
    explicit IdSender(std::shared_ptr<IdQueue> q);
    IdSender(const IdSender& other);
    IdSender(IdSender&& other) noexcept : q_(std::move(other.q_)) {}
    IdSender& operator=(IdSender other) noexcept;
    ~IdSender();
    bool send(std::int64_t id) const;  // false when the receiver is gone

private:
    std::shared_ptr<IdQueue> q_;
};

class IdReceiver {
public:
    IdReceiver() = default;
    explicit IdReceiver(std::shared_ptr<IdQueue> q) : q_(std::move(q)) {}
    IdReceiver(IdReceiver&& other) noexcept : q_(std::move(other.q_)) {}
    IdReceiver& operator=(IdReceiver&& other) noexcept;
    ~IdReceiver();

    enum class Status { id, timeout, closed };
    struct Received {
        Status status;
        std::int64_t id = 0;
    };
    Received recv();                                      // waits as long as it takes
    Received recv_for(std::chrono::milliseconds wait);    // waits at most `wait`
    std::optional<std::int64_t> try_recv();               // never waits

private:
    std::shared_ptr<IdQueue> q_;
};

struct IdChannel {
    IdSender sender;
    IdReceiver receiver;
};
IdChannel make_id_channel();

// ---- scan progress ---------------------------------------------------------------------

// Which file of how many the running scan of each folder is reading. An entry
// exists from a scan's first file to read until the indexer removes it.
class ScanProgress {
public:
    struct Entry {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        bool operator==(const Entry&) const = default;
    };
    void set(std::int64_t folder_id, std::uint64_t done, std::uint64_t total);
    void remove(std::int64_t folder_id);
    std::optional<Entry> get(std::int64_t folder_id) const;

private:
    mutable std::mutex mutex_;
    std::map<std::int64_t, Entry> entries_;
};

// ---- the running index -----------------------------------------------------------------

// Reads one document; the real one runs the reader child, tests pass their own.
// A scan calls it from several threads at once, with the file's full path and
// the file itself, opened by the scan as the walk listed it: the reader reads
// `opened` (which stays the scan's) and never opens the path, which may name
// another file by now.
using Reader = std::function<extract::Outcome(const std::filesystem::path& path, int opened)>;
Reader child_reader();

// How many files a scan reads at once, each in a reader child of its own: one
// per core, at most 8.
std::size_t reading_slots();

// Called on the indexer thread with a folder id and the full paths of the files
// that a scan read for the first time.
using NewFilesCallback =
    std::function<void(std::int64_t folder_id, const std::vector<std::filesystem::path>& paths)>;

// Set once by start_index and never changed or cleared.
struct FolderIndex {
    std::filesystem::path index_path;
    IdSender worker;   // folder ids to scan
    IdSender watch;    // folder ids that changed; cloned into every watcher
    std::shared_ptr<ScanProgress> progress;
    // Changes below this folder (the program's own data) never wake a scan.
    std::filesystem::path own_folder;

    std::mutex watchers_mutex;
    std::map<std::int64_t, std::unique_ptr<platform::FileWatcher>> watchers;
};

// The running index, or null while deal folders are off.
FolderIndex* folder_index();

// Starts the deal-folder index; every failure is logged and leaves deal folders
// off (or unwatched). Call once, from the set-up step. `reader` replaces the
// reader child in tests; `slots` is how many files a scan reads at once.
void start_index(NewFilesCallback on_new_files, Reader reader = {}, std::size_t slots = reading_slots());

// ---- quiet time before a scan ------------------------------------------------------------

inline constexpr auto quiet_time = std::chrono::seconds(3);
inline constexpr auto watch_wait = std::chrono::milliseconds(500);

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The instant of each folder's last change notice.
struct Debounce {
    std::map<std::int64_t, std::chrono::steady_clock::time_point> last;
    void note(std::int64_t folder_id, std::chrono::steady_clock::time_point now);
    // Takes out the folders with no notice for the last 3 whole seconds, by id.
    std::vector<std::int64_t> take_quiet(std::chrono::steady_clock::time_point now);
};

// One turn of the watch thread: waits up to `wait` for a notice, then queues
// every folder that has been quiet long enough. False when the thread must end.
bool debounce_once(IdReceiver& changes, const IdSender& worker, Debounce& state, const SteadyClock& now,
                   std::chrono::milliseconds wait);

// Body of the thread "deal-folders-watch".
void debounce_changes(IdReceiver changes, IdSender worker, SteadyClock now = std::chrono::steady_clock::now);

}  // namespace folders
