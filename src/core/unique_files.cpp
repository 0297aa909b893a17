// unique_files.cpp — exclusive creation under the first free name.
#include "core/unique_files.h"

#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace unique_files {
namespace {

// Names 1 through 100 are tried: the wanted name itself, then "stem (2).ext" up to "stem
// (100).ext".
constexpr int max_tries = 100;

// "too many files with this name", which still compares equal to file_exists.
class TooManyCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "unique_files"; }
    std::string message(int) const override { return "too many files with this name"; }
    // Mapping to file_exists makes the error compare equal to std::errc::file_exists, while
    // message() still gives its own text.
    std::error_condition default_error_condition(int) const noexcept override {
        return std::make_error_condition(std::errc::file_exists);
    }
};

std::error_code too_many() {
    // A static category, because an error_code keeps only a pointer to its category and this one
    // must outlive every code returned.
    static const TooManyCategory category;
    return {EEXIST, category};
}

// Refuses empty names, "." and "..", any "/", and embedded NULs, so the name can only ever land
// directly inside `folder`.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           !platform::text::holds_nul(name);
}

// The n-th name to try: the name itself, then "stem (n).ext". Only the last "."
// splits: report.final.docx -> "report.final (2).docx".
std::string numbered(std::string_view name, int n) {
    if (n == 1) return std::string(name);
    // With no dot the number goes at the end ("notes" -> "notes (2)"); a leading dot leaves an
    // empty stem (".env" -> " (2).env").
    const auto dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

}  // namespace

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // The self-check matters: without it the descriptor would be closed and then taken over
        // again.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

int OutputFile::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

std::error_code OutputFile::write(std::string_view bytes) {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    while (!bytes.empty()) {
        // write may take only part of the buffer, so the loop drops what was written and retries
        // the rest; EINTR retries without losing bytes.
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno, std::system_category()};
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code OutputFile::close() {
    if (fd_ < 0) return {};
    // Released first so the destructor never closes the descriptor a second time, even when close
    // fails.
    int fd = release();
    if (::close(fd) != 0) return {errno, std::system_category()};
    return {};
}

std::optional<Created> create(const std::filesystem::path& folder, std::string_view name, std::error_code& error) {
    error.clear();
    if (!plain_name(name)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    for (int n = 1; n <= max_tries; ++n) {
        auto path = folder / numbered(name, n);
        // O_EXCL makes the existence test and the creation one atomic step; an existing entry,
        // symbolic links included, gives EEXIST. The mode 0666 is further reduced by the umask.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return Created{std::move(path), OutputFile(fd)};
        // Any other error, such as a missing folder, ends the search at once instead of trying
        // further names.
        if (errno != EEXIST) {
            error = {errno, std::system_category()};
            return std::nullopt;
        }
    }
    error = too_many();
    return std::nullopt;
}

std::optional<std::string> free_name(const std::filesystem::path& folder, std::string_view name) {
    if (!plain_name(name)) return std::nullopt;
    for (int n = 1; n <= max_tries; ++n) {
        std::string candidate = numbered(name, n);
        // lstat, so that a dangling link still holds its name.
        struct stat st {};
        // Any lstat error other than ENOENT, such as a permission error, counts the name as taken.
        if (::lstat((folder / candidate).c_str(), &st) != 0 && errno == ENOENT) return candidate;
    }
    return std::nullopt;
}

}  // namespace unique_files
