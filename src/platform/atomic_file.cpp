// atomic_file.cpp — temporary file, fsync, rename, folder fsync.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace platform::atomic_file {
namespace {

namespace fs = std::filesystem;

Failure system_failure(int error) { return Failure::say(std::error_code(error, std::system_category()).message()); }

// Writes `bytes` to `file` (created or truncated with `mode`, which the umask may
// narrow) and flushes them to the disk. A private file is set to exactly 0600.
Result<void> write_durably(const fs::path& file, std::string_view bytes, mode_t mode) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return system_failure(errno);
    if (mode == 0600 && ::fchmod(fd, 0600) != 0) {
        const int e = errno;
        ::close(fd);
        return system_failure(e);
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return system_failure(e);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        return system_failure(e);
    }
    if (::close(fd) != 0) return system_failure(errno);
    return {};
}

// Flushes the folder's entries, so the rename itself survives a crash.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

fs::path temporary_of(const fs::path& file) {
    fs::path temporary = file;
    temporary += ".tmp";
    return temporary;
}

// The temporary file, flushed, renamed over `file`; the folder flushed.
Result<void> replace(const fs::path& file, std::string_view bytes, mode_t mode) {
    const fs::path temporary = temporary_of(file);
    auto written = write_durably(temporary, bytes, mode);
    if (written && ::rename(temporary.c_str(), file.c_str()) != 0) written = system_failure(errno);
    if (!written) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return written;
    }
    sync_folder(file.parent_path());
    return {};
}

}  // namespace

Result<void> write(const fs::path& file, std::string_view bytes) { return replace(file, bytes, 0666); }

Result<void> write_private(const fs::path& file, std::string_view bytes) { return replace(file, bytes, 0600); }

Result<void> remove_leftover(const fs::path& file) {
    // unlink, not remove: a folder under that name is not the writer's.
    if (::unlink(temporary_of(file).c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return system_failure(errno);
    return {};
}

}  // namespace platform::atomic_file
