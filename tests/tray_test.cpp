// The tray menu as data, and what its items do: the screens and hooks they
// reach, the switches and the login item they store, the reports folder.
#include "frame/tray.h"

#include "host/alerts.h"
#include "platform/login_item.h"
#include "support/files.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Kind = tray::Entry::Kind;
using reports::Phase;
using reports::RecentReport;

// Fields not set here keep their defaults, so comparing with a built entry also checks that it is
// enabled, unchecked and has no entries.
tray::Entry entry(Kind kind, std::string id, std::string label) {
    tray::Entry e;
    e.kind = kind;
    e.id = std::move(id);
    e.label = std::move(label);
    return e;
}
tray::Entry item(std::string id, std::string label) { return entry(Kind::item, std::move(id), std::move(label)); }
tray::Entry check(std::string id, std::string label, bool on) {
    tray::Entry e = entry(Kind::check, std::move(id), std::move(label));
    e.checked = on;
    return e;
}
tray::Entry separator() { return entry(Kind::separator, {}, {}); }

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// at() throws on a menu that is too short instead of reading past its end.
const tray::Entry& submenu(const tray::Menu& menu, std::size_t at) { return menu.at(at); }

// The whole menu is compared at once, so order, ids, labels and separators all count; with default
// Settings both switches show checked, and the login item shows off because the last argument is
// false.
TEST(TrayMenu, EmptyReportsListInEnglish) {
    const tray::Menu menu = tray::menu({&texts::english(), {}, Settings{}, false});
    tray::Entry reports = entry(Kind::submenu, {}, "Reports");
    tray::Entry none = item({}, "No recent reports");
    none.enabled = false;
    reports.entries = {none, separator(), item("tray:all-reports", "All Reports"),
                       item("tray:reports-folder", "Open Reports Folder")};
    tray::Entry settings_menu = entry(Kind::submenu, {}, "Settings");
    settings_menu.entries = {check("tray:save-reports", "Save Finished Reports to Folder", true),
                             item("tray:choose-folder", "Change Reports Folder…"), separator(),
                             check("tray:brief-alert", "Morning Brief Alert (8:30)", true),
                             check("tray:open-at-login", "Open VEXA at Login", false)};
    // The shortcut follows the label after four spaces.
    const tray::Menu expected = {item("tray:lookup", "Look Up…    Alt+Shift+B"),
                                 item("tray:deals", "Deal Folders…"),
                                 item("tray:open", "Open VEXA"),
                                 separator(),
                                 reports,
                                 item("tray:brief", "Morning Brief"),
                                 separator(),
                                 settings_menu,
                                 separator(),
                                 item("tray:quit", "Quit VEXA")};
    EXPECT_EQ(menu, expected);
}

TEST(TrayMenu, ChineseLabels) {
    const tray::Menu menu = tray::menu({&texts::chinese(), {}, Settings{}, false});
    // The shortcut text is appended unchanged whichever table is used.
    EXPECT_EQ(menu[0].label, std::string(texts::chinese()[texts::look_up]) + "    Alt+Shift+B");
    // In this layout the Reports submenu is at 4, Settings at 7 and Quit at 9; the later tests
    // depend on these places.
    EXPECT_EQ(submenu(menu, 4).label, texts::chinese()[texts::reports]);
    EXPECT_EQ(submenu(menu, 4).entries[0].label, texts::chinese()[texts::no_recent_reports]);
    EXPECT_EQ(menu[9].label, texts::chinese()[texts::quit]);
}

struct RowCase {
    const char* name;
    const texts::Table* table;
    Phase phase;
    std::string title;
    std::string label;
};

