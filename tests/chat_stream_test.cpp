// The chat event stream without a network: cutting frames from bytes that come
// in any pieces, reading each frame, and what each event means.
#include "chat/stream.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using chat::ChatEvent;
using chat::stream::Effect;
using chat::stream::Event;
using chat::stream::FrameCutter;
using nlohmann::json;
using K = ChatEvent::Kind;
using namespace std::chrono_literals;

// A stream with every way of writing a frame that the cutter must handle.
const std::string stream =
    "id: 1\ndata: {\"type\":\"chunk\",\"content\":\"Hel\"}\n\n"
    ": a comment line, then a frame ended by CR LF CR LF\r\n"
    "id: 2\r\ndata: {\"type\":\"chunk\",\"content\":\"lo\"}\r\n\r\n"
    "event: message\ndata: {\"type\":\"step\",\n"     // two data lines make one object
    "data:\"seq\":12}\nid: 9\n\n"
    "data: not json\n\n"                                // skipped
    "id: 40\n\n"                                        // no data: skipped, id not counted
    "id: -3\ndata: {\"type\":\"done\"}\n\n"
    "data: {\"type\":\"chunk\",\"content\":\"\xE4\xB8\xAD\xFF\"}\n\n"  // a bad byte becomes U+FFFD
    "data: {\"type\":\"tail\"}\n";                     // never ended: stays pending

// What one event is reduced to for comparison: its data as dumped JSON text and its seq.
struct Seen {
    std::string data;
    std::optional<std::uint64_t> seq;
    bool operator==(const Seen&) const = default;
};

// Feeds the shared stream in pieces of the given sizes and collects every event. The sizes must
// add up to the whole stream, and only the unended tail may be left pending.
std::vector<Seen> cut_in(const std::vector<std::size_t>& sizes) {
    FrameCutter cutter;
    std::vector<Seen> seen;
    std::size_t at = 0;
    for (std::size_t n : sizes) {
        auto events = cutter.feed(std::string_view(stream).substr(at, n));
        EXPECT_TRUE(events);
        // nlohmann::json keeps object keys sorted by default, so the dumped text in `expected`
        // lists its keys alphabetically.
        for (auto& e : *events) seen.push_back({e.data.dump(), e.seq});
        at += n;
    }
    EXPECT_EQ(at, stream.size());
    // Pending counts the raw bytes of the tail that is still waiting, including its single
    // newline, since one newline does not end a frame.
    EXPECT_EQ(cutter.pending(), std::string_view("data: {\"type\":\"tail\"}\n").size());
    return seen;
}

// The two skipped frames are absent. The step takes seq 12 from its data and ignores id 9. EF BF
// BD is the UTF-8 form of U+FFFD that replaces the bad byte.
const std::vector<Seen> expected = {
    {R"({"content":"Hel","type":"chunk"})", 1},
    {R"({"content":"lo","type":"chunk"})", 2},
    {R"({"seq":12,"type":"step"})", 12},  // the data's seq wins over the id line
    {R"({"type":"done"})", std::nullopt},  // an id of -3 is no id
    {"{\"content\":\"\xE4\xB8\xAD\xEF\xBF\xBD\",\"type\":\"chunk\"}", std::nullopt},
};

// The same five events must come out whether the stream arrives whole, byte by byte, or in random
// splits. This means partial lines, split CR LF pairs and split UTF-8 sequences are all held
// across feeds.
TEST(ChatFrames, TheSameEventsWholeByteByByteAndInRandomPieces) {
    EXPECT_EQ(cut_in({stream.size()}), expected);
    EXPECT_EQ(cut_in(std::vector<std::size_t>(stream.size(), 1)), expected);
    for (unsigned seed = 1; seed <= 50; ++seed) {
        // A fixed seed for each round makes any failing split reproducible from the printed seed.
        std::mt19937 random(seed);
        std::vector<std::size_t> sizes;
        for (std::size_t left = stream.size(); left > 0;) {
            // min clamps the last piece to what is left, so the sizes add up to exactly the
            // stream's length.
            const std::size_t n = std::min<std::size_t>(left, std::uniform_int_distribution<std::size_t>(1, 40)(random));
            sizes.push_back(n);
            left -= n;
        }
        EXPECT_EQ(cut_in(sizes), expected) << "seed " << seed;
    }
}

