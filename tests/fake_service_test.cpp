// The fake service itself: routes, scripting over the wire, the sign-in page and
// its stand-in answers, as page tests and the demo use them.
#include "service/api.h"
#include "fixture.h"
#include "shell/shell.h"

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

using fake::Answer;
using nlohmann::json;

// Matching is on the raw path, so "*" must cover one non-empty segment, an encoded "%2F" stays
// inside a segment while a real "/" does not, and a final "**" also matches an empty rest such as
// "/api/".
TEST(FakeRoutes, MatchRawPaths) {
    const struct {
        const char* route;
        const char* path;
        bool match;
    } cases[] = {{"/api/auth/me", "/api/auth/me", true},
                 {"/api/auth/me", "/api/auth/me/", false},
                 {"/api/sessions/", "/api/sessions/", true},
                 {"/api/sessions/*", "/api/sessions/", false},
                 {"/api/sessions/*", "/api/sessions/a%2Fb", true},
                 {"/api/sessions/*", "/api/sessions/a/b", false},
                 {"/api/chat/tasks/*/stream", "/api/chat/tasks/t1/stream", true},
                 {"/api/**", "/api/a/b/c", true},
                 {"/api/**", "/api/", true},
                 {"/api/**", "/other", false}};
    for (const auto& c : cases) EXPECT_EQ(fake::route_matches(c.route, c.path), c.match) << c.route << " " << c.path;
}

// A client of the control requests, trusting the fake's CA.
std::unique_ptr<httplib::SSLClient> control(const fake::FakeService& s) {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", s.port());
    // The certificate is made when the fake starts, so only its CA file can verify it; without
    // this path the handshake would fail.
    c->set_ca_cert_path(s.ca_file().c_str());
    c->enable_server_certificate_verification(true);
    return c;
}

// Shadows fake::FakeService inside this namespace so the suite is named FakeService, and each test
// starts with no scripts and the "tok-123" cookie.
class FakeService : public fake::ServiceTest {};

TEST_F(FakeService, AnswersCanBeScriptedOverTheWire) {
    auto client = control(fake());
    auto& c = *client;
    const json once = {{"method", "GET"}, {"route", "/api/reports/tasks"}, {"once", true},
                       {"answer", {{"status", 503}, {"json", {{"detail", "busy"}}}}}};
    const json standing = {{"method", "GET"}, {"route", "/api/reports/tasks"},
                           {"answer", {{"json", {{"items", json::array()}}}}}};
    // The standing answer is posted before the one-shot one; order does not matter, because
    // one-shot answers are always tried first.
    ASSERT_EQ(c.Post("/__fake/answer", standing.dump(), "application/json")->status, 200);
    ASSERT_EQ(c.Post("/__fake/answer", once.dump(), "application/json")->status, 200);

    // The queued 503 answers this call, whose "detail" is expected to come back as the error code
    // "busy"; the next call falls back to the standing answer.
    const auto first = api::get_json("/api/reports/tasks", {{"limit", "40"}});
    ASSERT_FALSE(first);
    EXPECT_EQ(api::error_code(first.error()), "busy");
    const auto second = api::get_json("/api/reports/tasks", {{"limit", "40"}});
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, json({{"items", json::array()}}));

    const auto recorded = c.Get("/__fake/requests");
    ASSERT_EQ(recorded->status, 200);
    const auto list = json::parse(recorded->body);
    ASSERT_EQ(list.size(), 2u);
    // The record keeps the target with its query as sent, and its header names come back in lower
    // case.
    EXPECT_EQ(list[0]["target"], "/api/reports/tasks?limit=40");
    // The bearer value is the cookie that SetUp added.
    EXPECT_EQ(list[0]["headers"]["authorization"], "Bearer tok-123");

    ASSERT_EQ(c.Post("/__fake/reset", "", "application/json")->status, 200);
    EXPECT_TRUE(fake().requests().empty());
    // After a reset this service has no standing answer for the route, so the answer is 404,
    // expected as "not_found".
    EXPECT_EQ(api::error_code(api::get_json("/api/reports/tasks").error()), "not_found");

    // A body that is not JSON is refused with 400 rather than installed.
    EXPECT_EQ(c.Post("/__fake/answer", "{", "application/json")->status, 400);
}

