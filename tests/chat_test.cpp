// Chat against the fake service over loopback: the commands, and following an
// answer through drops, pauses, cancellation and a newer follow, on a virtual clock.
#include "chat/chat.h"

#include "fixture.h"
#include "documents/answer.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace {

using fake::Answer;
using nlohmann::json;
using namespace std::chrono_literals;

// Every test here talks to the fake service that fake::ServiceTest provides through fake(), and
// the chat functions reach it as they would the real one.
class Chat : public fake::ServiceTest {};

// ---- Commands -----------------------------------------------------------------------------

TEST_F(Chat, ListKeepsTheServicesOrderAndLeavesOutArchivedAndBlankIds) {
    // The answer mixes in what the list must drop or mend: an archived item, an id of only a space
    // and a tab, a null title, a missing title, a time that is not a timestamp, and a field the
    // list does not know.
    fake().on("GET", "/api/sessions/", Answer::json(json::array({
        {{"id", "b"}, {"title", "  Second  "}, {"updated_at", "2024-05-01T00:00:00Z"}},
        {{"id", "old"}, {"title", "Archived"}, {"archived", true}},
        {{"id", " \t"}, {"title", "Blank id"}},
        {{"id", "a"}, {"title", nullptr}},
        {{"id", "c"}, {"updated_at", "yesterday"}, {"archived", false}, {"extra", 1}}})));
    const Reply r = chat::chat_list();
    ASSERT_TRUE(r.ok) << r.failure;
    // Only b, a and c come back, in the service's order. Titles are trimmed, and a null or missing
    // title becomes empty. The at field is in milliseconds: 2024-05-01T00:00:00Z is 1714521600 s,
    // so 1714521600000, while "yesterday" and a missing time both give null.
    EXPECT_EQ(r.value, json::parse(R"([
        {"id": "b", "title": "Second", "at": 1714521600000},
        {"id": "a", "title": "", "at": null},
        {"id": "c", "title": "", "at": null}])"));
    const auto asked = fake().requests("GET", "/api/sessions/");
    ASSERT_EQ(asked.size(), 1u);
    // The list is fetched exactly once, with the query limit=60 and nothing else.
    EXPECT_EQ(asked[0].query, "limit=60");
}

// A time without a zone is read in the chosen region's local time, so the same 08:00 gives two
// instants eight hours apart.
TEST_F(Chat, ListTimesWithoutAZoneFollowTheRegion) {
    fake().on("GET", "/api/sessions/", Answer::json(json::array({{{"id", "a"}, {"updated_at", "2024-05-01 08:00:00"}}})));
    fake::choose_region(Region::china);
    // Under china it is read as UTC+8, so 08:00 there is 00:00 UTC, which is 1714521600000 ms.
    EXPECT_EQ(chat::chat_list().value[0]["at"], 1714521600000);
    fake::choose_region(Region::global);
    // Under global it is read as UTC: 1714521600000 plus 8 × 3600000 ms gives 1714550400000.
    EXPECT_EQ(chat::chat_list().value[0]["at"], 1714550400000);
}

// Each case puts a different list answer in place. Statuses 401, 402, 429 and 500 map to their own
// short codes, and a list that cannot be read, as a whole or in one item, is a server failure.
TEST_F(Chat, CommandsFailWithShortCodes) {
    const struct {
        const char* what;
        Answer list;
        const char* code;
    } cases[] = {
        {"signed out", Answer::status_only(401), "signed_out"},
        {"credits", Answer::status_only(402), "credits"},
        {"busy", Answer::status_only(429), "busy"},
        {"server", Answer::status_only(500), "server"},
        {"not a list", Answer::json({{"id", "a"}}), "server"},
        {"an item without id", Answer::json(json::array({{{"title", "x"}}})), "server"},
        {"a title that is not text", Answer::json(json::array({{{"id", "a"}, {"title", 5}}})), "server"},
    };
    for (const auto& c : cases) {
        // Reset between cases, so that each case starts from a bare fake service and the last
        // case's answer cannot carry over.
        fake().reset();
        fake().on("GET", "/api/sessions/", c.list);
        const Reply r = chat::chat_list();
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.failure, c.code) << c.what;
    }
    // With no region chosen, the command fails with no_region rather than with a service code.
    fake::choose_region(std::nullopt);
    EXPECT_EQ(chat::chat_list().failure, "no_region");
}

