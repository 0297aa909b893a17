// text.h — the program's one place for handling text as UTF-8 bytes: decoding
// code points, counting characters, Unicode white space and trimming, the
// bidirectional controls, NUL inside names, ASCII lower-casing, host names
// under a domain, and form encoding.
//
// Every decoder here follows one rule for bytes that are not UTF-8: a stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF and a
// sequence cut short each read as U+FFFD, and a reader moves past the maximal
// invalid part of the sequence (the longest start of one that could still have
// been valid, at least one byte). So "\xE4\xB8x" reads as U+FFFD then "x", and
// "\xED\xA0\x80" (a surrogate) as three U+FFFD.
//
// Plain C++: no Unicode library is needed for any of this.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::text {

inline constexpr char32_t replacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at s[i] (i < s.size()), or 0 when
// there is none there; then `bad` is the length of its maximal invalid part.
std::size_t valid_length(std::string_view s, std::size_t i, std::size_t& bad);

// Decodes the code point at s[i] (i < s.size()) and moves `i` past it; an
// ill-formed sequence reads as U+FFFD.
char32_t next(std::string_view s, std::size_t& i);

// Decodes the code point that ends just before `end` (0 < end <= s.size()) and
// moves `end` to its start. Bytes that do not end a well-formed sequence read
// as U+FFFD, one byte at a time.
char32_t previous(std::string_view s, std::size_t& end);

// Appends `cp` (at most U+10FFFF; callers pass valid scalar values) as UTF-8.
void append(std::string& out, char32_t cp);

bool is_valid(std::string_view bytes);
// The bytes with each ill-formed part replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// Characters as `next` reads them: code points, each ill-formed part one.
std::size_t char_count(std::string_view s);
// The first `chars` characters.
std::string_view first_chars(std::string_view s, std::size_t chars);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// True when the text is empty or only white space.
bool is_blank(std::string_view s);
// Without white space at either end; an ill-formed part is never white space.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);

// The bidirectional formatting controls: U+061C, U+200E, U+200F, U+202A to
// U+202E and U+2066 to U+2069. They show nothing themselves but reorder what
// follows, so a name holding them can show as another name and kind
// ("\u202Eexcod.pdf" shows as "fdp.docxe"). Every name that comes from outside
// (saved reports, answers and briefs, downloads, dropped copies) loses them
// before it names a file.
bool is_bidi_control(char32_t c);
// The text as `lossy` makes it, without them (ill-formed parts become U+FFFD
// first, so that what is left never joins into a new control).
std::string without_bidi_controls(std::string_view s);

// True when the text holds a NUL byte. The system's calls read a name only up
// to its first NUL, so "a.txt\0../../etc/passwd" would reach "a.txt": a path or
// file name from outside that holds one names no file and is refused as such.
bool holds_nul(std::string_view s);

// A..Z to a..z; every other byte stays as it is.
char lower_ascii(char c);
std::string lower_ascii(std::string_view s);
// Equal but for the case of ASCII letters.
bool equal_ascii_nocase(std::string_view a, std::string_view b);

// True when `host` is `domain` or a host under it ("a.example.com" under
// "example.com"), the letters compared without case; false for an empty either.
bool is_host_under(std::string_view host, std::string_view domain);

// Name and value pairs as application/x-www-form-urlencoded text, in order
// ("a=1&b=x+y"): ASCII letters, digits and "*-._" stay, a blank is "+", every
// other byte is percent-encoded ("%2F").
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);
// Appends one byte percent-encoded ("%2F").
void append_percent(std::string& out, unsigned char c);

}  // namespace platform::text
