// files.cpp — file names and unique writes of saved files.
#include "reports/files.h"

#include "platform/log.h"
#include "platform/text.h"
#include "core/unique_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace reports {
namespace {

constexpr std::size_t longest_name = 120;       // characters of the stem
constexpr std::size_t name_bytes = 255;         // what a Linux file name holds
constexpr std::size_t numbered_suffix = 6;      // " (100)" that unique_files may add

bool reserved(char32_t c) {
    return c < 32 || (c >= 127 && c <= 159) || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' ||
           c == '?' || c == '|';
}

std::string_view trim_dots_and_blanks(std::string_view s) {
    s = platform::text::trim(s);
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    return platform::text::trim(s);
}

// The longest run of whole characters from the start that fits in `bytes`.
std::string_view fit_bytes(std::string_view utf8, std::size_t bytes) {
    if (utf8.size() <= bytes) return utf8;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return utf8.substr(0, end);
}

// Removes a file left over by a failed write; a failure to do so is only logged.
void remove_leftover(const std::filesystem::path& path) {
    std::error_code e;
    std::filesystem::remove(path, e);
    if (e) platform::logging::get("reports")->warn("could not remove a half-written file: {}", e.message());
}

Failure failure_of(std::error_code e) { return Failure::say(e.message()); }

}  // namespace

std::string file_name(std::string_view name, std::string_view format) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);

    std::string cleaned;
    for (std::size_t i = 0; i < name.size();) {
        const char32_t cp = platform::text::next(name, i);
        if (platform::text::is_bidi_control(cp)) continue;
        if (reserved(cp)) cleaned += '_';
        else platform::text::append(cleaned, cp);
    }

    std::string stem(trim_dots_and_blanks(cleaned));
    const std::string ending = "." + platform::text::lower_ascii(format);
    if (stem.size() >= ending.size() && platform::text::equal_ascii_nocase(stem.substr(stem.size() - ending.size()), ending))
        stem.resize(stem.size() - ending.size());
    stem = std::string(platform::text::trim(platform::text::first_chars(stem, longest_name)));
    const std::size_t room = name_bytes - std::min(name_bytes, ending.size() + numbered_suffix);
    stem = std::string(platform::text::trim(fit_bytes(stem, room)));
    if (stem.empty()) stem = "VEXA report";
    return stem + ending;
}

Result<std::filesystem::path> write_file(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view bytes) {
    // The bytes go to a hidden file beside the final one and take their name
    // only when whole, so a failed write never leaves a half file under it.
    std::string pattern = (folder / ".vexa-report-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return failure_of({errno, std::system_category()});
    const std::filesystem::path temporary = pattern;
    unique_files::OutputFile file(fd);
    std::error_code e = file.write(bytes);
    if (!e && ::fdatasync(file.fd()) != 0) e = {errno, std::system_category()};
    if (e) {
        file.close();
        remove_leftover(temporary);
        return failure_of(e);
    }
    // The free name is claimed with an empty file of our own, which the whole
    // file then replaces: nothing that appeared meanwhile is ever replaced.
    auto claimed = unique_files::create(folder, name, e);
    if (!claimed) {
        file.close();
        remove_leftover(temporary);
        return failure_of(e);
    }
    // The temporary file is the owner's alone; the saved one is a document like
    // any other, so it takes the mode its name was created with (0666 less the
    // umask, or what the folder's default access list gives).
    struct stat made {};
    if (::fstat(claimed->file.fd(), &made) != 0 || ::fchmod(file.fd(), made.st_mode & 07777) != 0)
        e = {errno, std::system_category()};
    claimed->file.close();
    if (!e) e = file.close();
    if (!e && ::rename(temporary.c_str(), claimed->path.c_str()) != 0) e = {errno, std::system_category()};
    if (e) {
        file.close();
        remove_leftover(temporary);
        remove_leftover(claimed->path);
        return failure_of(e);
    }
    return std::move(claimed->path);
}

}  // namespace reports