TEST_F(Chat, OpenShapesTheConversation) {
    // Builds an assistant message with blank content and the given task lifecycle, the shape of an
    // answer still being written.
    const auto running = [](const char* id, const json& life) {
        return json{{"id", id}, {"role", "assistant"}, {"content", " "}, {"task_lifecycle", life}};
    };
    fake().on("GET", "/api/sessions/*", Answer::json({
        {"id", "c/1"}, {"title", " Deals "},
        {"messages", json::array({
            {{"id", "u"}, {"role", "user"}, {"content", "What is **new**?"}, {"created_at", "2024-05-01T08:00:00Z"}},
            {{"id", "sys"}, {"role", "system"}, {"content", "hidden"}},
            {{"id", "a"}, {"role", "assistant"}, {"content", "It is **this**."}, {"created_at", nullptr},
             {"task_lifecycle", {{"task_id", "t0"}, {"status", "completed"}}}},
            running("waiting", {{"task_id", "t1"}, {"status", "waiting_resource"}}),
            running("done", {{"task_id", "t2"}, {"status", "completed"}}),
            running("other-case", {{"task_id", "t3"}, {"status", "Running"}}),
            running("no-task", {{"status", "running"}}),
            running("null-life", nullptr)})}}));
    // The id holds a slash, so the request checked below shows how it is encoded.
    const Reply r = chat::chat_open("c/1");
    ASSERT_TRUE(r.ok) << r.failure;
    // Of the eight messages, three remain. The system message goes. A blank assistant message
    // stays only if its lifecycle has a task id and a status other than completed, matched with
    // its case, so "Running" is dropped. The user text stays raw with empty html, and the
    // completed answer becomes html with empty text. The time 2024-05-01T08:00:00Z becomes
    // 1714550400000.
    const json expected = {
        {"id", "c/1"}, {"title", "Deals"}, {"can_write", true},
        {"messages", json::array({
            {{"id", "u"}, {"role", "user"}, {"text", "What is **new**?"}, {"html", ""}, {"at", 1714550400000},
             {"running_task", nullptr}},
            {{"id", "a"}, {"role", "assistant"}, {"text", ""},
             {"html", documents::answer::to_html("It is **this**.", 0)}, {"at", nullptr}, {"running_task", nullptr}},
            {{"id", "waiting"}, {"role", "assistant"}, {"text", ""}, {"html", ""}, {"at", nullptr},
             {"running_task", "t1"}}})}};
    EXPECT_EQ(r.value, expected);
    // The id goes into the path as one encoded segment.
    const auto asked = fake().requests("GET", "/api/sessions/*");
    ASSERT_EQ(asked.size(), 1u);
    // c/1 is sent as c%2F1, so the slash cannot split the path, and the chat view is asked for
    // with view=chat.
    EXPECT_EQ(asked[0].path, "/api/sessions/c%2F1");
    EXPECT_EQ(asked[0].query, "view=chat");
}

