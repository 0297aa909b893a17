// The text module: one rule for bytes that are not UTF-8, white space, trimming,
// bidirectional controls, ASCII case, hosts under a domain and form encoding.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every way of reading a sequence agrees: the code points `next` yields, what
// `lossy` makes of it, the character count, and whether it is valid.
TEST(Text, OneRuleForBytesThatAreNotUtf8) {
    // Only the bytes and the expected code points are given; the loop derives the other readings
    // from them, so next, lossy, char_count and is_valid must agree. A start of a valid sequence
    // cut short becomes one U+FFFD for the whole part, while a bad lead or a second byte outside
    // its allowed range (overlong, surrogate, past U+10FFFF) gives one U+FFFD per byte.
    const struct {
        const char* what;
        std::string bytes;
        std::u32string chars;
    } cases[] = {
        {"ASCII", "ab", U"ab"},
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x93\x88", U"\u00E9\u4E2D\U0001F4C8"},
        {"the last code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"a stray continuation byte", "a\x80" "b", U"a\uFFFDb"},
        {"two stray continuation bytes", "\x80\xBF", U"\uFFFD\uFFFD"},
        {"a byte that never starts a sequence", "\xFF\xFE", U"\uFFFD\uFFFD"},
        {"F5 and above", "\xF5\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong two bytes (C0, C1)", "\xC0\xAF\xC1\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong blank", "\xC0\xA0", U"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"overlong four bytes", "\xF0\x80\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short at the end", "a\xC3", U"a\uFFFD"},
        {"cut short: one maximal part", "\xE4\xB8x", U"\uFFFDx"},
        {"four bytes cut short", "\xF0\x9F\x93", U"\uFFFD"},
        {"a new lead byte ends the part", "\xE4\xC3\xA9", U"\uFFFD\u00E9"},
        {"a replacement character is valid", "\xEF\xBF\xBD", U"\uFFFD"},
    };
    for (const auto& c : cases) {
        std::u32string read;
        std::string lossy;
        // There is no increment here: next moves i past what it read, so the loop ends only if
        // each call consumes at least one byte.
        for (std::size_t i = 0; i < c.bytes.size();) {
            const char32_t cp = platform::text::next(c.bytes, i);
            read += cp;
            // append encodes the decoded code point again, so the expected lossy text is exactly
            // decode-then-encode, with each bad part turned into an encoded U+FFFD.
            platform::text::append(lossy, cp);
        }
        EXPECT_EQ(read, c.chars) << c.what;
        EXPECT_EQ(platform::text::lossy(c.bytes), lossy) << c.what;
        // char_count must count each replacement the way next does, one per bad part, not one per
        // byte.
        EXPECT_EQ(platform::text::char_count(c.bytes), c.chars.size()) << c.what;
        // A U+FFFD in the decoded text means bad bytes, except when the text itself holds an
        // encoded U+FFFD, which is valid; the last case checks that exception.
        EXPECT_EQ(platform::text::is_valid(c.bytes), c.chars.find(U'\uFFFD') == std::u32string::npos ||
                                               c.bytes == "\xEF\xBF\xBD")
            << c.what;
    }
}

// previous moves end back past one character; prepending each result rebuilds the forward reading
// from the back.
TEST(Text, ReadsBackwardsAsForwardsOnValidText) {
    const std::string s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x93\x88";
    std::u32string back;
    for (std::size_t end = s.size(); end > 0;) back.insert(back.begin(), platform::text::previous(s, end));
    EXPECT_EQ(back, U"a\u00E9\u4E2D\U0001F4C8");
    // A lone continuation byte gives one U+FFFD and moves end back by exactly one byte, from 2 to
    // 1.
    std::size_t end = 2;
    EXPECT_EQ(platform::text::previous("a\x80", end), U'\uFFFD');  // a stray byte alone
    EXPECT_EQ(end, 1u);
}

// The count is in characters, not bytes: two characters take three bytes here; a count beyond the
// text returns it whole and zero returns empty.
TEST(Text, FirstChars) {
    EXPECT_EQ(platform::text::first_chars("a\xC3\xA9\xE4\xB8\xAD", 2), "a\xC3\xA9");
    EXPECT_EQ(platform::text::first_chars("ab", 5), "ab");
    EXPECT_EQ(platform::text::first_chars("ab", 0), "");
}

// trim strips Unicode white space at both ends and trim_end only at the end; is_blank must agree
// with trim leaving nothing.
TEST(Text, TrimsUnicodeWhiteSpace) {
    const struct {
        std::string in, trimmed, trimmed_end;
    } cases[] = {
        {"", "", ""},
        {" \t\n", "", ""},
        {"\xC2\xA0" "a b\xE3\x80\x80", "a b", "\xC2\xA0" "a b"},          // U+00A0, U+3000
        {"\xE2\x80\xA8x\xE2\x80\x8A", "x", "\xE2\x80\xA8x"},               // U+2028, U+200A
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},               // U+200B is not white space
        {" \xC3 ", "\xC3", " \xC3"},                                        // bad bytes are not
        {"\xC0\xA0x", "\xC0\xA0x", "\xC0\xA0x"},                            // nor an overlong blank
    };
    for (const auto& c : cases) {
        // Bad bytes and an overlong encoding read as U+FFFD, which is not white space, so they
        // stay and stop the trimming.
        EXPECT_EQ(platform::text::trim(c.in), c.trimmed) << c.in;
        EXPECT_EQ(platform::text::trim_end(c.in), c.trimmed_end) << c.in;
        EXPECT_EQ(platform::text::is_blank(c.in), c.trimmed.empty()) << c.in;
    }
}

TEST(Text, BidirectionalControlsAreLeftOut) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"\u202Eexcod.pdf", "excod.pdf"},
        {"a\u061Cb\u200Ec\u200Fd\u202Ae\u202Bf\u202Cg\u202Dh\u202Ei\u2066j\u2067k\u2068l\u2069m", "abcdefghijklm"},
        // The neighbours of each range stay, as do the joiners and U+200B.
        {"\u061B\u061D\u200B\u200C\u200D\u2029\u202F\u2065\u206A", "\u061B\u061D\u200B\u200C\u200D\u2029\u202F\u2065\u206A"},
        // Bytes that are not UTF-8 read as U+FFFD, so what is left never joins
        // into a new control; a control cut short is no control.
        {"\xE2\u202E\x80\xAE.pdf", "\uFFFD\uFFFD\uFFFD.pdf"},
        {"x\xE2\x80", "x\uFFFD"},
    };
    // Only the listed controls are dropped; every other code point passes through, with bad bytes
    // written out as U+FFFD.
    for (const auto& c : cases) EXPECT_EQ(platform::text::without_bidi_controls(c.in), c.out) << c.in;
}

