// The application menu as data, and the one menu-event handler: what each id
// does, tray ids handed on, open-in-browser's rule, and the warnings.
#include "frame/menu.h"

#include "service/region.h"
#include "support/log_capture.h"
#include "frame/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = menu::Item::Kind;

// Checks the menu that menu::application_menu builds from a text table, and the routing that
// menu::on_menu_event does once menu::install has been given a Desktop of callbacks. Each fixture
// callback records a step string, so a test compares the steps an id produced, and the log capture
// shows what was reported. An id such as "tray:quit" reaches the tray's installed callback. An
// empty id, a wrongly cased id or a bare "tray" produces no step and no log line.
TEST(ApplicationMenu, ItemsIdsAndKeys) {
    const auto menus = menu::application_menu(texts::english());
    ASSERT_EQ(menus.size(), 4u);
    EXPECT_EQ(menus[0].label, "File");
    EXPECT_EQ(menus[1].label, "Edit");
    EXPECT_EQ(menus[2].label, "View");
    EXPECT_EQ(menus[3].label, "Window");

    // Every plain item: id, label, key, whether the key is taken.
    std::vector<std::tuple<std::string, std::string, std::string, bool>> items;
    // Counts entries of Kind::standard. Entries of any other kind than item or standard are
    // counted nowhere.
    std::size_t standard = 0;
    for (const auto& sub : menus) {
        for (const auto& i : sub.items) {
            // Only Kind::item entries are collected, in menu order across all four menus, so the
            // expected list also pins their order.
            if (i.kind == Kind::item) items.emplace_back(i.id, i.label, i.accelerator, i.bound);
            if (i.kind == Kind::standard) ++standard;
        }
    }
    // The vector comparison is element by element, so order matters. An empty accelerator means
    // the item has no key, and bound is false for only one entry.
    const decltype(items) expected = {
        {"switch-region", "Switch Region…", "", true},
        {"check-updates", "Check for Updates…", "", true},
        {"today", "Today", "Ctrl+1", true},
        {"ask", "Ask VEXA…", "Ctrl+K", true},
        {"deals", "Deal Folders…", "Ctrl+Shift+D", true},
        {"reports", "Reports", "", true},
        {"lookup", "Look Up…", "Alt+Shift+B", false},  // the global shortcut's key
        {"website", "VEXA Website", "", true},
        {"reload", "Reload", "Ctrl+R", true},
        {"back", "Back", "Ctrl+[", true},
        {"forward", "Forward", "Ctrl+]", true},
        {"open-in-browser", "Open This Page in Browser", "", true},
    };
    EXPECT_EQ(items, expected);
    // Twelve standard entries across the four menus. File must end with quit and View with the
    // full-screen toggle.
    EXPECT_EQ(standard, 12u);
    EXPECT_EQ(menus[0].items.back().standard, menu::Standard::quit);
    EXPECT_EQ(menus[2].items.back().standard, menu::Standard::toggle_full_screen);
}

TEST(ApplicationMenu, ChineseLabels) {
    const auto menus = menu::application_menu(texts::chinese());
    // Compares against texts::chinese() lookups rather than literals, so the test holds whatever
    // the table's Chinese strings are.
    EXPECT_EQ(menus[2].label, texts::chinese()[texts::menu_view]);
    EXPECT_EQ(menus[2].items[1].label, texts::chinese()[texts::ask_vexa]);
}

