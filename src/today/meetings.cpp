// meetings.cpp — the rules of meeting preparation that need no service: the
// statuses kept in memory, the seen keys, outside domains and company search
// words, the day's limit and the status a meeting shows.
#include "today/meetings.h"

#include "core/guarded.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>

namespace meetings {
namespace {

// Public consumer mail services: an address there says nothing of a company.
constexpr std::array<std::string_view, 18> consumer_mail_domains = {
    "gmail.com",   "googlemail.com", "outlook.com", "hotmail.com",    "live.com", "msn.com",
    "yahoo.com",   "icloud.com",     "me.com",      "mac.com",        "aol.com",  "proton.me",
    "protonmail.com", "gmx.com",     "qq.com",      "163.com",        "126.com",  "foxmail.com",
};

// Labels that stand for a second level under a country: acme.co.uk is acme's.
constexpr std::array<std::string_view, 7> second_level_labels = {"com", "co", "net", "org", "ac", "gov", "edu"};

// company_keys stops once it holds this many keys, and skips any key shorter than
// shortest_company_key as counted by platform::text::char_count.
constexpr std::size_t most_company_keys = 4;
constexpr std::size_t shortest_company_key = 3;
// Once no earlier case of status_word applies, a meeting 120 minutes away shows "preparing" and
// one 121 minutes away shows "later".
constexpr std::int64_t preparing_minutes = 121;

// A linear search. It serves the string_view arrays above and the string vectors, comparing each
// element with a string_view.
template <class List>
bool holds(const List& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The statuses (in the order of recording), process-wide behind their lock.
template <class T>
struct Slot {
    std::mutex lock;
    T value;
};

// There is one function-local static Slot per type, built on first use. set_status, status_of and
// forget_statuses share the same list and lock through it.
template <class T>
Slot<T>& slot() {
    static Slot<T> one;
    return one;
}

using Statuses = std::vector<std::pair<std::string, MeetingStatus>>;

// The domain of one attendee text, or "" when it has none.
std::string domain_of(std::string_view attendee) {
    const auto at = attendee.rfind('@');
    if (at == std::string_view::npos) return {};
    std::string_view domain = platform::text::trim(attendee.substr(at + 1));
    while (!domain.empty() && domain.back() == '>') domain.remove_suffix(1);
    return platform::text::lower_ascii(domain);
}

// Splits at every dot and keeps empty labels, so "" gives {""} and "a..b" gives {"a","","b"}. The
// views point into `domain`, which must outlive them.
std::vector<std::string_view> labels_of(std::string_view domain) {
    std::vector<std::string_view> labels;
    std::size_t from = 0;
    while (true) {
        const auto dot = domain.find('.', from);
        labels.push_back(domain.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (dot == std::string_view::npos) return labels;
        from = dot + 1;
    }
}

// The final return covers a value outside the four enumerators.
std::string_view word_of(MeetingStatus::Kind kind) {
    switch (kind) {
        case MeetingStatus::Kind::not_in_vexa: return "not_in_vexa";
        case MeetingStatus::Kind::no_outside: return "no_outside";
        case MeetingStatus::Kind::skipped: return "skipped";
        case MeetingStatus::Kind::brief: return "brief";
    }
    return "skipped";
}

}  // namespace

// ---- Meetings and what became of them ------------------------------------------------------

void set_status(const std::string& key, MeetingStatus status) {
    // Any earlier entry for the key is dropped before the new one is appended. Each key therefore
    // appears once, the newest is last, and trimming from the front drops the oldest. For example,
    // 301 entries lose the first one.
    auto& statuses = slot<Statuses>();
    std::lock_guard guard(statuses.lock);
    auto& list = statuses.value;
    std::erase_if(list, [&](const auto& entry) { return entry.first == key; });
    list.emplace_back(key, std::move(status));
    if (list.size() > kept) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kept));
}

// Returns a copy of the status found by a scan under the lock.
std::optional<MeetingStatus> status_of(std::string_view key) {
    auto& statuses = slot<Statuses>();
    std::lock_guard guard(statuses.lock);
    for (const auto& [k, status] : statuses.value)
        if (k == key) return status;
    return std::nullopt;
}

void forget_statuses() {
    auto& statuses = slot<Statuses>();
    std::lock_guard guard(statuses.lock);
    statuses.value.clear();
}

// A key already present keeps its first place and is not moved to the end. Trimming therefore
// drops the keys that were first seen earliest.
void remember_seen(Settings& settings, const std::string& key) {
    auto& seen = settings.meetings_seen;
    if (!holds(seen, key)) seen.push_back(key);
    if (seen.size() > kept) seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(seen.size() - kept));
}

std::vector<std::string> outside_domains(const Meeting& meeting) {
    std::vector<std::string> found;
    for (const auto& attendee : meeting.attendees) {
        std::string domain = domain_of(attendee);
        if (domain.empty() || holds(consumer_mail_domains, domain) || domain == meeting.own_domain ||
            holds(found, domain))
            continue;
        found.push_back(std::move(domain));
    }
    return found;
}

