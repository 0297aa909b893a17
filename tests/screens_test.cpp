// Screens, site paths and the main window's link rules, with the window layer
// replaced by a recorder: every window operation the module asks for is written
// down, and work meant for the UI thread waits in a queue until the test runs it.
#include "shell/screens.h"

#include "host/pages.h"
#include "host/runtime.h"
#include "service/links_url.h"
#include "platform/log.h"
#include "core/settings.h"
#include "shell/web_window.h"
#include "shell/windows.h"
#include "support/failure.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shared recorder state. SetUp resets all four before each test, so every test starts with no
// calls, no queued UI work, no site window and builds that succeed.
std::vector<std::string> calls;            // window operations, in order
std::deque<std::function<void()>> ui_jobs;  // posted to the UI thread, not yet run
bool web_window_exists = false;
std::optional<std::string> build_failure;

// Runs queued jobs in order until the queue is empty, including any job posted while another runs.
// Each job is moved out and popped before it runs, so it may safely push more.
void run_ui_jobs() {
    while (!ui_jobs.empty()) {
        auto job = std::move(ui_jobs.front());
        ui_jobs.pop_front();
        job();
    }
}

// Parses a URL string into the link address that the navigation functions take.
links::Address at(const char* url) { return links::address_of(QUrl(QString::fromUtf8(url))); }

}  // namespace

// The window layer, as the module sees it.
namespace windows {
void reopen_main() { calls.push_back("reopen main"); }
Result<void> navigate(std::string_view label, std::string_view page) {
    calls.push_back("navigate " + std::string(label) + " " + std::string(page));
    return {};
}
void log_failure(std::string_view what, std::string_view error) { calls.push_back("failed " + std::string(what)); }
std::string page_url(std::string_view page) { return pages::page_url(page); }
// Records a show only when a site window exists. Otherwise it returns false, and the tests then
// see the module build one.
bool show_site_window(const std::string& address) {
    if (web_window_exists) calls.push_back("show web " + address);
    return web_window_exists;
}
// When build_failure is set, fails with its message and leaves no window, so the next open tries a
// build again. Otherwise marks the window as existing.
Result<void> build_site_window(const std::string& address) {
    calls.push_back("build web " + address);
    if (build_failure) return Failure::say(*build_failure);
    web_window_exists = true;
    return {};
}
void navigate_site_window(const std::string& address) { calls.push_back("navigate web " + address); }
}  // namespace windows

namespace {

class ScreensTest : public ::testing::Test {
protected:
    // Each test gets its own empty config directory under TMPDIR, named after the test, with
    // XDG_CONFIG_HOME pointed at it, so settings written in one test are not read in another. UI
    // work is queued rather than run, and system opens are recorded with a "system" prefix.
    void SetUp() override {
        unsetenv("VEXA_SERVICE_BASE");
        auto root = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root);
        fs::create_directories(root);
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        calls.clear();
        ui_jobs.clear();
        web_window_exists = false;
        build_failure.reset();
        runtime::set_ui_poster([](std::function<void()> job) { ui_jobs.push_back(std::move(job)); });
        links::set_opener([this](const std::string& address) -> Result<void> {
            calls.push_back("system " + address);
            return {};
        });
    }
    void TearDown() override {
        links::set_opener({});
    }

    // Saves a region, or none, and the setup flag through settings, failing the test at once if
    // the write fails.
    static void choose(std::optional<Region> region, bool setup_done = true) {
        ASSERT_TRUE(support::succeeded(settings::update([&](Settings& s) {
            s.region = region;
            s.setup_done = setup_done;
        })));
    }

    support::LogCapture log_{"windows"};
};

using Calls = std::vector<std::string>;

}  // namespace

// Each screen costs a reopen and then a navigate of the main window, in call order, and only once
// the UI queue runs. The query is form-encoded, so the space becomes '+' and the ampersand becomes
// %26.
TEST_F(ScreensTest, OpenScreenNavigatesTheMainWindowWithItsQuery) {
    choose(Region::global);
    windows::open_screen("chat.html", {{"ask", "a b&c"}});
    windows::open_screen("deals.html", {{"folder", "7"}});
    windows::open_screen("app.html");
    EXPECT_TRUE(calls.empty()) << "window work waits for the UI thread";
    run_ui_jobs();
    EXPECT_EQ(calls, (Calls{"reopen main", "navigate main chat.html?ask=a+b%26c", "reopen main",
                            "navigate main deals.html?folder=7", "reopen main", "navigate main app.html"}));
}

