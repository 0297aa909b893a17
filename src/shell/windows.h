// windows.h — the program's windows: the main window (label `main`), its
// remembered geometry, bringing it back, closing it to the tray, and the small
// window operations other modules use. Callable from plain modules: nothing of
// Qt shows here. Every operation runs on the UI thread unless it says otherwise.
#pragma once

#include "host/dispatch.h"
#include "platform/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace windows {

// Registers the page commands that move windows: `choose_region` (saves the
// region, then takes the calling window on to the page that follows) and
// `app_sign_in` (opens the region's site in the `web` window).
void add_commands(dispatch::Bodies& bodies);

// Remembers the command line; the main window reads "--background" from it.
void set_arguments(int argc, char** argv);

// The command line as set_arguments() remembered it, the program's path first.
const std::vector<std::string>& arguments();

// True when an argument (the program's path included) is exactly "--background".
bool started_hidden(std::span<char* const> arguments);

// The address of an embedded page: "vexa://app/" and the page's name.
std::string page_url(std::string_view page);

// The page the main window opens with: "index.html" while no region is chosen,
// else "setup.html" until setup is finished, else "app.html".
std::string start_page();

// Builds the main window, hidden when started with "--background", or fails.
Result<void> create_main();

// Unminimizes, shows and focuses the main window, building it when it is gone.
// Never fails towards the caller.
void reopen_main();

// Loads an embedded page in the window labelled `label`, or fails when that
// cannot be started.
Result<void> navigate(std::string_view label, std::string_view page);

// Logs "could not {what}: {error}" as a warning under vexa_desktop::windows.
void log_failure(std::string_view what, std::string_view error);

// Runs a script in the page of the window labelled `label`; fails when there is
// no such window.
Result<void> run_script(std::string_view label, const std::string& script);

// What the main window does with files dragged over it and dropped on it. The
// page gets the drop; the handler decides what it becomes.
struct DropHandler {
    std::function<void(bool over)> drag;  // entered (true) or left (false)
    std::function<void(std::vector<std::filesystem::path> paths)> dropped;
};
void set_drop_handler(DropHandler handler);

// Writes the remembered geometry of every open window that is tracked.
void save_states();

// Closes every window and lets go of its page before the program ends.
void close_all();

}  // namespace windows