// A row reads phase, " · ", title; stopped uses the attention wording. A title over 40 characters
// keeps 40 and gains "…", counted in characters, so 40 Chinese characters (120 bytes) stay whole;
// placeholders in a title are not filled.
TEST(TrayMenu, ReportRows) {
    const std::string forty = repeat("a", 40);
    const std::string chinese_forty = repeat("报", 40);  // 120 bytes
    const std::vector<RowCase> cases = {
        {"running", &texts::english(), Phase::running, "Q3 memo", "Running · Q3 memo"},
        {"ready", &texts::english(), Phase::ready, "Q3 memo", "Ready · Q3 memo"},
        {"attention", &texts::english(), Phase::attention, "Q3 memo", "Needs attention · Q3 memo"},
        {"stopped", &texts::english(), Phase::stopped, "Q3 memo", "Needs attention · Q3 memo"},
        {"running zh", &texts::chinese(), Phase::running, "纪要", "生成中 · 纪要"},
        {"ready zh", &texts::chinese(), Phase::ready, "纪要", "已完成 · 纪要"},
        {"stopped zh", &texts::chinese(), Phase::stopped, "纪要", "需处理 · 纪要"},
        {"40 characters", &texts::english(), Phase::ready, forty, "Ready · " + forty},
        {"41 characters", &texts::english(), Phase::ready, forty + "b", "Ready · " + forty + "…"},
        {"40 Chinese characters", &texts::english(), Phase::ready, chinese_forty, "Ready · " + chinese_forty},
        {"41 Chinese characters", &texts::english(), Phase::ready, chinese_forty + "告", "Ready · " + chinese_forty + "…"},
        {"placeholder in the title", &texts::english(), Phase::ready, "{name}", "Ready · {name}"},
    };
    for (const auto& c : cases) {
        const tray::Menu menu = tray::menu({c.table, {RecentReport{"t-1", c.title, std::nullopt, c.phase}}, {}, false});
        const auto& rows = submenu(menu, 4).entries;
        // One report gives its row, a separator and the two fixed items: four entries.
        ASSERT_EQ(rows.size(), 4u) << c.name;
        EXPECT_EQ(rows[0], item("tray:report:t-1", c.label)) << c.name;
        EXPECT_EQ(rows[1].kind, Kind::separator) << c.name;
    }
}

// Rows follow the given list, not the order of their ids or phases.
TEST(TrayMenu, ReportRowsKeepTheListsOrder) {
    const std::vector<RecentReport> recent = {{"b", "B", std::nullopt, Phase::running},
                                              {"a", "A", std::nullopt, Phase::ready}};
    const tray::Menu menu = tray::menu({&texts::english(), recent, {}, false});
    const auto& rows = submenu(menu, 4).entries;
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].id, "tray:report:b");
    EXPECT_EQ(rows[1].id, "tray:report:a");
    EXPECT_EQ(rows[2].kind, Kind::separator);
}

// An unset switch shows checked, an explicit value shows as stored, and the login mark follows the
// separate login argument; rows 0, 3 and 4 are the two switches and the login item.
TEST(TrayMenu, SwitchesAndLoginItem) {
    struct Case {
        std::optional<bool> save_reports, morning_brief;
        bool login;
        bool save_mark, brief_mark;
    };
    const std::vector<Case> cases = {{std::nullopt, std::nullopt, false, true, true},
                                     {true, true, true, true, true},
                                     {false, false, false, false, false},
                                     {false, std::nullopt, true, false, true}};
    for (const auto& c : cases) {
        Settings s;
        s.save_reports = c.save_reports;
        s.morning_brief = c.morning_brief;
        const tray::Menu menu = tray::menu({&texts::english(), {}, s, c.login});
        const auto& rows = submenu(menu, 7).entries;
        EXPECT_EQ(rows[0].checked, c.save_mark);
        EXPECT_EQ(rows[3].checked, c.brief_mark);
        EXPECT_EQ(rows[4].checked, c.login);
    }
}

