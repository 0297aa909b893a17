// glossary.h — the one definition of full-text terms, shared by indexing and
// search so that both sides cut text the same way.
//
// Text is NFKC-normalised and cut into runs of one class: CJK runs (Chinese,
// Japanese kana, Korean syllables), which have no blanks between words and are
// indexed as overlapping character pairs, and word runs of letters and digits.
// Everything else separates. Runs are lower-cased with the full mapping.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folders::glossary {

struct Token {
    std::string text;  // UTF-8, lower-cased, never empty
    bool is_cjk = false;
    bool operator==(const Token&) const = default;
};

std::vector<Token> tokenize(std::string_view text);

// Every pair of neighbouring characters of a CJK token, in order; a token of
// fewer than two characters is its own only item.
std::vector<std::string> bigrams(std::string_view token);

// The tokens as one quoted full-text phrase: "a b".
std::string phrase(const std::vector<std::string>& tokens);

}  // namespace folders::glossary
