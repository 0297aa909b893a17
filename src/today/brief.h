// brief.h — the morning brief: the service's counts of the user's deal
// updates, new signals and coming catalysts, announced once a day from 08:30
// local time, and the two page commands that show the brief.
//
// The service's answer is read strictly: a key given twice in one object, a
// count that is not a whole non-negative number, or a null where a text or a
// list belongs makes the whole answer unreadable.
//
//   brief::start();                          // the daily check, on a thread of its own
//   auto shown = brief::app_brief();         // {counts, items} for the Today screen
//
// Plain C++: the notification goes through alerts::notify.
#pragma once

#include "service/api.h"
#include "host/dispatch.h"
#include "core/texts.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brief {

// ---- The service's brief ------------------------------------------------------------------

struct Counts {
    std::uint64_t pipeline_changes = 0;
    std::uint64_t recent_signals = 0;
    std::uint64_t watched_catalysts = 0;
    bool operator==(const Counts&) const = default;
};

struct ChangeIn {  // one deal update
    std::string opportunity_name;
    std::string project_name;
};
struct CatalystIn {  // one watched catalyst
    std::string date;
    std::string company;
    std::string asset;
    std::string event;
};
struct SignalIn {  // one new signal
    std::string title;
};

// The brief as the Today screen's command reads it: every field may be missing.
struct BriefIn {
    Counts counts;
    std::vector<ChangeIn> pipeline_changes;
    std::vector<CatalystIn> watched_catalysts;
    std::vector<SignalIn> recent_signals;
};

// The counts of the daily check's answer, whose `counts` must be there; or why
// the text cannot be read ("missing field `counts` at line 1, column 2").
Result<Counts> read_counts(std::string_view text);

// The whole brief of the Today screen's answer, or why the text cannot be read.
Result<BriefIn> read_brief(std::string_view text);

// ---- Short items ----------------------------------------------------------------------------

struct BriefItem {
    std::string kind;  // "deal", "catalyst" or "signal"
    std::string title;
    std::string detail;
    bool operator==(const BriefItem&) const = default;
};

// The first `limit` items of the brief: deal updates, then catalysts, then
// signals, each in the answer's order, leaving out those whose title is blank.
std::vector<BriefItem> items(const BriefIn& brief, std::size_t limit);

// ---- The daily notification --------------------------------------------------------------

// "2 deal updates · 1 catalyst this week" in the language of `table`: the
// counts above 0, in order; empty when all three are 0.
std::string notification_body(const Counts& counts, const texts::Table& table);

// The local zone's offset from UTC at an instant, in seconds east of UTC.
using Zone = std::function<std::chrono::seconds(std::chrono::system_clock::time_point)>;

// The offset of the system's local zone (the TZ variable, else /etc/localtime).
std::chrono::seconds system_offset(std::chrono::system_clock::time_point at);

// A local calendar day and the seconds into it.
struct LocalTime {
    std::string day;       // "%Y-%m-%d"
    std::int32_t seconds;  // 0..86,399
    bool operator==(const LocalTime&) const = default;
};
LocalTime local_time(std::chrono::system_clock::time_point at, const Zone& zone);

// The brief is announced at or after this local time of day.
inline constexpr std::int32_t announce_from = 8 * 3600 + 30 * 60;

// One check: unless the notification is switched off, today's brief was already
// handled, or it is before 08:30 local time, fetches the counts, announces them
// (when one is above 0) and records the day.
void check(std::chrono::system_clock::time_point now, const Zone& zone = system_offset);

// The time a check calls now, and the waits between checks.
struct Clock {
    std::function<std::chrono::system_clock::time_point()> now;
    // Waits, or gives false when the task must end instead.
    std::function<bool(std::chrono::seconds)> sleep;
};

// The wait before the first check.
inline constexpr std::chrono::seconds first_check_after{60};

// Waits `first_wait`, then checks every 600 s (counted from the end of a check)
// until the clock's sleep gives false.
void run(const Clock& clock, const Zone& zone = system_offset, std::chrono::seconds first_wait = first_check_after);

// Starts run on a thread of its own ("brief") with the real clock and zone; the
// thread ends when `stop` is requested.
void start(std::stop_token stop = {}, std::chrono::seconds first_wait = first_check_after);

// ---- Page commands -----------------------------------------------------------------------

// `app_brief`: {counts, items} with at most five items.
api::Result<nlohmann::json> app_brief(std::stop_token stop = {});

// `app_brief_full`: the service's brief of the past week, as it came.
api::Result<nlohmann::json> app_brief_full(std::stop_token stop = {});

void add_commands(dispatch::Bodies& bodies);

}  // namespace brief
