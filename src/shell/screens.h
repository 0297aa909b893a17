// screens.h — what the rest of the program asks of the windows: show a screen of
// the main window, show the service's web site at a path, and send an address
// that a screen must not load to where it belongs.
//
// The service's site is never shown in the main window: it goes to the one `web`
// window (web_window.h), which is built on first use. Everything here may be
// called from any thread; the window work itself is handed to the UI thread and
// nothing waits for a page to load.
#pragma once

#include "platform/result.h"

#include "service/links.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace windows {

// Query values of a screen, in order.
using Query = std::vector<std::pair<std::string, std::string>>;

// The screens of the main window. "index.html", the region picker, is not one.
inline constexpr std::array<std::string_view, 9> screen_pages = {
    "app.html",  "deals.html",  "reports.html", "meetings.html", "setup.html",
    "chat.html", "report.html", "brief.html",   "entity.html"};

// Exactly one of screen_pages (case matters).
bool is_screen(std::string_view page);

// Shows a screen in the main window, bringing the window forward. With no region
// chosen the region picker opens instead; a page that is not a screen is logged
// and ignored.
void open_screen(std::string_view page, const Query& query = {});

// Brings the main window forward with the region picker, marking the chosen
// region when there is one.
void open_region_picker();

// Shows `address` (an absolute URL of the service's site) in the `web` window,
// building the window when there is none.
void open_site_url(const std::string& address);

// The task that builds the `web` window; open_site_url starts it. Runs on the UI
// thread.
void create_web_window(const std::string& address);

// Where an address that a screen of the main window must not load goes: the
// service's site to the `web` window, other web, mail and telephone addresses to
// the system; anything else is blocked with a warning.
void open_outside(const links::Address& address);

// The navigation rule of the main window: only the program's own pages load in
// it; every other address goes to open_outside and the screen stays.
bool main_navigation(const links::Address& address);

// The new-window rule of the main window: the address goes to open_outside and no
// window is ever made, whatever the address.
void main_new_window(const links::Address& address);

// True for a page of the program (see links::is_bundled).
bool is_bundled_url(const links::Address& address);

}  // namespace windows

namespace region {

// The address of `path` on the site whose root is `root`, or none when the path
// is refused: empty, not beginning with "/", beginning with "//", holding a
// backslash, or resolving to another scheme, host or port than the root's.
// A query or fragment of the path is kept.
std::optional<std::string> site_address(std::string_view root, std::string_view path);

// Opens the chosen region's site at "/chat" in the `web` window; fails with
// "choose a region first" when no region is chosen.
Result<void> open_site_home();

// Opens a path of the chosen region's site in the `web` window; fails with
// "choose a region first", or "not a VEXA page: " and the path as it was given.
Result<void> open_site_path(std::string_view path);

}  // namespace region
