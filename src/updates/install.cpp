// install.cpp — unpacking with libarchive, the swap, and the restart.
#include "updates/install.h"

#include "platform/single_instance.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace updates {
namespace fs = std::filesystem;
namespace {

// Deleters that free each libarchive handle on every return path of unpack.
struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Reads errno when called, so it must come right after the failing call.
std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// A path inside the archive's folder, or none for one that could leave it.
std::optional<fs::path> inside(std::string_view name) {
    // Normalizing first turns "a/./b" into "a/b" and "a/b/../c" into "a/c". Anything still empty
    // or absolute, or still holding "..", as "../x" does, is refused.
    const fs::path path = fs::path(std::string(name)).lexically_normal();
    if (path.empty() || path.is_absolute()) return std::nullopt;
    for (const auto& part : path)
        if (part == "..") return std::nullopt;
    return path;
}

Result<void> unpack(int fd, const fs::path& into) {
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    if (!in || !out) return Failure::say("out of memory");
    // Only gzip-compressed tar is read.
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // Besides the checks below, libarchive itself refuses to write through symlinks or to paths
    // that hold "..".
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_fd(in.get(), fd, 1 << 16) != ARCHIVE_OK)
        return Failure::say(std::string("the release is not an archive: ") + archive_error_string(in.get()));

    for (;;) {
        archive_entry* entry = nullptr;
        const int got = archive_read_next_header(in.get(), &entry);
        if (got == ARCHIVE_EOF) break;
        if (got != ARCHIVE_OK) return Failure::say(std::string("the release cannot be read: ") + archive_error_string(in.get()));
        const char* raw = archive_entry_pathname(entry);
        const auto name = inside(raw ? raw : "");
        if (!name) return Failure::say(std::string("the release holds an entry outside its folder: ") + (raw ? raw : ""));
        // The archive's "." entry stands for the staging folder itself, which already exists.
        if (*name == ".") continue;
        const auto type = archive_entry_filetype(entry);
        // Hard links are refused whatever their type.
        if (archive_entry_hardlink(entry) != nullptr) return Failure::say("the release holds a hard link: " + name->string());
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            // A link target must pass the same test as a name, checked as a path on its own and
            // not against the link's folder, so a target that is absolute or holds ".." is
            // refused.
            if (!target || !inside(target)) return Failure::say("the release holds a link out of its folder: " + name->string());
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return Failure::say("the release holds a special file: " + name->string());
        }
        // Of the packed mode only whether a file may be run is kept: no setuid,
        // setgid or sticky bit, nothing others may write.
        if (type == AE_IFREG) archive_entry_set_perm(entry, (archive_entry_perm(entry) & S_IXUSR) ? 0755 : 0644);
        // Folders always get 0755, whatever mode was packed.
        if (type == AE_IFDIR) archive_entry_set_perm(entry, 0755);
        // The entry is renamed to its place under the staging folder, so where it lands depends
        // only on the checked name.
        archive_entry_set_pathname(entry, (into / *name).c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return Failure::say(std::string("could not unpack the release: ") + archive_error_string(out.get()));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int r = archive_read_data_block(in.get(), &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK) return Failure::say(std::string("the release cannot be read: ") + archive_error_string(in.get()));
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return Failure::say(std::string("could not unpack the release: ") + archive_error_string(out.get()));
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return Failure::say(std::string("could not unpack the release: ") + archive_error_string(out.get()));
    }
    // Closing writes what libarchive left for the end, such as folder modes and times, so a
    // failure there also fails the unpack.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return Failure::say(std::string("could not unpack the release: ") + archive_error_string(out.get()));
    return {};
}

}  // namespace

Result<void> install_release(int fd, const fs::path& program_folder, std::string_view program_name) {
    struct stat current {};
    // The current folder's mode is read first so the new folder can be given the same mode later.
    if (::stat(program_folder.c_str(), &current) != 0) return Failure::say(errno_text("cannot find the program folder"));

    // A hidden folder in the same parent, for example /opt/.app.update-XXXXXX for /opt/app, which
    // mkdtemp fills in. Sharing the parent keeps both folders on one file system for the exchange.
    std::string pattern = (program_folder.parent_path() / ("." + program_folder.filename().string() + ".update-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return Failure::say(errno_text("cannot make a folder beside the program"));
    const fs::path staging = pattern;
    // From here on, every failure removes the staging folder before it returns.
    const auto give_up = [&](Failure f) -> Result<void> {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return f;
    };

    if (auto unpacked = unpack(fd, staging); !unpacked) return give_up(unpacked.error());
    struct stat program {};
    // The named program must be a regular file the owner may run. stat follows links, so a link to
    // such a file also passes.
    if (::stat((staging / std::string(program_name)).c_str(), &program) != 0 || !S_ISREG(program.st_mode) ||
        (program.st_mode & S_IXUSR) == 0)
        return give_up(Failure::say("the release has no program file " + std::string(program_name)));
    // The new folder takes the old one's permissions, not those of a temporary folder.
    if (::chmod(staging.c_str(), current.st_mode & 07777) != 0) return give_up(Failure::say(errno_text("cannot set up the new folder")));

    // If the exchange fails nothing has moved, and only the staging folder is removed.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, program_folder.c_str(), RENAME_EXCHANGE) != 0)
        return give_up(Failure::say(errno_text("cannot switch to the new version")));
    // `staging` now holds the version that was running.
    std::error_code ignored;
    // A failure to remove the old version does not fail the install.
    fs::remove_all(staging, ignored);
    return {};
}

Failure replace_process(const fs::path& program, const std::vector<std::string>& arguments) {
    // The lock is released before execv and is not taken back if execv fails.
    platform::single_instance::release();
    std::vector<char*> argv;
    // execv takes non-const char pointers but does not change the strings; the list must end with
    // a null pointer.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv failed.
    return Failure::say(errno_text("cannot start " + program.string()));
}

}  // namespace updates
