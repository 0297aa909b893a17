// Full-text terms: the cases that decide whether a question finds a passage.
#include "folders/glossary.h"

#include "folders/indexer.h"
#include "folders/store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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

// ---- widening and the full-text expression -------------------------------------

struct WidenCase {
    const char* question;
    const char* widened;
};

class WidenTest : public ::testing::TestWithParam<WidenCase> {};

TEST_P(WidenTest, AddsTheOtherLanguagesTerms) {
    EXPECT_EQ(folders::glossary::widen(GetParam().question), GetParam().widened) << GetParam().question;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WidenTest,
    ::testing::Values(
        WidenCase{"what is this", "what is this"},
        // "upfront" matches first; "upfront payment" is not tried after it.
        WidenCase{"upfront payment?", "upfront payment?，首付款，预付款"},
        WidenCase{"PFS?", "PFS?，无进展生存期，无进展生存"},
        // Chinese terms are looked for in the question as typed.
        WidenCase{"III期", "III期，phase 1，phase i，phase 1a，phase 1b，phase 2，phase ii，phase 2a，phase 2b，"
                           "phase 3，phase iii"},
        WidenCase{"iii期", "iii期"},
        // The slash separates words: "phase i" matches, "phase ii" does not.
        WidenCase{"phase I/II", "phase I/II，I期，1期，一期，\u2160期"},
        // Within a group, terms from an English match come before those from a Chinese one.
        WidenCase{"upfront 首付款", "upfront 首付款，首付款，预付款，upfront，up-front，upfront payment"},
        // A term is added once, and at most 24 are added, in group order.
        WidenCase{"license royalty royalties milestone territory exclusive equity acquisition merger deal partner "
                  "valuation cash patent revenue sales market price risk",
                  "license royalty royalties milestone territory exclusive equity acquisition merger deal partner "
                  "valuation cash patent revenue sales market price risk，里程碑，特许权使用费，销售分成，提成，授权，许可，"
                  "对外授权，引进，区域，地区，独家，股权，投资，估值，收购，并购，合并，交易，合作伙伴，合作，现金，专利，"
                  "收入，营收"}));

struct ExpressionCase {
    const char* question;
    const char* expression;
};

class ExpressionTest : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(ExpressionTest, QuotesEachTermOnceInByteOrder) {
    EXPECT_EQ(folders::glossary::match_expression(GetParam().question), GetParam().expression)
        << GetParam().question;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionTest,
    ::testing::Values(
        ExpressionCase{"what is this", ""},
        ExpressionCase{"", ""},
        ExpressionCase{"upfront payment?", R"("payment" OR "upfront" OR "预付 付款" OR "首付 付款")"},
        // Runs of five and six characters give separate bigrams, each kept once.
        ExpressionCase{"PFS?", R"("pfs" OR "存期" OR "展生" OR "无进" OR "生存" OR "进展")"},
        // "up-front" is one phrase; "upfront payment" is cut at its blank.
        ExpressionCase{"首付款", R"("payment" OR "up front" OR "upfront" OR "首付 付款")"},
        // Four characters: one phrase of all bigrams; seven: stop bigrams dropped.
        ExpressionCase{"抗癌新药", R"("抗癌 癌新 新药")"},
        ExpressionCase{"如何评价这个药", R"("个药" OR "价这" OR "何评" OR "评价")"},
        // A stop word stays inside a longer piece, and goes when it stands alone.
        ExpressionCase{"in-house", R"("in house")"},
        ExpressionCase{"in house", R"("house")"},
        ExpressionCase{"the house of AB-101", R"("ab 101" OR "house")"},
        // Full stops, slashes and hyphens do not separate pieces; "？" and "、" do.
        ExpressionCase{"v1.2/beta", R"("v1 2 beta")"},
        ExpressionCase{"阿里？百度、腾讯", R"("百度" OR "腾讯" OR "阿里")"},
        // Quotes and operators of the full-text syntax never reach the expression.
        ExpressionCase{"\"NEAR(a b)\" OR x*", R"("b" OR "near" OR "x")"}));