// An id is a decimal u64, optionally surrounded by spaces, with at most one leading plus. Overflow
// past 18446744073709551615, a sign of minus, hex, fractions, trailing letters, a lone plus and an
// empty id all give no id.
TEST(ChatFrames, FrameIds) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> id;
    } cases[] = {
        {"7", 7}, {" 7 ", 7}, {"+7", 7}, {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", std::nullopt}, {"", std::nullopt}, {"-3", std::nullopt},
        {"+-3", std::nullopt}, {"++3", std::nullopt}, {"7a", std::nullopt}, {"0x7", std::nullopt},
        {"+", std::nullopt}, {"3.0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(chat::stream::frame_id(c.text), c.id) << c.text;
}

TEST(ChatFrames, TheLastIdLineDecidesAndDataWithoutJsonSeqUsesIt) {
    // The later id line (5) wins. A JSON seq of −1 is not a valid seq, so the id is used instead.
    auto e = chat::stream::read_frame("id: 3\nid: 5\ndata: {\"seq\": -1}");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->seq, 5u);
    // The last id line is unreadable, so the frame has no id and the earlier 3 is not used. A seq
    // written as 2.0 is not accepted either.
    e = chat::stream::read_frame("id: 3\nid: x\ndata: {\"seq\": 2.0}");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->seq, std::nullopt);
    // Only "data:" exactly starts a data line.
    EXPECT_FALSE(chat::stream::read_frame("Data: {}\ndata : {}"));
}

// A million levels of nesting must not stop the cutter. The bad frame is dropped, feed still
// succeeds, and the following frame is returned with seq 4.
TEST(ChatFrames, ADeeplyNestedFrameIsSkippedAndTheNextIsRead) {
    FrameCutter cutter;
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    const auto events = cutter.feed("data: " + deep + "\n\ndata: {\"seq\": 4}\n\n");
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ((*events)[0].seq, 4u);
}

// After "data: " no frame end ever comes. Within ten mebibytes, feed must return a failure rather
// than keep buffering.
TEST(ChatFrames, AFrameThatNeverEndsIsCutOffInsteadOfGrowingTheBuffer) {
    FrameCutter cutter;
    const std::string megabyte(1u << 20, 'x');
    cutter.feed("data: ");
    bool refused = false;
    for (int i = 0; i < 10 && !refused; ++i) refused = !cutter.feed(megabyte);
    EXPECT_TRUE(refused);
}

// effect_of maps one frame's data to an optional event for the page and what the stream does next.
// A string content is needed for text (otherwise it is ""), and a string task_id for a report.
// Both proposal kinds ask for input. Done and error end the stream silently, and cancel sends
// stopped. Unknown, differently cased or missing types and non-objects are passed over.
TEST(ChatEvents, WhatEachEventSendsAndWhatFollows) {
    using Then = Effect::Then;
    const struct {
        json data;
        std::optional<ChatEvent> send;
        Then then;
    } cases[] = {
        {{{"type", "chunk"}, {"content", "Hi"}}, ChatEvent::of(K::text, "Hi"), Then::go_on},
        {{{"type", "chunk"}}, ChatEvent::of(K::text, ""), Then::go_on},
        {{{"type", "chunk"}, {"content", 5}}, ChatEvent::of(K::text, ""), Then::go_on},
        {{{"type", "partial_snapshot"}, {"content", "All"}}, ChatEvent::of(K::snapshot, "All"), Then::go_on},
        {{{"type", "agent_start"}, {"name", "search_deals"}}, ChatEvent::of(K::step, "Search deals"), Then::go_on},
        {{{"type", "tool_call"}, {"name", " "}, {"agent_name", "web.fetch"}}, ChatEvent::of(K::step, "Web fetch"), Then::go_on},
        {{{"type", "tool_call"}}, std::nullopt, Then::go_on},
        {{{"type", "report_task"}, {"task_id", "r-1"}}, ChatEvent::of(K::report, "r-1"), Then::go_on},
        {{{"type", "report_task"}, {"task_id", ""}}, ChatEvent::of(K::report, ""), Then::go_on},
        {{{"type", "report_task"}, {"task_id", 7}}, std::nullopt, Then::go_on},
        {{{"type", "plan_proposal"}}, ChatEvent::of(K::needs_input), Then::go_on},
        {{{"type", "user_input_required"}}, ChatEvent::of(K::needs_input), Then::go_on},
        {{{"type", "cancelled"}}, ChatEvent::of(K::stopped), Then::cancelled},
        {{{"type", "done"}}, std::nullopt, Then::finished},
        {{{"type", "error"}, {"message", "x"}}, std::nullopt, Then::finished},
        {{{"type", "transport_pause"}}, std::nullopt, Then::pause},
        {{{"type", "Chunk"}, {"content", "Hi"}}, std::nullopt, Then::go_on},  // types are exact
        {{{"type", "heartbeat"}}, std::nullopt, Then::go_on},
        {{{"content", "no type"}}, std::nullopt, Then::go_on},
        {json::array({1, 2}), std::nullopt, Then::go_on},
    };
    for (const auto& c : cases) {
        const Effect e = chat::stream::effect_of(c.data);
        EXPECT_EQ(e.send, c.send) << c.data.dump();
        EXPECT_EQ(e.then, c.then) << c.data.dump();
    }
}

