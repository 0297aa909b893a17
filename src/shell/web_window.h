// web_window.h — the windows that show web pages other than the program's own:
// the one `web` window with the service's site (used for signing in), and the
// pop-ups ("popup-1", "popup-2" ...) that its pages open.
//
// They share the browser profile of every other window, so the sign-in cookie
// the site sets here is the one the API client reads. They never get the command
// bridge: no page in them can call a command. Each gets the same link handling:
// the link script, links::allow_navigation, the new-window rule and zoom. All of
// this runs on the UI thread.
#pragma once

#include "platform/result.h"

#include <optional>
#include <string>

class QWebEnginePage;

namespace windows {

// When the `web` window exists: navigates it to `address`, unminimizes, shows
// and focuses it (each step tried, a failure logged), and returns true. False
// when there is no `web` window.
bool show_site_window(const std::string& address);

// Builds the `web` window loading `address`: title "VEXA", 1280 by 840 (at least
// 960 by 640), centred, or where it was last time; fails when it cannot be built.
Result<void> build_site_window(const std::string& address);

// Loads `address` in the existing `web` window.
void navigate_site_window(const std::string& address);

// Gives a page of the main window its rules: its navigations go through
// windows::main_navigation and its requests for new windows through
// windows::main_new_window (screens.h).
void attach_main_rules(QWebEnginePage* page);

}  // namespace windows
