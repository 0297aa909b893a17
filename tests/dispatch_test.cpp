// Argument decoding and the dispatcher: exact names, the failure texts pages
// receive, plain commands answering in the call and tasks answering later.
#include "host/commands.h"
#include "host/dispatch.h"
#include "support/failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Looks the name up before decoding, so an undeclared command gives its own "undeclared" text
// instead of a null dereference. Otherwise it decodes the arguments as a JSON payload (the second
// Payload field false) and returns the failure text. It returns an empty string when decoding
// succeeded.
std::string decode_failure(std::string_view command, const json& args) {
    const auto* d = commands::find(command);
    if (d == nullptr) return "undeclared " + std::string(command);
    return support::failure_of(commands::decode(*d, commands::Payload{args, false})).value_or("");
}

// For cases expected to decode. The name must be declared, because find's result is dereferenced
// without a check. The EXPECT_TRUE records a failing decode against the calling test before the
// value is read.
commands::Args decoded(std::string_view command, const json& args) {
    auto result = commands::decode(*commands::find(command), commands::Payload{args, false});
    EXPECT_TRUE(support::succeeded(result));
    return *result;
}

// Builds the whole text a page receives for a refused argument. For example, frame("id",
// "deals_files", "x") gives "invalid args `id` for command `deals_files`: x".
std::string frame(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(reason);
}

}  // namespace

// Pins the declared set: any command added, removed or moved between plain and task changes one of
// these totals.
TEST(Declarations, AreTheProgramsCommandsWithTheirWaysOfRunning) {
    int plain = 0, task = 0;
    // The ternary picks which counter to increment, so each declaration lands in exactly one of
    // the two totals.
    for (const auto& d : commands::all()) (d.kind == commands::Kind::plain ? plain : task)++;
    EXPECT_EQ(plain, 45);
    EXPECT_EQ(task, 18);
    // A sample of names that must be declared as tasks. The ASSERT_NE ends the test before a null
    // find result would be dereferenced.
    for (const char* name : {"app_account", "app_brief", "chat_follow", "deals_add_folder", "deals_ask",
                             "lookup_search", "app_search_local", "app_report_file"}) {
        ASSERT_NE(commands::find(name), nullptr) << name;
        EXPECT_EQ(commands::find(name)->kind, commands::Kind::task) << name;
    }
    // The opposite case: a declared command that runs as plain.
    EXPECT_EQ(commands::find("choose_region")->kind, commands::Kind::plain);
}

TEST(Declarations, NamesMatchExactly) {
    EXPECT_NE(commands::find("choose_region"), nullptr);
    // Near misses differing in case, a leading or trailing space, a prefix, a longer name or
    // nothing at all. find must neither fold case, trim nor match part of a name.
    for (const char* near : {"Choose_region", "choose_region ", " choose_region", "choose", "choose_regions", ""}) {
        EXPECT_EQ(commands::find(near), nullptr) << "'" << near << "'";
    }
}

// One refused payload and the exact text it must produce. Cases with the frame build it through
// frame(), and channel cases spell out their unframed text.
struct FailureCase {
    const char* command;
    const char* args;      // JSON text
    std::string expected;  // the whole text the page receives
};

class DecodeFailures : public testing::TestWithParam<FailureCase> {};

// Parses the case's JSON text and compares the entire failure string, frame included.
TEST_P(DecodeFailures, GiveTheFramedReason) {
    const auto& c = GetParam();
    EXPECT_EQ(decode_failure(c.command, json::parse(c.args)), c.expected);
}

