// reports.h — the service's report tasks as the program reads them.
//
// For now this holds the reading of server times, which chat shares: the
// service writes times as RFC 3339 texts, as date-times without a zone, or as
// bare Unix seconds, and every page wants milliseconds since the epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace reports {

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

}  // namespace reports
