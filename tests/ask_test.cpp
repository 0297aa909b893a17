// Asking a deal folder: choosing passages, labels, stored sources and turns, and
// the whole road against the fake service — availability, the Sent log before
// the upload, the question, polling and the removal of the upload.
#include "folders/ask.h"

#include "deals_support.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using fake::Answer;
using folders::ask::Source;
using folders::extract::UnitKind;
using folders::glossary::PassageHit;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace deals_test;

// This builds a hit whose text is chars copies of 'x' and whose page is the id itself, so pages_of
// can read the choice back as ids.
PassageHit hit(std::int64_t id, const std::string& file, std::size_t chars = 10) {
    return PassageHit{id, file, "pdf", UnitKind::page, static_cast<std::uint32_t>(id), std::nullopt,
                      std::string(chars, 'x'), 0};
}

std::vector<std::int64_t> pages_of(const std::vector<Source>& sources) {
    std::vector<std::int64_t> out;
    for (const auto& s : sources) out.push_back(s.page);
    return out;
}

TEST(Choose, AtMostFourOfOneFileAndTenInAll) {
    std::vector<PassageHit> hits;
    for (int i = 1; i <= 6; ++i) hits.push_back(hit(i, "a.pdf"));
    for (int i = 7; i <= 14; ++i) hits.push_back(hit(i, i % 2 ? "b.pdf" : "c.pdf"));
    auto chosen = folders::ask::choose(hits);
    EXPECT_EQ(pages_of(chosen), (std::vector<std::int64_t>{1, 2, 3, 4, 7, 8, 9, 10, 11, 12}));
    for (std::size_t i = 0; i < chosen.size(); ++i) EXPECT_EQ(chosen[i].number, i + 1);
}