// Each case writes can_write as true, false or null, or leaves it out. Only false turns writing
// off, and a detail without messages gives an empty list.
TEST_F(Chat, OnlyAnExplicitFalseMakesAConversationReadOnly) {
    const struct {
        std::optional<json> can_write;  // none: left out
        bool expected;
    } cases[] = {{true, true}, {false, false}, {json(nullptr), true}, {std::nullopt, true}};
    for (const auto& c : cases) {
        json detail = {{"id", "c"}};
        if (c.can_write) detail["can_write"] = *c.can_write;
        fake().on("GET", "/api/sessions/*", Answer::json(detail));
        const Reply r = chat::chat_open("c");
        ASSERT_TRUE(r.ok) << detail.dump();
        EXPECT_EQ(r.value["can_write"], c.expected) << detail.dump();
        EXPECT_EQ(r.value["messages"], json::array());
    }
    // A text can_write such as "no" cannot be read, so the whole open fails as server.
    fake().on("GET", "/api/sessions/*", Answer::json({{"id", "c"}, {"can_write", "no"}}));
    EXPECT_EQ(chat::chat_open("c").failure, "server");
    fake().on("GET", "/api/sessions/*", Answer::json({{"id", "c"}, {"messages", {{{"id", "m"}}}}}));
    EXPECT_EQ(chat::chat_open("c").failure, "server");  // a message without its role
}

// The question is trimmed of its spaces and newline before it is sent. The value passes on the
// task and conversation ids as the service gave them.
TEST_F(Chat, AskSendsTheTrimmedQuestionWithItsKey) {
    fake().on("POST", "/api/chat/ask", Answer::json({{"task_id", "t"}, {"conversation_id", "c"}}));
    const Reply r = chat::chat_ask("  Who owns AB-101?\n", std::nullopt, "key-1");
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(r.value, json({{"task_id", "t"}, {"conversation_id", "c"}}));
    chat::chat_ask("Next?", " ", "key-2");          // a blank conversation starts a new one
    chat::chat_ask("And?", " c-1 ", "key-3");       // sent as the page gave it
    const auto asked = fake().requests("POST", "/api/chat/ask");
    ASSERT_EQ(asked.size(), 3u);
    // The first body holds only the question, and the key travels in the Idempotency-Key header,
    // not in the body.
    EXPECT_EQ(json::parse(asked[0].body), json({{"question", "Who owns AB-101?"}}));
    EXPECT_EQ(asked[0].header("Idempotency-Key"), "key-1");
    EXPECT_EQ(json::parse(asked[1].body), json({{"question", "Next?"}}));
    // The conversation id " c-1 " is sent untrimmed, while the blank one of the second ask was
    // left out of its body altogether.
    EXPECT_EQ(json::parse(asked[2].body), json({{"question", "And?"}, {"conversation_id", " c-1 "}}));
}

TEST_F(Chat, AskFailures) {
    // Whitespace that includes U+3000, the ideographic space, counts as empty: the ask fails with
    // empty before any request is made.
    EXPECT_EQ(chat::chat_ask(" \n\u3000", std::nullopt, "k").failure, "empty");
    EXPECT_TRUE(fake().requests().empty());
    const struct {
        Answer answer;
        const char* code;
    } cases[] = {
        {Answer::status_only(422), "invalid"},
        {Answer::status_only(402), "credits"},
        {Answer::status_only(503), "busy"},
        {Answer::json({{"task_id", "t"}}), "server"},  // no conversation id
    };
    // Each answer maps to its code: 422 to invalid, 402 to credits, 503 to busy, and a reply
    // without a conversation id to server.
    for (const auto& c : cases) {
        fake().on("POST", "/api/chat/ask", c.answer);
        EXPECT_EQ(chat::chat_ask("Hi", std::nullopt, "k").failure, c.code);
    }
}

TEST_F(Chat, StopPostsTheCancelAndAnswersWhatTheServiceSays) {
    fake().on("POST", "/api/chat/tasks/*/cancel", Answer::status_only(204));
    // The task id holds a space to show the path encoding. A 204 with no body is success with a
    // null value.
    const Reply ok = chat::chat_stop("t 1");
    EXPECT_TRUE(ok.ok);
    EXPECT_TRUE(ok.value.is_null());
    const auto asked = fake().requests("POST", "/api/chat/tasks/*/cancel");
    ASSERT_EQ(asked.size(), 1u);
    // The space becomes %20, and the cancel is posted with an empty body.
    EXPECT_EQ(asked[0].path, "/api/chat/tasks/t%201/cancel");
    EXPECT_TRUE(asked[0].body.empty());
    fake().on("POST", "/api/chat/tasks/*/cancel", Answer::status_only(404));
    // A 404 from the service maps to not_found.
    EXPECT_EQ(chat::chat_stop("t").failure, "not_found");
}

