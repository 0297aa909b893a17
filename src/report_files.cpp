// report_files.cpp — file names and unique writes of saved files.
#include "report_files.h"

#include "platform/log.h"
#include "platform/text.h"
#include "unique_files.h"

#include <algorithm>

namespace reports {
namespace {

constexpr std::size_t longest_name = 120;       // characters of the stem
constexpr std::size_t name_bytes = 255;         // what a Linux file name holds
constexpr std::size_t numbered_suffix = 6;      // " (100)" that unique_files may add

// Refuses C0 controls, DEL and the C1 range (below 32 and 127 to 159), plus the quote, wildcard
// and other punctuation that some file systems refuse; slashes never reach it because file_name
// cuts them off first.
bool reserved(char32_t c) {
    return c < 32 || (c >= 127 && c <= 159) || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' ||
           c == '?' || c == '|';
}

// Blanks are trimmed around the dot stripping as well as before it, so " .. name . " gives "name".
std::string_view trim_dots_and_blanks(std::string_view s) {
    s = text::trim(s);
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    return text::trim(s);
}

// The longest run of whole characters from the start that fits in `bytes`.
std::string_view fit_bytes(std::string_view utf8, std::size_t bytes) {
    // Steps back from the cut while the byte there is a continuation byte (10xxxxxx), so the cut
    // falls at the start of a character: "aé" cut to 2 bytes gives "a", because é is C3 A9.
    if (utf8.size() <= bytes) return utf8;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return utf8.substr(0, end);
}

}  // namespace

// Turns a service file name into a local one: last path part only, reserved characters replaced by
// '_', the format's ending added once, and a stem that leaves room for the ending and a
// unique_files number.
std::string file_name(std::string_view name, std::string_view format) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);

    std::string cleaned;
    for (std::size_t i = 0; i < name.size();) {
        const char32_t cp = text::next(name, i);
        if (reserved(cp)) cleaned += '_';
        else text::append(cleaned, cp);
    }

    std::string stem(trim_dots_and_blanks(cleaned));
    const std::string ending = "." + text::lower_ascii(format);
    // An ending already present is dropped, ignoring case, so "Report.DOCX" in format "docx" gives
    // "Report.docx" and not "Report.DOCX.docx".
    if (stem.size() >= ending.size() && text::equal_ascii_nocase(stem.substr(stem.size() - ending.size()), ending))
        stem.resize(stem.size() - ending.size());
    stem = std::string(text::trim(text::first_chars(stem, longest_name)));
    // For ".docx" (5 bytes) the room is 255 - (5 + 6) = 244 bytes; the min keeps the subtraction
    // from wrapping around for a very long ending.
    const std::size_t room = name_bytes - std::min(name_bytes, ending.size() + numbered_suffix);
    stem = std::string(text::trim(fit_bytes(stem, room)));
    // Used when nothing usable is left of the name, for example a name made only of dots.
    if (stem.empty()) stem = "VEXA report";
    return stem + ending;
}

// unique_files picks a free name in the folder. When writing or closing fails, the open file is
// replaced by an empty one before the partial file is removed, and the error of the write is
// returned.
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
        // remove returns false when nothing was there; a warning is logged only when an error code
        // was set, and the write failure is still the one returned.
        if (!std::filesystem::remove(created->path, removal) && removal)
            logging::get("reports")->warn("could not remove a half-written file: {}", removal.message());
        return Failure::say(failed.message());
    }
    return std::move(created->path);
}

}  // namespace reports
