// meetings.h — meeting preparation: before a meeting with people from another
// company that the service knows, a one-page Word brief about that company is
// written into the "Meeting briefs" folder beside the reports, and announced.
//
// The meetings come from a calendar source of the platform. This desktop has
// none: preparation reports itself unavailable, the preparation task only waits
// and reads the settings, and the commands list the saved briefs. The pass, the
// statuses and the brief writing run as soon as a source is installed.
//
// What leaves the computer for one meeting is a company search word (from an
// attendee's e-mail domain), the company's name and the meeting's time; never a
// title, a note, a name or an address.
//
//   meetings::set_calendar(source);                       // a platform with a calendar
//   meetings::run_pass(meetings, settings::load(), now);  // what the task does every 300 s
#pragma once

#include "service/api.h"
#include "host/dispatch.h"
#include "platform/result.h"
#include "service/ask.h"
#include "core/settings.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meetings {

// ---- Meetings and what became of them ------------------------------------------------------

// One upcoming meeting as a calendar source hands it over.
struct Meeting {
    std::string key;                         // one occurrence of the meeting
    std::string time;                        // local start, "14:30"
    std::vector<std::string> attendees;      // "ann@acme.com", "Ann <ann@acme.com>"
    std::optional<std::string> own_domain;   // the user's own, never an outside domain
    std::int64_t minutes_until = 0;          // whole minutes from now until the start
    std::int64_t starts = 0;                 // Unix seconds
};

// What preparation made of one meeting, kept in memory only.
struct MeetingStatus {
    enum class Kind { not_in_vexa, no_outside, skipped, brief };
    Kind kind = Kind::skipped;
    std::string company;  // brief: the company's name
    std::string file;     // brief: the written file's name

    bool operator==(const MeetingStatus&) const = default;
};

// The most statuses and seen keys kept.
inline constexpr std::size_t kept = 300;

// At most this many briefs are charged on one local day.
inline constexpr std::uint32_t briefs_a_day = 6;

// A meeting that starts sooner than this is never prepared.
inline constexpr std::int64_t too_soon_minutes = 5;

// Records the status of a meeting in place of an earlier one; the oldest go
// beyond 300.
void set_status(const std::string& key, MeetingStatus status);

// The status recorded for a meeting, if any.
std::optional<MeetingStatus> status_of(std::string_view key);

// Forgets every status (tests).
void forget_statuses();

// Adds a meeting key to `meetings_seen` once (inside settings::update); the
// newest 300 stay.
void remember_seen(Settings& settings, const std::string& key);

// The attendees' e-mail domains, lower-cased, in order, without consumer mail
// services, the user's own domain and repeats.
std::vector<std::string> outside_domains(const Meeting& meeting);

// At most 4 company search words from the outside domains: "acme" from
// "mail.acme.com" and from "acme.co.uk"; none shorter than 3 characters.
std::vector<std::string> company_keys(const Meeting& meeting);

// ---- Local days -------------------------------------------------------------------------

// The local date of a time, "%Y-%m-%d".
std::string local_date(std::time_t t);

// Where today's limit ends, once 6 briefs were charged on today's date: the
// local midnight that ends today, or the greatest time when that midnight does
// not exist in the local zone (a daylight-saving gap). None below the limit.
std::optional<std::int64_t> limit_boundary(const Settings& settings, std::time_t now);

// The word the meetings screen shows for a meeting: "brief", "not_in_vexa",
// "no_outside", "skipped", "done", "too_soon", "limit", "preparing" or "later".
std::string status_word(const Meeting& meeting, const Settings& settings, std::time_t now);

// One meeting as app_meetings lists it: {key, starts_at, domains, status, company, brief}.
nlohmann::json meeting_row(const Meeting& meeting, const Settings& settings, std::time_t now);

// ---- The calendar source ------------------------------------------------------------------

// Which meetings a source is asked for: those the meetings screen shows (the
// timed meetings of the next 7 days), or those a pass prepares.
enum class Purpose { show, prepare };

// A platform's calendar. Every member may block; they are called off the UI thread.
struct CalendarSource {
    // "not_asked", "granted", "denied" or "restricted".
    std::function<std::string()> access;
    // Asks the user for access; whether it was granted.
    std::function<bool()> request_access;
    // The upcoming meetings, in the calendar's order.
    std::function<Result<std::vector<Meeting>>(Purpose)> upcoming;
};

// Installs the platform's source; none (the default here) makes preparation unavailable.
void set_calendar(std::optional<CalendarSource> source);

// The source installed now, if any.
std::optional<CalendarSource> calendar();

// What the state commands say of preparation: available with a calendar
// source; on when available and the user's switch is on.
struct PrepState {
    bool available = false;
    bool on = false;
};
PrepState prep_state(const Settings& settings);