// ---- Following an answer ------------------------------------------------------------------

// A clock that moves only when the follow waits, and remembers each wait.
struct VirtualClock {
    // Guards now and waits, since a follow may run on a thread of its own, as it does in the last
    // test.
    std::mutex m;
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::milliseconds> waits;

    // chat::Clock is built from a reader of the time and a wait. The wait never sleeps; it moves
    // now forward by the requested duration. So a 900 s follow runs at once, and every wait is
    // kept for the tests to check.
    chat::Clock clock() {
        return {[this] {
                    std::lock_guard lock(m);
                    return now;
                },
                [this](std::chrono::milliseconds d, std::stop_token) {
                    std::lock_guard lock(m);
                    waits.push_back(d);
                    now += d;
                }};
    }
};

// What the page received.
struct Page {
    std::mutex m;
    std::vector<json> events;
    // Records each event under the lock and returns true every time, so the follow is never told
    // that the page is gone.
    chat::Send send() {
        return [this](const json& e) {
            std::lock_guard lock(m);
            events.push_back(e);
            return true;
        };
    }
    // Gives just the kind of each event, in arrival order, for tests that check the sequence but
    // not the contents.
    std::vector<std::string> kinds() {
        std::lock_guard lock(m);
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e["kind"]);
        return out;
    }
};

// Builds one event-stream frame: an optional id line, the data line, and the blank line that ends
// the frame. For example, frame(done, 4) gives "id: 4\ndata: {"type":"done"}\n\n".
std::string frame(const json& data, std::optional<int> id = std::nullopt) {
    return (id ? "id: " + std::to_string(*id) + "\n" : "") + "data: " + data.dump() + "\n\n";
}

// An event stream of these frames, one piece each; broken off at its end when asked.
Answer stream_of(const std::vector<std::string>& frames, bool break_off = false) {
    Answer a;
    a.content_type = "text/event-stream";
    // Each string becomes its own piece, so a string holding two frames, as some tests pass,
    // arrives in one piece.
    for (const auto& f : frames) a.pieces.push_back({f, {}, {}});
    // With break_off set, the connection breaks after the last piece instead of ending normally.
    a.break_stream = break_off;
    return a;
}

// The data of the frame that ends a stream normally.
const json done = {{"type", "done"}};

// Returns the query of each stream request, in order, which shows the since value each open or
// reopen started from.
std::vector<std::string> since_asked(fake::FakeService& s) {
    std::vector<std::string> out;
    for (const auto& r : s.requests("GET", "/api/chat/tasks/*/stream")) out.push_back(r.query);
    return out;
}

// Follow tests share one page and one virtual clock, and each follow runs to its end on the
// calling thread before the checks.
class Follow : public Chat {
protected:
    void SetUp() override {
        Chat::SetUp();
        // Sets the standing answers: a poll that reports completed with "Polled", and a stream
        // that sends done at once. Answers set with once are used ahead of these, so a test only
        // states what differs.
        fake().on("GET", "/api/chat/ask/*", Answer::json({{"status", "completed"}, {"answer", "Polled"}}));
        fake().on("GET", "/api/chat/tasks/*/stream", stream_of({frame(done)}));
    }
    // Follows task t1 by default. chat::follow returns only when the follow has ended, so the
    // page's events are complete when it does.
    void follow(const std::optional<std::string>& conversation = std::nullopt, const std::string& task = "t1") {
        chat::follow(task, conversation, page.send(), time.clock());
    }
    // The final event the page should get for this markdown, rendered by the same to_html call
    // with 0 that the open test uses.
    json final_of(std::string_view markdown, bool partial = false) {
        return {{"kind", "final"}, {"html", documents::answer::to_html(markdown, 0)}, {"partial", partial}};
    }
    Page page;
    VirtualClock time;
};