// Only exact screen names pass. Another page, a different case, a missing extension, a relative
// path and an empty name are each refused with one warning and no window work.
TEST_F(ScreensTest, OpenScreenIgnoresWhatIsNotAScreen) {
    choose(Region::global);
    for (const char* page : {"index.html", "Chat.html", "chat", "../app.html", ""}) windows::open_screen(page);
    run_ui_jobs();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(log_.text(),
              "warning not an app screen: index.html\nwarning not an app screen: Chat.html\n"
              "warning not an app screen: chat\nwarning not an app screen: ../app.html\n"
              "warning not an app screen: \n");
}

// With no region chosen, any screen request opens the picker page and drops its own query. Opening
// the picker directly passes the current region as current=global.
TEST_F(ScreensTest, WithoutARegionTheRegionPickerOpensInstead) {
    choose(std::nullopt);
    windows::open_screen("report.html", {{"task", "t1"}});
    run_ui_jobs();
    EXPECT_EQ(calls, (Calls{"reopen main", "navigate main index.html"}));

    calls.clear();
    choose(Region::global);
    windows::open_region_picker();
    run_ui_jobs();
    EXPECT_EQ(calls, (Calls{"reopen main", "navigate main index.html?current=global"}));
}

// A site path must start with exactly one slash and contain no backslash. Dot segments are
// resolved and cannot climb above the root. Blanks and tabs are percent-encoded, and encoded
// slashes stay encoded, so each accepted case here stays on the given root. Anything else gives no
// address.
TEST_F(ScreensTest, SiteAddresses) {
    const std::string root = "https://vexa.ai";
    struct Case {
        const char* path;
        std::optional<std::string> want;
    } cases[] = {
        {"/", "https://vexa.ai/"},
        {"/chat", "https://vexa.ai/chat"},
        {"/companies/acme?tab=deals#top", "https://vexa.ai/companies/acme?tab=deals#top"},
        {"/a/../b/./c", "https://vexa.ai/b/c"},
        {"/../../etc", "https://vexa.ai/etc"},
        {"/a b", "https://vexa.ai/a%20b"},
        {"/%2F%2Fevil.example", "https://vexa.ai/%2F%2Fevil.example"},
        {"/\t/evil.example", "https://vexa.ai/%09/evil.example"},
        {"/@evil.example", "https://vexa.ai/@evil.example"},
        {"", std::nullopt},
        {"chat", std::nullopt},
        {" /chat", std::nullopt},
        {"//evil.example/chat", std::nullopt},
        {"///evil.example", std::nullopt},
        {"/chat\\..\\x", std::nullopt},
        {"/\\evil.example", std::nullopt},
        {"https://evil.example/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(region::site_address(root, c.path), c.want) << c.path;
    // A root with an explicit port keeps that port in the joined address.
    EXPECT_EQ(region::site_address("https://127.0.0.1:8443", "/chat?x=1"), "https://127.0.0.1:8443/chat?x=1");
}

// Without a region, both entry points fail before queuing anything, and malformed paths also fail
// at once. The site home is the chat path on the chosen region's site. The first open builds the
// window and the next one shows it.
TEST_F(ScreensTest, SitePathsNeedARegionAndAPageOfTheSite) {
    choose(std::nullopt);
    EXPECT_EQ(support::failure_of(region::open_site_path("/chat")), "choose a region first");
    EXPECT_EQ(support::failure_of(region::open_site_home()), "choose a region first");
    run_ui_jobs();
    EXPECT_TRUE(calls.empty());

    choose(Region::china);
    EXPECT_EQ(support::failure_of(region::open_site_path("chat")), "not a VEXA page: chat");
    EXPECT_EQ(support::failure_of(region::open_site_path("//evil.example")), "not a VEXA page: //evil.example");
    EXPECT_EQ(support::failure_of(region::open_site_path("")), "not a VEXA page: ");
    run_ui_jobs();
    EXPECT_TRUE(calls.empty());

    EXPECT_EQ(support::failure_of(region::open_site_home()), std::nullopt);
    run_ui_jobs();
    EXPECT_EQ(calls, (Calls{"build web https://vexa.cn/chat"}));
    calls.clear();
    EXPECT_EQ(support::failure_of(region::open_site_path("/companies/acme?tab=1")), std::nullopt);
    run_ui_jobs();
    EXPECT_EQ(calls, (Calls{"show web https://vexa.cn/companies/acme?tab=1"}));
}

// Two opens queued before the UI runs give one build, then a navigate of that window, so it ends
// on the later address. Once the window exists, a later open shows it at the new address.
TEST_F(ScreensTest, OneWebWindowIsBuiltAndEndsOnTheNewestAddress) {
    windows::open_site_url("https://vexa.ai/a");
    windows::open_site_url("https://vexa.ai/b");
    run_ui_jobs();
    EXPECT_EQ(calls, (Calls{"build web https://vexa.ai/a", "navigate web https://vexa.ai/b"}));

    calls.clear();
    windows::open_site_url("https://vexa.ai/c");
    run_ui_jobs();
    EXPECT_EQ(calls, (Calls{"show web https://vexa.ai/c"}));
}

// A failed build is logged and leaves no window behind, so the next open builds again rather than
// showing.
TEST_F(ScreensTest, AFailedBuildLetsTheNextCallTryAgain) {
    build_failure = "no display";
    windows::open_site_url("https://vexa.ai/a");
    run_ui_jobs();
    EXPECT_EQ(log_.text(), "error could not open the VEXA website: no display\n");

    build_failure.reset();
    windows::open_site_url("https://vexa.ai/b");
    run_ui_jobs();
    EXPECT_EQ(calls, (Calls{"build web https://vexa.ai/a", "build web https://vexa.ai/b"}));
}

// Only app-scheme addresses load in the main window. Addresses on the site's https root go to the
// site window. Other web and mail addresses, including plain http on the site host, go to the
// system. Any other scheme is blocked with a warning naming it.
TEST_F(ScreensTest, WhatTheMainWindowLoadsAndWhereTheRestGoes) {
    struct Case {
        const char* url;
        bool loads;
        Calls effect;
        const char* log;
    } cases[] = {
        {"vexa://app/chat.html?ask=x", true, {}, ""},
        {"https://vexa.ai/companies/acme", false, {"build web https://vexa.ai/companies/acme"}, ""},
        {"https://example.com/news", false, {"system https://example.com/news"}, ""},
        {"http://vexa.ai/chat", false, {"system http://vexa.ai/chat"}, ""},
        {"http://localhost:1430/app.html", false, {"system http://localhost:1430/app.html"}, ""},
        {"mailto:deals@example.com", false, {"system mailto:deals@example.com"}, ""},
        {"ftp://example.com/x", false, {}, "warning blocked a link to a ftp: address from an app screen\n"},
        {"file:///etc/passwd", false, {}, "warning blocked a link to a file: address from an app screen\n"},
    };
    for (const auto& c : cases) {
        calls.clear();
        log_.clear();
        // Reset for each case so every site link shows up as a build.
        web_window_exists = false;
        EXPECT_EQ(windows::main_navigation(at(c.url)), c.loads) << c.url;
        run_ui_jobs();
        EXPECT_EQ(calls, c.effect) << c.url;
        EXPECT_EQ(log_.text(), c.log) << c.url;
    }
}

// An app-scheme address is refused with a warning, a site address builds the site window, and
// anything else goes to the system.
TEST_F(ScreensTest, NewWindowsFromTheMainWindowNeverOpenInIt) {
    windows::main_new_window(at("vexa://app/report.html"));
    windows::main_new_window(at("https://app.vexa.cn/x"));
    windows::main_new_window(at("https://example.com/"));
    run_ui_jobs();
    // The system is handed its address at once; the site window is built on the UI thread.
    EXPECT_EQ(calls, (Calls{"system https://example.com/", "build web https://app.vexa.cn/x"}));
    EXPECT_EQ(log_.text(), "warning blocked a link to a vexa: address from an app screen\n");
}
