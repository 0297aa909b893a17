// The local half of the search palette over a small index.
#include "folders/local_search.h"

#include "deals_support.h"

#include <gtest/gtest.h>

namespace {

using namespace deals_test;
using folders::local_search::search_local;
using nlohmann::json;

// Each test starts the index and then empties it, so folders, files and passages added by earlier
// tests never show up in later results.
class LocalSearch : public ::testing::Test {
protected:
    void SetUp() override {
        start_index();
        clear_index();
    }
    // On failure this records a non-fatal failure with the error text and returns a null json, so
    // the remaining checks see no entries instead of stopping the test.
    json search(std::string_view q) {
        auto r = search_local(q);
        EXPECT_TRUE(r) << (r ? "" : r.error().text);
        return r ? *r : json();
    }
    // Pulls one string field from each entry, keeping the answer's order; at() throws when an
    // entry lacks the key, so a missing field fails the test.
    static std::vector<std::string> names(const json& list, const char* key) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.at(key).get<std::string>());
        return out;
    }
};

TEST_F(LocalSearch, BlankQueryAnswersEmptyLists) {
    // Even a query of only whitespace answers all three keys as empty arrays; comparing the dump
    // checks the exact keys and their order, not just emptiness.
    EXPECT_EQ(search(" \t\n").dump(), R"({"files":[],"folders":[],"passages":[]})");
}

// Matching lower-cases both sides and looks for containment, so "3 DEA" finds "Q3 Deals". The
// seven folders are added in reverse name order, and "DEAL" returns the first five sorted by name.
TEST_F(LocalSearch, FoldersByLowerCasedContainmentFirstFiveInNameOrder) {
    add_folder(fresh_dir("q3"), "Q3 Deals");
    for (const char* n : {"g deal", "f deal", "e deal", "d deal", "c deal", "b deal", "a deal"})
        add_folder(fresh_dir(n), n);
    EXPECT_EQ(names(search("3 DEA")["folders"], "name"), (std::vector<std::string>{"Q3 Deals"}));
    EXPECT_EQ(names(search("DEAL")["folders"], "name"),
              (std::vector<std::string>{"a deal", "b deal", "c deal", "d deal", "e deal"}));
    const std::string long_name(200, 'z');
    add_folder(fresh_dir("long"), long_name);
    // The 250-character query is not contained in the 200-character name, so this match holds only
    // if the query is cut to at most 200 characters before matching.
    EXPECT_EQ(names(search(long_name + std::string(50, 'y'))["folders"], "name"), (std::vector<std::string>{long_name}));
}

// The files marked "no_text" and "failed" are left out. Folder A comes before B, and paths are
// ordered within each folder. B alone has seven matches, yet the list stops at six.
TEST_F(LocalSearch, OnlyReadFilesInFolderThenPathOrderAtMostSix) {
    const auto a = add_folder(fresh_dir("fa"), "A");
    const auto b = add_folder(fresh_dir("fb"), "B");
    add_file(b, "term sheet 1.pdf", "pdf");
    add_file(a, "Term Sheet.pdf", "pdf");
    add_file(a, "term sheet draft.docx", "word", "no_text");
    add_file(a, "sub/term sheet old.pdf", "pdf", "failed");
    for (int i = 2; i <= 7; ++i) add_file(b, "term sheet " + std::to_string(i) + ".pdf", "pdf");
    const json files = search("term sheet")["files"];
    EXPECT_EQ(names(files, "path"), (std::vector<std::string>{"Term Sheet.pdf", "term sheet 1.pdf", "term sheet 2.pdf",
                                                              "term sheet 3.pdf", "term sheet 4.pdf", "term sheet 5.pdf"}));
    // Each file entry carries exactly folder, folder_id and path, and nothing more.
    EXPECT_EQ(files[0].dump(), json({{"folder", "A"}, {"folder_id", a}, {"path", "Term Sheet.pdf"}}).dump());
}

// Each of the four folders has three matching passages. Two are kept per folder, so the cap of six
// is reached after p3 and p4 gives none.
TEST_F(LocalSearch, AtMostTwoPassagesPerFolderAndSixInAll) {
    for (const char* n : {"p1", "p2", "p3", "p4"}) {
        const auto folder = add_folder(fresh_dir(n), n);
        const auto file = add_file(folder, "deck.pdf", "pdf");
        for (int i = 1; i <= 3; ++i) add_passage(file, "page", i, "The royalty rate is eight percent, royalty tiers.");
    }
    const json passages = search("royalty")["passages"];
    EXPECT_EQ(names(passages, "folder"), (std::vector<std::string>{"p1", "p1", "p2", "p2", "p3", "p3"}));
    EXPECT_EQ(passages[0].at("unit"), "page");
    EXPECT_EQ(passages[0].at("file"), "deck.pdf");
}

TEST_F(LocalSearch, PassageTextTidiedAndCut) {
    const auto folder = add_folder(fresh_dir("t"), "T");
    const auto file = add_file(folder, "a.txt", "text");
    // Tidying collapses the newline and space runs to single spaces, giving "milestone payment "
    // (18 characters) followed by the x's.
    const std::string body = "milestone\n\n  payment " + std::string(150, 'x');  // 161 characters once tidied
    add_passage(file, "section", 1, body);
    const std::string text = search("milestone")["passages"][0].at("text");
    // Longer text keeps its first 160 characters and gains an ellipsis: 18 + 142 = 160.
    EXPECT_EQ(text, "milestone payment " + std::string(142, 'x') + "…");
    // Emptying the index makes the second passage the only match.
    clear_index();
    const auto f2 = add_folder(fresh_dir("t2"), "T2");
    const auto file2 = add_file(f2, "b.txt", "text");
    add_passage(file2, "section", 1, "milestone " + std::string(150, 'x'));  // 160 characters
    // "milestone " plus 150 x's is exactly 160 characters, so it comes back whole with no
    // ellipsis.
    EXPECT_EQ(search("milestone")["passages"][0].at("text"), "milestone " + std::string(150, 'x'));
}

}  // namespace
