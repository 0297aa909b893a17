// Saving answers as documents: title lines, file names, the answers sub-folder,
// the turn's saved files, and the failures that leave nothing behind.
#include "folders/office_save.h"

#include "deals_support.h"
#include "folders/ask.h"
#include "folders/desktop.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using nlohmann::json;
using namespace deals_test;

// Builds a Turn with only kind and question set, the two fields every title case below varies.
folders::store::Turn turn_of(std::string kind, std::string question) {
    folders::store::Turn t;
    t.kind = std::move(kind);
    t.question = std::move(question);
    return t;
}

// A question keeps its words and drops closing question marks and full stops, both ASCII and
// full-width, while "!" stays. Whitespace runs collapse to one space. A review is titled after the
// name of the deck file. LANGUAGE picks the review suffix: en_US gives "VEXA first look" and zh_CN
// gives "VEXA 初评".
TEST(TitleLine, QuestionsAreShortenedAndReviewsNamedAfterTheDeck) {
    // setenv with overwrite 1 changes the whole process's environment, so every test here sets
    // LANGUAGE itself rather than relying on an earlier test.
    setenv("LANGUAGE", "en_US", 1);
    const std::string date = "2026-03-04";
    using folders::office::title_line;
    EXPECT_EQ(title_line(turn_of("question", "What is the deal size?"), date), "What is the deal size \u2013 2026-03-04");
    EXPECT_EQ(title_line(turn_of("question", "  Why？。 . "), date), "Why \u2013 2026-03-04");
    EXPECT_EQ(title_line(turn_of("question", "Stop!"), date), "Stop! \u2013 2026-03-04");
    // Worked example: "a\n\tb " plus 80 c's has its newline and tab collapsed to spaces, then is
    // cut to 50 characters, "a b " plus 46 c's, before the dash and date.
    EXPECT_EQ(title_line(turn_of("question", "a\n\tb " + std::string(80, 'c')), date),
              "a b " + std::string(46, 'c') + " \u2013 2026-03-04");
    EXPECT_EQ(title_line(turn_of("review", "decks/Alpha Bio 2026.pdf"), date), "Alpha Bio 2026 \u2013 VEXA first look");
    // The name part of "x/.pdf" comes out empty, so the title starts with the space before the
    // dash.
    EXPECT_EQ(title_line(turn_of("review", "x/.pdf"), date), " \u2013 VEXA first look");
    setenv("LANGUAGE", "zh_CN", 1);
    EXPECT_EQ(title_line(turn_of("review", "deck.pptx"), date), "deck \u2013 VEXA 初评");
    // Restored so the tests that follow in this process see English titles.
    setenv("LANGUAGE", "en_US", 1);
}

// Each test gets a cleared index and a new folder "Deal X" under a fresh root directory. Desktop
// services are replaced so every open_file call records its path and then fails.
class Saving : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LANGUAGE", "en_US", 1);
        start_index();
        clear_index();
        root_ = fresh_dir("saving");
        folder_ = add_folder(root_, "Deal X");
        folders::desktop::Services s;
        // Opening always fails here on purpose; the tests check that a failed open does not undo a
        // save.
        s.open_file = [this](const fs::path& p) {
            opened_.push_back(p);
            return Result<void>(Failure::say("no program for it"));
        };
        folders::desktop::install(s);
    }
    // Installing empty Services drops the lambda that captures this fixture, so nothing calls into
    // it after the test ends.
    void TearDown() override { folders::desktop::install({}); }

    // Inserts a turn row directly, with asked_at 1 and one fixed page-7 source, and returns its
    // rowid. saved is the raw saved_files text, so a test can store text that is not JSON.
    std::int64_t turn(const std::string& question, const std::string& answer, const std::string& saved = "[]",
                      const std::string& kind = "question") {
        auto d = db();
        d.prepare("INSERT INTO turns (folder_id, asked_at, kind, question, answer, sources, saved_files) "
                  "VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, folder_).bind(2, kind).bind(3, question).bind(4, answer)
            .bind(5, R"([{"number":1,"file":"Data/Deck.pdf","unit":"page","page":7,"name":null,"text":"t"}])")
            .bind(6, saved).run();
        return d.last_insert_rowid();
    }
    // Reads a turn's saved_files column back as JSON; json::parse throws if the stored text is not
    // JSON.
    json saved_files(std::int64_t id) {
        auto d = db();
        auto stmt = d.prepare("SELECT saved_files FROM turns WHERE id = ?1");
        stmt.bind(1, id);
        stmt.step();
        return json::parse(stmt.text(0));
    }

    fs::path root_;
    std::int64_t folder_ = 0;
    std::vector<fs::path> opened_;
};