// The items against recording hooks, with a configuration folder of their own.
class TrayItems : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a folder named after it, and XDG_CONFIG_HOME points inside it, so stored
        // settings and the autostart file stay within it.
        root_ = support::fresh_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        tray::install(tray::Desktop{
            [this] {
                steps.push_back("refresh");
                // Rebuilding inside the refresh hook keeps the menu as it was after each click,
                // for the marks to be read.
                menus.push_back(tray::build_menu());
            },
            [this] { steps.push_back("lookup"); },
            [this](std::string_view page) { steps.push_back("screen " + std::string(page)); },
            [this] { steps.push_back("reopen"); },
            [this](const fs::path& folder) -> Result<void> {
                steps.push_back("folder " + folder.string());
                // A default Result<void> is success; the reports folder test later sets a failure
                // here to reach the logging path.
                return open_folder;
            },
            [this](const std::optional<fs::path>& start, const std::string& title) {
                steps.push_back("ask " + (start ? start->string() : "-") + " " + title);
            },
            [this] { steps.push_back("quit"); },
        });
        reports::Desktop r;
        r.run = [this](const reports::Action& a) {
            // Only the page and the first query pair are recorded.
            steps.push_back("run " + a.page + (a.query.empty() ? "" : " " + a.query[0].first + "=" + a.query[0].second));
        };
        reports::set_desktop(r);
        alerts::Desktop a;
        a.open_screen = [this](std::string_view page, const alerts::Query&) { steps.push_back("alert " + std::string(page)); };
        alerts::install(a);
    }
    void TearDown() override {
        // Empty hooks are installed again so later code never calls into this destroyed fixture.
        tray::install({});
        reports::set_desktop({});
        alerts::install({});
    }

    // This needs at least one refresh before it, as it reads the last rebuilt menu.
    bool save_mark() const { return submenu(menus.back(), 7).entries[0].checked; }

    fs::path root_;
    std::vector<std::string> steps;
    std::vector<tray::Menu> menus;
    Result<void> open_folder;
    // The pattern %v drops the level, so expected log text is the message and a line feed.
    support::LogCapture log_{"tray", "%v"};
};

// Ids must match exactly: case, a trailing space and unknown ids do nothing and log nothing. A
// report id runs the report page with task set to the rest of the id, even empty, without checking
// the recent list.
TEST_F(TrayItems, IdsReachTheirActions) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"tray:lookup", {"lookup"}},
        {"tray:deals", {"screen deals.html"}},
        {"tray:open", {"reopen"}},
        {"tray:all-reports", {"screen reports.html"}},
        {"tray:report:t-9", {"run report.html task=t-9"}},  // whether listed or not
        {"tray:report:", {"run report.html task="}},
        {"tray:brief", {"alert brief.html"}},
        {"tray:quit", {"quit"}},
        {"tray:", {}},
        {"tray:unknown", {}},
        {"tray:quit ", {}},
        {"TRAY:quit", {}},
    };
    for (const auto& [id, expected] : cases) {
        steps.clear();
        tray::on_item(id);
        EXPECT_EQ(steps, expected) << id;
    }
    EXPECT_EQ(log_.text(), "");
}

// An unset switch counts as on, so the first click stores false; each click saves and refreshes
// once.
TEST_F(TrayItems, SaveReportsSwitchStoresEachClickAndRebuilds) {
    tray::on_item("tray:save-reports");
    EXPECT_EQ(settings::load().save_reports, std::optional<bool>(false));
    EXPECT_FALSE(save_mark());
    tray::on_item("tray:save-reports");
    EXPECT_EQ(settings::load().save_reports, std::optional<bool>(true));
    EXPECT_TRUE(save_mark());
    EXPECT_EQ(steps, (std::vector<std::string>{"refresh", "refresh"}));
}

TEST_F(TrayItems, BriefAlertSwitchFromTrue) {
    ASSERT_TRUE(settings::update([](Settings& s) { s.morning_brief = true; }));
    tray::on_item("tray:brief-alert");
    EXPECT_EQ(settings::load().morning_brief, std::optional<bool>(false));
    EXPECT_FALSE(submenu(menus.back(), 7).entries[3].checked);
}

// With no XDG_CONFIG_HOME and a relative HOME there is no config folder: the save fails and is
// logged, the menu is still rebuilt, and the mark stays on because nothing was stored. HOME is
// restored right after the call, before any expectation can fail.
TEST_F(TrayItems, SwitchWithoutConfigFolderWarnsAndStillRebuilds) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "relative/home", 1);
    tray::on_item("tray:save-reports");
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(log_.text(), "could not save a tray setting: no config folder for VEXA on this computer\n");
    EXPECT_EQ(steps, std::vector<std::string>{"refresh"});
    EXPECT_TRUE(save_mark());
}