// 20,000 + 5,000 would pass the budget, so hit 2 is skipped. 20,000 + 3,999 + 1 = 24,000 still
// fits. The chosen hits are numbered without a gap, so page 3 gets number 2.
TEST(Choose, SkipsAPassageThatWouldPassTheCharacterBudgetButTriesLaterOnes) {
    auto chosen = folders::ask::choose({hit(1, "a", 20'000), hit(2, "b", 5'000), hit(3, "c", 3'999),
                                        hit(4, "d", 1)});
    EXPECT_EQ(pages_of(chosen), (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_EQ(chosen[1].number, 2u);
    // Characters, not bytes, are counted.
    std::string chinese;
    // 12,001 + 11,999 = 24,000 characters fits, although the Chinese text alone takes three times
    // as many bytes.
    for (int i = 0; i < 11'999; ++i) chinese += "临";
    EXPECT_EQ(folders::ask::choose({{1, "a", "pdf", UnitKind::page, 1, {}, std::string(12'001, 'x'), 0},
                                    {2, "b", "pdf", UnitKind::page, 2, {}, chinese, 0}})
                  .size(),
              2u);
}

TEST(Labels, NameWhereAPassageLies) {
    // Labels are localised on every call, so LANGUAGE is set first and put back to en_US at the
    // end for the tests that follow.
    setenv("LANGUAGE", "en_US", 1);
    // A passage with a name shows that name. Otherwise a slide shows "slide N", and a sheet or
    // section shows "part N".
    EXPECT_EQ(folders::ask::locator(UnitKind::page, 3, "Summary"), "Summary");
    EXPECT_EQ(folders::ask::locator(UnitKind::slide, 3, std::nullopt), "slide 3");
    EXPECT_EQ(folders::ask::locator(UnitKind::sheet, 3, std::nullopt), "part 3");
    EXPECT_EQ(folders::ask::locator(UnitKind::section, 3, std::nullopt), "part 3");
    Source deck{1, "Data/Deck.pdf", UnitKind::page, 7, std::nullopt, "t"};
    // The upload label is the bare file name, a middle dot, then the locator.
    EXPECT_EQ(folders::ask::upload_label(deck), "Deck.pdf \u00B7 p. 7");
    setenv("LANGUAGE", "zh_CN", 1);
    EXPECT_EQ(folders::ask::locator(UnitKind::page, 3, std::nullopt), "第 3 页");
    EXPECT_EQ(folders::ask::upload_label(deck), "Deck.pdf \u00B7 第 7 页");
    setenv("LANGUAGE", "en_US", 1);

    // The label here would run to well over 280 characters. It is cut to 279 'n' plus one
    // ellipsis, and the extension and locator are lost.
    Source long_name{1, "x/" + std::string(290, 'n') + ".pdf", UnitKind::page, 1, std::nullopt, "t"};
    auto label = folders::ask::upload_label(long_name);
    EXPECT_EQ(label, std::string(279, 'n') + "\u2026");

    // file_name keeps what follows the last '/', and is empty when the path ends in '/'.
    EXPECT_EQ(folders::ask::file_name("Deals/Acme/Term sheet.docx"), "Term sheet.docx");
    EXPECT_EQ(folders::ask::file_name("Notes.txt"), "Notes.txt");
    EXPECT_EQ(folders::ask::file_name("a/"), "");
}

TEST(Sources, WriteAndReadBack) {
    std::vector<Source> sources{{1, "a/b.pdf", UnitKind::slide, 4, std::nullopt, "text \"quoted\""},
                                {2, "c.xlsx", UnitKind::sheet, 1, "Sheet1", "数据"}};
    const auto text = folders::ask::write_sources(sources);
    // The keys are written in a fixed order with the unit as a lower-case word. The round trip
    // keeps the quotes and the non-ASCII text.
    EXPECT_EQ(text.substr(0, 72), R"([{"number":1,"file":"a/b.pdf","unit":"slide","page":4,"name":null,"text")");
    auto back = folders::ask::read_sources(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sources);
    EXPECT_EQ(folders::ask::write_sources({}), "[]");

    // read_sources accepts a missing name. It rejects a duplicate key, an unknown unit, a negative
    // number, a page of 2^32 (which is past 32 bits), a missing text, a top-level object and text
    // that is not JSON.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {R"([{"number":1,"file":"f","unit":"page","page":2,"text":"t"}])", true},  // name may be missing
        {R"([{"number":1,"file":"f","unit":"page","page":2,"text":"t","text":"u"}])", false},
        {R"([{"number":1,"file":"f","unit":"chapter","page":2,"text":"t"}])", false},
        {R"([{"number":-1,"file":"f","unit":"page","page":2,"text":"t"}])", false},
        {R"([{"number":1,"file":"f","unit":"page","page":4294967296,"text":"t"}])", false},
        {R"([{"number":1,"file":"f","unit":"page","page":2}])", false},
        {R"({"number":1})", false},
        {"not json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(folders::ask::read_sources(c.text)), c.ok) << c.text;
}

// ---- against the fake service --------------------------------------------------------

// A clock that moves only when the asking waits.
struct VirtualPace {
    // The clock starts at zero, and each wait adds its length instead of sleeping, so polling
    // tests run at once. sleeps counts the waits.
    std::chrono::steady_clock::time_point now{};
    int sleeps = 0;
    service_ask::Pace pace() {
        // The lambdas capture this, so the VirtualPace must outlive every Pace taken from it; it
        // is a fixture member for that reason.
        return {[this](std::chrono::milliseconds d) { now += d, ++sleeps; }, [this] { return now; }};
    }
};

class Asking : public fake::ServiceTest {
protected:
    // This builds one folder holding one file with two passages: page 7 with no name, and slide 2
    // named "Terms". It also routes every step of a successful ask.
    void SetUp() override {
        fake::ServiceTest::SetUp();
        start_index();
        clear_index();
        folder_ = add_folder(fresh_dir("asking"), "Asking");
        auto deck = add_file(folder_, "Data/Deck.pdf", "pdf");
        add_passage(deck, "page", 7, "The upfront payment is $40m with royalties of 8%.");
        add_passage(deck, "slide", 2, "Royalty tiers and the upfront.", "Terms");
        fake().on("GET", "/api/desktop/passages/available", Answer::json({{"available", true}}));
        // The handle and the task id contain a space and a slash, so later paths show them
        // percent-encoded as one segment.
        fake().on("POST", "/api/desktop/passages", Answer::json({{"handle", "bundle 1/x"}}));
        fake().on("DELETE", "/api/desktop/passages/*", Answer::status_only(204));
        fake().on("POST", "/api/chat/ask",
                  Answer::json({{"task_id", "task/1"}, {"conversation_id", "conv-1"},
                                {"conversation_url", "/chat?session_id=conv-1"}}));
        fake().on("GET", "/api/chat/ask/*", Answer::json({{"status", "completed"}, {"answer", "Paid [L1]."}}));
    }
    Result<json> ask(const std::string& question, std::optional<std::string> conversation = std::nullopt) {
        return folders::ask::deals_ask(folder_, question, conversation, clock_.pace());
    }
    // Each entry is the method and the path only; the query is left out.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const auto& r : fake().requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
    std::int64_t folder_ = 0;
    VirtualPace clock_;
};

TEST_F(Asking, ThePassagesGoUpOnlyAfterTheSentLogHasThem) {
    // The question comes back trimmed. The expected order is availability, upload, ask, poll, then
    // removal of the upload.
    auto view = ask("  What upfront payment?  ", "conv-0");
    ASSERT_TRUE(view) << view.error().reply();

    EXPECT_EQ(calls(), (std::vector<std::string>{"GET /api/desktop/passages/available", "POST /api/desktop/passages",
                                                 "POST /api/chat/ask", "GET /api/chat/ask/task%2F1",
                                                 "DELETE /api/desktop/passages/bundle%201%2Fx"}));
    const auto upload = json::parse(fake().requests("POST", "/api/desktop/passages")[0].body);
    ASSERT_EQ(upload["passages"].size(), 2u);
    // The page passage is labelled "p. 7" and the named slide is labelled by its name.
    EXPECT_EQ(upload["passages"][0]["source"], "Deck.pdf \u00B7 p. 7");
    EXPECT_EQ(upload["passages"][1]["source"], "Deck.pdf \u00B7 Terms");

    const auto asked = fake().requests("POST", "/api/chat/ask")[0];
    // The ask carries the trimmed question, the given conversation and a context naming the
    // upload's handle.
    EXPECT_EQ(json::parse(asked.body),
              (json{{"question", "What upfront payment?"}, {"conversation_id", "conv-0"},
                    {"context", {{"type", "local_passages"}, {"ref", "bundle 1/x"}}}}));
    ASSERT_TRUE(asked.header("Idempotency-Key"));
    EXPECT_TRUE(asked.header("Idempotency-Key")->starts_with("desktop-"));

    // Every passage sent is in the Sent log with its full file path and locator.
    auto d = db();
    auto sent = d.prepare("SELECT folder_id, question, file, locator FROM sent ORDER BY id");
    ASSERT_TRUE(sent.step());
    EXPECT_EQ(sent.int64(0), folder_);
    EXPECT_EQ(sent.text(1), "What upfront payment?");
    EXPECT_EQ(sent.text(2), "Data/Deck.pdf");
    EXPECT_EQ(sent.text(3), "p. 7");
    ASSERT_TRUE(sent.step());
    EXPECT_EQ(sent.text(3), "Terms");
    EXPECT_FALSE(sent.step());

    // The answer is the stored turn as the screen shows it.
    EXPECT_EQ((*view)["kind"], "question");
    EXPECT_EQ((*view)["question"], "What upfront payment?");
    EXPECT_EQ((*view)["conversation_id"], "conv-1");
    // The poll answer has no address, so the one from the accepted ask is kept.
    EXPECT_EQ((*view)["conversation_url"], "/chat?session_id=conv-1");  // the accepted question's
    EXPECT_EQ((*view)["sources"].size(), 2u);
    EXPECT_EQ((*view)["sources"][0]["file"], "Data/Deck.pdf");
    // Because sources exist, the [L1] marker in the answer becomes markup carrying data-ref="1".
    EXPECT_NE((*view)["html"].get<std::string>().find("data-ref=\"1\""), std::string::npos);
    EXPECT_EQ((*view)["has_table"], false);
    EXPECT_EQ((*view)["files"], json::array());
    auto history = folders::ask::deals_history(folder_);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ((*history)[0], *view);
}

// The fake holds the upload's answer until it is released, and the ask runs on another thread.
// Waiting up to 2,000 × 5 ms for the upload lets the test count the Sent rows while the upload is
// still open.
TEST_F(Asking, WhenTheUploadArrivesEveryPassageIsAlreadyInTheSentLog) {
    Answer held;
    held.pieces = {{R"({"handle":"h"})", {}, "upload"}};
    fake().on("POST", "/api/desktop/passages", held);
    auto asking = std::async(std::launch::async, [&] { return ask("upfront"); });
    for (int i = 0; i < 2000 && fake().requests("POST", "/api/desktop/passages").empty(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(fake().requests("POST", "/api/desktop/passages").size(), 1u);
    EXPECT_EQ(count("SELECT count(*) FROM sent"), 2);
    // The release must come before get(), or the asking thread would never return.
    fake().release("upload");
    EXPECT_TRUE(asking.get());
}

// Availability was already checked, but once the log write fails no upload follows, and the reply
// is "log".
TEST_F(Asking, NothingIsSentWhenTheSentLogCannotBeWritten) {
    refuse_sent_log();
    auto view = ask("upfront");
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().reply(), "log");
    EXPECT_EQ(calls(), (std::vector<std::string>{"GET /api/desktop/passages/available"}));
}

// This question matches no passage. Availability, upload and removal are all skipped, and the body
// holds only the question.
TEST_F(Asking, WithoutMatchingPassagesOnlyTheQuestionIsAsked) {
    auto view = ask("What is the weather?");
    ASSERT_TRUE(view) << view.error().reply();
    EXPECT_EQ(calls(), (std::vector<std::string>{"POST /api/chat/ask", "GET /api/chat/ask/task%2F1"}));
    EXPECT_EQ(json::parse(fake().requests("POST", "/api/chat/ask")[0].body),
              (json{{"question", "What is the weather?"}}));
    EXPECT_EQ(count("SELECT count(*) FROM sent"), 0);
    EXPECT_EQ((*view)["sources"], json::array());
    // Without sources the markers stay text.
    EXPECT_EQ((*view)["html"].get<std::string>().find("<button"), std::string::npos);
}

// Each row names one failing step with its code, the Sent rows and the calls expected. Failing
// before the upload logs nothing. A refused or busy upload leaves its two rows but nothing to
// remove. Once the upload has succeeded, a failed ask or poll still removes the upload. No case
// stores a turn.
TEST_F(Asking, FailuresBeforeAndAfterTheQuestionWasAccepted) {
    const struct {
        const char* what;
        const char* method;
        const char* route;
        Answer answer;
        const char* code;
        std::int64_t sent_rows;
        std::vector<std::string> calls;
    } cases[] = {
        {"not available", "GET", "/api/desktop/passages/available", Answer::json({{"available", false}}),
         "not_available", 0, {"GET /api/desktop/passages/available"}},
        {"availability unreadable", "GET", "/api/desktop/passages/available", Answer::json({{"available", "yes"}}),
         "server", 0, {"GET /api/desktop/passages/available"}},
        {"upload refused", "POST", "/api/desktop/passages", Answer::json({}, 403), "not_available", 2,
         {"GET /api/desktop/passages/available", "POST /api/desktop/passages"}},
        {"upload busy", "POST", "/api/desktop/passages", Answer::json({}, 503), "busy", 2,
         {"GET /api/desktop/passages/available", "POST /api/desktop/passages"}},
        {"no credits", "POST", "/api/chat/ask", Answer::json({}, 402), "credits", 2,
         {"GET /api/desktop/passages/available", "POST /api/desktop/passages", "POST /api/chat/ask",
          "DELETE /api/desktop/passages/bundle%201%2Fx"}},
        {"poll refused", "GET", "/api/chat/ask/*", Answer::json({}, 500), "server", 2,
         {"GET /api/desktop/passages/available", "POST /api/desktop/passages", "POST /api/chat/ask",
          "GET /api/chat/ask/task%2F1", "DELETE /api/desktop/passages/bundle%201%2Fx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset clears the routes, so SetUp runs again to put the defaults back before one route
        // is overridden.
        fake().reset();
        SetUp();
        fake().on(c.method, c.route, c.answer);
        auto view = ask("upfront");
        ASSERT_FALSE(view);
        EXPECT_EQ(view.error().reply(), c.code);
        EXPECT_EQ(count("SELECT count(*) FROM sent"), c.sent_rows);
        EXPECT_EQ(count("SELECT count(*) FROM turns"), 0);
        EXPECT_EQ(calls(), c.calls);
    }
}

// Without a token the ask fails before any Sent row or request, the availability check included.
TEST_F(Asking, SignedOutFailsBeforeAnythingIsRecorded) {
    cookies::clear();
    auto view = ask("upfront");
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().reply(), "signed_out");
    EXPECT_EQ(count("SELECT count(*) FROM sent"), 0);
    EXPECT_TRUE(calls().empty());
}

// A "running" answer is polled again. Only the exact "completed" succeeds. needs_input and
// finished_without_text keep their own codes, and every other status becomes failed.
TEST_F(Asking, PollStatuses) {
    const struct {
        const char* status;
        const char* code;  // empty: answered
    } cases[] = {
        {"needs_input", "needs_input"},
        {"finished_without_text", "finished_without_text"},
        {"queued", "failed"},
        {"Completed", "failed"},  // compared exactly
        {"failed", "failed"},
    };
    for (const auto& c : cases) {
        fake().reset();
        SetUp();
        fake().once("GET", "/api/chat/ask/*", Answer::json({{"status", "running"}}));
        fake().on("GET", "/api/chat/ask/*", Answer::json({{"status", c.status}}));
        // An empty passage list means no upload, so only the ask and its polls reach the fake.
        auto result = folders::ask::send_with_passages(folder_, "q", "q", {}, std::nullopt, clock_.pace());
        ASSERT_FALSE(result) << c.status;
        EXPECT_EQ(result.error(), (service_ask::AskFailure{c.code, true})) << c.status;
        EXPECT_EQ(fake().requests("GET", "/api/chat/ask/*").size(), 2u);
    }
}

// Completed without an answer gives empty text while partial is kept. A null address falls back to
// the ask's own. A blank conversation id is not sent.
TEST_F(Asking, ACompletedAnswerWithoutTextOrAddressKeepsWhatItHas) {
    fake().on("GET", "/api/chat/ask/*", Answer::json({{"status", "completed"}, {"partial", true},
                                                      {"conversation_url", nullptr}}));
    auto result = folders::ask::send_with_passages(folder_, "q", "q", {}, "  ", clock_.pace());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->answer, "");
    EXPECT_TRUE(result->partial);
    EXPECT_EQ(result->conversation_url, "/chat?session_id=conv-1");
    // A blank conversation starts a new one.
    EXPECT_EQ(json::parse(fake().requests("POST", "/api/chat/ask")[0].body), (json{{"question", "q"}}));
}

// The dropped poll is retried, then "running" is polled again, and the default route finally
// answers "completed", so there are at least three polls.
TEST_F(Asking, ADroppedPollIsPolledAgain) {
    Answer dropped;
    dropped.drop = true;
    fake().once("GET", "/api/chat/ask/*", dropped);
    fake().once("GET", "/api/chat/ask/*", Answer::json({{"status", "running"}}));
    auto result = folders::ask::send_with_passages(folder_, "q", "q", {}, std::nullopt, clock_.pace());
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->answer, "Paid [L1].");
    EXPECT_GE(fake().requests("GET", "/api/chat/ask/*").size(), 3u);
}

// Each wait asks for 2,500 ms, and the clock jumps by the next value in jumps. After the first
// wait it stands at 2,999,999 ms, so the poll still goes out. After the second it is at 3,000,000
// ms and the ask gives up without polling again.
TEST_F(Asking, TheAnswerTimesOutAfter2999WholeSeconds) {
    fake().on("GET", "/api/chat/ask/*", Answer::json({{"status", "running"}}));
    // The clock jumps to just under 3,000 s after acceptance, then past it.
    std::vector<std::chrono::milliseconds> jumps{2'999'999ms, 1ms};
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::milliseconds> waits;
    service_ask::Pace pace{[&](std::chrono::milliseconds d) { waits.push_back(d), now += jumps[waits.size() - 1]; },
                            [&] { return now; }};
    auto result = folders::ask::send_with_passages(folder_, "q", "q", {}, std::nullopt, pace);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (service_ask::AskFailure{"timeout", true}));
    EXPECT_EQ(fake().requests("GET", "/api/chat/ask/*").size(), 1u);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{2500ms, 2500ms}));
}

// A question that is blank after trimming (space, tab, ideographic space), one of 8,001
// characters, or an unknown folder is refused before any request. 8,000 characters with spaces
// around them is accepted.
TEST_F(Asking, QuestionsAndFoldersAreCheckedBeforeAnythingIsSent) {
    EXPECT_EQ(ask(" \t\u3000").error().reply(), "question");
    EXPECT_EQ(ask(std::string(8'001, 'q')).error().reply(), "question");
    EXPECT_EQ(folders::ask::deals_ask(folder_ + 99, "upfront", std::nullopt, clock_.pace()).error().reply(),
              "unknown folder");
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(ask(" " + std::string(8'000, 'q') + " "));
}

TEST_F(Asking, HistoryIsTheNewest50OldestFirst) {
    auto d = db();
    auto insert = d.prepare("INSERT INTO turns (folder_id, asked_at, kind, question, answer, sources) "
                            "VALUES (?1, ?2, 'question', ?3, '| a | b |\n|---|---|\n| 1 | 2 |', ?4)");
    // Each asked_at is i/2, so neighbours share a time. q10 and q11 both have 5, yet only q11 is
    // among the newest 50, so ties follow insertion order. q60's damaged sources come back empty,
    // and its table answer sets has_table.
    for (int i = 1; i <= 60; ++i)
        insert.bind(1, folder_).bind(2, std::int64_t{i / 2}).bind(3, "q" + std::to_string(i))
            .bind(4, i == 60 ? "damaged" : "[]").run();
    auto history = folders::ask::deals_history(folder_);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 50u);
    EXPECT_EQ((*history)[0]["question"], "q11");
    EXPECT_EQ((*history)[48]["question"], "q59");
    EXPECT_EQ((*history)[49]["question"], "q60");
    EXPECT_EQ((*history)[49]["sources"], json::array());
    EXPECT_EQ((*history)[49]["has_table"], true);
    EXPECT_EQ(folders::ask::deals_history(folder_ + 99)->size(), 0u);
}

}  // namespace