TEST_F(Saving, WordFilesGoIntoTheAnswersFolderAndIntoTheTurn) {
    // With umask 022, a file created with mode 0666 ends up 0644 (0666 & ~022), which the mode
    // check below expects.
    const support::Umask umask(022);
    auto id = turn("What is the deal size?", "The deal is **$40m** upfront [L1].");
    // The "?" is dropped and an en dash and today's date follow, as in title_line.
    const std::string name = "What is the deal size \u2013 " + folders::office::today();
    auto first = folders::office::deals_save_answer(id, "word");
    ASSERT_TRUE(first) << first.error().reply();
    EXPECT_EQ(*first, "VEXA answers/" + name + ".docx");
    auto second = folders::office::deals_save_answer(id, "powerpoint");
    // The Word name is taken by then, so " (2)" goes before the extension. The PowerPoint save got
    // no suffix because its .pptx name was still free.
    auto third = folders::office::deals_save_answer(id, "word");
    EXPECT_EQ(*third, "VEXA answers/" + name + " (2).docx");
    // saved_files lists all three paths relative to the deal folder's root, in the order they were
    // saved.
    EXPECT_EQ(saved_files(id), (json{*first, *second, *third}));
    // The file could not be opened: only a warning, the save stands.
    EXPECT_EQ(opened_, (std::vector<fs::path>{root_ / "VEXA answers" / (name + ".docx"),
                                              root_ / "VEXA answers" / (name + ".pptx"),
                                              root_ / "VEXA answers" / (name + " (2).docx")}));
    // A .docx is a ZIP container, and ZIP files begin with the bytes "PK".
    std::ifstream in(root_ / "VEXA answers" / (name + ".docx"), std::ios::binary);
    std::string head(2, '\0');
    in.read(head.data(), 2);
    EXPECT_EQ(head, "PK");
    // Readable by whoever shares the deal folder, as any new document.
    for (const auto& path : opened_) EXPECT_EQ(support::mode_of(path), 0644u) << path;

    // The turn is read back through the same columns and converter the ask code uses, so its
    // view's "files" list should show all three saves.
    auto view = folders::ask::turn_view([&] {
        auto d = db();
        auto stmt = d.prepare(std::string("SELECT ") + folders::ask::turn_columns + " FROM turns WHERE id = ?1");
        stmt.bind(1, id);
        stmt.step();
        return folders::store::turn_from_row(stmt);
    }());
    EXPECT_EQ(view["files"].size(), 3u);
}

TEST_F(Saving, QuestionsNameTheFileWithoutBidirectionalControls) {
    auto saved = folders::office::deals_save_answer(turn("\u202Eexcod.pdf\u2069", "Text."), "word");
    ASSERT_TRUE(saved) << saved.error().reply();
    EXPECT_EQ(*saved, "VEXA answers/excod.pdf \u2013 " + folders::office::today() + ".docx");
}

