// The cookie mirror and the sign-in token it gives the API client.
#include "service/cookies.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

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

// ------------------------------------------------------------ the engine's cookie file

// The cookie table as the web engine of Qt 6.4 writes it (its database version 17).
constexpr const char* kEngineSchema =
    "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
    "INSERT INTO meta VALUES('version', '17');"
    "CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,top_frame_site_key TEXT NOT NULL,"
    "name TEXT NOT NULL,value TEXT NOT NULL,encrypted_value BLOB NOT NULL,path TEXT NOT NULL,"
    "expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,"
    "last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL,is_persistent INTEGER NOT NULL,"
    "priority INTEGER NOT NULL,samesite INTEGER NOT NULL,source_scheme INTEGER NOT NULL,"
    "source_port INTEGER NOT NULL,is_same_party INTEGER NOT NULL);";

// Unix seconds in the engine's count: microseconds since 1601-01-01 UTC.
std::int64_t engine_time(std::int64_t unix_seconds) { return (unix_seconds + 11644473600) * 1000000; }

std::filesystem::path engine_file(const std::string& name, const std::string& sql) {
    const auto dir = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / "cookie-files";
    std::filesystem::create_directories(dir);
    const auto file = dir / name;
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return file;
}

std::string row(const std::string& host, const std::string& name, const std::string& value, std::int64_t expires,
                int secure, int persistent, const std::string& encrypted = "") {
    return "INSERT INTO cookies VALUES(0,'" + host + "','','" + name + "','" + value + "',X'" + encrypted + "','/'," +
           std::to_string(engine_time(expires)) + "," + std::to_string(secure) + ",1,0," +
           std::to_string(persistent) + "," + std::to_string(persistent) + ",1,0,2,443,0);";
}

TEST(StoredCookies, ReadAsTheEngineKeptThem) {
    const std::int64_t now = 1'800'000'000;
    const auto file = engine_file(
        "Cookies", std::string(kEngineSchema) +
                       row("127.0.0.1", "vexa_token", "fake-token", now + 86400, 1, 1) +
                       row(".vexa.ai", "vexa_token", "domain-token", now + 1, 1, 1) +
                       row("vexa.ai", "plain", "x", now + 60, 0, 1) +
                       row("vexa.ai", "old", "x", now, 1, 1) +              // expired at `now`
                       row("vexa.ai", "session", "x", now + 60, 1, 0) +     // ended with its run
                       row("vexa.ai", "sealed", "", now + 60, 1, 1, "763130AB"));  // value kept encrypted
    const auto stored = cookies::read_stored(file, now);
    ASSERT_TRUE(stored) << stored.error().text;
    ASSERT_EQ(stored->size(), 3u);
    const Cookie& first = (*stored)[0];
    EXPECT_EQ(first.name, "vexa_token");
    EXPECT_EQ(first.value, "fake-token");
    EXPECT_EQ(first.domain, "127.0.0.1");
    EXPECT_EQ(first.path, "/");
    EXPECT_TRUE(first.secure);
    EXPECT_TRUE(first.http_only);
    EXPECT_EQ(first.expiry, now + 86400);
    EXPECT_EQ((*stored)[1].domain, ".vexa.ai");
    EXPECT_EQ((*stored)[2].name, "plain");
    EXPECT_FALSE((*stored)[2].secure);

    // Put in the mirror, they give the token as the live store's would.
    cookies::clear();
    for (const Cookie& c : *stored) cookies::add(c);
    EXPECT_EQ(cookies::token("127.0.0.1", now), "fake-token");
    EXPECT_EQ(cookies::token("vexa.ai", now), "domain-token");
    cookies::clear();
}

TEST(StoredCookies, NoFileIsNoCookiesAndABadFileIsAFailure) {
    const auto none = cookies::read_stored("/nonexistent/folder/Cookies", 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    const auto other = engine_file("Other", "CREATE TABLE t(x);");
    const auto unread = cookies::read_stored(other, 0);
    ASSERT_FALSE(unread);
    EXPECT_NE(unread.error().text.find("cannot read"), std::string::npos) << unread.error().text;

    const auto garbage = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / "cookie-files" / "Garbage";
    { std::FILE* f = std::fopen(garbage.c_str(), "w"); std::fputs("not a database, not at all, really not", f); std::fclose(f); }
    EXPECT_FALSE(cookies::read_stored(garbage, 0));
}

}  // namespace
