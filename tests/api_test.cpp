// The API client against the fake service: the order of its checks, statuses,
// bodies, headers, addresses, time-outs and cancellation.
#include "service/api.h"
#include "fixture.h"
#include "platform/log.h"
#include "support/failure.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using api::ApiError;
using Kind = ApiError::Kind;
using fake::Answer;

class Api : public fake::ServiceTest {
protected:
    // Several tests shorten the time-outs with set_timeouts, so the empty set is passed back after
    // each test to keep a 300 ms call limit from leaking into later tests.
    void TearDown() override { api::set_timeouts({}); }
};

// ---- Order of checks ----------------------------------------------------------------------

TEST_F(Api, NoRegionComesBeforeEveryOtherCheck) {
    // Both the region and the token are missing, and the path is outside /api/ as well, yet the
    // failure must be no_region. This fixes the region check as the first one. The empty request
    // list shows that nothing reached the fake.
    fake::choose_region(std::nullopt);
    cookies::clear();
    const auto r = api::get_json("/not-api");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::no_region);
    EXPECT_EQ(api::error_code(r.error()), "no_region");
    EXPECT_TRUE(fake().requests().empty());
}

// The region stays chosen here, so the missing token is the first failure and is reported ahead of
// the path outside /api/.
TEST_F(Api, MissingTokenComesBeforeTheBadPath) {
    cookies::clear();
    const auto r = api::get_json("/not-api");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::signed_out);
    EXPECT_TRUE(fake().requests().empty());
}

// Each path fails in its own way. Some are not under the lower-case "/api/" prefix; the others
// climb out of it through dot segments, percent-encoded dots in either case, or backslashes. All
// are refused as unreadable, which error_code reports as "server", and none is sent.
TEST_F(Api, PathsOutsideApiAreRefusedBeforeSending) {
    for (const char* path : {"/api", "/API/auth/me", "/Api/x", "api/x", "/api/../auth/me",
                             "/api/%2e%2E/x", "/api/.%2e", "/api\\..\\x", ""}) {
        const auto r = api::get_json(path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().kind, Kind::unreadable) << path;
        EXPECT_EQ(api::error_code(r.error()), "server") << path;
    }
    EXPECT_TRUE(fake().requests().empty());
}

// Unlike "/api" without the slash in the previous test, "/api/" itself lies inside the allowed
// prefix.
TEST_F(Api, TheBareApiPathPasses) {
    fake().on("GET", "/api/", Answer::json({{"ok", true}}));
    const auto r = api::get_json("/api/");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["ok"], true);
}

// ---- Statuses and bodies ------------------------------------------------------------------

TEST_F(Api, StatusesGiveTheirShortCodes) {
    // Each row maps an HTTP status to the short code the caller sees. A null code means the call
    // must succeed.
    const struct {
        int status;
        const char* code;  // nullptr: success
    } cases[] = {{200, nullptr}, {201, nullptr}, {401, "signed_out"}, {402, "credits"},
                 {404, "not_found"}, {409, "busy"}, {429, "busy"}, {503, "busy"},
                 {403, "server"}, {500, "server"}, {302, "server"}};
    for (const auto& c : cases) {
        // The fake is reset before each case so the route for one status cannot answer the next.
        fake().reset();
        fake().on("GET", "/api/x", Answer::json({{"a", 1}}, c.status));
        const auto r = api::get_json("/api/x");
        if (!c.code) {
            EXPECT_TRUE(r) << c.status;
            continue;
        }
        ASSERT_FALSE(r) << c.status;
        EXPECT_EQ(api::error_code(r.error()), c.code) << c.status;
        // 401 becomes signed_out, not a server error, so the test skips it here. Every other
        // status must come back wrapped in ApiError::server with its number; for example 409 gives
        // ApiError::server(409), whose code is "busy".
        if (c.status != 401) {
            EXPECT_EQ(r.error(), ApiError::server(static_cast<std::uint16_t>(c.status)));
        }
    }
}

// A 204 has no body. del and send must still succeed on it, because they do not parse a body.
TEST_F(Api, NoContentIsSuccessForCallsThatDoNotReadTheBody) {
    fake().on("DELETE", "/api/desktop/passages/*", Answer::status_only(204));
    fake().on("POST", "/api/chat/tasks/*/cancel", Answer::status_only(204));
    EXPECT_TRUE(api::del("/api/desktop/passages/h1"));
    EXPECT_TRUE(api::send("/api/chat/tasks/t1/cancel"));
}

