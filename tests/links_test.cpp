/*
 * Tests for the links module: which addresses count as the program's own site or bundled pages,
 * what a site window may navigate to, what gets opened outside the app, how new windows are
 * treated, and the script given to pages. The fixture swaps the system opener for a recorder, so
 * nothing is really launched, and captures the "links" log lines. Each case parses a URL string
 * with at() and checks the returned value, the recorded addresses and the exact log text.
 */
#include "service/links.h"
#include "service/links_url.h"

#include "platform/log.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// Parses the UTF-8 string as a QUrl and converts it with links::address_of, so each test goes
// through the same Address conversion as the module itself.
links::Address at(const char* url) { return links::address_of(QUrl(QString::fromUtf8(url))); }

// Every test sees what would have been handed to the system and the log lines
// of the links module; the region hosts are the build's (vexa.cn, vexa.ai).
class LinksTest : public ::testing::Test {
protected:
    // Clearing VEXA_SERVICE_BASE makes own-site checks use the build's domains unless a test sets
    // it. The installed opener records every address, even when it then fails with the text in
    // failure_.
    void SetUp() override {
        unsetenv("VEXA_SERVICE_BASE");
        links::set_opener([this](const std::string& address) -> Result<void> {
            opened_.push_back(address);
            if (failure_) return Failure::say(*failure_);
            return {};
        });
    }
    // An empty opener and a cleared variable keep one test's settings from reaching the next.
    void TearDown() override {
        links::set_opener({});
        unsetenv("VEXA_SERVICE_BASE");
    }

    // Addresses passed to the opener, in call order; table tests clear it before each case.
    std::vector<std::string> opened_;
    // When set, each open call fails with this message after being recorded.
    std::optional<std::string> failure_;
    // Collects the log lines of the "links" module as text, one "level message" line each.
    support::LogCapture log_{"links"};
};

}  // namespace

// The table shows that an own site needs https and a host equal to, or a subdomain of, vexa.cn or
// vexa.ai. Case, a trailing dot and the port do not matter, while lookalike hosts, http, wss and
// other schemes are rejected.
TEST_F(LinksTest, OwnSiteIsHttpsOnASiteDomainOrUnderIt) {
    struct Case {
        const char* url;
        bool own;
    } cases[] = {
        {"https://vexa.ai/chat", true},
        {"https://vexa.cn/", true},
        {"https://app.vexa.cn/deals?id=3", true},
        {"https://VEXA.AI/chat", true},
        {"https://vexa.ai./chat", true},
        {"https://www.vexa.ai:8443/x", true},
        {"http://vexa.ai/chat", false},
        {"http://app.vexa.cn/", false},
        {"https://notvexa.ai/", false},
        {"https://vexa.ai.example.com/", false},
        {"https://vexa.aix/", false},
        {"wss://vexa.ai/", false},
        {"mailto:someone@vexa.ai", false},
        {"about:blank", false},
        {"https:/chat", false},
    };
    for (const auto& c : cases) EXPECT_EQ(links::is_own_site(at(c.url)), c.own) << c.url;

    // As the engine might hand a host over without having lower-cased it.
    EXPECT_TRUE(links::is_own_site({"https", "Web.Vexa.AI..", "https://Web.Vexa.AI../"}));
    // A host made only of a dot is not an own site.
    EXPECT_FALSE(links::is_own_site({"https", ".", "https://./"}));
}

// Setting the service base replaces the build domains, so vexa.ai stops matching. Hosts are
// compared as written, so localhost does not match 127.0.0.1.
TEST_F(LinksTest, OwnSiteFollowsTheTestServiceAddress) {
    setenv("VEXA_SERVICE_BASE", "https://127.0.0.1:4443", 1);
    EXPECT_TRUE(links::is_own_site(at("https://127.0.0.1:4443/chat")));
    EXPECT_FALSE(links::is_own_site(at("https://localhost:4443/chat")));
    EXPECT_FALSE(links::is_own_site(at("https://vexa.ai/chat")));
}

// Only the vexa: scheme counts as bundled, whatever its host or path.
TEST_F(LinksTest, OnlyOurPageSchemeIsTheProgramsOwn) {
    struct Case {
        const char* url;
        bool bundled;
    } cases[] = {
        {"vexa://app/app.html", true},
        {"vexa://other/x", true},
        // A local web server is any process on the machine, not the program.
        {"http://localhost/app.html", false},
        {"http://127.0.0.1:1430/index.html", false},
        {"https://app/index.html", false},
        {"https://vexa.ai/", false},
        {"about:blank", false},
    };
    for (const auto& c : cases) EXPECT_EQ(links::is_bundled(at(c.url)), c.bundled) << c.url;
}

