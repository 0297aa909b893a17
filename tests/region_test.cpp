/*
 * Tests the region module: parsing region words and page values, the per-region host table, the
 * test-only service override, and choosing a region, which saves settings, logs a line and picks
 * the next page. Every test runs in a fixture that clears the two override variables and points
 * XDG_CONFIG_HOME at a fresh folder named after the test. The override test is compiled only when
 * VEXA_TEST_OVERRIDES is defined.
 */
#include "service/region.h"

#include "platform/log.h"
#include "core/settings.h"
#include "support/failure.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Compares the end of s with tail. The size check runs first so compare is never given an offset
// before the start of s. For example, s "a.b" with tail ".a.b" returns false at once.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The fixture gives every test an empty config folder and no override variables, so results do not
// depend on earlier tests or on the shell.
class RegionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A base or CA path left by an earlier test would change what hosts() and extra_ca_file()
        // return, so both are cleared first.
        unsetenv("VEXA_SERVICE_BASE");
        unsetenv("VEXA_EXTRA_CA");
        // Falls back to /tmp when TMPDIR is unset. The folder is named after the running test, so
        // two tests never share one.
        auto root = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Removed before it is recreated so a settings file from an earlier run of the same test
        // does not count as already saved.
        fs::remove_all(root);
        fs::create_directories(root);
        // The overwrite flag 1 replaces any value set by a previous test.
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
};

}  // namespace