// Each refusal comes before anything is written. Excel needs a table ("no_table"), format names
// are case sensitive ("Word" gives "format"), and a missing turn surfaces the database's "Query
// returned no rows".
TEST_F(Saving, FailuresLeaveNothingBehind) {
    auto plain = turn("No table here", "Just text.");
    EXPECT_EQ(folders::office::deals_save_answer(plain, "excel").error().reply(), "no_table");
    EXPECT_EQ(folders::office::deals_save_answer(plain, "Word").error().reply(), "format");
    // plain + 99 is an id that no turn inserted in this test has.
    EXPECT_EQ(folders::office::deals_save_answer(plain + 99, "word").error().reply(), "Query returned no rows");
    EXPECT_FALSE(fs::exists(root_ / "VEXA answers"));
    EXPECT_EQ(saved_files(plain), json::array());

    // Created as a file, the answers folder cannot be made.
    std::ofstream(root_ / "VEXA answers") << "in the way";
    auto blocked = folders::office::deals_save_answer(plain, "word");
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().reply().starts_with("could not create " + root_.string() + ": "));
}

TEST_F(Saving, TablesBecomeWorkbooksAndDamagedListsStartAfresh) {
    // "damaged" is not JSON. The save replaces it with a new list holding only this path. Only the
    // text after the "/" reaches the name, so "Compare A/B terms" becomes "B terms".
    auto id = turn("Compare A/B terms", "| a | b |\n|---|---|\n| 1 | 2 |", "damaged");
    auto saved = folders::office::deals_save_answer(id, "excel");
    ASSERT_TRUE(saved) << saved.error().reply();
    EXPECT_EQ(*saved, "VEXA answers/B terms \u2013 " + folders::office::today() + ".xlsx");
    EXPECT_EQ(saved_files(id), (json{*saved}));
}

// Six threads save the same turn at once. The list must end with six entries and contain each
// returned path, so no update of saved_files overwrites another.
TEST_F(Saving, ConcurrentSavesOfOneTurnKeepEveryPath) {
    auto id = turn("Many saves", "Text.");
    std::vector<std::thread> savers;
    std::vector<std::string> paths(6);
    for (int i = 0; i < 6; ++i)
        savers.emplace_back([&, i] {
            auto saved = folders::office::deals_save_answer(id, "word");
            // Each thread writes only its own slot, and the slots are read only after every join.
            // A failed save leaves its slot empty, which the lookup below then reports.
            if (saved) paths[i] = saved->get<std::string>();
        });
    for (auto& t : savers) t.join();
    auto files = saved_files(id);
    EXPECT_EQ(files.size(), 6u);
    for (const auto& p : paths) EXPECT_NE(std::find(files.begin(), files.end(), p), files.end()) << p;
}

TEST_F(Saving, ChineseUsersGetTheChineseFolderAndReviewsTheirOwnTitle) {
    // zh_CN switches both the answers folder to "VEXA 回答" and the review suffix.
    setenv("LANGUAGE", "zh_CN", 1);
    auto id = turn("decks/Alpha Bio 2026.pdf", "Review.", "[]", "review");
    auto saved = folders::office::deals_save_answer(id, "powerpoint");
    // Reset before the ASSERT, because a failing ASSERT returns at once and would otherwise leave
    // zh_CN set for later tests.
    setenv("LANGUAGE", "en_US", 1);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, "VEXA 回答/Alpha Bio 2026 \u2013 VEXA 初评.pptx");
    EXPECT_TRUE(fs::exists(root_ / "VEXA 回答" / "Alpha Bio 2026 \u2013 VEXA 初评.pptx"));
}

// The turn is read as stored, then its folder_id is shifted by 99 to a folder no row has, and
// save_answer is called with it directly.
TEST_F(Saving, AFolderRemovedMeanwhileIsUnknown) {
    auto id = turn("q", "a");
    auto d = db();
    auto stmt = d.prepare(std::string("SELECT ") + folders::ask::turn_columns + " FROM turns WHERE id = ?1");
    stmt.bind(1, id);
    stmt.step();
    auto t = folders::store::turn_from_row(stmt);
    t.folder_id += 99;
    EXPECT_EQ(folders::office::save_answer(t, "word", "q", false).error().reply(), "unknown folder");
}

}  // namespace