// ---- Saved briefs -------------------------------------------------------------------------

// The reports folder joined with "Meeting briefs" in the user's language; none
// without a reports folder.
std::optional<std::filesystem::path> briefs_folder();

struct SavedBrief {
    std::string name;
    std::int64_t modified = 0;  // Unix milliseconds

    bool operator==(const SavedBrief&) const = default;
};

// One folder entry as a saved brief: a file (not a folder) whose name ends in
// ".docx" (any case) and does not begin with "~" (the lock file of an open
// document).
std::optional<SavedBrief> brief_entry(const std::filesystem::directory_entry& entry);

// The folder's saved briefs, newest first, at most `count`; none when it cannot be read.
std::vector<SavedBrief> list_briefs(const std::filesystem::path& folder, std::size_t count);

// [{name, modified}, ...]
nlohmann::json write_briefs(const std::vector<SavedBrief>& briefs);

// ---- Preparing one meeting ----------------------------------------------------------------

// One hit of the service's search, as preparation reads it.
struct Hit {
    nlohmann::json display;  // an object: column name to value
    std::optional<std::string> match_kind;
};
struct Search {
    std::map<std::string, std::vector<Hit>> results;  // by category
};
void from_json(const nlohmann::json& j, Hit& out);
void from_json(const nlohmann::json& j, Search& out);
Hit read_hit(const nlohmann::json& j);

// The company a search answer names: the first value that is a string, by
// column name, of the first company hit with an accepted match kind.
std::optional<std::string> company_in(const Search& search);

// Looks one search word up; none when the service knows no company by it.
api::Result<std::optional<std::string>> find_company(const std::string& key);

// The idempotency key of a meeting's question: "desktop-meeting-" and the
// 64-bit FNV-1a hash of the key, a zero byte and the question, in 16 hex digits.
std::string request_key(std::string_view meeting_key, std::string_view question);

// "{title} – {date} {time}.docx" without the time's colons, made safe as a file name.
std::string brief_file_name(std::string_view title, std::string_view date, std::string_view time);

// How preparing one meeting ended: done (charged when the service was asked and
// may have charged credits), or to be tried again at a later pass.
struct BriefOutcome {
    enum class Kind { done, retry };
    Kind kind = Kind::done;
    bool charged = false;

    bool operator==(const BriefOutcome&) const = default;
};
// "Done { charged: true }", "Retry".
std::string describe(const BriefOutcome& outcome);

// Asks the service for the brief of a meeting with a company, writes it as a
// Word file into the briefs folder and announces it. `today` is the local date.
BriefOutcome write_brief(const Meeting& meeting, const std::string& company, const std::string& today,
                         const service_ask::Pace& pace = service_ask::real_pace());

// One preparation pass over the meetings a source handed over: at most 6
// briefs are charged on a local day; each meeting that is done is remembered.
void run_pass(const std::vector<Meeting>& meetings, const Settings& settings, std::time_t now,
              const service_ask::Pace& pace = service_ask::real_pace());

// ---- The task and the switch --------------------------------------------------------------

// What preparation needs of the desktop; a hook left empty does nothing.
struct Desktop {
    // Opens a file with its default application. On the UI thread.
    std::function<Result<void>(const std::filesystem::path&)> open_file;
    // Rebuilds the tray menu; from any thread.
    std::function<void()> refresh_tray;
};
void install(Desktop desktop);
Desktop desktop_hooks();

// The preparation task: waits 45 s, then every 300 s loads the settings and,
// with a calendar source and preparation on, runs a pass. Never ends.
// `sleep` waits and gives false when the loop must end (tests).
void prep_loop(const std::function<bool(std::chrono::seconds)>& sleep);

// Starts prep_loop on a thread of its own ("meetings").
void start_prep();

// Turns preparation on or off: access is asked of the calendar when turning it
// on; the stored state is on only when access was granted. Stores it, refreshes
// the tray and tells the user what came of it.
void set_prep(bool on);

// set_prep as a task of its own; returns at once.
void start_set_prep(bool on);

// The menu action: the opposite of the stored switch.
void toggle_prep();

// ---- Page commands ------------------------------------------------------------------------

// `app_meetings`: {available, on, calendar, meetings, briefs (12 newest)}.
Result<nlohmann::json> app_meetings(std::time_t now = std::time(nullptr));

// `app_meeting_briefs`: the 5 newest saved briefs.
nlohmann::json app_meeting_briefs();

// `app_open_meeting_brief` {name}: opens a saved brief by its file name.
Result<void> app_open_meeting_brief(std::string_view name);

// `app_skip_meeting` {key}: the meeting is remembered as seen and shown as skipped.
Result<void> app_skip_meeting(const std::string& key);

// Appends the bodies of the meeting commands.
void add_commands(dispatch::Bodies& bodies);

}  // namespace meetings