std::vector<std::string> company_keys(const Meeting& meeting) {
    std::vector<std::string> keys;
    for (const auto& domain : outside_domains(meeting)) {
        const auto labels = labels_of(domain);
        const std::size_t n = labels.size();
        std::string_view key;
        // For "mail.acme.com", labels[1] "acme" is not a second-level label, so the key is "acme".
        // For "acme.co.uk", labels[1] "co" is one, so labels[0] "acme" is taken. A two-label
        // domain gives its first label, and a single label gives no key.
        if (n >= 3) key = holds(second_level_labels, labels[n - 2]) ? labels[n - 3] : labels[n - 2];
        else if (n == 2) key = labels[0];
        else continue;
        if (platform::text::char_count(key) < shortest_company_key || holds(keys, key)) continue;
        keys.emplace_back(key);
        if (keys.size() == most_company_keys) break;
    }
    return keys;
}

// ---- Local days -------------------------------------------------------------------------

std::string local_date(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    // 16 bytes hold "YYYY-MM-DD" and its terminator.
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
    return out;
}

std::optional<std::int64_t> limit_boundary(const Settings& settings, std::time_t now) {
    // There is no limit when the recorded day is another date or fewer than briefs_a_day briefs
    // were charged on it.
    if (settings.briefs_day != local_date(now) || settings.briefs_that_day < briefs_a_day) return std::nullopt;
    std::tm next{};
    localtime_r(&now, &next);
    // mktime carries day overflow into the month and year, so 31 December becomes 1 January of the
    // next year. tm_isdst -1 lets it choose daylight-saving time itself.
    next.tm_mday += 1;
    next.tm_hour = next.tm_min = next.tm_sec = 0;
    next.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&next);  // normalises `next` to the day it meant
    std::tm back{};
    // A midnight that falls into a daylight-saving gap comes back as another
    // hour: the limit then holds for every meeting.
    if (midnight == static_cast<std::time_t>(-1) || !localtime_r(&midnight, &back) || back.tm_hour != 0 ||
        back.tm_min != 0 || back.tm_sec != 0 || back.tm_mday != next.tm_mday || back.tm_mon != next.tm_mon ||
        back.tm_year != next.tm_year) {
        // Every start time is below the greatest value, so every meeting shows "limit" until the
        // day changes.
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(midnight);
}

std::string status_word(const Meeting& meeting, const Settings& settings, std::time_t now) {
    // The order of the checks decides the word. A recorded status wins, then having no outside
    // domain, then being seen, too soon, and the day's limit.
    if (auto status = status_of(meeting.key)) return std::string(word_of(status->kind));
    if (outside_domains(meeting).empty()) return "no_outside";
    if (holds(settings.meetings_seen, meeting.key)) return "done";
    if (meeting.minutes_until < too_soon_minutes) return "too_soon";
    // Only meetings that start before the boundary show "limit". For example, tomorrow's meetings
    // still show "preparing" or "later".
    if (auto boundary = limit_boundary(settings, now); boundary && meeting.starts < *boundary) return "limit";
    return meeting.minutes_until < preparing_minutes ? "preparing" : "later";
}

nlohmann::json meeting_row(const Meeting& meeting, const Settings& settings, std::time_t now) {
    const auto status = status_of(meeting.key);
    const bool brief = status && status->kind == MeetingStatus::Kind::brief;
    nlohmann::json row;
    row["key"] = meeting.key;
    // starts is in Unix seconds, and the page receives milliseconds.
    row["starts_at"] = meeting.starts * 1000;
    row["domains"] = outside_domains(meeting);
    row["status"] = status_word(meeting, settings, now);
    // company and brief are null unless the recorded status is a written brief.
    row["company"] = brief ? nlohmann::json(status->company) : nullptr;
    row["brief"] = brief ? nlohmann::json(status->file) : nullptr;
    return row;
}

// ---- The calendar source and the desktop ----------------------------------------------------

namespace {

// This function-local static is shared by set_calendar and calendar.
Guarded<std::optional<CalendarSource>>& installed_calendar() {
    static Guarded<std::optional<CalendarSource>> installed;
    return installed;
}

Guarded<Desktop>& installed_desktop() {
    static Guarded<Desktop> installed;
    return installed;
}

}  // namespace

void set_calendar(std::optional<CalendarSource> source) { installed_calendar().set(std::move(source)); }

// Returns the optional by value, so callers keep the source they got even if another is installed
// later.
std::optional<CalendarSource> calendar() { return installed_calendar().get(); }

PrepState prep_state(const Settings& settings) {
    // Preparation is on only when a source is installed and the user's meeting_prep switch is on.
    const bool available = calendar().has_value();
    return PrepState{available, available && settings.meeting_prep};
}

void install(Desktop desktop) { installed_desktop().set(std::move(desktop)); }

Desktop desktop_hooks() { return installed_desktop().get(); }

}  // namespace meetings
