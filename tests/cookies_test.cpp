// The cookie mirror and the sign-in token it gives the API client.
#include "service/cookies.h"
#include "support/files.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace {

using cookies::Cookie;

// A sign-in cookie for the given domain: named vexa_token, with path /, http-only, no expiry and
// an empty same-site, and secure unless told otherwise.
Cookie token(std::string domain, std::string value = "t", bool secure = true) {
    return Cookie{"vexa_token", std::move(value), std::move(domain), "/", secure, true, std::nullopt, ""};
}

class Cookies : public ::testing::Test {
protected:
    // The cookie functions share one store, so each test starts from an empty one.
    void SetUp() override { cookies::clear(); }
};

// The token counts under vexa.ai itself or any subdomain, with any leading dots and any letter
// case. A host that merely ends in vexa.ai, a longer host, another site or an empty domain does
// not count. The name must be exactly vexa_token, case and spaces included, and the cookie must be
// secure with a non-empty value.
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
        {Cookie{"VEXA_TOKEN", "t", "vexa.ai", "/", true, true, std::nullopt, ""}, false},
        {Cookie{"vexa_token ", "t", "vexa.ai", "/", true, true, std::nullopt, ""}, false},
    };
    for (const auto& c : cases) {
        // Cleared in each case, so only this cookie can answer.
        cookies::clear();
        cookies::add(c.cookie);
        // The second argument is the current time in Unix seconds, checked against the expiry.
        // These cookies have none.
        EXPECT_EQ(cookies::token("vexa.ai", 1000).has_value(), c.found)
            << c.cookie.name << " @ " << c.cookie.domain << " secure=" << c.cookie.secure;
    }
}

TEST_F(Cookies, ExpiredTokensAreNotUsed) {
    // A token is usable only while now is before its expiry: at 999 it is returned, and at 1000
    // itself it is gone.
    Cookie c = token("vexa.ai", "old");
    c.expiry = 1000;
    cookies::add(c);
    EXPECT_EQ(cookies::token("vexa.ai", 999), "old");
    EXPECT_EQ(cookies::token("vexa.ai", 1000), std::nullopt);
}

