// drop.cpp — the remembered drop and the copies it becomes.
#include "folders/drop.h"

#include "folders/store.h"
#include "platform/log.h"
#include "platform/text.h"
#include "core/unique_files.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace folders::drop {
namespace {

namespace fs = std::filesystem;

auto log() { return platform::logging::get("folders::drop"); }

// Guards the dropped list so that remember and take never see a half-replaced vector.
std::mutex mutex;
std::vector<fs::path> dropped;

// Compares whole path components, not characters. With folder /a/b, both /a/b/c and /a/b itself
// count as inside, while /a/bc and /a do not. deals_take_dropped passes both paths canonical.
bool lies_inside(const fs::path& path, const fs::path& folder) {
    auto a = folder.begin(), b = path.begin();
    for (; a != folder.end(); ++a, ++b)
        if (b == path.end() || *a != *b) return false;
    return true;
}

// Copies the whole of `from` into `to` through the kernel, without holding it in memory.
std::error_code copy_content(int from, int to) {
    // With null offsets, copy_file_range reads and writes at each file's own position, up to 1 GiB
    // (1 << 30) per call, and returns 0 at the end of the source. The listed errors mean the
    // kernel or these file systems cannot do it, so the loop falls through to sendfile. Any other
    // error ends the copy.
    while (true) {
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0) return {};
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return {errno, std::system_category()};
        break;
    }
    // sendfile with a null offset also starts at the source's current position, so bytes the first
    // loop already copied are not sent again.
    while (true) {
        ssize_t n = ::sendfile(to, from, nullptr, 1 << 30);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno, std::system_category()};
        }
    }
}

}  // namespace

// The guard before the call makes the script do nothing when the page has not defined the hook.
std::string drag_hook(bool over) {
    return over ? "window.vexaDrag && window.vexaDrag(true)" : "window.vexaDrag && window.vexaDrag(false)";
}

std::string dropped_hook(std::size_t count) {
    return "window.vexaDropped && window.vexaDropped(" + std::to_string(count) + ")";
}

void remember(std::vector<fs::path> paths) {
    std::lock_guard lock(mutex);
    dropped = std::move(paths);
}

// std::exchange hands back the held paths and leaves an empty vector, so a second take without a
// new drop gets nothing.
std::vector<fs::path> take() {
    std::lock_guard lock(mutex);
    return std::exchange(dropped, {});
}

Result<std::string> copy_into(const fs::path& file, const fs::path& folder) {
    // O_CLOEXEC keeps the source descriptor out of any child process started while it is open.
    const int from = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return Failure::say(std::error_code(errno, std::system_category()).message());
    std::error_code error;
    // The copy's name is the dropped one without bidirectional controls, which
    // could show it as another name and kind in the folder's listing.
    const std::string name = platform::text::without_bidi_controls(file.filename().string());
    auto created = unique_files::create(folder, name, error);
    if (!created) {
        ::close(from);
        return Failure::say(error.message());
    }
    error = copy_content(from, created->file.fd());
    ::close(from);
    // The output is closed only after a successful copy, and an error from closing also counts as
    // a failed copy.
    if (!error) error = created->file.close();
    if (error) {
        created->file = unique_files::OutputFile();
        std::error_code removal;
        // fs::remove returns false without an error when the file is already gone, so only a real
        // removal error is logged. The caller still gets the copy's own error.
        if (!fs::remove(created->path, removal) && removal)
            log()->warn("could not remove a half-copied file: {}", removal.message());
        return Failure::say(error.message());
    }
    // Only the final name goes back, which is the numbered one when the dropped name was already
    // taken.
    return created->path.filename().string();
}

Result<nlohmann::json> deals_take_dropped(std::int64_t folder_id) {
    // The drop is used up first, so a call that fails later has still taken it.
    const auto paths = take();
    auto folder = store::find_folder(folder_id);
    if (!folder) return folder.error();

    std::error_code ec;
    // When the folder's path cannot be resolved, the stored path is used as is. Each copy_into
    // into it then reports its own failure, and each such file is counted as skipped.
    fs::path target = fs::canonical(folder->path, ec);
    if (ec) target = folder->path;

    nlohmann::json copied = nlohmann::json::array();
    std::int64_t skipped = 0;
    for (const auto& path : paths) {
        const fs::path resolved = fs::canonical(path, ec);
        const bool inside = !ec && lies_inside(resolved, target);
        const fs::path name = path.filename();
        // Skipped are empty names (a path ending in a separator), '.' and '..', files already
        // inside the target folder, paths holding a NUL byte, and anything that is not a regular
        // file after following links, such as a directory.
        if (name.empty() || name == "." || name == ".." || inside || platform::text::holds_nul(path.native()) ||
            !fs::is_regular_file(path, ec)) {
            ++skipped;
            continue;
        }
        auto made = copy_into(path, target);
        if (!made) {
            log()->warn("could not copy a dropped file into a deal folder: {}", made.error().text);
            ++skipped;
            continue;
        }
        copied.push_back(platform::text::lossy(*made));
    }
    // For example, three dropped paths where one is a directory give {"copied": ["a.pdf",
    // "b.txt"], "skipped": 1}.
    return nlohmann::json{{"copied", std::move(copied)}, {"skipped", skipped}};
}

}  // namespace folders::drop
