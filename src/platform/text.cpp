// text.cpp — UTF-8 decoding, white space, ASCII case and form encoding.
#include "platform/text.h"

namespace platform::text {

// Picks the sequence length and the allowed range of the second byte from the first byte; later
// bytes must be 0x80..0xBF. On failure `bad` is how many bytes were read before the one that broke
// it: for "\xE4\xB8x" the 'x' fails at k = 2, so bad = 2 and 'x' is read next; for "\xED\xA0\x80"
// 0xA0 is above hi = 0x9F, so bad = 1 and each byte fails alone.
std::size_t valid_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    // The well-formed sequences: the second byte's range depends on the first,
    // which keeps out overlong forms, surrogates and values past U+10FFFF.
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) { n = 3; lo = 0xA0; }
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) n = 3;
    else if (c == 0xED) { n = 3; hi = 0x9F; }
    else if (c == 0xF0) { n = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) { n = 4; hi = 0x8F; }
    else { bad = 1; return 0; }
    for (std::size_t k = 1; k < n; ++k) {
        // A sequence cut off by the end of the text: the k bytes present form the invalid part.
        if (i + k >= s.size()) { bad = k; return 0; }
        const auto d = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (d < l || d > h) { bad = k; return 0; }
    }
    return n;
}

// Keeps the payload bits of the lead byte for the length found, then shifts in six bits per
// continuation byte: "\xC3\xA9" gives (0x03 << 6) | 0x29 = 0xE9.
char32_t next(std::string_view s, std::size_t& i) {
    std::size_t bad = 0;
    const std::size_t n = valid_length(s, i, bad);
    if (n == 0) {
        i += bad;
        return replacement;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

// Walks back over at most three continuation bytes, then decodes forward from there. The result
// counts only if that decoding ends exactly at `end`; otherwise just the last byte is taken as
// U+FFFD. For "a\x80" with end = 2, start reaches 0 and 'a' ends at 1, not 2, so end becomes 1 and
// U+FFFD is returned.
char32_t previous(std::string_view s, std::size_t& end) {
    // The sequence can start at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    const char32_t cp = next(s, i);
    if (i == end) {
        end = start;
        return cp;
    }
    --end;
    return replacement;
}

// The thresholds pick the shortest encoding: below 0x80 one byte, below 0x800 two, below 0x10000
// three, else four.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Stops at the first ill-formed part; an empty text is valid.
bool is_valid(std::string_view bytes) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = valid_length(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Well-formed sequences are copied byte for byte, and each maximal invalid part becomes one U+FFFD
// (EF BF BD), so the output can be longer than the input.
std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        const std::size_t n = valid_length(bytes, i, bad);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) next(s, i);
    return n;
}

// Returns a byte prefix that ends on a character boundary, so a sequence is never split; chars = 0
// gives an empty view.
std::string_view first_chars(std::string_view s, std::size_t chars) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < s.size() && seen < chars; ++seen) next(s, i);
    return s.substr(0, i);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_bidi_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Decodes through `next` and re-encodes, so ill-formed parts come out as U+FFFD before the
// controls are dropped.
std::string without_bidi_controls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = next(s, i);
        if (!is_bidi_control(c)) append(out, c);
    }
    return out;
}

bool holds_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool is_blank(std::string_view s) { return trim_end(s).empty(); }

// Steps back one character at a time; U+FFFD is not white space, so an ill-formed tail stops the
// trimming.
std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t before = end;
        if (!is_white_space(previous(s, before))) break;
        end = before;
    }
    return s.substr(0, end);
}

// Trims the start going forward, then hands the rest to trim_end.
std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t after = start;
        if (!is_white_space(next(s, after))) break;
        start = after;
    }
    return trim_end(s.substr(start));
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

// A suffix match also needs a dot just before it and at least one byte before that dot.
// "a.example.com" under "example.com" passes (host[1] is '.'), but "badexample.com" fails because
// the byte before the suffix is 'd'.
bool is_host_under(std::string_view host, std::string_view domain) {
    if (host.empty() || domain.empty()) return false;
    if (equal_ascii_nocase(host, domain)) return true;
    return host.size() > domain.size() + 1 && host[host.size() - domain.size() - 1] == '.' &&
           equal_ascii_nocase(host.substr(host.size() - domain.size()), domain);
}

// The high nibble, then the low one, in upper-case hex: 0x2F gives "%2F".
void append_percent(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
}

namespace {

void append_form(std::string& out, std::string_view s) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_')
            out += ch;
        else if (c == ' ')
            out += '+';
        else
            append_percent(out, c);
    }
}

}  // namespace

// Pairs are joined with '&' and name and value with '='; an empty list gives an empty string, and
// empty names or values still leave their '='.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (k > 0) out += '&';
        append_form(out, pairs[k].first);
        out += '=';
        append_form(out, pairs[k].second);
    }
    return out;
}

}  // namespace platform::text
