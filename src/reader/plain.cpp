// plain.cpp — text whose encoding the file may not say: choosing the
// encoding (a byte-order mark, the declared charset, UTF-8, or what ICU's
// charset detection finds), decoding it piece by piece, and the plain-text
// reader, which stops once it holds the text budget.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/utf16.h>

#include "reader/formats.h"
#include "platform/child_process.h"

namespace folders::extract {

// ---- opening -------------------------------------------------------------------

Result<int> open_regular(const std::filesystem::path& path) {
    // Not blocking: a FIFO without a writer would hold the open forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Failure::say("could not open the file: " + platform::child_process::error_text(errno));
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Failure::say("could not open the file: " + platform::child_process::error_text(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure::say(std::string(not_regular));
    }
    return fd;
}

ReadBytes read_from(int fd) {
    return [fd](char* into, std::size_t most) -> Result<std::size_t> {
        for (;;) {
            const ssize_t n = ::read(fd, into, most);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return Failure::say(platform::child_process::error_text(errno));
        }
    };
}

// ---- choosing the encoding ---------------------------------------------------------

namespace {

// Enough bytes for the whole text budget in any encoding ICU reads (at most
// four bytes a character), with room to spare: the encoding is chosen on them.
constexpr std::size_t choosing_bytes = 4 * text_budget + 64 * 1024;
// How much of the text the charset detection looks at.
constexpr std::size_t detection_window = 1 << 20;
constexpr std::size_t piece = 64 * 1024;

struct CloseConverter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

struct CloseDetector {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

Converter open_converter(const std::string& charset) {
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(charset.c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    return c;
}

bool is_ascii_name(std::string_view charset) {
    std::string l(charset);
    for (char& c : l)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return l == "us-ascii" || l == "ascii" || l == "ansi_x3.4-1968";
}

bool is_utf16_or_32(std::string_view name) { return name.substr(0, 6) == "UTF-16" || name.substr(0, 6) == "UTF-32"; }

// Where the bytes stop being UTF-8, or npos. A sequence cut off by the end of
// `bytes` counts as UTF-8 when more bytes follow.
std::size_t first_non_utf8(std::string_view bytes, bool more) {
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        const std::size_t n = platform::text::valid_length(bytes, i, bad);
        if (n == 0) return more && i + bad == bytes.size() ? std::string_view::npos : i;
        i += n;
    }
    return std::string_view::npos;
}

// The charsets ICU's detection finds for the bytes, best first, without those
// that cannot be: UTF-8 (the bytes are not), and UTF-16 or UTF-32 for text
// without a single NUL byte.
std::vector<std::string> detected_charsets(std::string_view bytes) {
    std::vector<std::string> found;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, CloseDetector> detector(ucsdet_open(&status));
    if (U_FAILURE(status)) return found;
    ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status)) return found;
    const bool has_nul = bytes.find('\0') != std::string_view::npos;
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode s = U_ZERO_ERROR;
        const char* name = ucsdet_getName(matches[i], &s);
        if (U_FAILURE(s) || !name) continue;
        const std::string_view n(name);
        if (n == "UTF-8" || (is_utf16_or_32(n) && !has_nul)) continue;
        found.emplace_back(n);
    }
    return found;
}

struct Choice {
    Converter converter;
    std::size_t skip = 0;  // bytes of a byte-order mark
};

Choice choose(std::string_view head, bool more, std::string_view declared) {
    Choice choice;
    // A byte-order mark of a Unicode form says it all.
    UErrorCode status = U_ZERO_ERROR;
    int32_t mark = 0;
    const char* signed_as = ucnv_detectUnicodeSignature(
        head.data(), static_cast<int32_t>(std::min<std::size_t>(head.size(), 8)), &mark, &status);
    if (U_SUCCESS(status) && signed_as) {
        const std::string_view name(signed_as);
        if (name == "UTF-8" || is_utf16_or_32(name)) {
            choice.converter = open_converter(std::string(name));
            choice.skip = static_cast<std::size_t>(mark);
            if (choice.converter) return choice;
        }
    }
    // A charset the file names; "us-ascii" is often said of 8-bit text.
    if (!declared.empty() && !is_ascii_name(declared)) {
        choice.converter = open_converter(std::string(declared));
        if (choice.converter) return choice;
    }
    const auto bad = first_non_utf8(head, more);
    if (bad == std::string_view::npos) {
        // UTF-8, unless its NULs make it UTF-16 or UTF-32 without a mark.
        std::string charset = "UTF-8";
        if (head.find('\0') != std::string_view::npos) {
            auto found = detected_charsets(head.substr(0, detection_window));
            if (!found.empty() && is_utf16_or_32(found.front())) charset = found.front();
        }
        choice.converter = open_converter(charset);
        if (choice.converter) return choice;
    } else {
        // Detection looks at the text around the first byte that is not UTF-8.
        const std::size_t from = bad < detection_window / 2 ? 0 : bad - detection_window / 2;
        for (const auto& charset : detected_charsets(head.substr(from, detection_window))) {
            choice.converter = open_converter(charset);
            if (choice.converter) return choice;
        }
    }
    // The last resort: UTF-8, with U+FFFD for what is not.
    choice.converter = open_converter("UTF-8");
    return choice;
}

}  // namespace