TEST(Text, AsciiCase) {
    // Only the letters A to Z change; the bytes of a non-ASCII letter are left as they are.
    EXPECT_EQ(platform::text::lower_ascii("Web.VEXA.ai \xC3\x89"), "web.vexa.ai \xC3\x89");  // É stays
    EXPECT_TRUE(platform::text::equal_ascii_nocase("Content-Type", "content-type"));
    // Strings of different length are never equal, even when one is a prefix of the other.
    EXPECT_FALSE(platform::text::equal_ascii_nocase("content-type", "content-typ"));
}

TEST(Text, HostUnderDomain) {
    const struct {
        const char* host;
        const char* domain;
        bool under;
    } cases[] = {
        {"vexa.ai", "vexa.ai", true},     {"APP.Vexa.AI", "vexa.ai", true}, {"a.b.vexa.ai", "vexa.ai", true},
        {"evilvexa.ai", "vexa.ai", false}, {"vexa.ai.evil.com", "vexa.ai", false},
        {".vexa.ai", "vexa.ai", false},   {"", "vexa.ai", false},           {"vexa.ai", "", false},
    };
    // A host is under a domain when it equals it or ends in "." plus the domain, ignoring ASCII
    // case; a match without that dot boundary, a leading dot with nothing before it, and an empty
    // host or domain are all refused.
    for (const auto& c : cases) EXPECT_EQ(platform::text::is_host_under(c.host, c.domain), c.under) << c.host;
}

TEST(Text, FormEncoding) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> pairs;
        const char* want;
    } cases[] = {
        {{{"ask", "a b&c"}}, "ask=a+b%26c"},
        {{{"folder", "12"}, {"ask", "x=y"}}, "folder=12&ask=x%3Dy"},
        {{{"link", "/companies/acme-bio?tab=1"}}, "link=%2Fcompanies%2Facme-bio%3Ftab%3D1"},
        {{{"ask", "*-._~+%"}}, "ask=*-._%7E%2B%25"},
        {{{"ask", "药物 é"}}, "ask=%E8%8D%AF%E7%89%A9+%C3%A9"},
        {{{"task", ""}}, "task="},
        {{{"", ""}, {"a b", "c"}}, "=&a+b=c"},
        {{}, ""},
    };
    // Pairs keep their order, joined by "&" with "=" inside each; a space becomes "+", the
    // characters *-._ stay, while ~, + and % are escaped; UTF-8 bytes are escaped one by one in
    // upper-case hex; empty keys and values are kept and no pairs give an empty string.
    for (const auto& c : cases) EXPECT_EQ(platform::text::form_encode(c.pairs), c.want) << c.want;
}

}  // namespace
