// extract.cpp — file kinds, outcome values and the child's entry.
#include "folders/extract.h"

#include <algorithm>
#include <array>
#include <utility>

namespace folders::extract {

namespace {

// kind_word and kind_from_word scan this table in both directions, so each kind and each word must
// appear once.
constexpr std::array<std::pair<FileKind, std::string_view>, 6> kind_words{{
    {FileKind::pdf, "pdf"},
    {FileKind::word, "word"},
    {FileKind::powerpoint, "powerpoint"},
    {FileKind::excel, "excel"},
    {FileKind::text, "text"},
    {FileKind::email, "email"},
}};

// Extensions are matched after their ASCII letters are lowered, so 'Q3.XLSX' is excel. Anything
// unlisted has no kind.
constexpr std::array<std::pair<std::string_view, FileKind>, 13> extensions{{
    {"pdf", FileKind::pdf},
    {"docx", FileKind::word},
    {"docm", FileKind::word},
    {"pptx", FileKind::powerpoint},
    {"pptm", FileKind::powerpoint},
    {"xlsx", FileKind::excel},
    {"xlsm", FileKind::excel},
    {"txt", FileKind::text},
    {"md", FileKind::text},
    {"markdown", FileKind::text},
    {"csv", FileKind::text},
    {"tsv", FileKind::text},
    {"eml", FileKind::email},
}};

// The same two-way table, here for the units sections are counted in.
constexpr std::array<std::pair<UnitKind, std::string_view>, 4> unit_words{{
    {UnitKind::page, "page"},
    {UnitKind::slide, "slide"},
    {UnitKind::sheet, "sheet"},
    {UnitKind::section, "section"},
}};

}  // namespace

std::string_view kind_word(FileKind kind) {
    for (const auto& [k, w] : kind_words)
        if (k == kind) return w;
    // An enum value missing from the table yields an empty view.
    return {};
}

std::optional<FileKind> kind_from_word(std::string_view word) {
    for (const auto& [k, w] : kind_words)
        if (w == word) return k;
    return std::nullopt;
}

std::string_view unit_word(UnitKind unit) {
    for (const auto& [u, w] : unit_words)
        if (u == unit) return w;
    return {};
}

std::optional<UnitKind> unit_from_word(std::string_view word) {
    for (const auto& [u, w] : unit_words)
        if (w == word) return u;
    return std::nullopt;
}

namespace {

// Checks for well-formed UTF-8. Lead bytes C0, C1 and F5 to FF are refused. Each lead must be
// followed by its n continuation bytes of the form 10xxxxxx, and the decoded value must not be
// overlong, above U+10FFFF or a surrogate.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp;
        if (c < 0x80) { ++i; continue; }
        else if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        // The sequence needs bytes i+1 to i+n. For "\xE2\x82" (size 2), i=0 and n=2, and 2 >= 2
        // refuses it as cut short.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // For example, E0 80 80 decodes to 0, under 0x800, so it is an overlong form. ED A0 80
        // decodes to U+D800, a surrogate.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

std::optional<FileKind> kind_of(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    // dot == 0 is a name like '.pdf' with no stem, which gets no kind. With several dots only the
    // last counts, so 'a.tar.pdf' is pdf.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    // The extension is checked as UTF-8 before the ASCII-only lowering below touches it.
    if (!valid_utf8(ext)) return std::nullopt;
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& [e, k] : extensions)
        if (e == ext) return k;
    return std::nullopt;
}

Outcome run_reader(const std::filesystem::path& document, const ReaderLaunch& launch) {
    return Outcome::failed("could not start the file reader: not built yet");
}

Outcome Outcome::read(std::vector<Section> sections) {
    Outcome o;
    o.result = Result::read;
    o.sections = std::move(sections);
    return o;
}

// No text is the default state, so this relies on Outcome's default member values.
Outcome Outcome::no_text() { return Outcome{}; }

Outcome Outcome::failed(std::string reason) {
    Outcome o;
    o.result = Result::failed;
    o.reason = std::move(reason);
    return o;
}

}  // namespace folders::extract