TEST_F(Follow, ChunksThenDoneSendTextThenTheStoredAnswer) {
    // The step comes from agent_start, with search_deals shown as "Search deals". The second piece
    // holds two frames and gives two text events, and the chunk after done is never sent.
    fake().on("GET", "/api/chat/tasks/*/stream", stream_of({
        frame({{"type", "agent_start"}, {"name", "search_deals"}}, 1),
        frame({{"type", "chunk"}, {"content", "Hel"}}, 2) + frame({{"type", "chunk"}, {"content", "lo"}}, 3),
        frame(done, 4), frame({{"type", "chunk"}, {"content", "after done"}}, 5)}));
    fake().on("GET", "/api/sessions/*", Answer::json({
        {"id", "c1"},
        {"messages", json::array({
            {{"id", "m1"}, {"role", "assistant"}, {"content", "Older"},
             {"task_lifecycle", {{"task_id", "t1"}, {"status", "completed"}}}},
            {{"id", "m2"}, {"role", "assistant"}, {"content", "Stored **answer**"},
             {"task_lifecycle", {{"task_id", "t1"}, {"status", "completed"}}}},
            {{"id", "m3"}, {"role", "assistant"}, {"content", "Another task"},
             {"task_lifecycle", {{"task_id", "t9"}, {"status", "completed"}}}}})}}));
    // Given a conversation, the follow reads the stored messages after done. Of the two assistant
    // messages of t1, the later one, m2, becomes the final answer, and m3 of t9 is passed over.
    follow("c1");
    EXPECT_EQ(page.events, (std::vector<json>{
        {{"kind", "step"}, {"label", "Search deals"}},
        {{"kind", "text"}, {"content", "Hel"}},
        {{"kind", "text"}, {"content", "lo"}},
        final_of("Stored **answer**")}));
    // One stream from since=0 and no waits, because nothing failed. The poll is still made once,
    // though the stored answer supplies the final.
    EXPECT_EQ(since_asked(fake()), std::vector<std::string>{"since=0"});
    EXPECT_EQ(fake().requests("GET", "/api/chat/ask/*").size(), 1u);
    EXPECT_TRUE(time.waits.empty());
}

TEST_F(Follow, TheStoredAnswerFallsBackToThePollsAnswer) {
    const struct {
        const char* what;
        Answer session;
    } cases[] = {
        {"blank stored content", Answer::json({{"id", "c"}, {"messages", {{{"id", "m"}, {"role", "assistant"},
            {"content", " "}, {"task_lifecycle", {{"task_id", "t1"}}}}}}})},
        {"no message of the task", Answer::json({{"id", "c"}, {"messages", json::array()}})},
        {"a user message of the task", Answer::json({{"id", "c"}, {"messages", {{{"id", "m"}, {"role", "user"},
            {"content", "Mine"}, {"task_lifecycle", {{"task_id", "t1"}}}}}}})},
        {"unreadable conversation", Answer::json({{"messages", "x"}})},
        {"conversation not found", Answer::status_only(404)},
    };
    // Each case leaves no usable stored answer: blank content, no message of t1, only a user
    // message of t1, messages that are not a list, or a 404. The final then comes from the poll's
    // "Polled".
    for (const auto& c : cases) {
        page.events.clear();
        fake().on("GET", "/api/sessions/*", c.session);
        follow("c");
        EXPECT_EQ(page.events, std::vector<json>{final_of("Polled")}) << c.what;
    }
    // Without a conversation (or a blank one) the stored one is not asked for.
    fake().clear_requests();
    page.events.clear();
    // A conversation of one space counts as none, so only the poll supplies the final and no
    // session is fetched. The request log was cleared just before, so the check sees only this
    // follow.
    follow(" ");
    EXPECT_EQ(page.events, std::vector<json>{final_of("Polled")});
    EXPECT_TRUE(fake().requests("GET", "/api/sessions/*").empty());
}

