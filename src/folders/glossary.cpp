// glossary.cpp — tokens, bigrams and phrases over ICU's Unicode data.
#include "folders/glossary.h"

#include "platform/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace folders::glossary {
namespace {

// separator never forms a token. word and cjk runs are kept apart, so a change between them starts
// a new token.
enum class Class { separator, word, cjk };

bool in_cjk_ranges(UChar32 c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// For ASCII only letters and digits are word characters, so '_', '\'' and '-' separate. Beyond
// ASCII the CJK ranges are tested before Alphabetic, because those characters are alphabetic too
// and would otherwise become word runs.
Class class_of(UChar32 c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return Class::word;
        return Class::separator;
    }
    if (in_cjk_ranges(c)) return Class::cjk;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return Class::word;
    switch (u_charType(c)) {
        // Numbers that are not alphabetic still join word runs.
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER: return Class::word;
        default: return Class::separator;
    }
}

// Full lower-case mapping of one character: it may grow (U+0130 -> i U+0307).
void append_lower(std::string& out, UChar32 c) {
    if (c < 0x80) {
        out.push_back(platform::text::lower_ascii(static_cast<char>(c)));
        return;
    }
    UChar src[2];
    int32_t src_len = 0;
    // Builds the one or two UTF-16 units of c as input for u_strToLower.
    U16_APPEND_UNSAFE(src, src_len, c);
    UChar dest[16];
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale string selects root rules. On an error, or a result longer than the 16-unit
    // buffer, the character is kept unchanged.
    int32_t len = u_strToLower(dest, 16, src, src_len, "", &status);
    if (U_FAILURE(status) || len > 16) {
        platform::text::append(out, c);
        return;
    }
    for (int32_t i = 0; i < len;) {
        UChar32 lc;
        U16_NEXT(dest, i, len, lc);
        platform::text::append(out, lc);
    }
}

bool is_ascii(std::string_view text) {
    for (unsigned char ch : text)
        if (ch >= 0x80) return false;
    return true;
}

// NFKC form of the text as UTF-8. ASCII text is already in that form.
std::string nfkc(std::string_view text) {
    // This skips the ICU round trip for plain ASCII. Invalid UTF-8 is not ASCII and goes through
    // the normaliser.
    if (is_ascii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString normal = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
    std::string normal = nfkc(text);
    std::vector<Token> tokens;
    Class previous = Class::separator;
    for (std::size_t i = 0; i < normal.size();) {
        const auto c = static_cast<UChar32>(platform::text::next(normal, i));
        Class cls = class_of(c);
        if (cls == Class::separator) {
            previous = cls;
            continue;
        }
        // A new token starts whenever the class changes. "abc中文" gives "abc" and a CJK token "中文",
        // while "a b" gives two tokens because the blank resets previous.
        if (cls != previous) tokens.push_back(Token{{}, cls == Class::cjk});
        if (cls == Class::cjk)
            platform::text::append(tokens.back().text, c);  // no CJK character has a lower-case form
        else
            append_lower(tokens.back().text, c);
        previous = cls;
    }
    return tokens;
}

std::vector<std::string> bigrams(std::string_view token) {
    std::vector<std::size_t> starts;
    // Records the byte offset where each code point starts. Adding the end offset afterwards lets
    // starts[k + 2] bound pair k: "中文资" gives "中文" and "文资".
    for (std::size_t i = 0; i < token.size(); platform::text::next(token, i)) starts.push_back(i);
    if (starts.size() < 2) return {std::string(token)};
    starts.push_back(token.size());
    std::vector<std::string> pairs;
    pairs.reserve(starts.size() - 2);
    for (std::size_t k = 0; k + 2 < starts.size(); ++k)
        pairs.emplace_back(token.substr(starts[k], starts[k + 2] - starts[k]));
    return pairs;
}

// Tokens are joined as given without escaping; output of tokenize and bigrams holds no quote,
// since quotes are separators.
std::string phrase(const std::vector<std::string>& tokens) {
    std::string out = "\"";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) out.push_back(' ');
        out += tokens[i];
    }
    out.push_back('"');
    return out;
}

}  // namespace folders::glossary
