// Deck reviews: which files are decks, packing a deck into chunks, the review
// against the fake service with its notification, the queue, and what a scan's
// new files start.
#include "folders/review.h"

#include "deals_support.h"
#include "fixture.h"
#include "folders/desktop.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using fake::Answer;
using folders::extract::UnitKind;
using folders::review::DeckChunk;
using folders::review::DeckPassage;
using nlohmann::json;
using namespace deals_test;
using namespace std::string_view_literals;
namespace desktop = folders::desktop;

// Extensions are matched without regard to case and only at the very end of the whole path. A
// directory named like a PDF, a bare "pdf", and the ".ppt" and ".key" forms are all rejected.
TEST(IsDeck, PdfAndPowerPointOnly) {
    for (const char* deck : {"deck.PDF", "slides.PPTM", "a/b.pptx", "x.y.pdf"}) EXPECT_TRUE(folders::review::is_deck(deck)) << deck;
    const std::string_view others[] = {"notes.docx", "deck.key", "pdf", "a.pdf/b", "deck.ppt",
                                       // the system would read this only up to the NUL
                                       "notes.docx\0/../Deck.pdf"sv};
    // The string_view array keeps the embedded NUL in the last entry. A const char* list would end
    // that string at the NUL, and the case would never be tested.
    for (const auto other : others) EXPECT_FALSE(folders::review::is_deck(other)) << other;
}

// Builds count passages of one unit, numbered from 1, each made of chars copies of 'p'. Chunk
// sizes can then be predicted by arithmetic.
std::vector<DeckPassage> pages(UnitKind unit, int count, std::size_t chars) {
    std::vector<DeckPassage> out;
    for (int i = 1; i <= count; ++i) out.push_back({unit, static_cast<std::uint32_t>(i), std::string(chars, 'p')});
    return out;
}

// Reduces chunks to their first and last unit numbers, so a whole packing compares in one
// expectation.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges(const std::vector<DeckChunk>& chunks) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& c : chunks) out.emplace_back(c.first, c.last);
    return out;
}