TEST_F(Cookies, TheFirstUsableTokenInOrderWins) {
    // Tokens are tried in the order they were added. The emptied one is passed over, the
    // app.vexa.ai token wins for vexa.ai over the later one with path /chat, and the vexa.cn site
    // gets its own.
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
    // A cookie is identified by its name, domain and path. Adding the same three replaces the
    // value, and removing matches them whatever the value.
    cookies::add(token("vexa.ai", "one"));
    cookies::add(token("vexa.ai", "two"));  // same name, domain and path
    ASSERT_EQ(cookies::all().size(), 1u);
    EXPECT_EQ(cookies::token("vexa.ai", 0), "two");

    Cookie other_path = token("vexa.ai", "three");
    other_path.path = "/x";
    cookies::remove(other_path);  // not the same cookie
    EXPECT_EQ(cookies::token("vexa.ai", 0), "two");

    // Removing with a different value still matches, so the store ends empty.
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

// Makes a fresh SQLite file under $HOME/cookie-files, or under /tmp when HOME is unset, and runs
// the script on it. Any old file of that name is removed first, so the script starts on an empty
// database. EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions
// that return void.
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

// Builds one INSERT in the table's column order. expires goes through engine_time, has_expires and
// is_persistent both take persistent, http-only is 1, and the hex text becomes the encrypted blob.
// The strings are pasted between single quotes as they are, so none of them may hold a quote.
std::string row(const std::string& host, const std::string& name, const std::string& value, std::int64_t expires,
                int secure, int persistent, const std::string& encrypted = "") {
    return "INSERT INTO cookies VALUES(0,'" + host + "','','" + name + "','" + value + "',X'" + encrypted + "','/'," +
           std::to_string(engine_time(expires)) + "," + std::to_string(secure) + ",1,0," +
           std::to_string(persistent) + "," + std::to_string(persistent) + ",1,0,2,443,0);";
}

TEST(StoredCookies, ReadAsTheEngineKeptThem) {
    // now is 1800000000 s, which engine_time stores as 13444473600000000 microseconds.
    const std::int64_t now = 1'800'000'000;
    // Six rows go in and three come out. The expired row, the session row that is not persistent,
    // and the row whose value is only encrypted are left out, while the insecure plain cookie is
    // still read, in insertion order.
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
    // The expiry comes back in Unix seconds, and samesite 0 reads as None.
    EXPECT_EQ(first.expiry, now + 86400);
    EXPECT_EQ(first.same_site, "None");
    EXPECT_EQ((*stored)[1].domain, ".vexa.ai");
    EXPECT_EQ((*stored)[2].name, "plain");
    EXPECT_FALSE((*stored)[2].secure);

    // Put in the mirror, they give the token as the live store's would.
    cookies::clear();
    for (const Cookie& c : *stored) cookies::add(c);
    EXPECT_EQ(cookies::token("127.0.0.1", now), "fake-token");
    EXPECT_EQ(cookies::token("vexa.ai", now), "domain-token");
    // Cleared again, because this test is not in the Cookies fixture, which clears the store at
    // start.
    cookies::clear();
}

TEST(StoredCookies, NoFileIsNoCookiesAndABadFileIsAFailure) {
    // A missing file is not an error; it gives an empty list.
    const auto none = cookies::read_stored("/nonexistent/folder/Cookies", 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // A database without the cookies table is a failure whose text says cannot read.
    const auto other = engine_file("Other", "CREATE TABLE t(x);");
    const auto unread = cookies::read_stored(other, 0);
    ASSERT_FALSE(unread);
    EXPECT_NE(unread.error().text.find("cannot read"), std::string::npos) << unread.error().text;

    // A file of plain text, not an SQLite database, must also fail to read.
    const auto garbage = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / "cookie-files" / "Garbage";
    { std::FILE* f = std::fopen(garbage.c_str(), "w"); std::fputs("not a database, not at all, really not", f); std::fclose(f); }
    EXPECT_FALSE(cookies::read_stored(garbage, 0));
}

// ------------------------------------------------------------ the kept sign-in

namespace fs = std::filesystem;

// The sites a kept sign-in may belong to.
const std::vector<std::string> sites = {"vexa.cn", "vexa.ai"};

// A token as the kept file holds it: with an expiry, which makes it persistent, and same-site Lax.
Cookie kept_token(std::string domain, std::string value, std::int64_t expiry) {
    Cookie c = token(std::move(domain), std::move(value));
    c.expiry = expiry;
    c.same_site = "Lax";
    return c;
}

// Returns the permission bits of a path, including the setuid, setgid and sticky bits, without the
// file type.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(KeptSignIn, OnlyPersistentSecureTokensOfTheSitesAreKept) {
    // A cookie is kept only if it is a vexa_token of one of the sites or a subdomain of one, with
    // a value, secure, and with an expiry. .app.vexa.cn passes through the vexa.cn site, and the
    // session token fails for lack of an expiry.
    Cookie session = token("vexa.ai");
    Cookie other_name = kept_token("vexa.ai", "t", 2000);
    other_name.name = "vexa_session";
    Cookie plain = kept_token("vexa.ai", "t", 2000);
    plain.secure = false;
    const struct {
        Cookie cookie;
        bool kept;
    } cases[] = {
        {kept_token("vexa.ai", "t", 2000), true},
        {kept_token(".app.vexa.cn", "t", 2000), true},
        {kept_token("evilvexa.ai", "t", 2000), false},
        {kept_token("vexa.ai", "", 2000), false},  // emptied by a sign-out
        {session, false},                          // the engine ends it with the run
        {other_name, false},
        {plain, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cookies::is_sign_in(c.cookie, sites), c.kept) << c.cookie.name << " @ " << c.cookie.domain;
}

TEST(KeptSignIn, ReadsBackAsWrittenAndOnlyTheUserCanReadIt) {
    const auto folder = support::fresh_folder("kept") / "sign-in";
    fs::create_directories(folder);
    // The folder starts at 0755 and the file at 0644 with other content, to show that saving
    // narrows both.
    fs::permissions(folder, fs::perms(0755));
    const auto file = folder / "sign-in.json";
    // A leftover of a wider mode is replaced, not reused.
    support::write_file(file, "{}");
    fs::permissions(file, fs::perms(0644));

    // The value holds quotes and a non-ASCII letter, and the two cookies differ in same-site,
    // http-only and path, one with an empty same-site, so every field must survive the round trip.
    Cookie host_only = kept_token("127.0.0.1", "a \"quoted\" token\u00e9", 1'900'000'000);
    host_only.same_site = "Strict";
    host_only.http_only = false;
    Cookie domain = kept_token(".vexa.ai", "second", 1'800'000'000);
    domain.path = "/chat";
    domain.same_site = "";
    const std::vector<Cookie> saved = {host_only, domain};
    ASSERT_TRUE(cookies::save_kept(file, saved));

    const auto kept = cookies::load_kept(file);
    ASSERT_TRUE(kept);
    // Both read back equal, with written taken from the file's own modification time. The file is
    // 0600, its folder is 0700, and no .tmp file is left beside it.
    EXPECT_EQ(kept->sign_ins, saved);
    EXPECT_EQ(kept->written, fs::last_write_time(file));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // A sign-out leaves an empty list, which still reads as a kept file.
    ASSERT_TRUE(cookies::save_kept(file, {}));
    const auto empty = cookies::load_kept(file);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->sign_ins.empty());

    // A folder that is not there yet is made, for the user alone.
    const auto fresh = support::fresh_folder("kept") / "a" / "sign-in";
    // The missing a and sign-in folders are created, and the sign-in folder and the file get 0700
    // and 0600.
    ASSERT_TRUE(cookies::save_kept(fresh / "sign-in.json", saved));
    EXPECT_EQ(mode_of(fresh), 0700u);
    EXPECT_EQ(mode_of(fresh / "sign-in.json"), 0600u);
}

TEST(KeptSignIn, ADamagedFileIsIgnoredWithAWarningThatHidesTheToken) {
    const std::string secret = "s3cret-token-value";
    // kept_text gives the text that save_kept writes. Replacing the 14 characters of "secure":
    // true with a string gives a file of the right shape but with a wrong type.
    const std::string whole = cookies::kept_text({kept_token("vexa.ai", secret, 2000)});
    std::string wrong_type = whole;
    wrong_type.replace(wrong_type.find("\"secure\": true"), 14, "\"secure\": \"yes\"");
    // The cases: a file cut off four characters into the token, an empty file, no sign_ins,
    // sign_ins that is not a list, the wrong type, an entry missing most fields, and bytes that
    // are not text.
    const std::string cases[] = {
        whole.substr(0, whole.find(secret) + 4),  // cut off inside the token
        "",
        "{}",
        "{\"sign_ins\": {}}",
        wrong_type,
        "{\"sign_ins\": [{\"name\": \"vexa_token\", \"value\": \"" + secret + "\"}]}",
        std::string("\x00\x01\xff", 3) + secret,
    };
    for (const auto& text : cases) {
        const auto file = support::fresh_folder("damaged") / "sign-in.json";
        support::write_file(file, text);
        support::LogCapture log("cookies");
        EXPECT_FALSE(cookies::load_kept(file)) << text;
        const auto lines = log.lines();
        // Exactly one warning line is logged, and not even the token's first four characters,
        // s3cr, may show anywhere in the log.
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_EQ(lines[0].rfind("warning the kept sign-in is unreadable, going on without it: ", 0), 0u) << lines[0];
        EXPECT_EQ(log.text().find("s3cr"), std::string::npos) << log.text();
    }

    support::LogCapture log("cookies");
    // A file that does not exist yet gives nothing and logs nothing.
    EXPECT_FALSE(cookies::load_kept(support::fresh_folder("none") / "sign-in.json"));
    EXPECT_EQ(log.text(), "") << "no file yet is no fault";
}

TEST(KeptSignIn, TheStartPutsBackWhatTheEnginesFileMissed) {
    const std::int64_t now = 1'800'000'000;
    // t turns seconds into a file time, so only the order of the times 10, 20 and 30 matters.
    const auto t = [](int s) { return fs::file_time_type(std::chrono::seconds(s)); };
    const Cookie in = kept_token("vexa.ai", "in", now + 3600);
    const Cookie again = kept_token("vexa.ai", "again", now + 7200);  // the same cookie, signed in anew
    // The same cookie again, expiring exactly at now, so no longer usable.
    const Cookie expired = kept_token("vexa.ai", "in", now);
    const auto kept = [&](std::vector<Cookie> c, int written) { return std::optional(cookies::Kept{std::move(c), t(written)}); };
    using V = std::vector<Cookie>;
    // The cases show the rules. A usable kept sign-in that the engine lacks is restored whatever
    // the times. When both hold the same cookie with different values, the kept one is restored
    // only if the kept file is newer, and equal times count as the engine's. A kept file newer
    // than the engine's that lacks the engine's sign-in, or holds only an expired copy of it,
    // makes that sign-in forgotten. With nothing kept, nothing changes.
    const struct {
        const char* what;
        V engine;
        std::optional<fs::file_time_type> engine_written;
        std::optional<cookies::Kept> kept;
        V restore;
        V forget;
    } cases[] = {
        {"killed before the engine wrote the sign-in", {}, t(10), kept({in}, 20), {in}, {}},
        {"the engine's file never written", {}, std::nullopt, kept({in}, 20), {in}, {}},
        {"the engine wrote later but lost the sign-in", {}, t(30), kept({in}, 20), {in}, {}},
        {"both agree", {in}, t(10), kept({in}, 20), {}, {}},
        {"signed in anew after the engine wrote", {in}, t(10), kept({again}, 20), {again}, {}},
        {"the engine wrote the newer sign-in", {again}, t(30), kept({in}, 20), {}, {}},
        {"the same time counts as the engine's", {again}, t(20), kept({in}, 20), {}, {}},
        {"signed out after the engine wrote", {in}, t(10), kept({}, 20), {}, {in}},
        {"signed out, and the engine wrote it since", {}, t(30), kept({}, 20), {}, {}},
        {"the engine wrote a sign-in after the sign-out", {again}, t(30), kept({}, 20), {}, {}},
        {"an expired sign-in is not restored", {}, t(10), kept({expired}, 20), {}, {}},
        {"nor kept against the engine's", {in}, t(10), kept({expired}, 20), {}, {in}},
        {"nothing kept yet (or a damaged file)", {in}, t(10), std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        // repair only plans the changes: it returns the cookies to restore and the cookies to
        // forget, which are checked here as two lists.
        const auto plan = cookies::repair(c.engine, c.engine_written, c.kept, now);
        EXPECT_EQ(plan.restore, c.restore) << c.what;
        EXPECT_EQ(plan.forget, c.forget) << c.what;
    }
}

}  // namespace
