// Full-text terms: the cases that decide whether a question finds a passage.
#include "folders/glossary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using folders::glossary::bigrams;
using folders::glossary::phrase;
using folders::glossary::Token;
using folders::glossary::tokenize;

namespace {

struct TokenCase {
    const char* text;
    std::vector<Token> tokens;
};

class TokenizeTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeTest, CutsTextIntoTokens) {
    const auto& c = GetParam();
    EXPECT_EQ(tokenize(c.text), c.tokens) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizeTest,
    ::testing::Values(
        TokenCase{"Phase II Trial", {{"phase", false}, {"ii", false}, {"trial", false}}},
        // The Roman numeral character becomes letters under NFKC.
        TokenCase{"\u2161期", {{"ii", false}, {"期", true}}},
        // Full-width letters, hyphen and digit.
        TokenCase{"ＰＤ－１抑制剂", {{"pd", false}, {"1", false}, {"抑制剂", true}}},
        // A change of class splits without a separator.
        TokenCase{"抑制剂PD", {{"抑制剂", true}, {"pd", false}}},
        TokenCase{"don't", {{"don", false}, {"t", false}}},
        TokenCase{"1.5mg", {{"1", false}, {"5mg", false}}},
        TokenCase{"snake_case", {{"snake", false}, {"case", false}}},
        TokenCase{"naïve Straße", {{"naïve", false}, {"straße", false}}},
        // Full lower-case mapping can grow a character into two.
        TokenCase{"\u0130stanbul", {{"i\u0307stanbul", false}}},
        TokenCase{"ΣΟΦΙΑ", {{"σοφια", false}}},
        TokenCase{"カタカナ・データー", {{"カタカナ・データー", true}}},
        // The ideographic space and comma separate.
        TokenCase{"临床\u3000试验\u3001药", {{"临床", true}, {"试验", true}, {"药", true}}},
        TokenCase{"한국어 text", {{"한국어", true}, {"text", false}}},
        TokenCase{"𠀀𠀁", {{"𠀀𠀁", true}}},  // plane 2
        TokenCase{"", {}},
        TokenCase{"  -- !? 🙂 ", {}}));

TEST(Bigrams, PairsNeighbouringCharacters) {
    EXPECT_EQ(bigrams("临床试验"), (std::vector<std::string>{"临床", "床试", "试验"}));
    EXPECT_EQ(bigrams("抑制剂"), (std::vector<std::string>{"抑制", "制剂"}));
    EXPECT_EQ(bigrams("カタカナ"), (std::vector<std::string>{"カタ", "タカ", "カナ"}));
    EXPECT_EQ(bigrams("药"), (std::vector<std::string>{"药"}));
}

TEST(Phrase, QuotesTokensJoinedByBlanks) {
    EXPECT_EQ(phrase({"pd", "1"}), "\"pd 1\"");
    EXPECT_EQ(phrase({"upfront"}), "\"upfront\"");
    EXPECT_EQ(phrase({"中国", "国药"}), "\"中国 国药\"");
}

}  // namespace