TEST_F(FakeService, ReleasingAGateOverTheWireLetsAStreamGoOn) {
    Answer a;
    // The second piece waits on gate "go", so next() after "one" would block until that gate is
    // released.
    a.pieces = {{"one", {}, {}}, {"two", {}, "go"}};
    fake().on("GET", "/api/chat/tasks/*/stream", a);
    auto stream = api::open_stream("/api/chat/tasks/t/stream");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->next().bytes, "one");
    auto client = control(fake());
    auto& c = *client;
    ASSERT_EQ(c.Post("/__fake/release", R"({"gate":"go"})", "application/json")->status, 200);
    EXPECT_EQ(stream->next().bytes, "two");
}

TEST(FakeSite, SignInSetsASecureTokenCookie) {
    // Without defaults only the web root's sign-in page answers here.
    fake::FakeService s({.defaults = false, .token = "t-42"});
    auto client = control(s);
    auto& c = *client;
    const auto signed_in = c.Post("/sign-in", "", "application/x-www-form-urlencoded");
    ASSERT_EQ(signed_in->status, 303);
    const std::string cookie = signed_in->get_header_value("Set-Cookie");
    // rfind at position 0 checks that the cookie begins with the name and value.
    EXPECT_EQ(cookie.rfind("vexa_token=t-42;", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("Secure"), std::string::npos) << cookie;
    EXPECT_EQ(signed_in->get_header_value("Location"), "/chat");

    // Without the cookie the page reports being signed out.
    EXPECT_NE(c.Get("/chat")->body.find("Signed out"), std::string::npos);
    const auto page = c.Get("/chat", {{"Cookie", "vexa_token=t-42"}});
    EXPECT_NE(page->body.find("Signed in"), std::string::npos);

    const std::string gone = c.Post("/sign-out", "", "text/plain")->get_header_value("Set-Cookie");
    EXPECT_NE(gone.find("Max-Age=0"), std::string::npos) << gone;
}

TEST(FakeSite, DefaultsAnswerTheAccountOnlyWithTheTokenItHandsOut) {
    fake::FakeService s({.defaults = true, .token = "t-42"});
    // The shared instance's variables are saved so they can be restored before any assertion can
    // end the test while still pointing at this instance, which is destroyed when the test ends.
    fake::service();  // sets the trusted CA variable; then point at this instance
    const std::string base = getenv("VEXA_SERVICE_BASE"), ca = getenv("VEXA_EXTRA_CA");
    setenv("VEXA_SERVICE_BASE", s.base().c_str(), 1);
    setenv("VEXA_EXTRA_CA", s.ca_file().c_str(), 1);
    fake::choose_region(Region::global);

    cookies::clear();
    cookies::add(fake::token_cookie("wrong"));
    // An /api/ call carrying the wrong bearer token gets 401, which the account call is expected
    // to report as "signed_out".
    EXPECT_EQ(shell::app_account().failure, "signed_out");
    cookies::clear();
    cookies::add(fake::token_cookie("t-42"));
    const Reply account = shell::app_account();
    s.reset();  // the defaults stay after a reset
    const Reply again = shell::app_account();

    setenv("VEXA_SERVICE_BASE", base.c_str(), 1);
    setenv("VEXA_EXTRA_CA", ca.c_str(), 1);
    ASSERT_TRUE(account.ok) << account.failure;
    EXPECT_EQ(account.value.dump(), R"({"credits":120.0,"name":"Demo User"})");
    // Succeeding after the reset shows that the defaults asked for in Options are installed again.
    EXPECT_TRUE(again.ok) << again.failure;
}

}  // namespace
