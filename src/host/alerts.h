// alerts.h — desktop notifications that lead somewhere when clicked.
//
// The notification service only says which notification was clicked, so each
// notification raised with an action is remembered beside its id: the 50 newest
// such, oldest first. A click on one of them runs its action; a click on any
// other notification of ours shows the main window.
//
//   alerts::notify(title, body, alerts::Screen{"report.html", {{"task", id}}});
//   alerts::notify(title, body, alerts::OpenFile{saved_path});
//   alerts::notify(title, body);  // nothing to do on a click
//
// Plain C++: the desktop's side (the notification service, the windows, the
// opener) is reached through the hooks of `Desktop`, which the application
// installs once (app/alerts_desktop.h) and tests replace.
#pragma once

#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace alerts {

using Query = std::vector<std::pair<std::string, std::string>>;

// Opens a screen of the main window ("report.html") with query values, in order.
struct Screen {
    std::string page;
    Query query;
    bool operator==(const Screen&) const = default;
};

// Opens a file with the system's default application for it.
struct OpenFile {
    std::filesystem::path path;
    bool operator==(const OpenFile&) const = default;
};

// Opens the deal-folder screen.
struct DealFolders {
    bool operator==(const DealFolders&) const = default;
};

using AlertAction = std::variant<Screen, OpenFile, DealFolders>;

// How many notifications with an action are remembered.
inline constexpr std::size_t kept = 50;

// What the alerts need of the desktop. `show` and `open_file` run on the UI
// thread; the others on the caller's.
struct Desktop {
    // Shows a notification under our id; failures are logged there.
    std::function<void(std::uint32_t id, const std::string& title, const std::string& body)> show;
    // Hides the menu-bar panel when it is shown.
    std::function<void()> hide_panel;
    std::function<void(std::string_view page, const Query& query)> open_screen;
    std::function<Result<void>(const std::filesystem::path& path)> open_file;
    // Shows, unminimizes and focuses the main window.
    std::function<void()> reopen_main;
};

// Installs the hooks; a hook left empty does nothing.
void install(Desktop desktop);

// Raises one notification and remembers its action. Callable from any thread;
// never fails towards the caller.
void notify(const std::string& title, const std::string& body, std::optional<AlertAction> action = std::nullopt);

// A click on the notification with our id `id` (none when the click names no
// notification of ours): runs its remembered action, else shows the main window.
void on_click(std::optional<std::uint32_t> id);

// Carries an action out now; never fails towards the caller.
void run_action(const AlertAction& action);

// The remembered actions with their ids, oldest first (tests).
std::vector<std::pair<std::uint32_t, AlertAction>> remembered();

// Starts ids at 1 again and forgets every action (tests).
void reset();

}  // namespace alerts
