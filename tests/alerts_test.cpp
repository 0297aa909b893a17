// Notifications and their clicks: ids, the 50 remembered actions, and what a
// click or an action does on the desktop.
#include "host/alerts.h"

#include "platform/log.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using alerts::DealFolders;
using alerts::OpenFile;
using alerts::Screen;

// What the desktop was asked to do, in order.
struct Recorder {
    // Guards both vectors, since IdsAreUniqueAcrossThreads calls notify from four threads at once.
    std::mutex lock;
    // The ids passed to the show hook, in the order they were shown.
    std::vector<std::uint32_t> shown;
    // One line per hook call, which the tests compare whole.
    std::vector<std::string> steps;

    void step(std::string s) {
        std::scoped_lock guard(lock);
        steps.push_back(std::move(s));
    }
};

// Each test starts from a reset state with recording hooks installed; the hooks are given in the
// order of alerts::Desktop's members.
class Alerts : public ::testing::Test {
protected:
    Recorder rec;
    // Returned by the open hook on each call, so a test sets it to a failure before the click to
    // exercise the failed-open path.
    Result<void> open_result;

    void SetUp() override {
        alerts::reset();
        alerts::install(alerts::Desktop{
            [this](std::uint32_t id, const std::string& title, const std::string& body) {
                // show writes to both vectors under one lock so that they keep the same order.
                std::scoped_lock guard(rec.lock);
                rec.shown.push_back(id);
                rec.steps.push_back("show " + std::to_string(id) + " " + title + " / " + body);
            },
            [this] { rec.step("hide panel"); },
            [this](std::string_view page, const alerts::Query& query) {
                std::string s = "screen " + std::string(page);
                for (const auto& [name, value] : query) s += " " + name + "=" + value;
                rec.step(s);
            },
            [this](const std::filesystem::path& path) {
                rec.step("open " + path.string());
                return open_result;
            },
            [this] { rec.step("main"); },
        });
    }
    void TearDown() override {
        // The hooks capture this, so they are removed before the fixture goes away.
        alerts::install({});
        alerts::reset();
    }
};

// A notification without an action still takes an id but is not remembered: ids 1 and 2 are shown
// and only 2 is kept.
TEST_F(Alerts, IdsCountFromOneWithOrWithoutAnAction) {
    alerts::notify("Still running", "in the tray");
    alerts::notify("Report ready", "Q3", Screen{"report.html", {{"task", "42"}}});
    EXPECT_EQ(rec.shown, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(rec.steps.front(), "show 1 Still running / in the tray");
    const auto kept = alerts::remembered();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].first, 2u);
}

// With 51 actions the first is dropped, leaving ids 2 to 51. Clicking 1 then falls back to the
// main window, while 2 still runs its action.
TEST_F(Alerts, TheFiftyFirstForgetsTheFirst) {
    for (int i = 1; i <= 51; ++i) alerts::notify("t", "b", Screen{"report.html", {{"task", std::to_string(i)}}});
    const auto kept = alerts::remembered();
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front().first, 2u);
    EXPECT_EQ(kept.back().first, 51u);
    rec.steps.clear();

    alerts::on_click(1u);
    EXPECT_EQ(rec.steps, (std::vector<std::string>{"main"}));
    rec.steps.clear();
    alerts::on_click(2u);
    EXPECT_EQ(rec.steps, (std::vector<std::string>{"hide panel", "screen report.html task=2"}));
}

// An action stays remembered after it runs, so two clicks run it twice.
TEST_F(Alerts, AClickRunsTheRememberedActionEachTime) {
    alerts::notify("Reports", "3 ready", Screen{"reports.html", {}});
    alerts::notify("Report ready", "Q3", Screen{"report.html", {{"task", "42"}, {"view", "full"}}});
    rec.steps.clear();
    alerts::on_click(2u);
    alerts::on_click(2u);
    EXPECT_EQ(rec.steps, (std::vector<std::string>{"hide panel", "screen report.html task=42 view=full",
                                                   "hide panel", "screen report.html task=42 view=full"}));
}

// A known id without an action, an unknown id and no id all show the main window.
TEST_F(Alerts, AClickWithoutARememberedActionShowsTheMainWindow) {
    alerts::notify("Still running", "in the tray");  // no action
    rec.steps.clear();
    for (const std::optional<std::uint32_t> id : {std::optional<std::uint32_t>(1u), std::optional<std::uint32_t>(77u),
                                                  std::optional<std::uint32_t>()}) {
        alerts::on_click(id);
        EXPECT_EQ(rec.steps, (std::vector<std::string>{"main"}));
        rec.steps.clear();
    }
}

TEST_F(Alerts, EachKindOfActionDoesItsOwnStep) {
    struct Case {
        alerts::AlertAction action;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {Screen{"brief.html", {}}, {"hide panel", "screen brief.html"}},
        {OpenFile{"/reports/Q3.docx"}, {"open /reports/Q3.docx"}},
        {DealFolders{}, {"screen deals.html"}},  // the panel is left alone
    };
    for (const auto& c : cases) {
        rec.steps.clear();
        alerts::run_action(c.action);
        EXPECT_EQ(rec.steps, c.steps);
    }
}

// The ring buffer sink is on the shared "alerts" logger only for the click, so the single line
// counted is the click's failure. No main-window step follows a failed open.
TEST_F(Alerts, AFileThatCannotBeOpenedIsLoggedAndNothingElse) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    auto logger = platform::logging::get("alerts");
    logger->sinks().push_back(sink);
    open_result = Failure::say("the system has no program to open /gone.pdf");
    alerts::notify("Report ready", "gone", OpenFile{"/gone.pdf"});
    rec.steps.clear();
    alerts::on_click(1u);
    logger->sinks().pop_back();

    EXPECT_EQ(rec.steps, (std::vector<std::string>{"open /gone.pdf"}));
    const auto lines = sink->last_formatted();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("could not open a saved report: the system has no program to open /gone.pdf"),
              std::string::npos)
        << lines[0];
}

// Four threads of 100 notifications give 400 ids, which must be distinct and run from 1 to 400.
// rec.shown is read only after every thread has joined.
TEST_F(Alerts, IdsAreUniqueAcrossThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) alerts::notify("t", "b", DealFolders{});
        });
    for (auto& t : threads) t.join();
    const std::set<std::uint32_t> ids(rec.shown.begin(), rec.shown.end());
    EXPECT_EQ(ids.size(), 400u);
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), 400u);
    EXPECT_EQ(alerts::remembered().size(), 50u);
}

}  // namespace