// Integer cases cover a string, a float, null and 2^63, one past the signed 64-bit range. The page
// cases sit just outside the unsigned 32-bit range 0 to 4294967295. Channel strings of the wrong
// form get a bare channel text. A channel sent as a number is a type error and keeps the frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeFailures,
    testing::Values(
        FailureCase{"deals_files", R"({})",
                    frame("id", "deals_files", "command deals_files missing required key id")},
        FailureCase{"deals_files", R"({"id": "5"})",
                    frame("id", "deals_files", "invalid type: string \"5\", expected a 64-bit integer")},
        FailureCase{"deals_files", R"({"id": 1.5})",
                    frame("id", "deals_files", "invalid type: floating point `1.5`, expected a 64-bit integer")},
        FailureCase{"deals_files", R"({"id": null})",
                    frame("id", "deals_files", "invalid type: null, expected a 64-bit integer")},
        FailureCase{"deals_files", R"({"id": 9223372036854775808})",
                    frame("id", "deals_files",
                          "invalid value: integer `9223372036854775808`, expected a 64-bit integer")},
        FailureCase{"app_entity_list", R"({"link": "/companies/1", "list": "deals", "page": -1})",
                    frame("page", "app_entity_list", "invalid value: integer `-1`, expected an integer from 0 to 4294967295")},
        FailureCase{"app_entity_list", R"({"link": "/companies/1", "list": "deals", "page": 4294967296})",
                    frame("page", "app_entity_list",
                          "invalid value: integer `4294967296`, expected an integer from 0 to 4294967295")},
        FailureCase{"app_set_open_at_login", R"({"on": "true"})",
                    frame("on", "app_set_open_at_login", "invalid type: string \"true\", expected a boolean")},
        FailureCase{"app_open_site", R"({"path": ["/a"]})",
                    frame("path", "app_open_site", "invalid type: sequence, expected a string")},
        // The first failing argument in declared order is the one reported.
        FailureCase{"deals_link_company", R"({"id": 1})",
                    frame("name", "deals_link_company", "command deals_link_company missing required key name")},
        FailureCase{"deals_link_company", R"({"link": 3, "name": 4})",
                    frame("id", "deals_link_company", "command deals_link_company missing required key id")},
        FailureCase{"chat_ask", R"({"question": "q"})",
                    frame("key", "chat_ask", "command chat_ask missing required key key")},
        FailureCase{"choose_region", R"({})",
                    frame("region", "choose_region", "command choose_region missing required key region")},
        // A payload that is not an object holds no keys.
        FailureCase{"deals_files", R"([5])",
                    frame("id", "deals_files", "command deals_files missing required key id")},
        // Channels: a string of another form is refused without the frame.
        FailureCase{"chat_follow", R"({"taskId": "t", "onEvent": "abc"})",
                    "invalid channel value `abc`, expected a string in the `__CHANNEL__:ID` format"},
        FailureCase{"chat_follow", R"({"taskId": "t", "onEvent": "__CHANNEL__:"})",
                    "invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format"},
        FailureCase{"chat_follow", R"({"taskId": "t", "onEvent": "__CHANNEL__:-1"})",
                    "invalid channel value `__CHANNEL__:-1`, expected a string in the `__CHANNEL__:ID` format"},
        FailureCase{"chat_follow", R"({"taskId": "t", "onEvent": "__CHANNEL__:4x"})",
                    "invalid channel value `__CHANNEL__:4x`, expected a string in the `__CHANNEL__:ID` format"},
        FailureCase{"chat_follow", R"({"taskId": "t", "onEvent": 7})",
                    frame("onEvent", "chat_follow", "invalid type: integer `7`, expected a string")}));

// The expected reason comes from region::from_value itself, so this checks that decoding forwards
// the region reader's text inside the frame rather than fixing its wording. The inputs are a
// capitalised name, a number, null and an unknown lowercase word.
TEST(Decode, RegionRefusalsCarryTheRegionReason) {
    for (const char* bad : {R"("Global")", R"(5)", R"(null)", R"("europe")"}) {
        const json value = json::parse(bad);
        const auto read = region::from_value(value);
        // Each input must be refused by the region reader first; otherwise there is no reason to
        // compare.
        ASSERT_FALSE(read) << bad;
        const std::string why = read.error().text;
        EXPECT_EQ(decode_failure("choose_region", {{"region", value}}), frame("region", "choose_region", why)) << bad;
    }
}

TEST(Decode, BytesPayloadFailsTheFirstArgument) {
    // The true flag marks a bytes payload. The first declared argument, id, is the one reported,
    // even though the JSON part is an empty object.
    auto result = commands::decode(*commands::find("deals_link_company"), commands::Payload{json::object(), true});
    EXPECT_EQ(support::failure_of(result),
              frame("id", "deals_link_company",
                    "command deals_link_company expected a value for key id but the IPC call used a bytes payload"));
    // A command without arguments has nothing to fail.
    auto none = commands::decode(*commands::find("app_state"), commands::Payload{json::object(), true});
    EXPECT_TRUE(support::succeeded(none));
}

