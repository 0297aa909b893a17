// tray.cpp — the tray menu as data and the actions of its items.
#include "frame/tray.h"

#include "host/alerts.h"
#include "core/guarded.h"
#include "host/runtime.h"
#include "today/meetings.h"
#include "platform/log.h"
#include "platform/login_item.h"
#include "platform/text.h"

#include <mutex>
#include <system_error>

namespace tray {
namespace fs = std::filesystem;
namespace {

auto log() { return platform::logging::get("tray"); }

// Set by install(); each action reads a copy of it through hooks().
Guarded<Desktop> installed;

Desktop hooks() { return installed.get(); }

std::string words(const texts::Table& table, texts::Text which) { return std::string(table[which]); }

// The common builder. Separators and submenus get no id, since the defaults are empty.
Entry entry(Entry::Kind kind, std::string id = {}, std::string label = {}) {
    Entry e;
    e.kind = kind;
    e.id = std::move(id);
    e.label = std::move(label);
    return e;
}

Entry item(std::string id, std::string label) { return entry(Entry::Kind::item, std::move(id), std::move(label)); }

Entry check(std::string id, std::string label, bool on) {
    Entry e = entry(Entry::Kind::check, std::move(id), std::move(label));
    e.checked = on;
    return e;
}

Entry separator() { return entry(Entry::Kind::separator); }

Entry submenu(std::string label, std::vector<Entry> entries) {
    Entry e = entry(Entry::Kind::submenu, {}, std::move(label));
    e.entries = std::move(entries);
    return e;
}

// Each report row's id is "tray:report:" followed by the task id, and on_item strips that prefix
// off again. With no reports, one disabled row with an empty id stands in. A separator and the two
// fixed items always follow.
Entry reports_menu(const texts::Table& t, const std::vector<reports::RecentReport>& recent) {
    std::vector<Entry> rows;
    for (const auto& report : recent) rows.push_back(item("tray:report:" + report.task_id, report_label(t, report)));
    if (recent.empty()) {
        Entry none = item({}, words(t, texts::no_recent_reports));
        none.enabled = false;
        rows.push_back(std::move(none));
    }
    rows.push_back(separator());
    rows.push_back(item("tray:all-reports", words(t, texts::all_reports)));
    rows.push_back(item("tray:reports-folder", words(t, texts::open_reports_folder)));
    return submenu(words(t, texts::reports), std::move(rows));
}

// Both switch rows show settings::is_on of their stored value; the login row shows the state
// passed in.
Entry settings_menu(const texts::Table& t, const Settings& s, bool login_item_on) {
    return submenu(words(t, texts::settings_menu),
                   {check("tray:save-reports", words(t, texts::save_finished_reports), settings::is_on(s.save_reports)),
                    item("tray:choose-folder", words(t, texts::change_reports_folder)),
                    separator(),
                    check("tray:brief-alert", words(t, texts::morning_brief_alert), settings::is_on(s.morning_brief)),
                    check("tray:open-at-login", words(t, texts::open_at_login), login_item_on)});
}

// Flips a switch of the settings (unset counts as on), then rebuilds the menu.
void toggle_switch(std::optional<bool> Settings::*field) {
    // The pointer to member lets both switches share this code. The menu is refreshed even when
    // saving fails, so it always shows what was stored.
    const auto saved = settings::update([field](Settings& s) { s.*field = settings::toggled(s.*field); });
    if (!saved) log()->warn("could not save a tray setting: {}", saved.error().text);
    refresh();
}

void open_reports_folder(const Desktop& d) {
    // With no reports folder, nothing happens.
    const auto dir = reports::folder();
    if (!dir) return;
    std::error_code e;
    // The error_code overload reports failure instead of throwing, and a folder that already
    // exists is not an error.
    fs::create_directories(*dir, e);
    if (e) {
        log()->warn("could not create the reports folder: {}", e.message());
        return;
    }
    if (!d.open_folder) return;
    if (auto opened = d.open_folder(*dir); !opened) log()->warn("could not open the reports folder: {}", opened.error().text);
}

void choose_reports_folder(const Desktop& d) {
    if (!d.ask_folder) return;
    std::optional<fs::path> start = reports::folder();
    std::error_code e;
    // A start that is not an existing directory is dropped, so the dialog opens at its own
    // default. An error from is_directory is treated the same way.
    if (start && !fs::is_directory(*start, e)) start.reset();
    d.ask_folder(start, words(texts::table(), texts::choose_reports_folder));
}

}  // namespace

// Counts characters, not bytes. A 40-character title comes back unchanged; a 45-character one
// becomes its first 40 characters plus "…", 41 characters in all.
std::string shortened(std::string_view title) {
    if (platform::text::char_count(title) <= title_chars) return std::string(title);
    return std::string(platform::text::first_chars(title, title_chars)) + "…";
}

std::string report_label(const texts::Table& table, const reports::RecentReport& report) {
    // The attention row is the default; only the running and ready phases replace it.
    texts::Text row = texts::report_attention_row;
    if (report.phase == reports::Phase::running) row = texts::report_running_row;
    if (report.phase == reports::Phase::ready) row = texts::report_ready_row;
    return texts::fill(table[row], "{name}", shortened(report.title));
}

Menu menu(const Inputs& in) {
    // A null table falls back to the English texts.
    const texts::Table& t = in.table ? *in.table : texts::english();
    // The chord is only appended to the label; nothing in the tray binds it.
    return {item("tray:lookup", words(t, texts::look_up) + "    Alt+Shift+B"),
            item("tray:deals", words(t, texts::deal_folders)),
            item("tray:open", words(t, texts::open_vexa)),
            separator(),
            reports_menu(t, in.recent),
            item("tray:brief", words(t, texts::morning_brief)),
            separator(),
            settings_menu(t, in.settings, in.login_item_on),
            separator(),
            item("tray:quit", words(t, texts::quit))};
}

Menu build_menu() {
    // Reads every input again on each call, so the menu never shows stale settings or reports.
    return menu(Inputs{&texts::table(), reports::recent(), settings::load(), platform::login_item::is_on()});
}

void install(Desktop desktop) { installed.set(std::move(desktop)); }

void refresh() {
    // The hook is read inside the posted task, so whatever is installed when the task runs on the
    // UI thread is used.
    runtime::post_ui([] {
        if (auto replace = hooks().replace_menu) replace();
    });
}

void on_item(std::string_view id) {
    const Desktop d = hooks();
    constexpr std::string_view report_prefix = "tray:report:";
    // The report prefix is checked first, and the rest of the id is passed on as the task id.
    if (id.starts_with(report_prefix)) {
        reports::open_report(id.substr(report_prefix.size()));
    } else if (id == "tray:lookup") {
        if (d.toggle_lookup) d.toggle_lookup();
    } else if (id == "tray:deals") {
        if (d.open_screen) d.open_screen("deals.html");
    } else if (id == "tray:open") {
        if (d.reopen_main) d.reopen_main();
    } else if (id == "tray:all-reports") {
        if (d.open_screen) d.open_screen("reports.html");
    } else if (id == "tray:reports-folder") {
        open_reports_folder(d);
    } else if (id == "tray:brief") {
        alerts::run_action(alerts::Screen{"brief.html", {}});
    } else if (id == "tray:save-reports") {
        toggle_switch(&Settings::save_reports);
    } else if (id == "tray:choose-folder") {
        choose_reports_folder(d);
    } else if (id == "tray:brief-alert") {
        toggle_brief_alert();
    } else if (id == "tray:open-at-login") {
        toggle_login_item();
    } else if (id == "tray:meeting-prep") {
        // Not in the menu; the meeting-preparation switch answers to it all the same.
        meetings::toggle_prep();
    } else if (id == "tray:quit") {
        if (d.quit) d.quit();
    }
}

void toggle_brief_alert() { toggle_switch(&Settings::morning_brief); }

void toggle_login_item() {
    // The new state is the opposite of what is_on reports now. A failure is logged and the menu is
    // refreshed all the same.
    if (auto changed = platform::login_item::set(!platform::login_item::is_on()); !changed) {
        log()->warn("could not change the login item: {}", changed.error().text);
    }
    refresh();
}

void choose_folder(const Result<std::optional<fs::path>>& answer) {
    // An error is logged and nothing is saved. An empty answer (a cancel) also returns before any
    // save or refresh.
    if (!answer) {
        log()->warn("could not use the chosen folder: {}", answer.error().text);
        return;
    }
    if (!*answer) return;
    const fs::path chosen = **answer;
    const auto saved = settings::update([&chosen](Settings& s) { s.reports_folder = chosen; });
    if (!saved) log()->warn("could not save a tray setting: {}", saved.error().text);
    refresh();
}

}  // namespace tray
