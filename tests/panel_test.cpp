// The menu-bar panel: where it goes next to the tray icon (or the pointer), and
// when a click opens it, closes it or is ignored, on a fake monotonic clock.
#include "frame/panel.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using panel::Monitor;
using panel::Point;
using panel::Rect;

// A Monitor is a rectangle {x, y, width, height} and a scale. right_of_it starts where full_hd
// ends, left_quarter lies at negative x, and narrow is 300 wide, less than the panel's 360.
const Monitor full_hd{{0, 0, 1920, 1080}, 1.0};
const Monitor right_of_it{{1920, 0, 1920, 1080}, 1.0};
const Monitor scaled{{0, 0, 2880, 1620}, 1.5};
const Monitor quarter{{0, 0, 2400, 1350}, 1.25};
const Monitor left_quarter{{-2400, 0, 2400, 1350}, 1.25};
const Monitor narrow{{0, 0, 300, 800}, 1.0};

// icon nullopt means the pointer is used instead. primary is an index into monitors. at nullopt
// means no placement is expected.
struct PlaceCase {
    const char* name;
    std::optional<Rect> icon;
    Point pointer;
    std::vector<Monitor> monitors;
    std::optional<std::size_t> primary;
    std::optional<Point> at;
};

// At scale 1 the panel is 360×600, with margin 8 and gap 6. Bottom case: the icon's centre 1712
// minus 180 gives x 1532, and 1050 − 6 − 600 gives y 444. Right edge: 1920 − 8 − 360 = 1552. Off
// every monitor, the primary is used: x is clamped to 1552, and y is 500 + 24 + 6 = 530, below the
// icon. At 1.25, x is 1012.5 − 225 = 787.5, rounded to 788.
TEST(PanelPlace, NextToTheIconOrThePointer) {
    const PlaceCase cases[] = {
        {"taskbar at the bottom", Rect{1700, 1050, 24, 24}, {}, {full_hd}, 0, Point{1532, 444}},
        {"icon at the right edge", Rect{1900, 1050, 24, 24}, {}, {full_hd}, 0, Point{1552, 444}},
        {"icon at the left edge", Rect{0, 1050, 24, 24}, {}, {full_hd}, 0, Point{8, 444}},
        {"taskbar at the top", Rect{1700, 0, 24, 40}, {}, {full_hd}, 0, Point{1532, 46}},
        // At 1.5 the margin is 12, the gap 9, the panel 540 wide and 900 high.
        {"scale 1.5, bottom", Rect{2550, 1575, 36, 36}, {}, {scaled}, 0, Point{2298, 666}},
        {"scale 1.5, right edge", Rect{2850, 1575, 36, 36}, {}, {scaled}, 0, Point{2328, 666}},
        {"scale 1.5, top", Rect{2550, 0, 36, 36}, {}, {scaled}, 0, Point{2298, 45}},
        // 787.5 and 32.5: halves go away from zero, on either side of it.
        {"halves round up", Rect{1000, 0, 25, 25}, {}, {quarter}, 0, Point{788, 33}},
        {"halves left of zero round down", Rect{-1000, 0, 25, 25}, {}, {left_quarter, quarter}, 1, Point{-1213, 33}},
        {"second monitor holds the icon", Rect{3700, 1050, 24, 24}, {}, {full_hd, right_of_it}, 0, Point{3472, 444}},
        {"icon off every monitor: primary", Rect{5000, 500, 24, 24}, {}, {full_hd, right_of_it}, 0, Point{1552, 530}},
        {"monitor narrower than the panel", Rect{100, 700, 24, 24}, {}, {narrow}, 0, Point{8, 94}},
        {"no icon rectangle: the pointer, low", std::nullopt, {800, 1079}, {full_hd}, 0, Point{620, 473}},
        {"no icon rectangle: the pointer, high", std::nullopt, {800, 10}, {full_hd}, 0, Point{620, 16}},
        {"no icon rectangle: the pointer's monitor", std::nullopt, {2000, 10}, {full_hd, right_of_it}, 0, Point{1928, 16}},
        {"no monitor", Rect{1700, 1050, 24, 24}, {}, {}, std::nullopt, std::nullopt},
        {"no monitor holds it and no primary", Rect{5000, 500, 24, 24}, {}, {full_hd}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto placed = panel::place(c.icon, c.pointer, c.monitors, c.primary);
        // Both must agree on whether any placement exists before the point itself is compared.
        ASSERT_EQ(placed.has_value(), c.at.has_value()) << c.name;
        if (placed) {
            EXPECT_EQ(placed->at, *c.at) << c.name << ": " << placed->at.x << "," << placed->at.y;
        }
    }
}

// A panel window that records what was done to it, on a clock the test moves.
class PanelToggle : public ::testing::Test {
protected:
    // built and visible are the fake window's state, and builds counts build calls. steps records
    // move, show, focus, refresh and hide in call order. build_result and show_result start as
    // success; a test sets one to a Failure to make that step fail.
    bool built = false;
    bool visible = false;
    int builds = 0;
    std::int64_t now = 0;
    std::vector<std::string> steps;
    Result<void> build_result;
    Result<void> show_result;

    void SetUp() override {
        // The moment of the last hide lives as long as the process: every test
        // starts a long way after the one before.
        static std::int64_t epoch = 0;
        epoch += 1'000'000;
        now = epoch;
        // A failing build leaves built false, so the next click tries again. show records its step
        // even when it fails, and then leaves visible false. quit is left empty, and clock reads
        // now.
        panel::install(panel::Desktop{
            .exists = [this] { return built; },
            .build = [this]() -> Result<void> {
                ++builds;
                if (!build_result) return build_result;
                built = true;
                return {};
            },
            .visible = [this] { return visible; },
            .move_next_to = [this](const std::optional<Rect>&) -> Result<void> { steps.push_back("move"); return {}; },
            .show = [this]() -> Result<void> {
                steps.push_back("show");
                if (!show_result) return show_result;
                visible = true;
                return {};
            },
            .focus = [this]() -> Result<void> { steps.push_back("focus"); return {}; },
            .refresh = [this]() -> Result<void> { steps.push_back("refresh"); return {}; },
            .hide = [this]() -> Result<void> {
                steps.push_back("hide");
                visible = false;
                return {};
            },
            .quit = {},
            .clock = [this] { return now; },
        });
    }
    // Installing an empty Desktop drops the lambdas that capture this fixture.
    void TearDown() override { panel::install({}); }

    // Moves the clock, then sends a left click that carries no icon rectangle.
    void click_at(std::int64_t t) {
        now = t;
        panel::toggle({.left_click = true, .icon = std::nullopt});
    }
    void focus_lost_at(std::int64_t t) {
        now = t;
        panel::on_focus_lost();
    }
};

// A click shortly after a focus-loss hide is ignored: 50 and 200 ms after, nothing happens, while
// 400 and 500 ms after, the panel opens. A second click on a shown panel closes it.
TEST_F(PanelToggle, ClicksOpenCloseOrAreIgnored) {
    // What happens, by time in ms from the test's start, and whether the panel is shown after it.
    struct Event {
        enum { click, focus_lost } kind;
        std::int64_t at;
        bool shown;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"two clicks 200 ms apart while hidden", {{Event::click, 0, true}, {Event::click, 200, false}}},
        {"a click 200 ms after focus loss does nothing; 500 ms after opens",
         {{Event::click, 0, true}, {Event::focus_lost, 1000, false}, {Event::click, 1200, false}, {Event::click, 1500, true}}},
        // A click on the icon of an open panel takes its focus first; the release then closes nothing again.
        {"click on the icon of an open panel",
         {{Event::click, 0, true}, {Event::focus_lost, 3000, false}, {Event::click, 3050, false}}},
        {"400 ms after the hide is enough", {{Event::click, 0, true}, {Event::focus_lost, 500, false}, {Event::click, 900, true}}},
        {"focus lost while hidden records nothing",
         {{Event::click, 0, true}, {Event::click, 500, false}, {Event::focus_lost, 1000, false}, {Event::click, 1200, true}}},
    };
    for (const auto& c : cases) {
        // SetUp is rerun for each case, so the clock jumps past the previous case's hide and the
        // fake window is reinstalled.
        SetUp();
        const std::int64_t start = now;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const auto& e = c.events[i];
            if (e.kind == Event::click) click_at(start + e.at);
            else focus_lost_at(start + e.at);
            EXPECT_EQ(visible, e.shown) << c.name << ", event " << i;
        }
        // One build per case: once exists reports the window built, later clicks reuse it.
        EXPECT_EQ(builds, 1) << c.name;
        // Cleared by hand because SetUp does not reset these members. steps carries over, but this
        // test never reads it.
        built = visible = false;
        builds = 0;
    }
}