TEST(Decode, ValuesArriveTyped) {
    // Keys that are not declared, like "extra", are ignored rather than refused.
    auto a = decoded("deals_files", {{"id", 42}, {"extra", "ignored"}});
    EXPECT_EQ(a.integer("id"), 42);
    // Both ends of the signed 64-bit range decode unchanged.
    EXPECT_EQ(decoded("deals_files", {{"id", INT64_MIN}}).integer("id"), INT64_MIN);
    EXPECT_EQ(decoded("deals_files", {{"id", INT64_MAX}}).integer("id"), INT64_MAX);

    auto page0 = decoded("app_entity_list", {{"link", "/x"}, {"list", "deals"}, {"page", 0}});
    // Page 0 is accepted here. Turning it into the first page happens later, in the record list
    // command.
    EXPECT_EQ(page0.count("page"), 0u);
    auto page_max = decoded("app_entity_list", {{"link", "/x"}, {"list", "deals"}, {"page", 4294967295u}});
    EXPECT_EQ(page_max.count("page"), 4294967295u);

    // Region values are matched as lowercase words; the refusal test shows "Global" failing.
    EXPECT_EQ(decoded("choose_region", {{"region", "global"}}).region("region"), Region::global);
    EXPECT_EQ(decoded("choose_region", {{"region", "china"}}).region("region"), Region::china);

    // The digits after "__CHANNEL__:" become the channel number, here 7. conversationId is absent
    // and reads as no value.
    auto follow = decoded("chat_follow", {{"taskId", "t1"}, {"onEvent", "__CHANNEL__:7"}});
    EXPECT_EQ(follow.channel("onEvent"), ChannelId{7});
    EXPECT_EQ(follow.optional_text("conversationId"), std::nullopt);
}

TEST(Decode, OptionalArgumentsMayBeMissingOrNull) {
    // An optional argument that is absent and one sent as null both read as no value.
    EXPECT_EQ(decoded("deals_sent", json::object()).optional_integer("id"), std::nullopt);
    EXPECT_EQ(decoded("deals_sent", {{"id", nullptr}}).optional_integer("id"), std::nullopt);
    EXPECT_EQ(decoded("deals_sent", {{"id", 3}}).optional_integer("id"), 3);

    // Here page is left out and quote is null, and both come back as no value.
    auto open = decoded("deals_open_source", {{"id", 1}, {"path", "a.pdf"}, {"quote", nullptr}});
    EXPECT_EQ(open.optional_count("page"), std::nullopt);
    EXPECT_EQ(open.optional_text("quote"), std::nullopt);
    auto with_page = decoded("deals_open_source", {{"id", 1}, {"path", "a.pdf"}, {"page", 3}, {"quote", "q"}});
    EXPECT_EQ(with_page.optional_count("page"), 3u);
    EXPECT_EQ(with_page.optional_text("quote"), "q");
    // An optional argument with a value of the wrong type is still refused.
    EXPECT_EQ(decode_failure("deals_sent", {{"id", "3"}}),
              frame("id", "deals_sent", "invalid type: string \"3\", expected a 64-bit integer"));
}

TEST(Decode, ReadingAnUndeclaredKeyIsAWiringMistake) {
    // id is declared as an integer, so reading it as text throws. turnId is not declared for this
    // command at all, so reading it throws too.
    auto a = decoded("deals_files", {{"id", 1}});
    EXPECT_THROW(a.text("id"), std::logic_error);
    EXPECT_THROW(a.integer("turnId"), std::logic_error);
}

// ---- the dispatcher -------------------------------------------------------------

namespace {

// Keeps every answer in order, so tests can check both how many came and what they held. The
// lambda captures this, so the Recorder must outlive any queued job that answers; each test keeps
// it on its stack until the end.
struct Recorder {
    std::vector<Reply> answers;
    std::function<void(const Reply&)> answer() {
        return [this](const Reply& r) { answers.push_back(r); };
    }
};

// Sets only the JSON part of the payload. The window is always "main" so command bodies can check
// that the caller reaches them.
dispatch::Invocation call(std::string name, json args, Recorder& recorder) {
    dispatch::Invocation inv;
    inv.name = std::move(name);
    inv.payload.json = std::move(args);
    inv.caller.window = "main";
    inv.answer = recorder.answer();
    return inv;
}

}  // namespace