TEST_F(Follow, ADroppedStreamIsReopenedFromTheLastSequenceNumber) {
    // This stream is used once. Its last piece has a single newline, so that frame never completes
    // and "lost" never reaches the page before the break.
    fake().once("GET", "/api/chat/tasks/*/stream", stream_of({
        frame({{"type", "chunk"}, {"content", "a"}, {"seq", 4}}),
        frame({{"type", "heartbeat"}}, 7),  // ignored, but its number counts
        frame({{"type", "chunk"}, {"content", "b"}}, 3),
        "data: {\"type\":\"chunk\",\"content\":\"lost\"}\n"}, true));
    follow();
    EXPECT_EQ(page.kinds(), (std::vector<std::string>{"text", "text", "reconnecting", "final"}));
    // The reopen starts from 7. The heartbeat's id counts even though the heartbeat sends nothing,
    // and the later id 3 does not lower it.
    EXPECT_EQ(since_asked(fake()), (std::vector<std::string>{"since=0", "since=7"}));
    // One failure brings one reconnecting event and one 2 s wait before the reopen.
    EXPECT_EQ(time.waits, std::vector<std::chrono::milliseconds>{2s});
}

TEST_F(Follow, TheSixthFailureEndsTheStreamingEvenWithGoodStretchesBetween) {
    // Three streams each send one chunk, with ids 1 to 3, and then break. Each counts as a failure
    // even though it delivered data.
    for (int i = 1; i <= 3; ++i)
        fake().once("GET", "/api/chat/tasks/*/stream", stream_of({frame({{"type", "chunk"}, {"content", "x"}}, i)}, true));
    Answer refused = Answer::status_only(503);
    // The fourth open is refused with 503, a failure that sends nothing and leaves since at 3.
    fake().once("GET", "/api/chat/tasks/*/stream", refused);
    Answer broken = Answer::text("data: {}\n\n", "text/event-stream");
    broken.break_after = 3;
    // The fifth is broken off with break_after 3 and adds no event of its own.
    fake().once("GET", "/api/chat/tasks/*/stream", broken);
    // The sixth ends cleanly after one chunk but without done, which makes the sixth failure.
    // After its reconnecting event and wait, the follow polls instead of reopening.
    fake().once("GET", "/api/chat/tasks/*/stream", stream_of({frame({{"type", "chunk"}, {"content", "y"}}, 9)}));
    follow();  // the standing stream (done) is never reached
    EXPECT_EQ(page.kinds(), (std::vector<std::string>{"text", "reconnecting", "text", "reconnecting", "text",
                                                      "reconnecting", "reconnecting", "reconnecting", "text",
                                                      "reconnecting", "final"}));
    // Six opens, each from the last id seen. The id 9 of the final chunk is never sent back.
    EXPECT_EQ(since_asked(fake()), (std::vector<std::string>{"since=0", "since=1", "since=2", "since=3",
                                                              "since=3", "since=3"}));
    // Every wait is 2 s, so the delay does not grow with the failures.
    EXPECT_EQ(time.waits, std::vector<std::chrono::milliseconds>(6, 2s));
    EXPECT_EQ(fake().requests("GET", "/api/chat/ask/*").size(), 1u);
}

TEST_F(Follow, SignedOutEndsTheFollowAtOnce) {
    // A 401 on the stream ends everything with failed signed_out, with no reopen and no poll.
    fake().on("GET", "/api/chat/tasks/*/stream", Answer::status_only(401));
    follow();
    EXPECT_EQ(page.events, (std::vector<json>{{{"kind", "failed"}, {"code", "signed_out"}}}));
    EXPECT_TRUE(fake().requests("GET", "/api/chat/ask/*").empty());
}

