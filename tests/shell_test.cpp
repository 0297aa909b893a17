// Account, state and sign-in commands against the fake service.
#include "shell/shell.h"

#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using fake::Answer;
using nlohmann::json;

// Uses the fake-service fixture: each test registers answers with fake().on and checks the
// requests recorded through fake().requests.
class Shell : public fake::ServiceTest {};

// app_account combines /api/auth/me and /api/credits/balance. A blank name, including Unicode
// spaces, falls back to the e-mail, while other whitespace around a name is kept. credits is a
// JSON double and becomes null, without failing the command, whenever the balance call fails or
// lacks a numeric balance.
TEST_F(Shell, AccountNameAndCredits) {
    const struct {
        const char* what;
        Answer me;
        Answer balance;
        const char* answer;  // the command's answer as the page gets it
    } cases[] = {
        {"name and whole balance", Answer::json({{"name", "Ann"}, {"email", "a@x"}}),
         Answer::json({{"balance", 120}}), R"({"credits":120.0,"name":"Ann"})"},
        {"fractional balance", Answer::json({{"name", "Ann"}}), Answer::json({{"balance", 12.5}}),
         R"({"credits":12.5,"name":"Ann"})"},
        {"blank name falls back to the e-mail",
         Answer::json({{"name", " \t\u3000"}, {"email", "a@x"}}), Answer::json({{"balance", 1}}),
         R"({"credits":1.0,"name":"a@x"})"},
        {"name keeps its blanks", Answer::json({{"name", " Ann "}, {"email", "a@x"}}),
         Answer::json({{"balance", 1}}), R"({"credits":1.0,"name":" Ann "})"},
        {"neither field", Answer::json(json::object()), Answer::json({{"balance", 1}}),
         R"({"credits":1.0,"name":""})"},
        {"other fields are ignored", Answer::json({{"name", "Ann"}, {"id", 7}}),
         Answer::json({{"balance", 1}, {"currency", "pts"}}), R"({"credits":1.0,"name":"Ann"})"},
        {"balance failing", Answer::json({{"name", "Ann"}}), Answer::json({}, 500),
         R"({"credits":null,"name":"Ann"})"},
        {"balance signed out", Answer::json({{"name", "Ann"}}), Answer::json({}, 401),
         R"({"credits":null,"name":"Ann"})"},
        {"balance missing", Answer::json({{"name", "Ann"}}), Answer::json({{"credits", 5}}),
         R"({"credits":null,"name":"Ann"})"},
        {"balance not a number", Answer::json({{"name", "Ann"}}), Answer::json({{"balance", "5"}}),
         R"({"credits":null,"name":"Ann"})"},
    };
    for (const auto& c : cases) {
        // Reset between cases so only this case's answers are registered.
        fake().reset();
        fake().on("GET", "/api/auth/me", c.me);
        fake().on("GET", "/api/credits/balance", c.balance);
        // The command's reply carries ok with either value or a failure code.
        const Reply r = shell::app_account();
        ASSERT_TRUE(r.ok) << c.what << ": " << r.failure;
        EXPECT_EQ(r.value.dump(), c.answer) << c.what;
    }
}

// A failed or malformed who-am-I answer alone decides the failure code: 401 maps to signed_out,
// 402 to credits, 503 to busy, and a bad body to server.
TEST_F(Shell, AccountFailsWithTheCodeOfWhoAmI) {
    const struct {
        const char* what;
        Answer me;
        const char* code;
    } cases[] = {
        {"signed out", Answer::json({}, 401), "signed_out"},
        {"no credits", Answer::json({}, 402), "credits"},
        {"busy", Answer::json({}, 503), "busy"},
        {"null name", Answer::json({{"name", nullptr}, {"email", "a@x"}}), "server"},
        {"number e-mail", Answer::json({{"email", 5}}), "server"},
        {"not an object", Answer::json(json::array()), "server"},
    };
    for (const auto& c : cases) {
        fake().reset();
        fake().on("GET", "/api/auth/me", c.me);
        fake().on("GET", "/api/credits/balance", Answer::json({{"balance", 1}}));
        const Reply r = shell::app_account();
        ASSERT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.failure, c.code) << c.what;
        // The balance is requested only after who-am-I succeeds, so none of these cases reaches
        // it.
        EXPECT_TRUE(fake().requests("GET", "/api/credits/balance").empty()) << c.what;
    }
}

// Without the sign-in cookie the command fails as signed_out, and without a region as no_region;
// neither case sends any request.
TEST_F(Shell, AccountWithoutRegionOrTokenAsksNothing) {
    cookies::clear();
    EXPECT_EQ(shell::app_account().failure, "signed_out");
    fake::choose_region(std::nullopt);
    // The cookie is already cleared here, yet the missing region decides the code.
    EXPECT_EQ(shell::app_account().failure, "no_region");
    EXPECT_TRUE(fake().requests().empty());
}

TEST_F(Shell, StateFollowsTheChosenRegion) {
    const Reply chosen = shell::app_state();
    ASSERT_TRUE(chosen.ok);
    EXPECT_EQ(chosen.value, json::parse(R"({"region":"global","site":"127.0.0.1",
        "lookup_shortcut":"Alt+Shift+B","meeting_prep_available":false,"meeting_prep_on":false})"));

    fake::choose_region(Region::china);
    EXPECT_EQ(shell::app_state().value["region"], "china");

    fake::choose_region(std::nullopt);
    const Reply none = shell::app_state();
    ASSERT_TRUE(none.ok);
    EXPECT_TRUE(none.value["region"].is_null());
    EXPECT_TRUE(none.value["site"].is_null());
    EXPECT_EQ(none.value["lookup_shortcut"], "Alt+Shift+B");
}

// The opener is called once per successful sign-in, and its failure text passes through unchanged.
// With no region the command fails before calling it, so opened stays 1.
TEST_F(Shell, SignInOpensTheSiteOnlyWithARegion) {
    int opened = 0;
    const auto open = [&]() -> Result<void> {
        ++opened;
        return {};
    };
    const Reply r = shell::app_sign_in(open);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
    EXPECT_EQ(opened, 1);

    EXPECT_EQ(shell::app_sign_in([] { return Result<void>(Failure::say("not a VEXA page: /chat")); }).failure,
              "not a VEXA page: /chat");

    fake::choose_region(std::nullopt);
    EXPECT_EQ(shell::app_sign_in(open).failure, "choose a region first");
    EXPECT_EQ(opened, 1);
}

}  // namespace