// ---- search on a small index -----------------------------------------------------

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        dir_ = std::filesystem::path(tmp ? tmp : "/tmp") / ("glossary_test_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        db_ = folders::store::open(dir_ / "index.sqlite3");
        db_.exec("INSERT INTO folders (id, path, name, added_at) VALUES (1, '/d/one', 'one', 0), "
                 "(2, '/d/two', 'two', 0);"
                 "INSERT INTO files (id, folder_id, rel_path, kind, size, modified, status) VALUES "
                 "(1, 1, 'Deck.pdf', 'pdf', 1, 0, 'read'), (2, 1, 'Notes/terms.docx', 'word', 1, 0, 'read'),"
                 "(3, 2, 'Other.pdf', 'pdf', 1, 0, 'read');");
    }
    void TearDown() override {
        db_ = folders::store::Db();
        std::filesystem::remove_all(dir_);
    }
    void passage(std::int64_t id, std::int64_t file, const char* unit, std::int64_t number, const char* text,
                 std::optional<std::string> name = std::nullopt) {
        db_.prepare("INSERT INTO passages (id, file_id, unit, number, name, ordinal, text) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?1, ?6)")
            .bind(1, id).bind(2, file).bind(3, unit).bind(4, number).bind(5, name).bind(6, text).run();
        db_.prepare("INSERT INTO passages_fts (rowid, terms) VALUES (?1, ?2)")
            .bind(1, id).bind(2, folders::indexer::passage_terms(text)).run();
    }
    std::filesystem::path dir_;
    folders::store::Db db_;
};

TEST_F(SearchTest, RanksTheFoldersOwnPassagesAndFindsTheOtherLanguage) {
    passage(1, 1, "page", 3, "Royalty of 8% on net sales, royalty step-down after patent expiry; royalty audit.");
    passage(2, 2, "section", 2, "许可方收取特许权使用费，费率为百分之十。", "Terms");
    passage(3, 1, "slide", 9, "Pipeline overview and the team.");
    passage(4, 3, "page", 1, "Royalty royalty royalty in another folder.");

    passage(5, 2, "page", 4, "The team.");

    // The English question finds the Chinese passage too; the other folder's stays out.
    auto hits = folders::glossary::search(db_, 1, "What royalty rate?", 40);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].passage_id + hits[1].passage_id, 3);
    EXPECT_LE(hits[0].score, hits[1].score);
    const auto& chinese = hits[0].passage_id == 2 ? hits[0] : hits[1];
    EXPECT_EQ(chinese, (folders::glossary::PassageHit{2, "Notes/terms.docx", "word",
                                                      folders::extract::UnitKind::section, 2, "Terms",
                                                      "许可方收取特许权使用费，费率为百分之十。", chinese.score}));

    // The passage holding more of the terms ranks first.
    hits = folders::glossary::search(db_, 1, "pipeline team", 40);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].passage_id, 3);
    EXPECT_EQ(hits[0].unit, folders::extract::UnitKind::slide);
    EXPECT_EQ(hits[0].number, 9u);
    EXPECT_EQ(hits[1].passage_id, 5);

    EXPECT_EQ(folders::glossary::search(db_, 1, "What royalty rate?", 1).size(), 1u);
    EXPECT_EQ(folders::glossary::search(db_, 2, "royalty", 40).size(), 1u);
    EXPECT_TRUE(folders::glossary::search(db_, 1, "what is this", 40).empty());
}

TEST_F(SearchTest, EqualScoresComeInPassageOrderAcrossInterleavedFolders) {
    // The two folders' passages alternate in the index, as when both are read at once.
    passage(7, 1, "page", 1, "Milestone schedule.");
    passage(8, 3, "page", 1, "Milestone schedule.");
    passage(9, 2, "page", 1, "Milestone schedule.");
    passage(10, 3, "page", 2, "Milestone schedule.");
    passage(11, 1, "page", 2, "Milestone schedule.");

    std::vector<std::int64_t> ids;
    for (const auto& hit : folders::glossary::search(db_, 1, "milestone", 40)) ids.push_back(hit.passage_id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 9, 11}));
    ids.clear();
    for (const auto& hit : folders::glossary::search(db_, 1, "milestone", 2)) ids.push_back(hit.passage_id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 9}));
    ids.clear();
    for (const auto& hit : folders::glossary::search(db_, 2, "milestone", 40)) ids.push_back(hit.passage_id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{8, 10}));
}

TEST_F(SearchTest, APassageNumberThatDoesNotFitIsAnError) {
    passage(1, 1, "page", 5'000'000'000, "royalty");
    EXPECT_THROW(folders::glossary::search(db_, 1, "royalty", 40), folders::store::Error);
}

}  // namespace
