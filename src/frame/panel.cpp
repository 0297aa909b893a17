// panel.cpp — when the menu-bar panel opens, closes and stays shut, where it
// goes, and its three commands.
#include "frame/panel.h"

#include "core/guarded.h"
#include "host/runtime.h"
#include "platform/log.h"
#include "shell/screens.h"
#include "shell/windows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

namespace panel {
namespace {

auto log() { return platform::logging::get("panel"); }

// Both lengths are in logical pixels; place() multiplies them by the monitor's scale.
constexpr double margin = 8;  // from the monitor's left and right edges
constexpr double gap = 6;     // between the icon and the panel

// When hide() last hid a visible panel, on now_ms()'s clock; 0 at start.
std::atomic<std::int64_t> hidden_at{0};

// The hooks, and the thread that installed them (the UI thread).
struct Hooks {
    Desktop desktop;
    std::optional<std::thread::id> ui_thread;
};

// A function-local static, so the guarded hooks exist on first use whatever the order of static
// initialisation.
Guarded<Hooks>& hooks() {
    static Guarded<Hooks> installed;
    return installed;
}

Desktop desktop() { return hooks().get().desktop; }

// Before install() no thread is recorded, so every caller counts as the UI thread and hide() runs
// at once.
bool on_ui_thread() {
    const auto ui_thread = hooks().get().ui_thread;
    return !ui_thread || *ui_thread == std::this_thread::get_id();
}

// Runs one best-effort step of a window; a failure is logged and the next step still runs.
void step(const std::function<Result<void>()>& hook, std::string_view what) {
    if (!hook) return;
    if (auto done = hook(); !done) windows::log_failure(what, done.error().text);
}

// Half-open on the right and bottom. With r.x = 0 and width 1920, x = 1920 falls outside, so a
// point on the edge two monitors share belongs to the next one.
bool contains(const Rect& r, double x, double y) {
    return x >= r.x && x < static_cast<double>(r.x) + r.width && y >= r.y && y < static_cast<double>(r.y) + r.height;
}

// Clamped into int's range before the cast, because converting an out-of-range double to int is
// undefined.
int to_pixel(double v) {
    const double rounded = std::round(v);  // halves away from zero
    return static_cast<int>(std::clamp(rounded, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// The time is recorded only when the panel was visible, and before the hide step runs. A hide that
// fails therefore still arms the reopen guard.
void hide_now() {
    const Desktop d = desktop();
    if (!d.exists || !d.exists()) return;
    if (!d.visible || !d.visible()) return;
    hidden_at = now_ms();
    step(d.hide, "hide the menu bar panel");
}

}  // namespace

// The first monitor holding the icon's top-left corner wins. The primary is used only when its
// index is in range. Example: bounds {0,0,1920,1080}, scale 1, icon {1900,0,24,24}. Then lo = 8,
// hi = 1920−360−8 = 1552, and the centred x = 1732 is capped to 1552. Since 0 < 540 the icon is in
// the upper half, so y = 0+24+6 = 30.
std::optional<Placement> place(const std::optional<Rect>& icon_given, Point pointer, std::span<const Monitor> monitors,
                           std::optional<std::size_t> primary) {
    const Rect icon = icon_given.value_or(Rect{pointer.x, pointer.y, 0, 0});
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < monitors.size() && !chosen; ++i)
        if (contains(monitors[i].bounds, icon.x, icon.y)) chosen = i;
    if (!chosen && primary && *primary < monitors.size()) chosen = primary;
    if (!chosen) return std::nullopt;
    const Monitor* m = &monitors[*chosen];

    const double s = m->scale;
    const Rect& b = m->bounds;
    const double lo = b.x + margin * s;
    // hi never drops below lo: on a monitor too narrow for the panel plus margins, the panel is
    // pinned to the left margin.
    const double hi = std::max(static_cast<double>(b.x) + b.width - width * s - margin * s, lo);
    const double x = std::min(hi, std::max(lo, icon.x + icon.width * 0.5 - width * s * 0.5));
    const bool upper_half = icon.y < b.y + b.height * 0.5;
    const double y = upper_half ? icon.y + icon.height + gap * s : icon.y - height * s - gap * s;
    return Placement{{to_pixel(x), to_pixel(y)}, *chosen};
}

void install(Desktop d) {
    hooks().set(Hooks{std::move(d), std::this_thread::get_id()});
}

// An installed clock wins over the steady clock, which is what lets tests control the reopen
// guard.
std::int64_t now_ms() {
    if (auto clock = desktop().clock) return clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The order matters: build when missing, close when visible, apply the guard, then move, show,
// focus and refresh.
void toggle(const TrayEvent& event) {
    if (!event.left_click) return;
    const Desktop d = desktop();
    if (!d.exists || !d.build) return;
    if (!d.exists()) {
        if (auto built = d.build(); !built) {
            log()->error("could not open the menu bar panel: {}", built.error().text);
            return;
        }
    }
    if (d.visible && d.visible()) {
        hide_now();
        return;
    }
    // hidden_at starts at 0, so the first click passes once the clock reads at least 400.
    if (now_ms() - hidden_at.load() < reopen_guard_ms) return;
    if (d.move_next_to) {
        // A failed move is logged, but the panel is still shown wherever it is.
        if (auto moved = d.move_next_to(event.icon); !moved)
            windows::log_failure("place the menu bar panel", moved.error().text);
    }
    step(d.show, "show the menu bar panel");
    step(d.focus, "focus the menu bar panel");
    step(d.refresh, "refresh the menu bar panel");
}

// Off the UI thread the work is posted, so it runs in order with other window work there.
void hide() {
    if (on_ui_thread()) {
        hide_now();
    } else {
        runtime::post_ui(hide_now);
    }
}

void on_focus_lost() { hide_now(); }

namespace {

// Replies with a null result whether or not a quit hook is installed.
Reply app_quit() {
    if (auto quit = desktop().quit) quit();
    return Reply::result(nullptr);
}

// The panel is hidden first. The main window is reopened before the script runs, because that
// script needs the main window's page.
Reply app_open_palette() {
    hide();
    windows::reopen_main();
    if (auto opened = windows::run_script("main", "window.vexaShell && window.vexaShell.openPalette()"); !opened)
        windows::log_failure("open the palette", opened.error().text);
    return Reply::result(nullptr);
}

Reply app_show_screen(const std::string& page, std::optional<std::int64_t> folder) {
    hide();
    windows::Query query;
    // "folder" goes into the query only when the caller gave one.
    if (folder) query.emplace_back("folder", std::to_string(*folder));
    windows::open_screen(page, query);
    return Reply::result(nullptr);
}

}  // namespace

// The first two bodies ignore their arguments; app_show_screen reads "page" and the optional
// "folder".
void add_commands(dispatch::Bodies& bodies) {
    bodies.emplace_back("app_quit", [](const commands::Args&, const dispatch::Caller&) { return app_quit(); });
    bodies.emplace_back("app_open_palette",
                        [](const commands::Args&, const dispatch::Caller&) { return app_open_palette(); });
    bodies.emplace_back("app_show_screen", [](const commands::Args& a, const dispatch::Caller&) {
        return app_show_screen(a.text("page"), a.optional_integer("folder"));
    });
}

}  // namespace panel