// Only the exact lower-case words parse. Changed case, a leading blank, the empty word and unknown
// words all fail.
TEST_F(RegionTest, WordsParseExactly) {
    struct Case {
        const char* word;
        std::optional<Region> want;
    } cases[] = {
        {"china", Region::china}, {"global", Region::global}, {"China", std::nullopt}, {"GLOBAL", std::nullopt},
        {" china", std::nullopt}, {"", std::nullopt},        {"asia", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = region::parse(c.word);
        // A success has no failure text, so why is empty and is checked only for the failing
        // cases.
        const std::string why = support::failure_of(parsed).value_or("");
        EXPECT_EQ(support::value_of(parsed), c.want) << c.word;
        if (!c.want) {
            // The message must quote the word as given. For input "China" it must contain
            // "\"China\"", quotes included.
            EXPECT_NE(why.find(std::string("\"") + c.word + "\""), std::string::npos) << why;
            EXPECT_NE(why.find("\"china\" or \"global\""), std::string::npos) << why;
        }
    }
    // word() and parse() round-trip for both regions.
    for (Region r : {Region::china, Region::global}) EXPECT_EQ(support::value_of(region::parse(region::word(r))), r);
}

// A page value is either a bare word or an object whose single key names the region and holds
// null. Null, numbers, arrays, a non-null value and an object with two keys are all refused with a
// non-empty reason.
TEST_F(RegionTest, PageValues) {
    struct Case {
        json value;
        std::optional<Region> want;
    } cases[] = {
        {"global", Region::global},
        {json{{"china", nullptr}}, Region::china},
        {"Global", std::nullopt},
        {json(nullptr), std::nullopt},
        {3, std::nullopt},
        {json::array({"china"}), std::nullopt},
        {json{{"china", 1}}, std::nullopt},
        {json{{"china", nullptr}, {"global", nullptr}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = region::from_value(c.value);
        const std::string why = support::failure_of(read).value_or("");
        EXPECT_EQ(support::value_of(read), c.want) << c.value.dump();
        if (!c.want) {
            EXPECT_FALSE(why.empty()) << c.value.dump();
        }
    }
}

// Checks the shape of the built-in table rather than exact hosts: both bases use https, the site
// host is the domain or a subdomain of it, and the manifest sits under the API base.
TEST_F(RegionTest, HostTableFromTheBuild) {
    auto china = region::hosts(Region::china);
    auto global = region::hosts(Region::global);
    for (const auto& h : {china, global}) {
        EXPECT_EQ(h.api_base.rfind("https://", 0), 0u) << h.api_base;
        EXPECT_EQ(h.site_root.rfind("https://", 0), 0u) << h.site_root;
        auto web_host = h.site_root.substr(8);
        EXPECT_TRUE(web_host == h.site_domain || ends_with(web_host, "." + h.site_domain)) << web_host;
        EXPECT_EQ(h.manifest_url, h.api_base + "/desktop/latest.json");
    }
    EXPECT_NE(china.api_base, global.api_base);
    EXPECT_NE(china.site_domain, global.site_domain);
    EXPECT_EQ(china.chat_zone_offset, 28800);
    EXPECT_EQ(global.chat_zone_offset, 0);
    // site_domains() lists china first, then global.
    auto both = region::site_domains();
    EXPECT_EQ(both[0], china.site_domain);
    EXPECT_EQ(both[1], global.site_domain);
    // With VEXA_EXTRA_CA cleared in SetUp there is no extra certificate file.
    EXPECT_FALSE(region::extra_ca_file());
}

#ifdef VEXA_TEST_OVERRIDES
// With a service base set, both regions use the one local service. The trailing slash is dropped,
// site_domain is the host without its port, and the manifest URL is built from the trimmed base.
TEST_F(RegionTest, OneLocalServiceForBothRegions) {
    setenv("VEXA_SERVICE_BASE", "https://127.0.0.1:8443/", 1);
    setenv("VEXA_EXTRA_CA", "/tmp/ca.pem", 1);
    for (Region r : {Region::china, Region::global}) {
        auto h = region::hosts(r);
        EXPECT_EQ(h.api_base, "https://127.0.0.1:8443");
        EXPECT_EQ(h.site_root, "https://127.0.0.1:8443");
        EXPECT_EQ(h.site_domain, "127.0.0.1");
        EXPECT_EQ(h.manifest_url, "https://127.0.0.1:8443/desktop/latest.json");
    }
    EXPECT_EQ(region::hosts(Region::china).chat_zone_offset, 28800);  // the zone rule still follows the region
    EXPECT_EQ(region::extra_ca_file(), fs::path("/tmp/ca.pem"));

    // site_domain is lower-cased, so "LocalHost" gives "localhost".
    setenv("VEXA_SERVICE_BASE", "https://LocalHost", 1);
    EXPECT_EQ(region::hosts(Region::global).site_domain, "localhost");

    // An address that is not a bare base is ignored, never half used.
    unsetenv("VEXA_SERVICE_BASE");
    // The real base is read with the variable unset. Each bad value must then leave hosts()
    // unchanged: no scheme, no host, a path, user info or a non-https scheme.
    auto real = region::hosts(Region::global);
    for (const char* bad : {"127.0.0.1:8443", "https://", "https://h/api", "https://u@h", "ftp://h"}) {
        setenv("VEXA_SERVICE_BASE", bad, 1);
        EXPECT_EQ(region::hosts(Region::global).api_base, real.api_base) << bad;
    }
}
#endif

// The "%v" pattern keeps only message text. The logger is set to info so the "region set to" lines
// are not filtered out.
TEST_F(RegionTest, ChoosingSavesLogsAndPicksThePage) {
    support::LogCapture lines("region", "%v");
    platform::logging::get("region")->set_level(spdlog::level::info);

    // A successful choice replies ok with a null value and saves the region. While setup is not
    // done, the next page is setup.html.
    auto reply = region::choose_region(Region::global);
    EXPECT_TRUE(reply.ok);
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_EQ(settings::load().region, Region::global);
    EXPECT_EQ(region::page_after_choosing(), "setup.html");

    // Choosing the same region again saves and logs again.
    ASSERT_TRUE(support::succeeded(settings::update([](Settings& s) { s.setup_done = true; })));
    EXPECT_TRUE(region::choose_region(Region::global).ok);
    EXPECT_EQ(region::page_after_choosing(), "app.html");
    // Two lines are logged even though the second choice did not change the region.
    EXPECT_EQ(lines.text(), "region set to global\nregion set to global\n");
}

TEST_F(RegionTest, ChoosingFailsWithTheSaveFailureAndChangesNothing) {
    ASSERT_TRUE(support::succeeded(settings::update([](Settings& s) { s.region = Region::china; })));
    // The update above has written the settings file, so its path exists and can be replaced by a
    // directory.
    auto file = *settings::path();
    fs::remove(file);
    fs::create_directory(file);  // a settings "file" that cannot be replaced

    auto reply = region::choose_region(Region::global);
    EXPECT_FALSE(reply.ok);
    // The reply is the save error with the "could not save settings: " prefix and the system's
    // text for a directory in the way. The directory is left untouched.
    EXPECT_EQ(reply.failure, "could not save settings: Is a directory");
    EXPECT_TRUE(fs::is_directory(file));
}
