// report_files.cpp — file names and unique writes of saved files.
#include "report_files.h"

#include "folders/extract_readers.h"
#include "log.h"
#include "unique_files.h"

#include <algorithm>
#include <cctype>

namespace reports {
namespace {

namespace text = folders::extract;

constexpr std::size_t longest_name = 120;       // characters of the stem
constexpr std::size_t name_bytes = 255;         // what a Linux file name holds
constexpr std::size_t numbered_suffix = 6;      // " (100)" that unique_files may add

bool reserved(char32_t c) {
    return c < 32 || (c >= 127 && c <= 159) || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' ||
           c == '?' || c == '|';
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim_dots_and_blanks(std::string_view s) {
    s = text::trim(s);
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    return text::trim(s);
}

// The longest run of whole characters from the start that fits in `bytes`.
std::string_view fit_bytes(std::string_view utf8, std::size_t bytes) {
    if (utf8.size() <= bytes) return utf8;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return utf8.substr(0, end);
}

}  // namespace

std::string file_name(std::string_view name, std::string_view format) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);

    std::string cleaned;
    const std::string valid = text::utf8_lossy(name);
    for (std::size_t i = 0; i < valid.size();) {
        const auto c = static_cast<unsigned char>(valid[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = c;
        if (len == 2 && i + 1 < valid.size())
            cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(valid[i + 1]) & 0x3F);
        if (reserved(cp)) cleaned += '_';
        else cleaned.append(valid, i, len);
        i += len;
    }

    std::string stem(trim_dots_and_blanks(cleaned));
    const std::string ending = "." + lower_ascii(format);
    if (stem.size() >= ending.size() && lower_ascii(stem.substr(stem.size() - ending.size())) == ending)
        stem.resize(stem.size() - ending.size());
    stem = std::string(text::trim(text::first_chars(stem, longest_name)));
    const std::size_t room = name_bytes - std::min(name_bytes, ending.size() + numbered_suffix);
    stem = std::string(text::trim(fit_bytes(stem, room)));
    if (stem.empty()) stem = "VEXA report";
    return stem + ending;
}

Result<std::filesystem::path> write_file(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view bytes) {
    std::error_code error;
    auto created = unique_files::create(folder, name, error);
    if (!created) return Failure::say(error.message());
    auto failed = created->file.write(bytes);
    if (!failed) failed = created->file.close();
    if (failed) {
        created->file = unique_files::OutputFile();
        std::error_code removal;
        if (!std::filesystem::remove(created->path, removal) && removal)
            logging::get("reports")->warn("could not remove a half-written file: {}", removal.message());
        return Failure::say(failed.message());
    }
    return std::move(created->path);
}

}  // namespace reports
