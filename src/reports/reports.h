// reports.h — the service's report tasks: reading them, their phases and titles,
// saving their files into the reports folder, the watcher that announces
// reports as they become ready, and the report commands of the pages.
//
// Plain C++: what the watcher needs of the desktop (notifications, the tray,
// opening screens, files and folders) reaches it through the hooks of
// `Desktop`, which the application installs once with set_desktop.
//
//   auto tasks = api::get<reports::TaskList>("/api/reports/tasks", {{"limit", "40"}});
//   for (const auto& t : tasks->items) show(reports::title(t, reports::services()));
#pragma once

#include "host/dispatch.h"
#include "reports/files.h"
#include "platform/result.h"
#include "core/settings.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reports {

// ---- Server times ------------------------------------------------------------------------

// One instant in UTC: a calendar day, the seconds into it, and the nanoseconds
// into that second. A leap second (:60) is kept as second 59 with nanos above
// 999,999,999, so it lands on the next second when turned into milliseconds.
struct Instant {
    std::int64_t days = 0;          // days since 1970-01-01
    std::int32_t seconds = 0;       // 0..86399
    std::int32_t nanos = 0;         // 0..1,999,999,999

    bool operator==(const Instant&) const = default;
};

// Reads a server time. `zone_offset` (seconds east of UTC) applies only to a
// date-time written without a zone. No time is an ordinary answer for texts
// that are empty, a bare date, words, or a zone written without its colon.
std::optional<Instant> parse_time(std::string_view text, std::int64_t zone_offset);

// Milliseconds since the epoch of an instant (sub-millisecond parts dropped).
std::int64_t to_ms(const Instant& instant);

// ---- Records as the service sends them -----------------------------------------------------
// Each reader refuses a missing required field, and a field of the wrong JSON
// type (null too, except in optional fields), naming its record ("struct
// TaskSummary: ..."); the API client then answers Unreadable.

struct TaskSummary {
    std::string task_id;
    std::optional<std::string> title;
    std::string status;
    std::optional<std::string> state;  // when present it decides the phase
    std::string slug;                  // the report service that runs the task
    std::string created_at;
    std::optional<std::string> finished_at;
};
struct TaskList {
    std::vector<TaskSummary> items;
};

struct ServiceName {
    std::string slug;
    std::string display_name;
};
struct ServiceList {
    std::vector<ServiceName> services;
};

// A file that a finished report offers; `filename` may hold folder parts.
struct ReportFile {
    std::string filename;
    std::string format;  // "docx", "PDF" ... any case
};
struct ReportResult {
    std::vector<ReportFile> files;
};
// The status of one task as the watcher reads it.
struct TaskStatus {
    std::optional<ReportResult> result;
};

// The same status as the report screen reads it.
struct ReportBodyIn {
    std::optional<std::string> markdown;
    std::vector<ReportFile> files;
};
struct ReportDetailIn {
    std::optional<std::string> state;
    std::string status;
    std::optional<ReportBodyIn> result;
    std::optional<std::string> error;
};

void from_json(const nlohmann::json& j, TaskSummary& out);
void from_json(const nlohmann::json& j, TaskList& out);
void from_json(const nlohmann::json& j, ServiceName& out);
void from_json(const nlohmann::json& j, ServiceList& out);
void from_json(const nlohmann::json& j, ReportFile& out);
void from_json(const nlohmann::json& j, ReportResult& out);
void from_json(const nlohmann::json& j, TaskStatus& out);
void from_json(const nlohmann::json& j, ReportBodyIn& out);
void from_json(const nlohmann::json& j, ReportDetailIn& out);

// ---- Phases, titles and times -----------------------------------------------------------

enum class Phase { running, ready, attention, stopped };

// "running", "ready", "attention", "stopped": the word pages receive.
std::string_view word(Phase phase);

// The phase of one status or state word, lower-cased first; an unknown word,
// the empty one included, is stopped.
Phase phase(std::string_view status_word);

// The phase of a task: its state when it has one, else its status.
Phase phase_of(const TaskSummary& task);
Phase phase_of(const ReportDetailIn& detail);

// Display names of the report services by slug.
using ServiceNames = std::map<std::string, std::string, std::less<>>;