// Opening runs move, show, focus and refresh, in that order.
TEST_F(PanelToggle, OpeningPlacesShowsFocusesAndRefreshesInOrder) {
    click_at(now);
    EXPECT_EQ(steps, (std::vector<std::string>{"move", "show", "focus", "refresh"}));
}

// Only a left click toggles, even when the event carries an icon rectangle.
TEST_F(PanelToggle, OtherEventsOfTheIconDoNothing) {
    panel::toggle({.left_click = false, .icon = Rect{1700, 1050, 24, 24}});
    EXPECT_EQ(builds, 0);
    EXPECT_TRUE(steps.empty());
}

// The failed show is logged as a warning on the "windows" log, and focus and refresh still run
// after it.
TEST_F(PanelToggle, AFailedStepIsLoggedAndTheNextOnesStillRun) {
    support::LogCapture log("windows");
    show_result = Failure::say("no display");
    click_at(now);
    EXPECT_EQ(steps, (std::vector<std::string>{"move", "show", "focus", "refresh"}));
    EXPECT_NE(log.text().find("warning could not show the menu bar panel: no display"), std::string::npos) << log.text();
}

// A failed build is logged as an error on the "panel" log and runs no step. No hide was recorded,
// so a click 1 ms later builds again and shows.
TEST_F(PanelToggle, AWindowThatCannotBeBuiltIsTriedAgainOnTheNextClick) {
    support::LogCapture log("panel");
    build_result = Failure::say("no profile");
    click_at(now);
    EXPECT_TRUE(steps.empty());
    EXPECT_NE(log.text().find("error could not open the menu bar panel: no profile"), std::string::npos) << log.text();
    build_result = {};
    click_at(now + 1);
    EXPECT_EQ(builds, 2);
    EXPECT_TRUE(visible);
}

// The panel is hidden by the focus loss at +1000. The hide at +1300 finds it already hidden, so it
// records no step and no new hide time. A click 450 ms after the real hide, but only 150 ms after
// this one, therefore opens.
TEST_F(PanelToggle, HideDoesNothingToAPanelNotShown) {
    const std::int64_t start = now;
    panel::hide();  // never built
    click_at(start);
    focus_lost_at(start + 1000);
    steps.clear();
    now = start + 1300;
    panel::hide();  // built, hidden
    EXPECT_TRUE(steps.empty());
    // The second hide did not count as one: a click 450 ms after the real hide opens.
    click_at(start + 1450);
    EXPECT_TRUE(visible);
}

}  // namespace