// The expectations imply two limits: a chunk's text stops before passing 2,400 characters, and the
// deck stops before passing 24,000, with passages joined by a two-character separator. Three
// 700-character pages give 2,100 + 2 × 2 = 2,104, and a fourth would reach 2,806. Thirty-four
// pages total 23,800, so page 35, at 24,500, is left out.
TEST(Pack, JoinsPagesUpToTheLimits) {
    // 40 pages of 700 characters: 11 chunks of 3 pages, page 34 alone, page 35 passes 24,000.
    auto chunks = folders::review::pack(pages(UnitKind::page, 40, 700));
    ASSERT_EQ(chunks.size(), 12u);
    EXPECT_EQ(ranges(chunks)[0], std::make_pair(1u, 3u));
    EXPECT_EQ(chunks[0].text.size(), 2'104u);
    EXPECT_EQ(ranges(chunks)[11], std::make_pair(34u, 34u));

    // Twenty-three 100-character slides make 2,300 + 22 × 2 = 2,344, and a 24th would make 2,446.
    // Slides 24 to 30 therefore form the second chunk.
    EXPECT_EQ(ranges(folders::review::pack(pages(UnitKind::slide, 30, 100))),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 23}, {24, 30}}));

    // A long page is cut in its chunk but counts whole.
    auto big = folders::review::pack({{UnitKind::page, 1, std::string(5'000, 'x')},
                                      {UnitKind::page, 2, std::string(19'001, 'y')}});
    // Page 1 alone is 5,000 characters, so its chunk text is cut to 2,400. It still counts whole:
    // 5,000 + 19,001 = 24,001 passes the deck limit, so page 2 is dropped and one chunk is left.
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].text.size(), 2'400u);

    // A change of unit starts a new chunk; more than 16 chunks are never started.
    auto mixed = folders::review::pack({{UnitKind::page, 1, "a"}, {UnitKind::slide, 2, "b"}, {UnitKind::page, 3, "c"}});
    EXPECT_EQ(mixed.size(), 3u);
    // Each 1,300-character page fills its own chunk, since two would be 2,602. Eighteen would fit
    // under 24,000 (23,400), so the stop at 16 comes from the chunk cap. An empty deck gives no
    // chunks.
    EXPECT_EQ(folders::review::pack(pages(UnitKind::page, 20, 1'300)).size(), 16u);
    EXPECT_TRUE(folders::review::pack({}).empty());
}

TEST(ChunkSources, NameRangesOfPagesAndSlides) {
    // Pins the message language so locator names compare against English text. Sources are
    // numbered from 1 in chunk order and keep the first unit as their page. Only page and slide
    // ranges are named: the test expects no name for the single page 4 or for a sheet range.
    setenv("LANGUAGE", "en_US", 1);
    auto sources = folders::review::chunk_sources(
        "d/Deck.pdf", {{UnitKind::page, 1, 3, "a"}, {UnitKind::slide, 24, 30, "b"}, {UnitKind::page, 4, 4, "c"},
                       {UnitKind::sheet, 1, 2, "d"}});
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[0].name, "p. 1\u20133");
    EXPECT_EQ(sources[1].name, "slides 24\u201330");
    EXPECT_EQ(sources[2].name, std::nullopt);
    EXPECT_EQ(sources[3].name, std::nullopt);
    EXPECT_EQ(sources[1].number, 2u);
    EXPECT_EQ(sources[1].page, 24u);
    EXPECT_EQ(sources[1].file, "d/Deck.pdf");
}

// ---- the review against the fake service -----------------------------------------------

struct Note {
    std::string title;
    std::string body;
    desktop::AlertAction action;
};

// Runs reviews against the fake service with one deal folder holding a two-page deck and a deck
// marked as having no text. Notifications and started jobs are caught in vectors under one mutex
// instead of reaching the desktop or a thread. TearDown clears both hooks so no later test sees
// them.
class Reviewing : public fake::ServiceTest {
protected:
    void SetUp() override {
        fake::ServiceTest::SetUp();
        start_index();
        clear_index();
        root_ = fresh_dir("reviewing");
        folder_ = add_folder(root_, "Deal X");
        auto deck = add_file(folder_, "decks/Deck.pdf", "pdf");
        add_passage(deck, "page", 1, "The asset targets KRAS.");
        add_passage(deck, "page", 2, "Phase 2 data.");
        add_file(folder_, "decks/Empty.pdf", "pdf", "no_text");
        // Every endpoint a review touches is answered. Passages may be sent, the upload returns a
        // handle, the delete succeeds, and the first poll of the ask is already completed with an
        // answer citing [L1].
        fake().on("GET", "/api/desktop/passages/available", Answer::json({{"available", true}}));
        fake().on("POST", "/api/desktop/passages", Answer::json({{"handle", "h"}}));
        fake().on("DELETE", "/api/desktop/passages/*", Answer::status_only(204));
        fake().on("POST", "/api/chat/ask", Answer::json({{"task_id", "t"}, {"conversation_id", "c"}}));
        fake().on("GET", "/api/chat/ask/*", Answer::json({{"status", "completed"}, {"answer", "A first look [L1]."}}));
        desktop::Services s;
        s.notify = [this](const std::string& title, const std::string& body, const desktop::AlertAction& a) {
            std::lock_guard lock(mutex_);
            notes_.push_back({title, body, a});
        };
        desktop::install(s);
        // Started reviews are kept as jobs here rather than run, so each test decides when, and
        // whether, they run.
        folders::review::set_starter([this](std::function<void()> job) {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        });
    }
    void TearDown() override {
        folders::review::set_starter({});
        desktop::install({});
    }
    // Jobs are swapped out under the lock and run after it is released. A job may notify, and the
    // notify hook takes the same non-recursive mutex, so running jobs under the lock would
    // deadlock.
    void run_jobs() {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) job();
    }
    // A pace whose sleep returns at once and whose clock never moves, so polling for the answer
    // takes no real time.
    service_ask::Pace instant() {
        return {[](std::chrono::milliseconds) {}, [] { return std::chrono::steady_clock::time_point{}; }};
    }

    fs::path root_;
    std::int64_t folder_ = 0;
    std::mutex mutex_;
    std::vector<Note> notes_;
    std::vector<std::function<void()>> jobs_;
};

// Queuing the same deck twice succeeds both times but starts one job. The review is then run
// directly on this thread. Afterwards the queue is empty, a Word file sits in the answers
// directory under the folder root, and the single note opens that file.
TEST_F(Reviewing, AReviewIsStoredSavedAsWordAndAnnounced) {
    ASSERT_TRUE(folders::review::deals_review(folder_, "decks/Deck.pdf"));
    ASSERT_TRUE(folders::review::deals_review(folder_, "decks/Deck.pdf"));  // queued once
    EXPECT_EQ(folders::review::reviewing(folder_), (std::vector<std::string>{"decks/Deck.pdf"}));
    ASSERT_EQ(jobs_.size(), 1u);
    jobs_.clear();

    folders::review::review_deck(folder_, "decks/Deck.pdf", folders::review::Origin::user, instant());
    EXPECT_TRUE(folders::review::reviewing(folder_).empty());

    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0].title, "First look ready");
    EXPECT_EQ(notes_[0].body, "Deck.pdf");
    EXPECT_EQ(notes_[0].action.kind, desktop::AlertAction::Kind::open_file);
    EXPECT_EQ(notes_[0].action.file, root_ / "VEXA answers" / "Deck \u2013 VEXA first look.docx");
    EXPECT_TRUE(fs::exists(notes_[0].action.file));

    // The question starts a new conversation, with no conversation id. Both pages go up as one
    // passage whose source joins the file name and the locator. The sent and turns tables record
    // that locator and the saved file, relative to the folder root.
    const auto asked = json::parse(fake().requests("POST", "/api/chat/ask")[0].body);
    EXPECT_TRUE(asked["question"].get<std::string>().starts_with("First look at the deck \u201CDeck.pdf\u201D"));
    EXPECT_FALSE(asked.contains("conversation_id"));
    const auto upload = json::parse(fake().requests("POST", "/api/desktop/passages")[0].body);
    ASSERT_EQ(upload["passages"].size(), 1u);
    EXPECT_EQ(upload["passages"][0]["source"], "Deck.pdf \u00B7 p. 1\u20132");
    EXPECT_EQ(upload["passages"][0]["text"], "The asset targets KRAS.\n\nPhase 2 data.");
    EXPECT_EQ(count("SELECT count(*) FROM sent WHERE question = 'First look: Deck.pdf' AND locator = 'p. 1\u20132'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM turns WHERE kind = 'review' AND question = 'decks/Deck.pdf' AND "
                    "saved_files = '[\"VEXA answers/Deck \u2013 VEXA first look.docx\"]'"),
              1);
}

// The no-text deck fails before any request reaches the service, and its failure note opens the
// deals screen instead of a file. A path that is not a deck is refused with the reply not_a_deck.
TEST_F(Reviewing, FailuresEndInANotificationThatOpensTheScreen) {
    folders::review::queue(folder_, "decks/Empty.pdf", folders::review::Origin::user);
    run_jobs();
    EXPECT_TRUE(folders::review::reviewing(folder_).empty());
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0].title, "Couldn't review a deck");
    EXPECT_EQ(notes_[0].body, "Empty.pdf");
    EXPECT_EQ(notes_[0].action.kind, desktop::AlertAction::Kind::open_deals);
    EXPECT_TRUE(fake().requests().empty());
    EXPECT_EQ(folders::review::deals_review(folder_, "notes.docx").error().reply(), "not_a_deck");
}

// With passages unavailable, an automatic review ends silently and a review the user asked for
// ends in one note saying so. Neither records a sent passage.
TEST_F(Reviewing, WithoutPassageAccessOnlyAReviewTheUserAskedForIsAnswered) {
    fake().on("GET", "/api/desktop/passages/available", Answer::json({{"available", false}}));
    folders::review::review_deck(folder_, "decks/Deck.pdf", folders::review::Origin::automatic, instant());
    EXPECT_TRUE(notes_.empty());
    folders::review::review_deck(folder_, "decks/Deck.pdf", folders::review::Origin::user, instant());
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0].body, "Reviews from your files aren't available for this account yet");
    EXPECT_EQ(count("SELECT count(*) FROM sent"), 0);
}

