// file_watcher.h — recursive change notices for folder trees, over inotify.
//
// One inotify instance and one reading thread serve every watched tree. A tree
// is watched by adding a watch to each of its directories, and to each new
// sub-folder as it appears. Only changes are asked for (create, delete, modify,
// close after writing, moves, attribute changes, the folder's own deletion or
// move); opening and reading are never reported, so whoever reads the files
// does not wake the watcher again. A lost-events overflow is reported to every
// tree as a change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace platform {

struct WatchEvent {
    std::filesystem::path path;  // what changed; empty after an overflow
    bool overflow = false;       // the kernel dropped notices: anything may have changed
};

// Watches one folder tree while it lives; dropping it stops the notices (no call
// of its handler is under way or follows once the destructor has returned).
class FileWatcher {
public:
    using Handler = std::function<void(const WatchEvent&)>;

    // Starts watching `root` (a directory, symbolic links below it are not
    // followed). The handler runs on the watcher's thread. Throws
    // std::system_error when the root cannot be watched.
    static FileWatcher start(const std::filesystem::path& root, Handler handler);

    FileWatcher() = default;
    ~FileWatcher();
    FileWatcher(FileWatcher&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    FileWatcher& operator=(FileWatcher&& other) noexcept;
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

private:
    explicit FileWatcher(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
};

}  // namespace platform
