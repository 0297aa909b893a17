// mod.cpp — start-up of the deal-folder index, its channels and the quiet-time
// thread.
#include "folders/mod.h"

#include "folders/indexer.h"
#include "folders/store.h"
#include "platform/log.h"
#include "platform/file_watcher.h"
#include "platform/paths.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace folders {
namespace {

auto log() { return platform::logging::get("folders"); }

// Published once by start_index with a compare-exchange. folder_index() loads it with acquire, so
// the fields filled in before publishing are visible to readers.
std::atomic<FolderIndex*> running_index{nullptr};

// Linux keeps at most 15 characters of a thread's name.
void name_thread(std::thread& thread, const std::string& name) {
    // The return value is ignored; for example, "deal-folders-watch" becomes "deal-folders-wa".
    pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
}

}  // namespace

// ---- channels ------------------------------------------------------------------------

IdSender::IdSender(std::shared_ptr<IdQueue> q) : q_(std::move(q)) {
    // Every live sender is counted; the receiver reports closed only when this count is zero and
    // the queue is empty.
    std::lock_guard lock(q_->mutex);
    ++q_->senders;
}

IdSender::IdSender(const IdSender& other) : q_(other.q_) {
    // A sender without a queue copies as one without a queue and is not counted.
    if (!q_) return;
    std::lock_guard lock(q_->mutex);
    ++q_->senders;
}

// The parameter is taken by value, so the copy has already counted itself, and the old queue's
// count drops when `other` is destroyed on return.
IdSender& IdSender::operator=(IdSender other) noexcept {
    std::swap(q_, other.q_);
    return *this;
}

IdSender::~IdSender() {
    if (!q_) return;
    std::lock_guard lock(q_->mutex);
    // The last sender going away wakes any waiting recv so it can return closed.
    if (--q_->senders == 0) q_->ready.notify_all();
}

bool IdSender::send(std::int64_t id) const {
    if (!q_) return false;
    std::lock_guard lock(q_->mutex);
    // After the receiver is destroyed, sends fail and nothing is queued; debounce_once stops on
    // this false.
    if (!q_->receiver) return false;
    q_->ids.push_back(id);
    q_->ready.notify_one();
    return true;
}

IdReceiver& IdReceiver::operator=(IdReceiver&& other) noexcept {
    if (this != &other) {
        // The old queue is moved into a temporary whose destructor marks that queue as having no
        // receiver and clears it.
        IdReceiver old(std::move(*this));
        q_ = std::move(other.q_);
    }
    return *this;
}

IdReceiver::~IdReceiver() {
    if (!q_) return;
    std::lock_guard lock(q_->mutex);
    q_->receiver = false;
    q_->ids.clear();
}

IdReceiver::Received IdReceiver::recv() {
    std::unique_lock lock(q_->mutex);
    // Wakes for an id or when every sender is gone. Queued ids are still handed out before closed
    // is reported.
    q_->ready.wait(lock, [&] { return !q_->ids.empty() || q_->senders == 0; });
    if (q_->ids.empty()) return {Status::closed};
    auto id = q_->ids.front();
    q_->ids.pop_front();
    return {Status::id, id};
}

IdReceiver::Received IdReceiver::recv_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(q_->mutex);
    // wait_for answers the predicate, so false means the wait ran out with nothing queued and
    // senders still alive.
    if (!q_->ready.wait_for(lock, wait, [&] { return !q_->ids.empty() || q_->senders == 0; }))
        return {Status::timeout};
    if (q_->ids.empty()) return {Status::closed};
    auto id = q_->ids.front();
    q_->ids.pop_front();
    return {Status::id, id};
}

std::optional<std::int64_t> IdReceiver::try_recv() {
    std::lock_guard lock(q_->mutex);
    // Never waits, and never reports closed: an empty queue answers nullopt either way.
    if (q_->ids.empty()) return std::nullopt;
    auto id = q_->ids.front();
    q_->ids.pop_front();
    return id;
}

IdChannel make_id_channel() {
    auto q = std::make_shared<IdQueue>();
    return IdChannel{IdSender(q), IdReceiver(q)};
}

// ---- scan progress -----------------------------------------------------------------------

void ScanProgress::set(std::int64_t folder_id, std::uint64_t done, std::uint64_t total) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier entry for the folder.
    entries_[folder_id] = Entry{done, total};
}

void ScanProgress::remove(std::int64_t folder_id) {
    std::lock_guard lock(mutex_);
    entries_.erase(folder_id);
}

std::optional<ScanProgress::Entry> ScanProgress::get(std::int64_t folder_id) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(folder_id);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

// ---- start-up ----------------------------------------------------------------------------