// ---- decoding ------------------------------------------------------------------------

Result<void> decode_text(const ReadBytes& read, std::string_view declared, const std::function<bool(char32_t)>& take) {
    std::string head;
    bool ended = false;
    while (!ended && head.size() < choosing_bytes) {
        const std::size_t had = head.size();
        head.resize(std::min(choosing_bytes, had + piece));
        auto n = read(head.data() + had, head.size() - had);
        if (!n) return n.error();
        head.resize(had + *n);
        ended = *n == 0;
    }

    Choice choice = choose(head, !ended, declared);
    if (!choice.converter) return Failure::say("the text could not be decoded");
    UConverter* converter = choice.converter.get();

    UChar units[8192];
    char32_t lead = 0;  // a lead surrogate whose trail comes with the next units
    bool going = true;
    auto hand_on = [&](const UChar* from, const UChar* to) {
        for (const UChar* u = from; u < to && going; ++u) {
            char32_t c = *u;
            if (lead) {
                if (U16_IS_TRAIL(c)) c = U16_GET_SUPPLEMENTARY(lead, c);
                else going = take(0xFFFD);
                lead = 0;
                if (!going) break;
            } else if (U16_IS_LEAD(c)) {
                lead = c;
                continue;
            }
            if (c != 0) going = take(c);
        }
    };
    auto convert = [&](std::string_view bytes, bool flush) {
        const char* source = bytes.data();
        const char* end = source + bytes.size();
        for (;;) {
            UChar* target = units;
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(converter, &target, units + std::size(units), &source, end, nullptr, flush, &status);
            hand_on(units, target);
            if (!going || status != U_BUFFER_OVERFLOW_ERROR) return;
        }
    };

    convert(std::string_view(head).substr(std::min(choice.skip, head.size())), ended);
    head = std::string();
    std::string bytes(piece, '\0');
    while (going && !ended) {
        auto n = read(bytes.data(), bytes.size());
        if (!n) return n.error();
        ended = *n == 0;
        convert(std::string_view(bytes.data(), *n), ended);
    }
    if (going && lead) take(0xFFFD);
    return {};
}

// ---- plain text ------------------------------------------------------------------------

namespace {

// Gathers a text trimmed at both ends, its leading byte-order marks left out,
// until it holds `budget` characters and some more text is known to follow.
class TrimmedText {
public:
    explicit TrimmedText(std::size_t budget) : budget_(budget) {}

    // False once nothing further can change the text.
    bool take(char32_t c) {
        const bool white = is_white_space(c);
        if (state_ == State::marks && c == 0xFEFF) return true;
        if (state_ != State::text) {
            if (white) {
                state_ = State::blanks;
                return true;
            }
            state_ = State::text;
        }
        if (chars_ < budget_) {
            platform::text::append(text_, c);
            ++chars_;
            return true;
        }
        // Full: only white space to the end would still be trimmed away.
        return white;
    }

    std::string finish(bool cut) && {
        if (!cut) text_.resize(trim_end(text_).size());
        return std::move(text_);
    }

private:
    enum class State { marks, blanks, text };
    State state_ = State::marks;
    std::size_t budget_;
    std::size_t chars_ = 0;
    std::string text_;
};

}  // namespace

Result<Extracted> read_text(const std::filesystem::path& path, std::size_t budget) {
    auto opened = open_regular(path);
    if (!opened) return Failure::say(opened.error().text);
    const int fd = *opened;
    TrimmedText text(budget);
    bool cut = false;
    auto decoded = decode_text(read_from(fd), {}, [&](char32_t c) {
        if (text.take(c)) return true;
        cut = true;
        return false;
    });
    ::close(fd);
    if (!decoded) return Failure::say("could not open the file: " + decoded.error().text);
    Extracted out;
    out.sections.push_back({UnitKind::section, 1, std::nullopt, std::move(text).finish(cut)});
    if (cut) out.cut_short.emplace_back(budget_reached);
    return out;
}

}  // namespace folders::extract