// The entry lives under the config folder's autostart folder; the first click writes it with a
// command ending in the quoted program and " --background", the second removes it.
TEST_F(TrayItems, LoginItemWritesAndRemovesTheAutostartEntry) {
    const fs::path entry = root_ / "config" / "autostart" / "com.vexadeals.app.desktop";
    ASSERT_EQ(platform::login_item::file(), entry);
    tray::on_item("tray:open-at-login");
    ASSERT_TRUE(fs::exists(entry));
    const std::string text = support::read_file(entry);
    EXPECT_NE(text.find("\" --background\n"), std::string::npos) << text;
    EXPECT_TRUE(submenu(menus.back(), 7).entries[4].checked);

    tray::on_item("tray:open-at-login");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(submenu(menus.back(), 7).entries[4].checked);
    EXPECT_EQ(steps, (std::vector<std::string>{"refresh", "refresh"}));
}

// An entry marked Hidden=true counts as off, and turning it on writes the entry again without that
// line.
TEST_F(TrayItems, LoginItemHiddenCountsAsOff) {
    support::write_file(platform::login_item::file(), "[Desktop Entry]\nType=Application\nHidden=true\n");
    const tray::Menu menu = tray::build_menu();
    EXPECT_FALSE(menu[7].entries[4].checked);
    tray::on_item("tray:open-at-login");
    EXPECT_EQ(support::read_file(platform::login_item::file()).find("Hidden=true"), std::string::npos);
}

// A plain file where the autostart folder belongs makes the write fail; the failure is logged and
// the menu still refreshes.
TEST_F(TrayItems, LoginItemThatCannotBeWritten) {
    support::write_file(root_ / "config" / "autostart", "a file where the folder goes");
    tray::on_item("tray:open-at-login");
    EXPECT_EQ(log_.text().rfind("could not change the login item: ", 0), 0u) << log_.text();
    EXPECT_EQ(steps, std::vector<std::string>{"refresh"});
}

// The folder is created with all its parents before the open hook is called; a failing open is
// logged, not raised.
TEST_F(TrayItems, ReportsFolderIsMadeAndOpened) {
    const fs::path folder = root_ / "deep" / "reports";
    ASSERT_TRUE(settings::update([&](Settings& s) { s.reports_folder = folder; }));
    tray::on_item("tray:reports-folder");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(steps, std::vector<std::string>{"folder " + folder.string()});

    open_folder = Failure::say("no file manager");
    tray::on_item("tray:reports-folder");
    EXPECT_EQ(log_.text(), "could not open the reports folder: no file manager\n");
}

// When the folder cannot be made, because a file stands in its path, the open hook is never
// called.
TEST_F(TrayItems, ReportsFolderThatCannotBeMade) {
    support::write_file(root_ / "in-the-way", "");
    ASSERT_TRUE(settings::update([&](Settings& s) { s.reports_folder = root_ / "in-the-way" / "reports"; }));
    tray::on_item("tray:reports-folder");
    EXPECT_EQ(log_.text().rfind("could not create the reports folder: ", 0), 0u) << log_.text();
    EXPECT_TRUE(steps.empty());
}

// The dialog starts in the stored folder only if it exists, otherwise with no start ("-"); the
// title comes from the current table.
TEST_F(TrayItems, ChooseFolderStartsInTheFolderOnlyWhenItExists) {
    const std::string title = std::string(texts::table()[texts::choose_reports_folder]);
    ASSERT_TRUE(settings::update([&](Settings& s) { s.reports_folder = root_ / "missing"; }));
    tray::on_item("tray:choose-folder");
    fs::create_directories(root_ / "missing");
    tray::on_item("tray:choose-folder");
    EXPECT_EQ(steps, (std::vector<std::string>{"ask - " + title, "ask " + (root_ / "missing").string() + " " + title}));
}

// choose_folder takes the dialog's answer: an empty optional is a cancel and does nothing, a
// failure is logged without storing, and a path is stored and refreshes the menu.
TEST_F(TrayItems, FolderDialogAnswers) {
    tray::choose_folder(std::optional<fs::path>());  // cancelled
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(log_.text(), "");
    EXPECT_EQ(settings::load(), Settings{});

    tray::choose_folder(Failure::say("not a folder on this computer: sftp://host/x"));
    EXPECT_EQ(log_.text(), "could not use the chosen folder: not a folder on this computer: sftp://host/x\n");
    EXPECT_TRUE(steps.empty());

    tray::choose_folder(std::optional<fs::path>(root_ / "chosen"));
    EXPECT_EQ(settings::load().reports_folder, root_ / "chosen");
    EXPECT_EQ(steps, std::vector<std::string>{"refresh"});
}

}  // namespace