FolderIndex* folder_index() { return running_index.load(std::memory_order_acquire); }

Reader child_reader() {
    return [](const std::filesystem::path& path, int opened) { return extract::run_reader(path, {}, opened); };
}

std::size_t reading_slots() {
    // hardware_concurrency() may answer 0 when unknown. With the clamp, 0 gives 1 slot and 16
    // gives 8.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

void start_index(NewFilesCallback on_new_files, Reader reader, std::size_t slots) {
    auto data = platform::paths::data_dir();
    if (data.empty()) {
        log()->warn("no data folder for VEXA on this computer; deal folders are off");
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec || !std::filesystem::is_directory(data)) {
        // Covers the case where no error was reported but the path is still not a directory, so
        // the log has a message.
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        log()->warn("could not create the VEXA data folder: {}", ec.message());
        return;
    }
    auto index_path = data / store::index_file_name;

    store::Db db;
    std::vector<store::Folder> folders;
    try {
        try {
            db = store::open(index_path);
        } catch (const store::Error& e) {
            // The prefix is added only to failures from opening; a failure from listing folders
            // keeps its own text.
            throw store::Error(std::string("could not open the deal folder index: ") + e.what());
        }
        folders = store::list_folders(db);
    } catch (const store::Error& e) {
        log()->warn("deal folders are off: {}", e.what());
        return;
    }

    auto work = make_id_channel();
    auto changes = make_id_channel();
    auto progress = std::make_shared<ScanProgress>();

    // Lives until the process ends, like the threads that use it.
    auto* index = new FolderIndex;
    index->index_path = index_path;
    index->worker = work.sender;
    index->watch = changes.sender;
    index->progress = progress;
    // The canonical data folder, which holds the index file, is the one whose changes
    // on_watch_event skips. If canonicalising fails, the plain path is used.
    index->own_folder = std::filesystem::weakly_canonical(data, ec);
    if (ec) index->own_folder = data;
    FolderIndex* expected = nullptr;
    // Only the first successful start publishes its index; a later call frees its own and returns,
    // dropping its channels and database.
    if (!running_index.compare_exchange_strong(expected, index, std::memory_order_acq_rel)) {
        delete index;
        log()->warn("deal folders are off: the deal folder index is already running");
        return;
    }

    if (!reader) reader = child_reader();
    try {
        // The scan thread takes ownership of the work receiver and the database.
        std::thread scans(indexer::worker, std::move(work.receiver), std::move(db), progress,
                          std::move(on_new_files), std::move(reader), slots);
        name_thread(scans, "deal-folders");
        scans.detach();
        // The quiet-time thread forwards quiet folders through its own copy of the work sender.
        std::thread quiet(debounce_changes, std::move(changes.receiver), work.sender,
                          SteadyClock(std::chrono::steady_clock::now));
        name_thread(quiet, "deal-folders-watch");
        quiet.detach();
    } catch (const std::system_error& e) {
        log()->warn("deal folders are off: {}", e.what());
        return;
    }

    // Each known folder is watched and also queued for one scan at start-up.
    for (const auto& folder : folders) {
        indexer::watch_folder(folder.id, folder.path);
        indexer::queue_scan(index->worker, folder.id);
    }
}

// ---- quiet time ------------------------------------------------------------------------------

void Debounce::note(std::int64_t folder_id, std::chrono::steady_clock::time_point now) { last[folder_id] = now; }

std::vector<std::int64_t> Debounce::take_quiet(std::chrono::steady_clock::time_point now) {
    std::vector<std::int64_t> due;
    for (auto it = last.begin(); it != last.end();) {
        // A folder is due once no change has been noted for quiet_time. It is erased, so it is
        // sent once until another change is noted.
        if (now - it->second >= quiet_time) {
            due.push_back(it->first);
            it = last.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

bool debounce_once(IdReceiver& changes, const IdSender& worker, Debounce& state, const SteadyClock& now,
                   std::chrono::milliseconds wait) {
    auto got = changes.recv_for(wait);
    // A timeout still goes on to check for quiet folders, so a folder becomes due even when no
    // further event arrives.
    if (got.status == IdReceiver::Status::closed) return false;
    if (got.status == IdReceiver::Status::id) state.note(got.id, now());
    for (auto id : state.take_quiet(now()))
        if (!worker.send(id)) return false;
    return true;
}

void debounce_changes(IdReceiver changes, IdSender worker, SteadyClock now) {
    Debounce state;
    // All the work is in debounce_once; the loop ends when the changes channel closes or a send
    // fails.
    while (debounce_once(changes, worker, state, now, watch_wait)) {
    }
}

}  // namespace folders