TEST(Dispatch, PlainCommandAnswersBeforeReturning) {
    std::vector<std::int64_t> seen;
    // The body records the decoded id, checks the caller's window and returns a fixed two-element
    // array as its result.
    auto table = dispatch::make_table({{"deals_files", [&](const commands::Args& a, const dispatch::Caller& c) {
                                            seen.push_back(a.integer("id"));
                                            EXPECT_EQ(c.window, "main");
                                            return Reply::result(json::array({1, 2}));
                                        }}});
    Recorder r;
    // No runner is passed. For a plain command the answer is already recorded when invoke returns
    // true.
    ASSERT_TRUE(dispatch::invoke(table, call("deals_files", {{"id", 9}}, r)));
    ASSERT_EQ(r.answers.size(), 1u);
    EXPECT_TRUE(r.answers[0].ok);
    EXPECT_EQ(r.answers[0].value, json::array({1, 2}));
    EXPECT_EQ(seen, std::vector<std::int64_t>{9});
}

TEST(Dispatch, DecodeFailureAnswersWithoutRunningTheBody) {
    int runs = 0;
    // The body only counts runs, so a zero count shows it was never entered.
    auto table = dispatch::make_table({{"deals_files", [&](const commands::Args&, const dispatch::Caller&) {
                                            ++runs;
                                            return Reply::result();
                                        }}});
    Recorder r;
    // The string "1" fails integer decoding. invoke still returns true, because the name was
    // handled, and the one answer carries the framed failure.
    ASSERT_TRUE(dispatch::invoke(table, call("deals_files", {{"id", "1"}}, r)));
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(r.answers.size(), 1u);
    EXPECT_FALSE(r.answers[0].ok);
    EXPECT_EQ(r.answers[0].failure, frame("id", "deals_files", "invalid type: string \"1\", expected a 64-bit integer"));
}

TEST(Dispatch, UnknownOrUnwiredNamesAreNotHandledAndNotAnswered) {
    auto table = dispatch::make_table(
        {{"app_state", [](const commands::Args&, const dispatch::Caller&) { return Reply::result(); }}});
    Recorder r;
    // "app_account" is declared but has no body in this table.
    for (const char* name : {"app_account", "x", "App_state", "app_state "}) {
        // false means the dispatcher did not take the call. No answer is sent, leaving the caller
        // to report it, for example with not_found's text.
        EXPECT_FALSE(dispatch::invoke(table, call(name, json::object(), r))) << name;
    }
    EXPECT_TRUE(r.answers.empty());
    EXPECT_EQ(dispatch::not_found("x"), "Command x not found");
}

TEST(Dispatch, TaskRunsOnTheRunnerAndAnswersThen) {
    std::vector<std::function<void()>> queued;
    // A runner that only queues the job and reports it as started, so the test decides when the
    // task body runs.
    auto runner = [&](std::function<void()> job) {
        queued.push_back(std::move(job));
        return true;
    };
    auto table = dispatch::make_table({{"lookup_search", [](const commands::Args& a, const dispatch::Caller&) {
                                            return Reply::result(json{{"query", a.text("query")}});
                                        }}});
    Recorder r;
    // Returning true with no answer yet shows that the task was handed to the runner instead of
    // run in the call.
    ASSERT_TRUE(dispatch::invoke(table, call("lookup_search", {{"query", "abc"}}, r), runner));
    EXPECT_TRUE(r.answers.empty());
    ASSERT_EQ(queued.size(), 1u);
    // Running the queued job decodes, runs the body and answers, echoing the query.
    queued[0]();
    ASSERT_EQ(r.answers.size(), 1u);
    EXPECT_EQ(r.answers[0].value, (json{{"query", "abc"}}));

    // A task's decoding failure, too, arrives only when the task runs.
    queued.clear();
    // An empty object lacks query. The answer count stays at 1 until the job runs, showing that
    // decoding happens inside the job too.
    ASSERT_TRUE(dispatch::invoke(table, call("lookup_search", json::object(), r), runner));
    EXPECT_EQ(r.answers.size(), 1u);
    queued[0]();
    ASSERT_EQ(r.answers.size(), 2u);
    EXPECT_EQ(r.answers[1].failure, frame("query", "lookup_search", "command lookup_search missing required key query"));
}

