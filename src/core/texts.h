// texts.h — the native side's own interface texts, in English and Simplified
// Chinese: menus, tray, dialogs, notifications, folder and file names, prompts.
//
// The language is the user's first preferred interface language, looked up
// afresh each time; the service region plays no part. Placeholders are filled
// by the users of a text: "{n}" through plural, "{a}" and "{b}" through
// range, "{name}", "{version}" and "{time}" through fill.
//
//   auto title = texts::plural(texts::table()[texts::reports_ready_count], count);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace texts {

inline constexpr std::size_t count = 82;
using Table = std::array<std::string_view, count>;

// Entries of the table; the English text follows each name.
enum Text : std::size_t {
    check_for_updates = 0,          // Check for Updates…
    switch_region = 1,              // Switch Region…
    open_page_in_browser = 2,       // Open This Page in Browser
    reload = 3,                     // Reload
    back = 4,                       // Back
    forward = 5,                    // Forward
    menu_file = 6,                  // File
    menu_edit = 7,                  // Edit
    menu_view = 8,                  // View
    menu_window = 9,                // Window
    update_available = 10,          // Update available
    update_ready_prompt = 11,       // VEXA {version} is ready. Install it and restart now?
    install_and_restart = 12,       // Install and Restart
    later = 13,                     // Later
    up_to_date = 14,                // You're up to date
    latest_version = 15,            // VEXA {version} is the latest version.
    update_check_failed = 16,       // Couldn't check for updates
    check_connection = 17,          // Please check your internet connection and try again later.
    install_failed = 18,            // The update couldn't be installed. Please try again later.
    choose_region_first = 19,       // Choose China or Global first, then check for updates.
    download_failed = 20,           // Download failed
    file_not_saved = 21,            // The file couldn't be saved. Please try again.
    lookup_title = 22,              // VEXA Look-up
    reports_folder_name = 23,       // VEXA Reports
    report_service_fallback = 24,   // VEXA report
    report_ready = 25,              // Report ready
    saved_in = 26,                  // Saved in {name}. Click to open.
    reports_ready_count = 27,       // {n} report is ready|{n} reports are ready
    report_needs_attention = 28,    // A report needs your attention
    morning_brief_title = 29,       // Your morning brief
    deal_updates_count = 30,        // {n} deal update|{n} deal updates
    new_signals_count = 31,         // {n} new signal|{n} new signals
    catalysts_count = 32,           // {n} catalyst this week|{n} catalysts this week
    still_running = 33,             // VEXA is still running
    still_running_detail = 34,      // It keeps watching your reports from the tray. To quit, use t
    look_up = 35,                   // Look Up…
    today = 36,                     // Today
    ask_vexa = 37,                  // Ask VEXA…
    website = 38,                   // VEXA Website
    open_vexa = 39,                 // Open VEXA
    reports = 40,                   // Reports
    report_running_row = 41,        // Running · {name}
    report_ready_row = 42,          // Ready · {name}
    report_attention_row = 43,      // Needs attention · {name}
    no_recent_reports = 44,         // No recent reports
    all_reports = 45,               // All Reports
    open_reports_folder = 46,       // Open Reports Folder
    morning_brief = 47,             // Morning Brief
    settings_menu = 48,             // Settings
    save_finished_reports = 49,     // Save Finished Reports to Folder
    change_reports_folder = 50,     // Change Reports Folder…
    morning_brief_alert = 51,       // Morning Brief Alert (8:30)
    open_at_login = 52,             // Open VEXA at Login
    quit = 53,                      // Quit VEXA
    choose_reports_folder = 54,     // Choose where VEXA saves finished reports
    choose_deal_folder = 55,        // Choose a deal folder for VEXA to read
    deal_folders = 56,              // Deal Folders…
    locator_page = 57,              // p. {n}
    locator_slide = 58,             // slide {n}
    locator_part = 59,              // part {n}
    range_pages = 60,               // p. {a}–{b}
    range_slides = 61,              // slides {a}–{b}
    answers_folder_name = 62,       // VEXA answers
    sources_heading = 63,           // Sources from your files
    table_heading = 64,             // VEXA table
    first_look_name = 65,           // VEXA first look
    first_look_prompt = 66,         // First look at the deck “{name}” from my deal folder (its tex
    first_look_title = 67,          // First look: {name}
    first_look_ready = 68,          // First look ready
    first_look_failed = 69,         // Couldn't review a deck
    first_look_unavailable = 70,    // Reviews from your files aren't available for this account ye
    new_decks_count = 71,           // {n} new deck in {name}|{n} new decks in {name}
    new_decks_detail = 72,          // Open Deal Folders to review the ones you need. Each review u
    meeting_prep_item = 73,         // Meeting Prep from Calendar
    meeting_briefs_folder_name = 74, // Meeting briefs
    meeting_prompt = 75,            // Prepare me for a meeting with {name} today at {time}. In abo
    meeting_brief_name = 76,        // Meeting brief – {name}
    meeting_brief_ready = 77,       // Meeting brief ready: {name}
    meeting_prep_on = 78,           // Meeting prep is on
    meeting_prep_on_detail = 79,    // Before meetings with companies VEXA knows, a brief will be r
    calendar_denied = 80,           // VEXA can't read your calendar
    calendar_denied_detail = 81,    // Allow VEXA under System Settings → Privacy & Security → Cale
};

// True when the language tag begins with "zh" in any letter case.
bool is_chinese(std::optional<std::string_view> tag);

// True when the user's first preferred interface language is Chinese.
bool ui_is_chinese();

// The texts in the user's interface language: Chinese for a first preferred
// language that is Chinese, else English.
const Table& table();

// The texts of one language, whatever the user prefers.
const Table& english();
const Table& chinese();

// For a text "singular|plural": the part before the first "|" when n is 1, else
// the rest (0 included); a text without "|" as it is. Then every "{n}" becomes n.
std::string plural(std::string_view text, std::uint64_t n);

// Every "{a}" becomes a, then every "{b}" becomes b.
std::string range(std::string_view text, std::uint32_t a, std::uint32_t b);

// Every occurrence of `placeholder` (such as "{name}") becomes `value`, which
// is taken as plain text and never searched again.
std::string fill(std::string_view text, std::string_view placeholder, std::string_view value);

}  // namespace texts
