// menu.cpp — the application menu as data and the actions of its items.
#include "frame/menu.h"

#include "core/guarded.h"
#include "platform/log.h"
#include "frame/tray.h"

#include <mutex>

namespace menu {
namespace {

auto log() { return platform::logging::get("menu"); }

// Holds the hooks set by install(); every handler below reads them through hooks() rather than
// touching this directly.
Guarded<Desktop> installed;

// Returns the hooks by value, so one click works with a single set of hooks from start to end.
Desktop hooks() { return installed.get(); }

// A plain, clickable item. Its kind stays Kind::item and `bound` stays true unless the caller
// changes it. An empty accelerator means the item has no key.
Item item(std::string id, std::string_view label, std::string accelerator = {}) {
    Item i;
    i.id = std::move(id);
    i.label = std::string(label);
    i.accelerator = std::move(accelerator);
    return i;
}

// A standard item carries no id or label; its kind and `which` are all the menu bar needs.
Item standard(Standard which) {
    Item i;
    i.kind = Item::Kind::standard;
    i.standard = which;
    return i;
}

Item separator() {
    Item i;
    i.kind = Item::Kind::separator;
    return i;
}

// An empty optional means there was no window to act on, and nothing is logged. Only a result that
// is present and failed gives a warning.
void warn_failed(const std::optional<Result<void>>& done) {
    if (done && !*done) log()->warn("menu action failed: {}", done->error().text);
}

// Does nothing when the hook is empty or the address cannot be read. Only an address that
// links::is_own_site accepts is handed to links::open.
void open_in_browser(const Desktop& d) {
    if (!d.current_address) return;
    const auto address = d.current_address();
    // The program's own screens and foreign sites stay where they are.
    if (address && links::is_own_site(*address)) links::open(*address);
}

}  // namespace

std::vector<Submenu> application_menu(const texts::Table& t) {
    // The look-up item shows the same chord that the global shortcut registers.
    Item lookup = item("lookup", t[texts::look_up], "Alt+Shift+B");
    // The global look-up shortcut owns the key: binding it here too would toggle twice.
    lookup.bound = false;
    // The order of this list is the order of the menu bar: File, Edit, View, Window.
    return {
        {std::string(t[texts::menu_file]),
         {item("switch-region", t[texts::switch_region]), item("check-updates", t[texts::check_for_updates]),
          separator(), standard(Standard::about), separator(), standard(Standard::quit)}},
        {std::string(t[texts::menu_edit]),
         {standard(Standard::undo), standard(Standard::redo), separator(), standard(Standard::cut),
          standard(Standard::copy), standard(Standard::paste), standard(Standard::select_all)}},
        {std::string(t[texts::menu_view]),
         {item("today", t[texts::today], "Ctrl+1"), item("ask", t[texts::ask_vexa], "Ctrl+K"),
          item("deals", t[texts::deal_folders], "Ctrl+Shift+D"), item("reports", t[texts::reports]), lookup,
          separator(), item("website", t[texts::website]), separator(),
          item("reload", t[texts::reload], "Ctrl+R"), item("back", t[texts::back], "Ctrl+["),
          item("forward", t[texts::forward], "Ctrl+]"), separator(),
          item("open-in-browser", t[texts::open_page_in_browser]), separator(),
          standard(Standard::toggle_full_screen)}},
        {std::string(t[texts::menu_window]),
         {standard(Standard::minimize), standard(Standard::maximize), separator(), standard(Standard::close_window)}},
    };
}

// Replaces the whole set of hooks at once. Hooks left empty are skipped by the checks in
// on_menu_event.
void install(Desktop desktop) { installed.set(std::move(desktop)); }

// Tray ids are forwarded before anything else. The rest are matched by exact id, and an id that
// matches none of them does nothing.
void on_menu_event(std::string_view id) {
    if (id.starts_with("tray:")) return tray::on_item(id);
    const Desktop d = hooks();
    if (id == "today" || id == "deals" || id == "reports") {
        // If open_screen is missing, none of the three screens opens.
        if (!d.open_screen) return;
        if (id == "today") d.open_screen("app.html");
        if (id == "deals") d.open_screen("deals.html");
        if (id == "reports") d.open_screen("reports.html");
    } else if (id == "ask") {
        // The main window is reopened first, because run_in_main fails when there is no main
        // window.
        if (d.reopen_main) d.reopen_main();
        if (d.run_in_main) {
            if (auto done = d.run_in_main("window.vexaShell && window.vexaShell.openPalette()"); !done) {
                log()->warn("menu action failed: {}", done.error().text);
            }
        }
    } else if (id == "lookup") {
        if (d.toggle_lookup) d.toggle_lookup();
    } else if (id == "website") {
        if (!d.open_site_home) return;
        if (auto opened = d.open_site_home(); !opened) log()->warn("could not open the VEXA website: {}", opened.error().text);
    } else if (id == "reload") {
        if (d.reload_focused) warn_failed(d.reload_focused());
    } else if (id == "back" || id == "forward") {
        // "back" and "forward" share one hook and differ only in the history call they run.
        if (d.run_in_focused) warn_failed(d.run_in_focused(id == "back" ? "history.back()" : "history.forward()"));
    } else if (id == "check-updates") {
        if (d.check_updates) d.check_updates();
    } else if (id == "switch-region") {
        if (d.open_region_picker) d.open_region_picker();
    } else if (id == "open-in-browser") {
        open_in_browser(d);
    }
}

}  // namespace menu