TEST_F(Api, ABodyThatBreaksOffIsANetworkFailure) {
    Answer a = Answer::json({{"name", "a long enough answer"}});
    // The answer breaks off after its first few bytes, so the JSON never completes. A truncated
    // body counts as a network failure, not as unreadable.
    a.break_after = 5;
    fake().on("GET", "/api/x", a);
    const auto r = api::get_json("/api/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(api::error_code(r.error()), "network");

    // The same broken answer on the download path must fail the same way, so download does not
    // hand back the partial bytes as a result.
    fake().on("GET", "/api/file", a);
    const auto d = api::download("/api/file");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, Kind::network);
}

// Here the body arrives in full but does not parse as JSON. It is reported as unreadable
// ("server"), which keeps it apart from the broken-off body above.
TEST_F(Api, ABodyThatIsNotJsonIsAServerFailure) {
    fake().on("GET", "/api/x", Answer::text("<html>oops</html>", "text/html"));
    const auto r = api::get_json("/api/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::unreadable);
    EXPECT_EQ(api::error_code(r.error()), "server");
}

// This is the smallest record for api::get<T>. from_json uses at("name"), which throws when the
// key is missing, and the test below expects that case to come back as unreadable.
struct Named {
    std::string name;
};
void from_json(const nlohmann::json& j, Named& n) { n.name = j.at("name").get<std::string>(); }

TEST_F(Api, AnAnswerThatDoesNotFitTheRecordIsUnreadable) {
    fake().on("GET", "/api/x", Answer::json({{"other", 1}}));
    const auto r = api::get<Named>("/api/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::unreadable);

    fake().on("GET", "/api/y", Answer::json({{"name", "Ann"}}));
    const auto y = api::get<Named>("/api/y");
    ASSERT_TRUE(y);
    EXPECT_EQ(y->name, "Ann");
}

TEST_F(Api, ADroppedConnectionIsANetworkFailure) {
    // drop makes the fake close the connection without any answer, which must surface as a network
    // failure.
    Answer a;
    a.drop = true;
    fake().on("GET", "/api/x", a);
    const auto r = api::get_json("/api/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::network);
}

TEST_F(Api, DownloadsTheWholeBodyAsBytes) {
    // The length is passed explicitly so the embedded zero byte is kept in the string. Comparing
    // the downloaded result with it shows the body is returned as raw bytes, not cut off at the
    // first zero.
    std::string bytes("PK\x03\x04\0\xff binary", 14);
    fake().on("GET", "/api/reports/download/*/*", Answer::text(bytes, "application/octet-stream"));
    // The second argument is a query pair. The route's two "*" match the two segments that follow
    // "download".
    const auto r = api::download("/api/reports/download/t/f.docx", {{"filename", "f.docx"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, bytes);
}

// ---- What is sent -------------------------------------------------------------------------

TEST_F(Api, SendsTokenLanguageAgentAndJson) {
    fake().on("POST", "/api/chat/ask", Answer::json({{"task_id", "t"}}));
    // The body and the idempotency key "key-1" are the two optional parts that
    // CallsWithoutBodyOrKeySendNeither checks are left out when not given.
    const auto r = api::post("/api/chat/ask", {{"question", "Hi"}, {"n", 1}}, "key-1");
    ASSERT_TRUE(r);
    const auto got = fake().requests();
    ASSERT_EQ(got.size(), 1u);
    const auto& req = got[0];
    EXPECT_EQ(req.method, "POST");
    // Nothing in this test sets the token or the language, so "tok-123" and "en" come from the
    // fixture's default state.
    EXPECT_EQ(req.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(req.header("Accept-Language"), "en");
    EXPECT_EQ(req.header("User-Agent"), "VEXA-Desktop/0.5.2");
    EXPECT_EQ(req.header("Idempotency-Key"), "key-1");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    // The keys were given as question, n, but they are sent compact and sorted. nlohmann::json
    // keeps object keys ordered by default.
    EXPECT_EQ(req.body, R"({"n":1,"question":"Hi"})");
}

// Neither a body-less POST (send) nor a GET may carry a Content-Type, an Idempotency-Key or any
// body.
TEST_F(Api, CallsWithoutBodyOrKeySendNeither) {
    fake().on("POST", "/api/chat/tasks/*/cancel", Answer::json({}));
    fake().on("GET", "/api/x", Answer::json({}));
    ASSERT_TRUE(api::send("/api/chat/tasks/t1/cancel"));
    ASSERT_TRUE(api::get_json("/api/x"));
    for (const auto& req : fake().requests()) {
        EXPECT_EQ(req.header("Content-Type"), std::nullopt) << req.target;
        EXPECT_EQ(req.header("Idempotency-Key"), std::nullopt) << req.target;
        EXPECT_EQ(req.body, "") << req.target;
    }
}

// The region is set to china, but Accept-Language follows LANGUAGE alone. The three zh values give
// zh-CN whatever their case or country part, and the other two give en.
TEST_F(Api, LanguageFollowsTheInterfaceNotTheRegion) {
    fake().on("GET", "/api/x", Answer::json({}));
    const struct {
        const char* language;
        const char* header;
    } cases[] = {{"zh_CN", "zh-CN"}, {"ZH_tw", "zh-CN"}, {"zh", "zh-CN"}, {"de_DE", "en"}, {"en_GB", "en"}};
    fake::choose_region(Region::china);
    for (const auto& c : cases) {
        // clear_requests empties the log but keeps the route, so at(0) is always this case's
        // request.
        fake().clear_requests();
        // LANGUAGE changes between calls in the same process, so the header must be worked out on
        // every call.
        setenv("LANGUAGE", c.language, 1);
        ASSERT_TRUE(api::get_json("/api/x")) << c.language;
        EXPECT_EQ(fake().requests().at(0).header("Accept-Language"), c.header) << c.language;
    }
}

// A token holding CR LF could add a header line of its own. Such a token must be refused before
// anything is sent, and the refusal is reported as a network failure.
TEST_F(Api, ATokenThatCannotBeAHeaderIsNeverSent) {
    cookies::clear();
    cookies::add(fake::token_cookie("tok\r\nX-Injected: 1"));
    fake().on("GET", "/api/x", Answer::json({}));
    const auto r = api::get_json("/api/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::network);
    EXPECT_TRUE(fake().requests().empty());
}

// Query pairs are form-encoded. A space becomes '+', and '&' and '=' are percent-encoded. Pairs
// follow the path's own "?view=card" after an '&', and a non-ASCII character is sent as its UTF-8
// bytes, each percent-encoded.
TEST_F(Api, QueryPairsAreFormEncodedAfterThePathsOwnQuery) {
    fake().on("GET", "/api/search/global", Answer::json({}));
    ASSERT_TRUE(api::get_json("/api/search/global", {{"q", "Acme Bio & co=1"}, {"limit", "5"}}));
    ASSERT_TRUE(api::get_json("/api/search/global?view=card", {{"q", "中"}}));
    const auto got = fake().requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].target, "/api/search/global?q=Acme+Bio+%26+co%3D1&limit=5");
    EXPECT_EQ(got[1].target, "/api/search/global?view=card&q=%E4%B8%AD");
}

// api::path percent-encodes each value into one segment. '/', '?', '#', space and backslash
// therefore cannot split or end it. '%' itself becomes %25, so "%2e%2e" can never be read as dots.
// "a..b" passes through unchanged.
TEST_F(Api, IdsReachTheServiceAsOneSegment) {
    fake().on("GET", "/api/sessions/*", Answer::json({}));
    const struct {
        const char* id;
        const char* target;
    } cases[] = {{"a/b", "/api/sessions/a%2Fb"},
                 {"a?view=x", "/api/sessions/a%3Fview%3Dx"},
                 {"a#frag", "/api/sessions/a%23frag"},
                 {"../../auth/me", "/api/sessions/..%2F..%2Fauth%2Fme"},
                 {"a..b", "/api/sessions/a..b"},
                 {"%2e%2e", "/api/sessions/%252e%252e"},
                 {"a b\\c", "/api/sessions/a%20b%5Cc"}};
    for (const auto& c : cases) {
        fake().clear_requests();
        const std::string path = api::path("/api/sessions/{}", {c.id});
        // The extra pair must show up only in the query, never in the encoded path.
        ASSERT_TRUE(api::get_json(path, {{"view", "chat"}})) << c.id;
        const auto got = fake().requests();
        ASSERT_EQ(got.size(), 1u) << c.id;
        EXPECT_EQ(got[0].path, c.target) << c.id;
        EXPECT_EQ(got[0].query, "view=chat") << c.id;
    }
}

// Empty, "." and ".." cannot stand as a segment, so api::path returns "". get_json then refuses
// that empty path as unreadable without sending it.
TEST_F(Api, ValuesThatCannotBeASegmentAreNeverSent) {
    fake().on("GET", "/api/sessions/**", Answer::json({}));
    for (const char* id : {"", ".", ".."}) {
        const std::string path = api::path("/api/sessions/{}", {id});
        EXPECT_EQ(path, "") << id;
        const auto r = api::get_json(path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Kind::unreadable);
    }
    EXPECT_TRUE(fake().requests().empty());
}

// Only the scheme and authority of the base are kept; the base's "/v1/" is dropped. Dot segments
// are resolved even when percent-encoded or written with backslashes. Characters a path may not
// hold are percent-encoded, and a fragment is dropped. A space in the path's own query becomes %20
// here, whereas a space in a pair became '+' above.
TEST(ApiAddress, JoinsPathsTheWayABrowserWould) {
    const struct {
        const char* base;
        const char* path;
        api::Query query;
        std::optional<std::string> url;
    } cases[] = {
        {"https://api.example.com", "/api/auth/me", {}, "https://api.example.com/api/auth/me"},
        {"https://api.example.com/v1/", "/api/x", {}, "https://api.example.com/api/x"},
        {"https://h:8443", "/api/a/./b/../c", {}, "https://h:8443/api/a/c"},
        {"https://h", "/api/a/%2E%2e/b", {}, "https://h/api/b"},
        {"https://h", "/api/a\\..\\b", {}, "https://h/api/b"},
        {"https://h", "/api/a/..", {}, "https://h/api/"},
        {"https://h", "/api/a b\"<>`{}", {}, "https://h/api/a%20b%22%3C%3E%60%7B%7D"},
        {"https://h", "/api/x#frag", {}, "https://h/api/x"},
        {"https://h", "/api/x?a=b c", {{"k", "v"}}, "https://h/api/x?a=b%20c&k=v"},
        {"https://h", "/api/x", {{"a*-._", "~!'()"}}, "https://h/api/x?a*-._=%7E%21%27%28%29"},
        {"https://h", "/api/x", {{"e", ""}}, "https://h/api/x?e="},
        {"https://h", "/api/../etc", {}, std::nullopt},
        {"https://h", "/api/%2e%2e", {}, std::nullopt},
        {"http://h", "/api/x", {}, std::nullopt},
        {"https://", "/api/x", {}, std::nullopt},
        {"https://user@h", "/api/x", {}, std::nullopt},
        {"https://h", "/apix", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(api::address(c.base, c.path, c.query), c.url) << c.base << " " << c.path;
}

// The number of "{}" holes must equal the number of values. Too few or too many gives "".
TEST(ApiAddress, PathPatternsNeedOneValuePerHole) {
    EXPECT_EQ(api::path("/api/reports/download/{}/{}", {"t 1", "a/b.docx"}),
              "/api/reports/download/t%201/a%2Fb.docx");
    EXPECT_EQ(api::path("/api/chat/ask/{}", {}), "");
    EXPECT_EQ(api::path("/api/chat/ask/{}", {"a", "b"}), "");
}

// ---- Time-outs, cancellation, connections -------------------------------------------------

TEST_F(Api, EachKindOfCallHasItsOwnTimeout) {
    // Only the call limit is short. The 1500 ms delay is past its 300 ms, so get_json fails as
    // network, while download and stream, each allowed 20 s, succeed on the same slow route.
    api::set_timeouts({.connect = 5s, .call = 300ms, .download = 20s, .stream = 20s});
    Answer slow = Answer::json({{"ok", true}});
    slow.delay = 1500ms;
    fake().on("GET", "/api/slow", slow);

    const auto called = api::get_json("/api/slow");
    ASSERT_FALSE(called);
    EXPECT_EQ(called.error().kind, Kind::network);

    EXPECT_TRUE(api::download("/api/slow"));
    auto streamed = api::open_stream("/api/slow");
    ASSERT_TRUE(streamed);
    EXPECT_TRUE(support::succeeded(streamed->read_all()));
}

TEST_F(Api, TheTimeoutBoundsTheWholeStream) {
    // The 1500 ms limit covers the whole stream, not each wait. The first piece comes after 600
    // ms. The second waits for a release named "never" that the test never gives, so the total
    // passes 1500 ms and next reports an error.
    api::set_timeouts({.connect = 5s, .call = 300ms, .download = 300ms, .stream = 1500ms});
    Answer a;
    a.content_type = "text/event-stream";
    a.pieces = {{"data: 1\n\n", 600ms, {}}, {"data: 2\n\n", {}, "never"}};
    fake().on("GET", "/api/chat/tasks/*/stream", a);

    auto stream = api::open_stream("/api/chat/tasks/t/stream", {{"since", "0"}});
    ASSERT_TRUE(stream);
    const auto first = stream->next();
    ASSERT_EQ(first.kind, api::Piece::Kind::data) << first.bytes;
    EXPECT_EQ(first.bytes, "data: 1\n\n");
    EXPECT_EQ(stream->next().kind, api::Piece::Kind::error);
}

TEST_F(Api, AStreamArrivesPieceByPiece) {
    Answer a;
    a.content_type = "text/event-stream";
    a.pieces = {{"one", {}, {}}, {"two", {}, "second"}, {"three", {}, "third"}};
    fake().on("GET", "/api/chat/tasks/*/stream", a);

    auto stream = api::open_stream("/api/chat/tasks/t/stream");
    ASSERT_TRUE(stream);
    // The status and the headers can be read before any piece of the body, and headers are looked
    // up here by their lower-case name.
    EXPECT_EQ(stream->status(), 200);
    EXPECT_EQ(stream->header("content-type"), "text/event-stream");
    // Each piece is held back until the test lets it go, so what arrives shows
    // the body is handed over as it comes, not at its end.
    EXPECT_EQ(stream->next().bytes, "one");
    fake().release("second");
    EXPECT_EQ(stream->next().bytes, "two");
    fake().release("third");
    EXPECT_EQ(stream->next().bytes, "three");
    EXPECT_EQ(stream->next().kind, api::Piece::Kind::end);
}

TEST_F(Api, AStreamThatBreaksOffEndsWithAnError) {
    Answer a;
    a.pieces = {{"data: 1\n\n", {}, {}}};
    // break_stream makes the fake cut the connection after its pieces instead of ending the stream
    // cleanly.
    a.break_stream = true;
    fake().on("GET", "/api/chat/tasks/*/stream", a);
    auto stream = api::open_stream("/api/chat/tasks/t/stream");
    ASSERT_TRUE(stream);
    // What came before the break is handed over; reading on ends in the failure.
    EXPECT_EQ(stream->next().bytes, "data: 1\n\n");
    EXPECT_FALSE(stream->read_all());
}

TEST_F(Api, AStopTokenCancelsAWaitingStream) {
    // All limits are 60 s, so only the stop token can end the wait for the held piece.
    api::set_timeouts({.connect = 5s, .call = 60s, .download = 60s, .stream = 60s});
    Answer a;
    a.pieces = {{"first", {}, {}}, {"held", {}, "never"}};
    fake().on("GET", "/api/chat/tasks/*/stream", a);

    std::stop_source stop;
    auto stream = api::open_stream("/api/chat/tasks/t/stream", {}, stop.get_token());
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->next().bytes, "first");
    // While next() blocks on the held piece, a second thread requests the stop after 200 ms. The
    // join comes before the checks so the thread cannot outlive the stop_source it uses.
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto piece = stream->next();
    canceller.join();
    EXPECT_EQ(piece.kind, api::Piece::Kind::error);
    EXPECT_EQ(piece.bytes, "cancelled");
}

TEST_F(Api, AStoppedCallIsNotSent) {
    fake().on("GET", "/api/x", Answer::json({}));
    std::stop_source stop;
    // The stop is requested before the call, so nothing is sent, and the failure is reported as
    // network.
    stop.request_stop();
    const auto r = api::get_json("/api/x", {}, stop.get_token());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::network);
    EXPECT_TRUE(fake().requests().empty());
}

TEST_F(Api, ConnectionsAreReused) {
    fake().on("GET", "/api/x", Answer::json({}));
    ASSERT_TRUE(api::get_json("/api/x"));
    ASSERT_TRUE(api::get_json("/api/x"));
    const auto got = fake().requests();
    ASSERT_EQ(got.size(), 2u);
    // The same port seen by the fake for both requests means the second call reused the first
    // connection.
    EXPECT_EQ(got[0].remote_port, got[1].remote_port);
}

// The environment base is saved, switched to the stranger and restored before the first assertion,
// so a failing ASSERT cannot leave later tests pointed at the stranger.
TEST_F(Api, AnUntrustedCertificateIsANetworkFailure) {
    // A second service signs with a CA of its own, which the client was not told to trust.
    fake::FakeService stranger;
    stranger.on("GET", "/api/x", Answer::json({}));
    const std::string base = getenv("VEXA_SERVICE_BASE");
    setenv("VEXA_SERVICE_BASE", stranger.base().c_str(), 1);
    // The token is put back after the base changes, so the failure cannot be signed_out and can
    // only come from the certificate.
    cookies::clear();
    cookies::add(fake::token_cookie());
    const auto r = api::get_json("/api/x");
    setenv("VEXA_SERVICE_BASE", base.c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::network);
    EXPECT_TRUE(stranger.requests().empty());
}

TEST_F(Api, AServiceThatIsNotThereIsANetworkFailure) {
    const std::string base = getenv("VEXA_SERVICE_BASE");
    // Nothing is expected to listen on port 1 on loopback, so the connection attempt itself fails.
    setenv("VEXA_SERVICE_BASE", "https://127.0.0.1:1", 1);
    cookies::clear();
    cookies::add(fake::token_cookie());
    const auto r = api::get_json("/api/x");
    setenv("VEXA_SERVICE_BASE", base.c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::network);
}

TEST_F(Api, LogsNeitherTheTokenNorAQuery) {
    // This captures the "api" log. The three failing calls below must write exactly one line each.
    support::LogCapture log("api");

    fake().on("GET", "/api/search/global", Answer::json({}, 500));
    Answer broken = Answer::json({{"name", "long enough"}});
    broken.break_after = 3;
    fake().on("GET", "/api/x", broken);
    fake().on("GET", "/api/y", Answer::text("not json"));
    // These are three failures: a 500 status, a body that breaks off, and a body that is not JSON.
    // Two of them carry queries both in the path and as pairs.
    EXPECT_FALSE(api::get_json("/api/search/global?secret=1", {{"q", "private words"}}));
    EXPECT_FALSE(api::get_json("/api/x", {{"q", "private words"}}));
    EXPECT_FALSE(api::get_json("/api/y?q=private"));

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("VEXA API /api/search/global answered 500"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("/api/x"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("unreadable answer from /api/y"), std::string::npos) << lines[2];
    // Each line may name the path only. The token, query values and query keys must all stay out
    // of it.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("tok-123"), std::string::npos) << line;
        EXPECT_EQ(line.find("private"), std::string::npos) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

// error_code gives the short code and describe gives the log form. unreadable codes as "server"
// but is described as "Unreadable". A server error's code depends on its status (402 credits, 503
// busy, 418 plain server), while its description always shows the number.
TEST(ApiError, CodesAndLogForms) {
    const struct {
        ApiError error;
        const char* code;
        const char* described;
    } cases[] = {{{Kind::no_region}, "no_region", "NoRegion"},
                 {{Kind::signed_out}, "signed_out", "SignedOut"},
                 {{Kind::network}, "network", "Network"},
                 {{Kind::unreadable}, "server", "Unreadable"},
                 {ApiError::server(402), "credits", "Server(402)"},
                 {ApiError::server(503), "busy", "Server(503)"},
                 {ApiError::server(418), "server", "Server(418)"}};
    for (const auto& c : cases) {
        EXPECT_EQ(api::error_code(c.error), c.code);
        EXPECT_EQ(api::describe(c.error), c.described);
    }
}

}  // namespace
