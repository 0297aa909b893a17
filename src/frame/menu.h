// menu.h — the application menu (File, Edit, View, Window) as data, and the one
// handler of every menu click of the program: ids that begin "tray:" go to the
// tray (tray.h), the rest are the application menu's own.
//
// Plain C++: menu_desktop.cpp turns the data into the main window's menu bar,
// and what the actions need of the windows reaches them through `Desktop`.
//
//   menu::on_menu_event("reload");
#pragma once

#include "service/links.h"
#include "platform/result.h"
#include "core/texts.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace menu {

// The desktop's own items: their labels and behaviour are the toolkit's.
enum class Standard {
    none, about, quit, undo, redo, cut, copy, paste, select_all,
    toggle_full_screen, minimize, maximize, close_window
};

struct Item {
    enum class Kind { item, standard, separator };
    Kind kind = Kind::item;
    std::string id;           // plain items
    std::string label;        // plain items
    std::string accelerator;  // "Ctrl+1"; empty for none
    // False when the accelerator is only shown: the key is someone else's.
    bool bound = true;
    Standard standard = Standard::none;

    bool operator==(const Item&) const = default;
};

struct Submenu {
    std::string label;
    std::vector<Item> items;

    bool operator==(const Submenu&) const = default;
};

// The four submenus, in order, with the labels of `table`.
std::vector<Submenu> application_menu(const texts::Table& table);

// What the actions need of the desktop. All run on the UI thread.
struct Desktop {
    std::function<void(std::string_view page)> open_screen;
    std::function<void()> reopen_main;
    // Runs a script in the main window's page; fails without a main window.
    std::function<Result<void>(const std::string& script)> run_in_main;
    // Runs a script in the page of the web-view window with the keyboard focus,
    // else the main window's; none when there is neither.
    std::function<std::optional<Result<void>>(const std::string& script)> run_in_focused;
    // Reloads that same window's page; none when there is no window.
    std::function<std::optional<Result<void>>()> reload_focused;
    std::function<void()> toggle_lookup;
    // Shows the web site's home page in the `web` window.
    std::function<Result<void>()> open_site_home;
    // Starts a check for updates that the user asked for.
    std::function<void()> check_updates;
    std::function<void()> open_region_picker;
    // The address shown by the `web` window when it is in front, else by the
    // main window; none when it cannot be read.
    std::function<std::optional<links::Address>()> current_address;
};

// Installs the hooks; a hook left empty does nothing.
void install(Desktop desktop);

// A click on the menu item `id`, of the application menu or of the tray.
void on_menu_event(std::string_view id);

}  // namespace menu
