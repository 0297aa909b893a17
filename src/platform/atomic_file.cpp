// atomic_file.cpp — temporary file, fsync, rename, folder fsync.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace platform::atomic_file {
namespace {

namespace fs = std::filesystem;

Failure system_failure(int error) { return Failure::say(std::error_code(error, std::system_category()).message()); }

// Writes `bytes` to `file` (created or truncated) and flushes them to the disk.
Result<void> write_durably(const fs::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return system_failure(errno);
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

}  // namespace

Result<void> write(const fs::path& file, std::string_view bytes) {
    const fs::path temporary = temporary_of(file);
    auto written = write_durably(temporary, bytes);
    if (written && ::rename(temporary.c_str(), file.c_str()) != 0) written = system_failure(errno);
    if (!written) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return written;
    }
    sync_folder(file.parent_path());
    return {};
}

Result<void> remove_leftover(const fs::path& file) {
    // unlink, not remove: a folder under that name is not the writer's.
    if (::unlink(temporary_of(file).c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return system_failure(errno);
    return {};
}

}  // namespace platform::atomic_file
