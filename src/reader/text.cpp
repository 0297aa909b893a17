// text.cpp — UTF-8 and Unicode helpers of the readers, and the text
// cleaning of PDF pages and slides.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "reader/formats.h"
#include "platform/child_process.h"

namespace folders::extract {

namespace {

// True for code points in the kana, CJK ideograph (including extension A, the compatibility block
// and plane 2) and Hangul syllable ranges; clean_text uses it to decide when a line break sits
// inside running text that is written without spaces.
bool is_cjk(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Converts UTF-8 to ICU's UTF-16 string; the length is cast to int32_t, which is what ICU takes.
icu::UnicodeString unicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8_of(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// NFKC folds compatibility forms, for example the "ﬁ" ligature into "fi" and full-width digits
// into ASCII; on any ICU failure the input comes back unchanged, so cleaning still goes on.
std::string nfkc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString out = normalizer->normalize(unicode(text), status);
    if (U_FAILURE(status)) return std::string(text);
    return utf8_of(out);
}

}  // namespace

// Each run of white space becomes one ASCII space, and leading and trailing runs vanish, because a
// gap is written only before the next non-space character and only once something is in the
// output: "  a \t b  " gives "a b". Other characters keep their original bytes, copied from start
// to i.
std::string squeeze_spaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool gap = false;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        char32_t cp = platform::text::next(s, i);
        if (is_white_space(cp)) {
            gap = true;
            // next() has already moved i past this character, so continuing cannot loop forever.
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out.append(s.substr(start, i - start));
    }
    return out;
}

// The root locale gives language-neutral lowercasing, without rules tied to one language.
std::string lower(std::string_view utf8) {
    icu::UnicodeString text = unicode(utf8);
    text.toLower(icu::Locale::getRoot());
    return utf8_of(text);
}

// Normalizes, splits on '\n', squeezes each line, keeps at most one empty line in a row, joins
// lines broken between two CJK characters, and trims the whole result.
std::string clean_text(std::string_view text) {
    const std::string normal = nfkc(text);
    std::string_view rest(normal);

    std::vector<std::string> lines;
    bool have_previous = false, previous_empty = false;
    for (;;) {
        auto lf = rest.find('\n');
        std::string_view raw = rest.substr(0, lf);
        // Only a '\r' directly before a '\n' is dropped here, so CRLF text splits like LF text.
        if (lf != std::string_view::npos && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string line = squeeze_spaces(raw);
        const bool empty = line.empty();

        if (empty) {
            // An empty line is kept only right after a kept non-empty line, so leading empty lines
            // are dropped and a run of several empty lines becomes one.
            if (!lines.empty() && have_previous && !previous_empty) lines.emplace_back();
        } else {
            bool joined = false;
            // A break between a line ending in a CJK character and one starting with one is
            // removed with no space, since such text has no spaces between words: "日本" and "語"
            // become "日本語".
            if (have_previous && !previous_empty && !lines.empty() && !lines.back().empty()) {
                std::size_t end = lines.back().size(), first = 0;
                if (is_cjk(platform::text::previous(lines.back(), end)) && is_cjk(platform::text::next(line, first))) {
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
    return std::string(trim(out));
}

// The fstat size only sets a reservation, and only when it is positive and within largest_file;
// the bytes themselves come from read_to_end. The descriptor is closed on both the failure and the
// success path.
Result<std::string> read_whole_file(const std::filesystem::path& path) {
    auto opened = open_regular(path);
    if (!opened) return opened.error();
    const int fd = *opened;
    std::string bytes;
    struct stat st{};
    if (fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) <= largest_file)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    if (int err = platform::child_process::read_to_end(fd, bytes)) {
        ::close(fd);
        return Failure::say("could not open the file: " + platform::child_process::error_text(err));
    }
    ::close(fd);
    return bytes;
}

}  // namespace folders::extract