// Only decks inside the folder root are queued, by their path relative to it. Five new decks start
// a single job instead, which offers them in one note naming the count and the folder. A folder
// with automatic review off, or an unknown folder id, starts nothing.
TEST_F(Reviewing, NewFilesReviewOneOrTwoDecksAndOfferMore) {
    auto file = [&](const char* rel) { return root_ / rel; };
    folders::on_new_files(folder_, {file("decks/a.pdf"), file("b.pptx"), file("sheet.xlsx"), "/elsewhere/c.pdf"});
    std::vector<std::string> queued = folders::review::reviewing(folder_);
    EXPECT_EQ(queued, (std::vector<std::string>{"decks/a.pdf", "b.pptx"}));
    EXPECT_EQ(jobs_.size(), 2u);
    jobs_.clear();

    folders::on_new_files(folder_, {file("1.pdf"), file("2.pdf"), file("3.pdf"), file("4.pdf"), file("5.pptm")});
    ASSERT_EQ(jobs_.size(), 1u);
    run_jobs();
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0].title, "5 new decks in Deal X");
    EXPECT_EQ(notes_[0].body, "Open Deal Folders to review the ones you need. Each review uses VEXA credits.");
    EXPECT_EQ(notes_[0].action.kind, desktop::AlertAction::Kind::open_deals);

    db().exec("UPDATE folders SET auto_review = 0");
    folders::on_new_files(folder_, {file("6.pdf")});
    folders::on_new_files(folder_ + 99, {file("7.pdf")});
    EXPECT_TRUE(jobs_.empty());

    // No offer when the account may not send passages.
    fake().on("GET", "/api/desktop/passages/available", Answer::json({{"available", false}}));
    // The offer checks availability itself, so with passages unavailable no second note appears.
    folders::review::offer_new_decks("Deal X", 3);
    EXPECT_EQ(notes_.size(), 1u);
}

// Files outside the folder and files that are not decks are dropped, and the input order is kept.
TEST(DecksAmong, FolderRelativePathsOfDecksInsideTheFolder) {
    EXPECT_EQ(folders::decks_among({"/d/x/a.pdf", "/d/b.docx", "/e/c.pdf", "/d/e.pptx"}, "/d"),
              (std::vector<std::string>{"x/a.pdf", "e.pptx"}));
}

}  // namespace
