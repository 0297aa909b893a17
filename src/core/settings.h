// settings.h — the user's desktop settings, one small JSON record in
// "settings.json" of the configuration folder.
//
// Nothing is cached: every use reads the file through settings::load, and every
// change goes through settings::update, which re-reads, changes and rewrites the
// whole file under one process-wide lock. Reading never fails (a missing or
// broken file gives the defaults, with a warning for a broken one); only an
// update can fail, with a short English text.
//
//   return Reply::from(settings::update([](Settings& s) { s.setup_done = true; }));
#pragma once

#include "core/region_words.h"
#include "platform/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One report file saved on this computer.
struct SavedReport {
    std::string task_id;
    std::filesystem::path path;

    bool operator==(const SavedReport&) const = default;
};

// Fields in the order they are written (and the order of the array form).
// Absent fields take these defaults.
struct Settings {
    std::optional<Region> region;
    std::optional<std::filesystem::path> reports_folder;  // unset: Documents joined with the reports folder name
    std::optional<bool> save_reports;                     // a switch: unset counts as on
    std::optional<bool> morning_brief;                    // a switch: unset counts as on
    std::optional<std::string> last_brief_day;            // "%Y-%m-%d", local time
    std::vector<std::string> handled_reports;
    bool reports_baseline = false;
    bool tray_tip_shown = false;
    bool meeting_prep = false;
    std::vector<std::string> meetings_seen;
    std::optional<std::string> briefs_day;  // "%Y-%m-%d", local time
    std::uint32_t briefs_that_day = 0;
    bool setup_done = false;
    std::vector<SavedReport> saved_reports;  // oldest first

    bool operator==(const Settings&) const = default;
};

namespace settings {

// The configuration folder joined with "settings.json"; none when the system
// gives no usable (absolute) configuration folder.
std::optional<std::filesystem::path> path();

// The settings as the file holds them now; the defaults when there is no file
// or it cannot be read. Never fails.
Settings load();

// Reads one settings file without taking the lock; never fails.
Settings read(const std::filesystem::path& file);

// The file's text (indented JSON, members in field order, defaults left out but
// `region` always written), or why it cannot be written.
Result<std::string> to_json(const Settings& s);

// Re-reads the file, applies `change` and writes the whole record back in place
// of the old file, or fails and leaves the file as it was. `change` must not call
// load or update: the lock is not re-entrant.
Result<void> update(const std::function<void(Settings&)>& change);

// Removes the temporary files of updates that a crash or a kill cut short
// (settings.json.tmp, and settings.json.bad.tmp of a damaged file being kept
// aside), whole or partial: those updates never happened, and the file holds
// what it held before them. Run once at start, before anything updates the
// settings; a failure is logged.
void remove_leftovers();

// A switch (save_reports, morning_brief) is on unless explicitly false.
inline bool is_on(std::optional<bool> switch_value) { return switch_value.value_or(true); }

// The value a toggle writes: true exactly when the switch was explicitly false.
inline bool toggled(std::optional<bool> switch_value) { return switch_value == false; }

}  // namespace settings