TEST(Dispatch, TaskThatCannotStartStillAnswers) {
    auto table = dispatch::make_table(
        {{"app_account", [](const commands::Args&, const dispatch::Caller&) { return Reply::result(); }}});
    Recorder r;
    // A runner that refuses the job. The dispatcher must answer the call itself with a failure
    // rather than leave it unanswered.
    ASSERT_TRUE(dispatch::invoke(table, call("app_account", json::object(), r),
                                 [](std::function<void()>) { return false; }));
    ASSERT_EQ(r.answers.size(), 1u);
    EXPECT_FALSE(r.answers[0].ok);
}

TEST(Dispatch, TaskOnTheRuntimeAnswersFromAnotherThread) {
    // A task invoked without a runner argument. The promise blocks the test until the answer is
    // set, on whichever thread sets it.
    auto table = dispatch::make_table(
        {{"app_account", [](const commands::Args&, const dispatch::Caller&) { return Reply::result(json{{"name", "A"}}); }}});
    std::promise<Reply> got;
    dispatch::Invocation inv;
    inv.name = "app_account";
    inv.answer = [&](const Reply& reply) { got.set_value(reply); };
    // The invocation is moved in, since its answer callback is needed after invoke returns.
    ASSERT_TRUE(dispatch::invoke(table, std::move(inv)));
    auto reply = got.get_future().get();
    EXPECT_EQ(reply.value, (json{{"name", "A"}}));
}

TEST(Dispatch, ABodyThatThrowsStillAnswersOnce) {
    // A body that throws instead of returning. The reply must be a single failure whose text
    // includes the exception's message.
    auto table = dispatch::make_table({{"app_state", [](const commands::Args&, const dispatch::Caller&) -> Reply {
                                            throw std::runtime_error("boom");
                                        }}});
    Recorder r;
    ASSERT_TRUE(dispatch::invoke(table, call("app_state", json::object(), r)));
    ASSERT_EQ(r.answers.size(), 1u);
    EXPECT_FALSE(r.answers[0].ok);
    EXPECT_NE(r.answers[0].failure.find("boom"), std::string::npos);
}

TEST(Dispatch, WiringAnUndeclaredNameIsRefused) {
    // make_table checks each wired name against the declarations and throws invalid_argument for
    // one that is not declared.
    EXPECT_THROW(dispatch::make_table({{"app_nothing", [](const commands::Args&, const dispatch::Caller&) {
                                            return Reply::result();
                                        }}}),
                 std::invalid_argument);
}

TEST(Dispatch, ChannelSenderComesFromTheCaller) {
    std::vector<std::pair<std::uint32_t, json>> sent;
    // The body gets a sender for the decoded channel from the caller and sends two messages before
    // answering.
    auto table = dispatch::make_table({{"chat_follow", [](const commands::Args& a, const dispatch::Caller& c) {
                                            auto send = c.channel(a.channel("onEvent"));
                                            send(json{{"kind", "text"}, {"content", "a"}});
                                            send(json{{"kind", "stopped"}});
                                            return Reply::result();
                                        }}});
    Recorder r;
    auto inv = call("chat_follow", {{"taskId", "t"}, {"onEvent", "__CHANNEL__:3"}}, r);
    // Each sender stamps its messages with the channel number it was made for, so the test can
    // check that 3 from the payload reached the caller's factory.
    inv.caller.channel = [&](ChannelId id) -> ChannelSender {
        return [&sent, id](const json& m) {
            sent.emplace_back(id.number, m);
            return true;
        };
    };
    // This runner runs the job at once, so the messages and the answer are all recorded before
    // invoke returns.
    ASSERT_TRUE(dispatch::invoke(table, std::move(inv), [](std::function<void()> job) {
        job();
        return true;
    }));
    // Both messages arrive in the order sent, and the call is still answered exactly once.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, 3u);
    EXPECT_EQ(sent[1].second, (json{{"kind", "stopped"}}));
    EXPECT_EQ(r.answers.size(), 1u);
}
