// file_watcher.cpp — one inotify instance, one reading thread, many trees.
//
// inotify watches single directories, so a tree is a set of watch descriptors,
// one per directory, grown as sub-folders are created or moved in. The kernel
// hands out one descriptor per directory and instance: when two watched trees
// nest, they share descriptors, so every descriptor maps to the trees that use
// it and is removed only when the last of them stops.
#include "platform/file_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Changes only: opening, reading and closing without writing are left out, so
// reading the files of a tree never wakes its watcher.
constexpr std::uint32_t change_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t add_flags = change_mask | IN_ONLYDIR | IN_DONT_FOLLOW;

struct Tree {
    std::filesystem::path root;
    FileWatcher::Handler handler;
    std::set<int> wds;      // guarded by Hub::mutex
    std::mutex call;        // held while the handler runs
    bool live = true;       // guarded by `call`
};

struct Hub {
    std::mutex mutex;
    int fd = -1;
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::shared_ptr<Tree>> trees;
    std::map<int, std::map<std::uint64_t, std::filesystem::path>> dirs;  // wd -> tree id -> directory
};

// Made on first use and never destroyed: its thread runs until the process ends.
Hub& hub() {
    static Hub* instance = new Hub;
    return *instance;
}

void read_events();

// Starts the instance and its thread once. Called with the hub's mutex held.
void ensure_started(Hub& h) {
    if (h.fd >= 0) return;
    int fd = inotify_init1(IN_CLOEXEC);  // the document-reader children must not inherit it
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "inotify");
    h.fd = fd;
    std::thread(read_events).detach();
}

bool is_directory(int dirfd, const char* name, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_UNKNOWN) return false;
    struct stat st {};
    return fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Adds watches for `top` and every directory below it for one tree. Returns the
// errno of the watch on `top` itself (0 on success); failures below it are
// skipped, as a folder that vanished or cannot be read has nothing to report.
// With `found`, every entry met below `top` is added to it: in a folder that has
// just appeared, what was made before its watch existed raised no notice.
int add_dirs(Hub& h, std::uint64_t tree_id, Tree& tree, const std::filesystem::path& top,
             std::vector<std::filesystem::path>* found = nullptr) {
    std::vector<std::filesystem::path> pending{top};
    int top_error = 0;
    bool first = true;
    while (!pending.empty()) {
        auto dir = std::move(pending.back());
        pending.pop_back();
        int wd = inotify_add_watch(h.fd, dir.c_str(), add_flags);
        if (wd < 0) {
            if (first) top_error = errno;
            first = false;
            continue;
        }
        first = false;
        h.dirs[wd][tree_id] = dir;
        tree.wds.insert(wd);
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (auto* entry = readdir(d)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (found) found->push_back(dir / entry->d_name);
            if (is_directory(dirfd(d), entry->d_name, entry->d_type)) pending.push_back(dir / entry->d_name);
        }
        closedir(d);
    }
    return top_error;
}

struct Delivery {
    std::shared_ptr<Tree> tree;
    WatchEvent event;
};

// Turns one kernel event into the notices to hand out, keeping the descriptor
// maps in step. Called with the hub's mutex held.
void take_event(Hub& h, const inotify_event& ev, std::vector<Delivery>& out) {
    if (ev.mask & IN_Q_OVERFLOW) {
        for (auto& [id, tree] : h.trees) {
            // Sub-folders made while notices were lost have no watch yet.
            add_dirs(h, id, *tree, tree->root);
            out.push_back({tree, WatchEvent{{}, true}});
        }
        return;
    }
    auto found = h.dirs.find(ev.wd);
    if (found == h.dirs.end()) return;
    if (ev.mask & IN_IGNORED) {
        for (auto& [id, dir] : found->second)
            if (auto t = h.trees.find(id); t != h.trees.end()) t->second->wds.erase(ev.wd);
        h.dirs.erase(found);
        return;
    }
    // Copy: add_dirs below may change the map being walked.
    auto users = found->second;
    bool new_dir = (ev.mask & IN_ISDIR) && (ev.mask & (IN_CREATE | IN_MOVED_TO));
    for (auto& [id, dir] : users) {
        auto t = h.trees.find(id);
        if (t == h.trees.end()) continue;
        auto path = ev.len > 0 && ev.name[0] ? dir / ev.name : dir;
        std::vector<std::filesystem::path> inside;
        if (new_dir) add_dirs(h, id, *t->second, path, &inside);
        out.push_back({t->second, WatchEvent{std::move(path), false}});
        for (auto& p : inside) out.push_back({t->second, WatchEvent{std::move(p), false}});
    }
}

void read_events() {
    Hub& h = hub();
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        ssize_t n = read(h.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the instance is broken; nothing more will arrive
        }
        std::vector<Delivery> deliveries;
        {
            std::lock_guard lock(h.mutex);
            for (char* p = buffer; p < buffer + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                take_event(h, *ev, deliveries);
                p += sizeof(inotify_event) + ev->len;
            }
        }
        for (auto& d : deliveries) {
            std::lock_guard call(d.tree->call);
            if (d.tree->live) d.tree->handler(d.event);
        }
    }
}

void stop(std::uint64_t id) {
    Hub& h = hub();
    std::shared_ptr<Tree> tree;
    {
        std::lock_guard lock(h.mutex);
        auto t = h.trees.find(id);
        if (t == h.trees.end()) return;
        tree = t->second;
        h.trees.erase(t);
        for (int wd : tree->wds) {
            auto d = h.dirs.find(wd);
            if (d == h.dirs.end()) continue;
            d->second.erase(id);
            if (d->second.empty()) {
                inotify_rm_watch(h.fd, wd);
                h.dirs.erase(d);
            }
        }
    }
    // Waits for a handler call that is under way.
    std::lock_guard call(tree->call);
    tree->live = false;
}

}  // namespace

FileWatcher FileWatcher::start(const std::filesystem::path& root, Handler handler) {
    Hub& h = hub();
    auto tree = std::make_shared<Tree>();
    tree->root = root;
    tree->handler = std::move(handler);
    std::lock_guard lock(h.mutex);
    ensure_started(h);
    std::uint64_t id = h.next_id++;
    h.trees[id] = tree;
    // A root that cannot be watched is the first directory tried, so no watch
    // was added for it.
    if (int err = add_dirs(h, id, *tree, root); err != 0) {
        h.trees.erase(id);
        throw std::system_error(err, std::generic_category(), root.string());
    }
    return FileWatcher(id);
}

FileWatcher::~FileWatcher() {
    if (id_ != 0) stop(id_);
}

FileWatcher& FileWatcher::operator=(FileWatcher&& other) noexcept {
    if (this != &other) {
        if (id_ != 0) stop(id_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

}  // namespace platform