class MenuEvents : public ::testing::Test {
protected:
    // The Desktop is built by position, so the lambdas follow the order the id cases below
    // exercise: show a page, reopen, run a script in the main window, run a script in the focused
    // window, reload, look up, open the website, check for updates, open the region picker, and
    // give the current address.
    void SetUp() override {
        menu::install(menu::Desktop{
            [this](std::string_view page) { steps.push_back("screen " + std::string(page)); },
            [this] { steps.push_back("reopen"); },
            [this](const std::string& script) -> Result<void> {
                steps.push_back("main: " + script);
                // main_script is returned as it is, so setting it to a failure makes the "ask"
                // action log it.
                return main_script;
            },
            [this](const std::string& script) -> std::optional<Result<void>> {
                steps.push_back("focused: " + script);
                return focused;
            },
            [this]() -> std::optional<Result<void>> {
                steps.push_back("reload");
                return focused;
            },
            [this] { steps.push_back("lookup"); },
            [this]() -> Result<void> {
                steps.push_back("site");
                return site;
            },
            [this] { steps.push_back("updates"); },
            [this] { steps.push_back("picker"); },
            [this]() { return address; },
        });
        // Only quit is set on the tray desktop, which is enough for the "tray:quit" case.
        tray::Desktop t;
        t.quit = [this] { steps.push_back("tray quit"); };
        tray::install(t);
        // The opener records the full address text and succeeds, so open-in-browser's outcome
        // shows up as a "browser" step.
        links::set_opener([this](const std::string& a) -> Result<void> {
            steps.push_back("browser " + a);
            return {};
        });
    }
    // Empty installs ensure that no callback capturing this fixture outlives it.
    void TearDown() override {
        menu::install({});
        tray::install({});
        links::set_opener({});
    }

    std::vector<std::string> steps;
    Result<void> main_script, site;
    // The default is a successful Result: a window exists and its script succeeds.
    std::optional<Result<void>> focused = Result<void>();
    std::optional<links::Address> address;
    // Captures the "menu" log channel with the pattern "%v", so text() holds bare messages, one
    // per line.
    support::LogCapture log_{"menu", "%v"};
};

TEST_F(MenuEvents, IdsReachTheirActions) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"today", {"screen app.html"}},
        {"deals", {"screen deals.html"}},
        {"reports", {"screen reports.html"}},
        {"ask", {"reopen", "main: window.vexaShell && window.vexaShell.openPalette()"}},
        {"lookup", {"lookup"}},
        {"website", {"site"}},
        {"reload", {"reload"}},
        {"back", {"focused: history.back()"}},
        {"forward", {"focused: history.forward()"}},
        {"check-updates", {"updates"}},
        {"switch-region", {"picker"}},
        {"tray:quit", {"tray quit"}},
        {"", {}},
        {"Today", {}},
        {"tray", {}},
    };
    for (const auto& [id, expected] : cases) {
        // Clearing before each id makes each case see only its own steps.
        steps.clear();
        menu::on_menu_event(id);
        EXPECT_EQ(steps, expected) << id;
    }
    EXPECT_EQ(log_.text(), "");
}

// The website failure carries its own prefix, while main-window and focused-window failures share
// "menu action failed: ". The lines follow the order of the events.
TEST_F(MenuEvents, Failures) {
    site = Failure::say("choose a region first");
    menu::on_menu_event("website");
    main_script = Failure::say("the window is not open");
    menu::on_menu_event("ask");
    focused = Result<void>(Failure::say("the window has no page"));
    menu::on_menu_event("back");
    focused = std::nullopt;  // no window at all: nothing to say
    menu::on_menu_event("reload");
    EXPECT_EQ(log_.text(),
              "could not open the VEXA website: choose a region first\n"
              "menu action failed: the window is not open\n"
              "menu action failed: the window has no page\n");
}

// Only an https address whose host is region::site_domains()[1] is handed to the opener, with its
// path and query intact. The vexa scheme, another host, plain http on the same host and no address
// at all open nothing and log nothing.
TEST_F(MenuEvents, OpenInBrowserOnlyForTheServicesSite) {
    struct Case {
        std::optional<links::Address> address;
        bool opened;
    };
    const std::string own = region::site_domains()[1];
    const std::vector<Case> cases = {
        {links::Address{"https", own, "https://" + own + "/chat?x=1"}, true},
        {links::Address{"vexa", "app", "vexa://app/app.html"}, false},
        {links::Address{"https", "example.com", "https://example.com/"}, false},
        {links::Address{"http", own, "http://" + own + "/"}, false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        steps.clear();
        address = c.address;
        menu::on_menu_event("open-in-browser");
        // c.address is dereferenced only when opened is true, and every such case holds a value.
        const std::vector<std::string> expected =
            c.opened ? std::vector<std::string>{"browser " + c.address->text} : std::vector<std::string>{};
        EXPECT_EQ(steps, expected) << (c.address ? c.address->text : "none");
    }
    EXPECT_EQ(log_.text(), "");
}

}  // namespace