// The service names, asked of the service at most once in six hours; on a
// failure the last names known (or none), asked again on the next call.
// `now` is the monotonic time the cache's age is measured by. Never fails.
ServiceNames services(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Forgets the cached service names (tests).
void forget_services();

// The task's own title, trimmed, when it is not blank.
std::optional<std::string> own_title(const TaskSummary& task);

// The display name of a report service: its listed name, else the slug with
// "-" and "_" as blanks and its first letter upper-cased, else "VEXA report"
// in the user's language.
std::string service_name(std::string_view slug, const ServiceNames& names);

// The report's own title, else the name of its service.
std::string title(const TaskSummary& task, const ServiceNames& names);

// When the report finished, else when it was made, in milliseconds since the
// epoch; a time written without a zone is UTC. None when neither reads.
std::optional<std::int64_t> time_ms(const TaskSummary& task);

// ---- Report files -----------------------------------------------------------------------
// Local names and writing a file whole: file_name and write_file (files.h).

// The reports folder: the one in the settings, else Documents joined with
// "VEXA Reports" in the user's language; none without either. Neither made
// nor remembered here.
std::optional<std::filesystem::path> folder();
std::optional<std::filesystem::path> folder(const Settings& settings);

// The Word, PowerPoint and Excel files, in their order.
std::vector<ReportFile> office_files(const std::vector<ReportFile>& files);

// The extension of a path, lower-cased, "" for none.
std::string extension(const std::filesystem::path& path);

// Adds a saved file to `settings.saved_reports` (inside settings::update): it
// replaces the task's earlier file of the same extension; the newest 100 stay.
void remember_saved(Settings& settings, std::string_view task_id, const std::filesystem::path& path);

// Downloads one file of a report as the service names it; the API error's short code on failure.
Result<std::string> download(std::string_view task_id, std::string_view service_file,
                             std::stop_token stop = {});

// Saves what a newly ready report offers (its Office files, else its first
// PDF) into the reports folder, fixing the folder in the settings the first
// time. The path of the first file written, or none; failures are logged.
std::optional<std::filesystem::path> save_finished(const TaskSummary& task, std::stop_token stop = {});

// ---- What the reports need of the desktop ------------------------------------------------

// What a click on an announcement does: opens a screen of the main window with
// query values, or a saved file with its default program.
struct Action {
    enum class Kind { screen, file };
    Kind kind = Kind::screen;
    std::string page;                                        // "report.html", "reports.html"
    std::vector<std::pair<std::string, std::string>> query;  // screen
    std::filesystem::path file;                              // file

    bool operator==(const Action&) const = default;
};

// The hooks that reach the desktop. Each may be called from any thread and
// never fails its caller: failures are logged where they happen.
struct Desktop {
    // Shows a desktop notification whose click runs `action`.
    std::function<void(const std::string& title, const std::string& body, const Action& action)> notify;
    // Rebuilds the tray menu from the recent reports.
    std::function<void()> refresh_tray;
    // Runs an action now (hiding the menu-bar panel for a screen).
    std::function<void(const Action& action)> run;
    // Opens a folder in the file manager.
    std::function<Result<void>(const std::filesystem::path& folder)> open_folder;
};

// Installs the hooks; until then every step logs what it would have done.
void set_desktop(Desktop desktop);

// The hooks installed now.
Desktop desktop_hooks();

// ---- The watcher -------------------------------------------------------------------------

// One entry of the tray's recent reports.
struct RecentReport {
    std::string task_id;
    std::string title;
    std::optional<std::filesystem::path> saved;
    Phase phase = Phase::stopped;

    bool operator==(const RecentReport&) const = default;
};

// A copy of the recent reports (at most 6, newest task first).
std::vector<RecentReport> recent();

// The key under which a task counts as handled: its id when ready, else the id
// and "#attention", so a report is announced once in each of the two phases.
std::string handled_key(const TaskSummary& task);

// The path of the report's saved file that still exists: the recent entry's,
// else the newest saved file that is not a PDF, else its newest one.
std::optional<std::filesystem::path> saved_file(const std::vector<RecentReport>& recent,
                                                const std::vector<SavedReport>& saved,
                                                std::string_view task_id);

// The action that opens "report.html" for the task.
Action report_url(std::string_view task_id);

// The time one pass calls now, and the waits between passes.
struct Clock {
    std::function<std::chrono::system_clock::time_point()> now;
    // Waits, or gives false when the watcher must end instead.
    std::function<bool(std::chrono::seconds)> sleep;
};

// One pass: fetches the newest tasks, saves and announces the reports that
// became ready or need attention, remembers them as handled and rebuilds the
// recent list. True when some report is still running.
bool check(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The wait before the watcher's first pass.
inline constexpr std::chrono::seconds first_pass_after{10};

// Waits `first_wait`, then runs passes until the clock's sleep gives false: 20 s
// apart while a report runs, else 90 s.
void watch(const Clock& clock, std::chrono::seconds first_wait = first_pass_after);

// Starts watch on a thread of its own ("reports") with the real clock; the
// thread ends when `stop` is requested.
void start_watcher(std::stop_token stop = {}, std::chrono::seconds first_wait = first_pass_after);

// Forgets what the watcher holds in memory: the recent list and the handled
// keys (tests).
void forget_watcher_state();

// ---- Page commands -----------------------------------------------------------------------

// `app_reports`: the newest 40 reports as rows {task_id, title, kind, phase, at, saved}.
Result<nlohmann::json> app_reports(std::stop_token stop = {});

// `app_report` {taskId}: {phase, html, files, saved, message}.
Result<nlohmann::json> app_report(std::string_view task_id, std::stop_token stop = {});

// `app_report_file` {taskId, format, filename}: opens the saved copy of that
// format, else downloads and saves the file first; answers the file's name.
Result<std::string> app_report_file(std::string_view task_id, std::string_view format,
                                    std::string_view filename, std::stop_token stop = {});

// `app_open_report` {taskId}: opens the report's screen.
void open_report(std::string_view task_id);

// `app_open_reports_folder`: makes the reports folder when missing and opens it.
Result<void> app_open_reports_folder();

// Appends the bodies of the report commands.
void add_commands(dispatch::Bodies& bodies);

}  // namespace reports