// Each case checks three things: whether the window may go on, what was handed to the system, and
// the log. mailto and tel are sent out and stay out of the window. ftp, file and javascript are
// blocked with a warning naming the scheme, and everything else, including plain http to other
// hosts, loads in place.
TEST_F(LinksTest, NavigationRuleOfTheSiteWindows) {
    struct Case {
        const char* url;
        bool proceeds;
        bool to_system;
        const char* log;
    } cases[] = {
        {"https://vexa.ai/chat", true, false, ""},
        {"https://accounts.example.com/o/oauth2", true, false, ""},
        {"http://example.com/", true, false, ""},
        {"data:text/html,hi", true, false, ""},
        {"blob:https://vexa.ai/4c1e", true, false, ""},
        {"about:blank", true, false, ""},
        {"vexa://app/app.html", true, false, ""},
        {"mailto:deals@example.com", false, true, ""},
        {"tel:+4930123456", false, true, ""},
        {"ftp://example.com/file", false, false, "warning blocked navigation to a ftp: link\n"},
        {"file:///etc/passwd", false, false, "warning blocked navigation to a file: link\n"},
        {"javascript:alert(1)", false, false, "warning blocked navigation to a javascript: link\n"},
    };
    for (const auto& c : cases) {
        opened_.clear();
        log_.clear();
        EXPECT_EQ(links::allow_navigation(at(c.url)), c.proceeds) << c.url;
        EXPECT_EQ(opened_, c.to_system ? std::vector<std::string>{at(c.url).text} : std::vector<std::string>{})
            << c.url;
        EXPECT_EQ(log_.text(), c.log) << c.url;
    }
}

// open passes https, http, mailto and tel through unchanged. Any other scheme, the app's own vexa:
// included, is refused with one warning each and nothing reaches the opener.
TEST_F(LinksTest, OpenHandsOnlyFourSchemesToTheSystem) {
    for (const char* url : {"https://example.com/a", "http://example.com/", "mailto:a@example.com", "tel:123"}) {
        opened_.clear();
        links::open(at(url));
        EXPECT_EQ(opened_, std::vector<std::string>{at(url).text}) << url;
    }
    opened_.clear();
    for (const char* url : {"file:///home/user/.ssh/id_rsa", "vexa://app/app.html", "smb://server/share"}) {
        links::open(at(url));
    }
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(log_.text(),
              "warning refused to open a file: link outside the app\n"
              "warning refused to open a vexa: link outside the app\n"
              "warning refused to open a smb: link outside the app\n");
}

// On failure only the host is logged, or the scheme when there is none, as with mailto. Query
// strings such as the token and the mail subject never reach the log.
TEST_F(LinksTest, AFailedOpenLogsTheHostNotTheAddress) {
    failure_ = "no browser";
    links::open(at("https://example.com/reset?token=secret"));
    links::open(at("mailto:ceo@example.com?subject=secret"));
    EXPECT_EQ(log_.text(),
              "error could not open example.com in the browser: no browser\n"
              "error could not open mailto in the browser: no browser\n");
}

// sized decides only for https pages of other sites: popup when true, system when false. Own https
// sites, blob and about:blank are always popups. http, mailto and tel go to the system, and ftp,
// file, data and vexa: are refused.
TEST_F(LinksTest, NewWindowRule) {
    using links::NewWindow;
    struct Case {
        const char* url;
        bool sized;
        NewWindow want;
    } cases[] = {
        {"https://accounts.example.com/signin", true, NewWindow::popup},
        {"https://accounts.example.com/signin", false, NewWindow::system},
        {"https://vexa.ai/report/7", false, NewWindow::popup},
        {"https://app.vexa.cn/x", false, NewWindow::popup},
        {"http://vexa.ai/report/7", false, NewWindow::system},
        {"http://example.com/", true, NewWindow::system},
        {"mailto:a@example.com", false, NewWindow::system},
        {"tel:123", true, NewWindow::system},
        {"blob:https://vexa.ai/4c1e", false, NewWindow::popup},
        {"about:blank", false, NewWindow::popup},
        {"ftp://example.com/", true, NewWindow::refuse},
        {"file:///tmp/x", false, NewWindow::refuse},
        {"data:text/html,hi", true, NewWindow::refuse},
        {"vexa://app/app.html", false, NewWindow::refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(links::new_window_rule(at(c.url), c.sized), c.want) << c.url;
}

// The domains are written lower-cased into a JavaScript array, so "Vexa.AI" appears as "vexa.ai",
// next to a click listener.
TEST_F(LinksTest, LinkScriptCarriesTheDomains) {
    const std::string domains[] = {"vexa.cn", "Vexa.AI"};
    const std::string script = links::link_script(domains);
    EXPECT_NE(script.find(R"(var own = ["vexa.cn","vexa.ai"];)"), std::string::npos) << script;
    EXPECT_NE(script.find("addEventListener(\"click\""), std::string::npos);
}