TEST_F(Follow, PausesAreWaitedOutWithoutCountingAsFailures) {
    for (const json& seconds : {json(120), json(2.5), json(-1), json(0), json("7")}) {
        json pause = {{"type", "transport_pause"}, {"retry_after_seconds", seconds}};
        // Each value opens one stream with a pause followed by a chunk. The chunk is dropped
        // because the pause ends that stream.
        fake().once("GET", "/api/chat/tasks/*/stream", stream_of({frame(pause) + frame({{"type", "chunk"}, {"content", "dropped"}})}));
    }
    follow();
    EXPECT_EQ(page.kinds(), std::vector<std::string>{"final"});
    // 120 is cut to 30 s, 0 waits 0 s, and 2.5, -1 and the text "7" each give 5 s. No reconnecting
    // event is sent for a pause.
    EXPECT_EQ(time.waits, (std::vector<std::chrono::milliseconds>{30s, 5s, 5s, 0s, 5s}));
}

TEST_F(Follow, TheSixtyFirstPauseEndsTheStreaming) {
    // Every open pauses for 1 s, and after the pause limit the follow stops streaming and the
    // standing poll gives the final.
    fake().on("GET", "/api/chat/tasks/*/stream", stream_of({frame({{"type", "transport_pause"}, {"retry_after_seconds", 1}})}));
    follow();
    EXPECT_EQ(page.kinds(), std::vector<std::string>{"final"});
    // The 61st pause is still waited out, but no 62nd open follows.
    EXPECT_EQ(since_asked(fake()).size(), 61u);
    EXPECT_EQ(time.waits, std::vector<std::chrono::milliseconds>(61, 1s));
}

TEST_F(Follow, CancelledSendsStoppedAndNoAnswer) {
    // The cancelled frame ends the follow with stopped, and the chunk behind it in the same piece
    // is never sent.
    fake().on("GET", "/api/chat/tasks/*/stream", stream_of({
        frame({{"type", "chunk"}, {"content", "Hel"}}, 1) + frame({{"type", "cancelled"}}, 2) +
        frame({{"type", "chunk"}, {"content", "lo"}}, 3)}));
    follow();
    EXPECT_EQ(page.kinds(), (std::vector<std::string>{"text", "stopped"}));
    // No poll is made after a cancellation.
    EXPECT_TRUE(fake().requests("GET", "/api/chat/ask/*").empty());
}

// A partial completed answer keeps partial true. A null answer, or finished_without_text even with
// an answer given, gives empty html. needs_input has its own event, cancelled and failed both
// become failed with code failed, and status codes and a reply without a status map as for the
// commands.
TEST_F(Follow, WhatThePollSaysEndsTheFollow) {
    const struct {
        const char* what;
        Answer poll;
        json event;
    } cases[] = {
        {"completed, partial", Answer::json({{"status", "completed"}, {"answer", "Part"}, {"partial", true}}),
         {{"kind", "final"}, {"html", documents::answer::to_html("Part", 0)}, {"partial", true}}},
        {"completed without answer", Answer::json({{"status", "completed"}, {"answer", nullptr}}),
         {{"kind", "final"}, {"html", ""}, {"partial", false}}},
        {"needs input", Answer::json({{"status", "needs_input"}}), {{"kind", "needs_input"}}},
        {"finished without text", Answer::json({{"status", "finished_without_text"}, {"answer", "x"}}),
         {{"kind", "final"}, {"html", ""}, {"partial", false}}},
        {"cancelled", Answer::json({{"status", "cancelled"}}), {{"kind", "failed"}, {"code", "failed"}}},
        {"failed", Answer::json({{"status", "failed"}}), {{"kind", "failed"}, {"code", "failed"}}},
        {"not found", Answer::status_only(404), {{"kind", "failed"}, {"code", "not_found"}}},
        {"signed out", Answer::status_only(401), {{"kind", "failed"}, {"code", "signed_out"}}},
        {"unreadable", Answer::json({{"answer", "no status"}}), {{"kind", "failed"}, {"code", "server"}}},
    };
    for (const auto& c : cases) {
        page.events.clear();
        // The standing stream ends with done, so each follow goes straight to this one poll.
        fake().on("GET", "/api/chat/ask/*", c.poll);
        follow();
        EXPECT_EQ(page.events, std::vector<json>{c.event}) << c.what;
    }
}

