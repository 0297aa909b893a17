// extract_text.cpp — UTF-8 and Unicode helpers of the readers, the text cleaning
// of PDF pages and slides, and the plain-text reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "folders/extract_readers.h"
#include "platform/child_process.h"

namespace folders::extract {

namespace {

// Decodes the code point at `i` of valid UTF-8 and moves past it.
char32_t next_cp(std::string_view s, std::size_t& i) {
    // The lead byte sets how many continuation bytes follow: below 0x80 none, below 0xE0 one,
    // below 0xF0 two, otherwise three. For example, 0xE4 gives n = 2 and keeps its low four bits
    // as the top of the code point.
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    // The `i + k < s.size()` bound keeps a sequence cut off at the end of the view from reading
    // past it; only the bytes that are present are folded in.
    for (std::size_t k = 1; k <= n && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n + 1;
    return cp;
}

// Decodes the code point that ends at `end` (exclusive) and moves before it.
char32_t prev_cp(std::string_view s, std::size_t& end) {
    // This needs end > 0. It steps back over continuation bytes (10xxxxxx) to the lead byte, then
    // decodes forward from there with next_cp.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    char32_t cp = next_cp(s, i);
    // The position is left on the lead byte, so repeated calls walk a string backwards one code
    // point at a time, as trim_end does.
    end = start;
    return cp;
}

}  // namespace

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 with `bad` set to how many
// bytes form the maximal invalid part (at least 1).
std::size_t valid_at(std::string_view s, std::size_t i, std::size_t& bad) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    // Each accepted lead byte fixes the length and the allowed range of the second byte only. The
    // narrower ranges after E0, ED, F0 and F4 refuse overlong forms, surrogates and values above
    // U+10FFFF. C0, C1 and F5 to FF fall to the final branch as one bad byte.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) { n = 3; lo = 0xA0; }
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) n = 3;
    else if (c == 0xED) { n = 3; hi = 0x9F; }
    else if (c == 0xF0) { n = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) { n = 4; hi = 0x8F; }
    else { bad = 1; return 0; }
    for (std::size_t k = 1; k < n; ++k) {
        // A sequence that runs off the end counts the k bytes seen so far as its invalid part; a
        // lone "E4 B8" at the end gives bad = 2.
        if (i + k >= s.size()) { bad = k; return 0; }
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        // The offending byte is not counted in the invalid part, so the next call starts on it:
        // "E4 41" gives bad = 1, and the 0x41 is then read as ASCII.
        if (d < l || d > h) { bad = k; return 0; }
    }
    return n;
}

bool is_cjk(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF);
}

icu::UnicodeString unicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8_of(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string nfkc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString out = normalizer->normalize(unicode(text), status);
    if (U_FAILURE(status)) return std::string(text);
    return utf8_of(out);
}

}  // namespace

// Stops at the first invalid part; an empty input counts as valid.
bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        std::size_t n = valid_at(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        std::size_t n = valid_at(bytes, i, bad);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            // Each maximal invalid part becomes one three-byte replacement sequence. So "E4 B8 41"
            // yields a single replacement followed by "A", not one replacement per bad byte.
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

// Counts every byte that is not a continuation byte, so on valid UTF-8 this equals the number of
// code points.
std::size_t char_count(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string_view first_chars(std::string_view utf8, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            // Cuts just before the lead byte of character chars + 1. With chars = 2 on "aé b", the
            // blank at byte 3 is reached with seen == 2, giving "aé". The whole input comes back
            // when it has no more than `chars` characters.
            if (seen == chars) return utf8.substr(0, i);
            ++seen;
        }
    }
    return utf8;
}

// Uses Unicode's White_Space property through ICU, so no-break and ideographic spaces count as
// well as ASCII blanks.
bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t before = end;
        // prev_cp works on a copy of `end`, so a character is dropped only once it is known to be
        // white space.
        if (!is_white_space(prev_cp(s, before))) break;
        end = before;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t after = start;
        if (!is_white_space(next_cp(s, after))) break;
        start = after;
    }
    // The front is trimmed here and the rest is handed to trim_end; an all-blank string ends up
    // empty.
    return trim_end(s.substr(start));
}

std::string squeeze_spaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool gap = false;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        char32_t cp = next_cp(s, i);
        if (is_white_space(cp)) {
            gap = true;
            continue;
        }
        // A run of white space becomes one ASCII blank, and only between kept characters, so
        // leading and trailing blanks vanish: " a \t b " gives "a b".
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out.append(s.substr(start, i - start));
    }
    return out;
}

std::string lower(std::string_view utf8) {
    icu::UnicodeString text = unicode(utf8);
    text.toLower(icu::Locale::getRoot());
    return utf8_of(text);
}

std::string clean_text(std::string_view text) {
    // Normalises to NFKC first, so compatibility forms such as full-width letters are cleaned as
    // their plain forms.
    const std::string normal = nfkc(text);
    std::string_view rest(normal);

    std::vector<std::string> lines;
    bool have_previous = false, previous_empty = false;
    for (;;) {
        auto lf = rest.find('\n');
        std::string_view raw = rest.substr(0, lf);
        // A CR is stripped only before a found LF. A CR ending the last line is removed by
        // squeeze_spaces, because CR is white space.
        if (lf != std::string_view::npos && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string line = squeeze_spaces(raw);
        const bool empty = line.empty();

        if (empty) {
            // Runs of blank lines collapse to one empty entry. Blank lines before the first text
            // are dropped because `lines` is still empty.
            if (!lines.empty() && have_previous && !previous_empty) lines.emplace_back();
        } else {
            bool joined = false;
            if (have_previous && !previous_empty && !lines.empty() && !lines.back().empty()) {
                std::size_t end = lines.back().size(), first = 0;
                // The line break between two CJK characters is removed, since those scripts put no
                // blank between words. A line ending "中文" and the next starting "资料" join as
                // "中文资料"; every other pair of lines stays separate.
                if (is_cjk(prev_cp(lines.back(), end)) && is_cjk(next_cp(line, first))) {
                    lines.back() += line;
                    joined = true;
                }
            }
            if (!joined) lines.push_back(std::move(line));
        }
        have_previous = true;
        previous_empty = empty;

        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }

    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    // An empty entry left by trailing blank lines produces a final newline, which trim removes.
    return std::string(trim(out));
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = child_process::error_text(errno);
        return std::nullopt;
    }
    std::string bytes;
    struct stat st{};
    // The file size only decides the reserve. A file with size zero, an unknown size or a size
    // above largest_file is still read, just without reserving.
    if (fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) <= largest_file)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    // read_to_end returns a nonzero error number on failure; the descriptor is closed on both
    // paths.
    if (int err = child_process::read_to_end(fd, bytes)) {
        error = child_process::error_text(err);
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    return bytes;
}

// Produces one section numbered 1 holding the whole file as trimmed text. Invalid UTF-8 is
// replaced rather than failing the read, and leading byte order marks are skipped however many
// there are.
Extracted read_text(const std::filesystem::path& path, std::size_t) {
    std::string error;
    auto bytes = read_whole_file(path, error);
    if (!bytes) return Extracted::fail("could not open the file: " + error);
    std::string text = utf8_lossy(*bytes);
    std::string_view view(text);
    while (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    Section s;
    s.unit = UnitKind::section;
    s.number = 1;
    s.text = std::string(trim(view));
    return Extracted{{std::move(s)}, std::nullopt};
}

}  // namespace folders::extract