// The pause comes from retry_after_seconds. An integer from 0 to 30 is used as given and a larger
// one is capped at 30. A fraction, a negative, a string or a missing member gives the 5-second
// default.
TEST(ChatEvents, Pauses) {
    const struct {
        json seconds;  // null: the member is left out
        std::chrono::seconds pause;
    } cases[] = {
        {120, 30s}, {30, 30s}, {12, 12s}, {0, 0s}, {2.5, 5s}, {-1, 5s}, {"10", 5s}, {nullptr, 5s},
    };
    for (const auto& c : cases) {
        json data = {{"type", "transport_pause"}};
        // A null in the table means the member is not added at all.
        if (!c.seconds.is_null()) data["retry_after_seconds"] = c.seconds;
        EXPECT_EQ(chat::stream::effect_of(data).pause, c.pause) << data.dump();
    }
}

// The label comes from name, then agent_name, then agent_type, skipping blank or non-string
// values. Separators such as _, . and - become spaces, and the result is trimmed. The first letter
// is upper-cased if it is ASCII lower-case or if a separator was replaced, which is how ß becomes
// SS. If only separators remain, there is no label and no fallback is tried.
TEST(ChatEvents, StepLabels) {
    const struct {
        json data;
        std::optional<std::string> label;
    } cases[] = {
        {{{"name", "search_deals"}}, "Search deals"},
        {{{"name", "web.fetch"}}, "Web fetch"},
        {{{"name", "Análisis"}}, "Análisis"},                   // a word as written stays
        {{{"name", "  Deal scan  "}}, "Deal scan"},
        {{{"name", "Deal_scan"}}, "Deal scan"},
        {{{"name", "éclair"}}, "éclair"},                        // no separator, not ASCII lower-case
        {{{"name", "ßtep"}}, "ßtep"},
        {{{"name", "ßtep_one"}}, "SStep one"},                   // upper-casing may give more than one letter
        {{{"name", "lookup"}}, "Lookup"},
        {{{"name", "__"}}, std::nullopt},                        // nothing left: no label, no fallback
        {{{"name", ""}, {"agent_name", ""}, {"agent_type", "planner"}}, "Planner"},
        {{{"name", 3}, {"agent_type", "x-ray"}}, "X ray"},
        {json::object(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(chat::stream::step_label(c.data), c.label) << c.data.dump();
}

// Each page message has a "kind" string plus that kind's own members: label, html and partial,
// task_id, or code. A reconnect carries nothing else.
TEST(ChatEvents, MessagesAsThePageReadsThem) {
    EXPECT_EQ(chat::to_json(ChatEvent::of(K::step, "Search")), json({{"kind", "step"}, {"label", "Search"}}));
    EXPECT_EQ(chat::to_json(ChatEvent::final_answer("", false)),
              json({{"kind", "final"}, {"html", ""}, {"partial", false}}));
    EXPECT_EQ(chat::to_json(ChatEvent::of(K::report, "r")), json({{"kind", "report"}, {"task_id", "r"}}));
    EXPECT_EQ(chat::to_json(ChatEvent::of(K::failed, "timeout")), json({{"kind", "failed"}, {"code", "timeout"}}));
    EXPECT_EQ(chat::to_json(ChatEvent::of(K::reconnecting)), json({{"kind", "reconnecting"}}));
}

}  // namespace
