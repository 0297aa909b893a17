// The cookie mirror and the sign-in token it gives the API client.
#include "cookies.h"

#include <gtest/gtest.h>

namespace {

using cookies::Cookie;

Cookie token(std::string domain, std::string value = "t", bool secure = true) {
    return Cookie{"vexa_token", std::move(value), std::move(domain), "/", secure, true, std::nullopt};
}

class Cookies : public ::testing::Test {
protected:
    void SetUp() override { cookies::clear(); }
};

TEST_F(Cookies, TokenBelongsToTheSiteDomain) {
    const struct {
        Cookie cookie;
        bool found;
    } cases[] = {
        {token("vexa.ai"), true},
        {token(".vexa.ai"), true},
        {token("..APP.Vexa.AI"), true},
        {token("a.b.vexa.ai"), true},
        {token("evilvexa.ai"), false},
        {token("vexa.ai.evil.com"), false},
        {token("vexa.cn"), false},
        {token(""), false},
        {token("vexa.ai", "t", false), false},  // set over plain http, or without Secure
        {token("vexa.ai", ""), false},
        {Cookie{"VEXA_TOKEN", "t", "vexa.ai", "/", true, true, std::nullopt}, false},
        {Cookie{"vexa_token ", "t", "vexa.ai", "/", true, true, std::nullopt}, false},
    };
    for (const auto& c : cases) {
        cookies::clear();
        cookies::add(c.cookie);
        EXPECT_EQ(cookies::token("vexa.ai", 1000).has_value(), c.found)
            << c.cookie.name << " @ " << c.cookie.domain << " secure=" << c.cookie.secure;
    }
}

TEST_F(Cookies, ExpiredTokensAreNotUsed) {
    Cookie c = token("vexa.ai", "old");
    c.expiry = 1000;
    cookies::add(c);
    EXPECT_EQ(cookies::token("vexa.ai", 999), "old");
    EXPECT_EQ(cookies::token("vexa.ai", 1000), std::nullopt);
}

TEST_F(Cookies, TheFirstUsableTokenInOrderWins) {
    cookies::add(token("vexa.ai", ""));                 // emptied by a sign-out: skipped
    cookies::add(token("vexa.cn", "china"));            // another region's site
    Cookie second = token("app.vexa.ai", "second");
    cookies::add(second);
    Cookie third = token("vexa.ai", "third");
    third.path = "/chat";
    cookies::add(third);
    EXPECT_EQ(cookies::token("vexa.ai", 0), "second");
    EXPECT_EQ(cookies::token("vexa.cn", 0), "china");
}

TEST_F(Cookies, AddReplacesAndRemoveForgetsTheSameCookie) {
    cookies::add(token("vexa.ai", "one"));
    cookies::add(token("vexa.ai", "two"));  // same name, domain and path
    ASSERT_EQ(cookies::all().size(), 1u);
    EXPECT_EQ(cookies::token("vexa.ai", 0), "two");

    Cookie other_path = token("vexa.ai", "three");
    other_path.path = "/x";
    cookies::remove(other_path);  // not the same cookie
    EXPECT_EQ(cookies::token("vexa.ai", 0), "two");

    cookies::remove(token("vexa.ai", "any value"));
    EXPECT_TRUE(cookies::all().empty());
    EXPECT_EQ(cookies::token("vexa.ai", 0), std::nullopt);
}

}  // namespace