TEST_F(Follow, EveryRunningStatusAndANetworkFailureKeepPolling) {
    // Each of the five running statuses comes back once, then a reply broken off after 5. All six
    // keep the follow polling, and the seventh poll gets the standing completed answer.
    for (const char* status : {"queued", "pending", "running", "waiting_resource", "cancelling"})
        fake().once("GET", "/api/chat/ask/*", Answer::json({{"status", status}}));
    Answer broken = Answer::json({{"status", "completed"}, {"answer", "Broken"}});
    broken.break_after = 5;  // a reply that breaks off is a network failure
    fake().once("GET", "/api/chat/ask/*", broken);
    follow();
    EXPECT_EQ(page.events, std::vector<json>{final_of("Polled")});
    // Six retries, each after 3 s, with no event sent to the page in between.
    EXPECT_EQ(time.waits, std::vector<std::chrono::milliseconds>(6, 3s));
}

TEST_F(Follow, AnAnswerStillRunningAfterNineHundredSecondsTimesOut) {
    // This poll never finishes. At 3 s a wait, 900 s is 300 waits, so there are 301 polls counting
    // the first at 0 s, then failed timeout.
    fake().on("GET", "/api/chat/ask/*", Answer::json({{"status", "running"}}));
    follow();
    EXPECT_EQ(page.events, (std::vector<json>{{{"kind", "failed"}, {"code", "timeout"}}}));
    // Polled at 0, 3, ... 900 s: the poll at 900 s is the last.
    EXPECT_EQ(fake().requests("GET", "/api/chat/ask/*").size(), 301u);
    // 300 waits of 3 s bring the virtual clock to exactly 900 s.
    EXPECT_EQ(time.waits.size(), 300u);
}

TEST_F(Follow, ANewerFollowEndsAnOlderOneAtOnceWithoutAnotherEvent) {
    Answer held = stream_of({frame({{"type", "chunk"}, {"content", "first"}}, 1)});
    // The held answer sends chunk 1 at once but holds its second piece until it is released under
    // the name held, which keeps the older follow in the middle of its stream.
    held.pieces.push_back({frame({{"type", "chunk"}, {"content", "never"}}, 2), {}, "held"});
    fake().once("GET", "/api/chat/tasks/*/stream", held);

    Page old_page;
    VirtualClock old_time;
    std::promise<void> got_first;
    // told and got_first are touched only on the older follow's thread, and the promise is
    // fulfilled on the first event alone.
    bool told = false;
    // The older follow runs for task old on its own thread, with its own page and clock.
    auto older = std::async(std::launch::async, [&] {
        chat::follow("old", std::nullopt,
                     [&](const json& e) {
                         old_page.send()(e);
                         if (!told) got_first.set_value();
                         told = true;
                         return true;
                     },
                     old_time.clock());
    });
    // Waits until the older follow has sent its first chunk, so it is surely mid-stream when the
    // newer one starts.
    got_first.get_future().wait();
    follow();  // the newer follow runs through on the standing stream
    // Allows up to 30 s of real time for the older follow to end, while its stream is still held.
    const bool ended = older.wait_for(30s) == std::future_status::ready;
    // The held piece is released before the assert, so a failing check cannot leave the older
    // thread blocked. The future from std::async waits for that thread when it is destroyed.
    fake().release("held");
    ASSERT_TRUE(ended) << "the older follow went on after a newer one began";
    // The older follow sent only its first chunk, with no reconnecting, final or failed event, and
    // it never waited.
    EXPECT_EQ(old_page.events, (std::vector<json>{{{"kind", "text"}, {"content", "first"}}}));
    EXPECT_TRUE(old_time.waits.empty());
    EXPECT_EQ(page.events, std::vector<json>{final_of("Polled")});
    // The older follow never asked for its answer.
    for (const auto& r : fake().requests("GET", "/api/chat/ask/*")) EXPECT_EQ(r.path, "/api/chat/ask/t1");
}

}  // namespace
