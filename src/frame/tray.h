// tray.h — the tray menu: what it shows, built whole from the texts, the recent
// reports, the settings and the login item, and what each of its items does.
//
// Plain C++: the menu is data (tray::Menu), which tray_desktop.cpp turns into
// the icon's menu; what the items need of the desktop reaches them through the
// hooks of `Desktop`, which the application installs once.
//
//   tray::refresh();               // from any thread: the menu is rebuilt on the UI thread
//   tray::on_item("tray:quit");    // a click on an item, by its id
#pragma once

#include "reports/reports.h"
#include "platform/result.h"
#include "core/settings.h"
#include "core/texts.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tray {

// One row of a menu. Separators and submenus have no id; neither has the
// disabled "No recent reports" row.
struct Entry {
    enum class Kind { item, check, separator, submenu };
    Kind kind = Kind::item;
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;        // check rows
    std::vector<Entry> entries;  // submenus

    bool operator==(const Entry&) const = default;
};
using Menu = std::vector<Entry>;

// Everything the menu shows, read once for one build.
struct Inputs {
    const texts::Table* table = nullptr;
    std::vector<reports::RecentReport> recent;
    Settings settings;
    bool login_item_on = false;
};

// The longest report title shown whole, in characters.
inline constexpr std::size_t title_chars = 40;

// The title when it has at most 40 characters, else its first 40 and "…".
std::string shortened(std::string_view title);

// The row of one recent report: its phase's template with the shortened title.
std::string report_label(const texts::Table& table, const reports::RecentReport& report);

// The whole menu for these inputs.
Menu menu(const Inputs& inputs);

// The menu as things stand: the current language's texts, reports::recent, the
// stored settings and the login item.
Menu build_menu();

// What the items need of the desktop. All run on the UI thread.
struct Desktop {
    // Builds the menu again and puts it on the icon; does nothing without an icon.
    std::function<void()> replace_menu;
    // Opens or closes the look-up panel.
    std::function<void()> toggle_lookup;
    std::function<void(std::string_view page)> open_screen;
    std::function<void()> reopen_main;
    // Opens a folder in the file manager.
    std::function<Result<void>(const std::filesystem::path& folder)> open_folder;
    // Shows the folder dialog with `title`, starting in `start` when given, and
    // hands its answer to choose_folder later; never waits for it.
    std::function<void(const std::optional<std::filesystem::path>& start, const std::string& title)> ask_folder;
    // Ends the program with exit code 0.
    std::function<void()> quit;
};

// Installs the hooks; a hook left empty does nothing.
void install(Desktop desktop);

// Rebuilds the menu on the UI thread. Callable from any thread; never waits.
void refresh();

// A click on the tray item `id` (it begins "tray:"); an id not in the menu does nothing.
void on_item(std::string_view id);

// Turns the morning brief alert on or off, then refreshes.
void toggle_brief_alert();

// Turns the login item on or off, then refreshes.
void toggle_login_item();

// The folder dialog's answer: none when it was cancelled (nothing happens), a
// failure when the entry chosen is not a usable path, else the new reports folder.
void choose_folder(const Result<std::optional<std::filesystem::path>>& answer);

}  // namespace tray
