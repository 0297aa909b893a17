// panel.h — the menu-bar panel: the small frameless window that drops out of the
// tray icon with the account, the work under way, the reports finished in the
// last day and the next meeting. A left click on the tray icon opens it next to
// the icon, the next click closes it, and it hides as soon as it loses the focus.
// The window is built on the first click and then only hidden and shown again.
//
// Plain C++: the window itself belongs to the desktop side (panel_desktop.h),
// which installs the hooks of `Desktop`, so the rules here run in tests without a
// display.
#pragma once

#include "host/dispatch.h"
#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace panel {

// A rectangle or a point in physical pixels of the screen.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// A monitor: its full bounds (not its work area) and its scale factor.
struct Monitor {
    Rect bounds;
    double scale = 1.0;
};

// The panel's size in logical pixels; the window has no frame.
inline constexpr int width = 360;
inline constexpr int height = 600;

// A click that comes this soon after the panel was hidden does nothing: the
// click on the tray icon that took the focus from an open panel has hidden it,
// and its release must not open it again.
inline constexpr std::int64_t reopen_guard_ms = 400;

// Where the panel's top-left corner goes: on the monitor that holds the icon's
// top-left corner (else the primary one), centred on the icon and kept 8 px
// inside the monitor's left and right edges; below an icon in the upper half of
// the monitor and above one in the lower half, 6 px from it. Lengths are scaled
// by the monitor's factor. Tray hosts that give no rectangle for their icon
// (StatusNotifierItem hosts) leave `icon` empty, and the pointer stands in for
// it. None when no monitor is known: the panel is then not moved.
struct Placement {
    Point at;
    std::size_t monitor = 0;  // index into the monitors
};
std::optional<Placement> place(const std::optional<Rect>& icon, Point pointer, std::span<const Monitor> monitors,
                           std::optional<std::size_t> primary);

// An event of the tray icon as the tray hands it over.
struct TrayEvent {
    bool left_click = false;   // a click of the left button, at its release
    std::optional<Rect> icon;  // the icon's rectangle, in the tray's own (logical) pixels
};

// What the panel needs of the desktop. All run on the UI thread.
struct Desktop {
    std::function<bool()> exists;                 // the window has been built
    std::function<Result<void>()> build;          // builds the window, hidden
    std::function<bool()> visible;                // false when it cannot tell
    std::function<Result<void>(const std::optional<Rect>& icon)> move_next_to;  // icon in the tray's pixels
    std::function<Result<void>()> show;
    std::function<Result<void>()> focus;
    std::function<Result<void>()> refresh;        // asks the page to refresh itself
    std::function<Result<void>()> hide;
    std::function<void()> quit;                   // the application's orderly exit, code 0
    std::function<std::int64_t()> clock;          // monotonic milliseconds; empty: the steady clock
};

// Installs the hooks, from the UI thread; a hook left empty does nothing.
void install(Desktop desktop);

// The tray icon's event: a left click opens the panel next to the icon, or
// closes it when it is open; every other event is ignored. UI thread.
void toggle(const TrayEvent& event);

// Hides the panel when it is shown, and notes when. Callable from any thread:
// off the UI thread it is carried out there, in order with other window work.
void hide();

// The window lost the focus: hide. UI thread.
void on_focus_lost();

// Now on the panel's monotonic clock, in milliseconds.
std::int64_t now_ms();

// Registers `app_quit`, `app_open_palette` and `app_show_screen`.
void add_commands(dispatch::Bodies& bodies);

}  // namespace panel
