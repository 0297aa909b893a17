// records.cpp — the service's report records as read, their phases,
// the cache of report-service names, and the titles and times of reports.
#include "service/api.h"
#include "platform/log.h"
#include "platform/text.h"
#include "reports/reports.h"
#include "core/texts.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <mutex>
#include <stdexcept>

namespace reports {
namespace {

using nlohmann::json;

// Throws rather than returns, so a reader stops at the first bad field and the record it was
// filling may be left partly set.
[[noreturn]] void unreadable(const char* record, const std::string& why) {
    throw std::runtime_error(std::string("struct ") + record + ": " + why);
}

// Gives a pointer into `j` and copies nothing. It is null only when the key is absent: a key
// present with a JSON null still gives a pointer, and the callers tell the two cases apart.
const json* field(const json& j, const char* key) {
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

void need_object(const json& j, const char* record) {
    if (!j.is_object()) unreadable(record, "expected an object, found " + std::string(j.type_name()));
}

// An absent field that is not required reads as the empty text. A field present as null is not a
// string, so it is refused even when `required` is false, unlike optional_text.
std::string text_field(const json& j, const char* key, const char* record, bool required) {
    const json* v = field(j, key);
    if (!v) {
        if (required) unreadable(record, std::string("missing field `") + key + "`");
        return {};
    }
    if (!v->is_string()) unreadable(record, std::string("field `") + key + "` is not a text");
    return v->get<std::string>();
}

// Absent and null both give no value; any other non-string type is refused.
std::optional<std::string> optional_text(const json& j, const char* key, const char* record) {
    const json* v = field(j, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) unreadable(record, std::string("field `") + key + "` is not a text");
    return v->get<std::string>();
}

// Each element goes through its own from_json via get<T>, so one bad element fails the whole list.
// A null list is refused as not a list, and an absent one is refused only when required.
template <class T>
std::vector<T> list_field(const json& j, const char* key, const char* record, bool required) {
    const json* v = field(j, key);
    if (!v) {
        if (required) unreadable(record, std::string("missing field `") + key + "`");
        return {};
    }
    if (!v->is_array()) unreadable(record, std::string("field `") + key + "` is not a list");
    std::vector<T> out;
    out.reserve(v->size());
    for (const auto& item : *v) out.push_back(item.get<T>());
    return out;
}

// Absent or null gives none; otherwise the record's own from_json decides what is refused.
template <class T>
std::optional<T> optional_record(const json& j, const char* key) {
    const json* v = field(j, key);
    if (!v || v->is_null()) return std::nullopt;
    return v->get<T>();
}

// Full Unicode lower-casing.
std::string lower(std::string_view s) {
    // The ICU root locale gives locale-neutral full case mapping, so "DONE" becomes "done" and
    // matches the phase table's lower-case keys.
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// The first character upper-cased (fully), the rest as it is.
std::string upper_first(std::string_view s) {
    // `next` moves `len` past one whole code point, so `len` ends as the first character's byte
    // length; an empty input leaves it 0 and gives "". Example: "deal memo" becomes "Deal memo".
    std::size_t len = 0;
    if (!s.empty()) platform::text::next(s, len);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(len)))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    out.append(s.substr(len));
    return out;
}

// The service-name cache: the names and when they were stored.
struct ServiceCache {
    std::mutex lock;
    // Empty until the first successful fetch; after that it holds the names with the steady-clock
    // time they were stored, which `services` measures their age against.
    std::optional<std::pair<ServiceNames, std::chrono::steady_clock::time_point>> slot;
};
ServiceCache& service_cache() {
    // A function-local static, so it is constructed once, on first use, even when threads race to
    // it.
    static ServiceCache cache;
    return cache;
}

// 21,600 s is six hours.
constexpr std::chrono::seconds service_names_kept{21'600};

}  // namespace

// ---- Reading ------------------------------------------------------------------------------

void from_json(const json& j, TaskSummary& out) {
    // Only task_id is required; status, slug and created_at read as "" when absent.
    constexpr const char* r = "TaskSummary";
    need_object(j, r);
    out.task_id = text_field(j, "task_id", r, true);
    out.title = optional_text(j, "title", r);
    out.status = text_field(j, "status", r, false);
    out.state = optional_text(j, "state", r);
    out.slug = text_field(j, "slug", r, false);
    out.created_at = text_field(j, "created_at", r, false);
    out.finished_at = optional_text(j, "finished_at", r);
}

void from_json(const json& j, TaskList& out) {
    need_object(j, "TaskList");
    // Unlike the other lists, "items" must be present.
    out.items = list_field<TaskSummary>(j, "items", "TaskList", true);
}

void from_json(const json& j, ServiceName& out) {
    need_object(j, "ServiceName");
    out.slug = text_field(j, "slug", "ServiceName", true);
    out.display_name = text_field(j, "display_name", "ServiceName", false);
}

void from_json(const json& j, ServiceList& out) {
    need_object(j, "ServiceList");
    out.services = list_field<ServiceName>(j, "services", "ServiceList", false);
}

void from_json(const json& j, ReportFile& out) {
    need_object(j, "ReportFile");
    out.filename = text_field(j, "filename", "ReportFile", true);
    out.format = text_field(j, "format", "ReportFile", true);
}

void from_json(const json& j, ReportResult& out) {
    need_object(j, "ReportResult");
    out.files = list_field<ReportFile>(j, "files", "ReportResult", false);
}

void from_json(const json& j, TaskStatus& out) {
    need_object(j, "TaskStatus");
    // A result that is absent or null leaves `result` empty.
    out.result = optional_record<ReportResult>(j, "result");
}

void from_json(const json& j, ReportBodyIn& out) {
    need_object(j, "ReportBodyIn");
    out.markdown = optional_text(j, "markdown", "ReportBodyIn");
    out.files = list_field<ReportFile>(j, "files", "ReportBodyIn", false);
}

void from_json(const json& j, ReportDetailIn& out) {
    constexpr const char* r = "ReportDetailIn";
    need_object(j, r);
    out.state = optional_text(j, "state", r);
    out.status = text_field(j, "status", r, false);
    out.result = optional_record<ReportBodyIn>(j, "result");
    out.error = optional_text(j, "error", r);
}

// ---- Phases -------------------------------------------------------------------------------

std::string_view word(Phase phase) {
    // Phase::stopped, and any value outside the four enumerators, fall through to the final
    // return.
    switch (phase) {
    case Phase::running: return "running";
    case Phase::ready: return "ready";
    case Phase::attention: return "attention";
    case Phase::stopped: break;
    }
    return "stopped";
}

Phase phase(std::string_view status_word) {
    // Keys are lower case and the lookup lowers its input first. For example, "Succeeded" becomes
    // "succeeded" and maps to ready, while "cancelling" still counts as running.
    static const std::map<std::string, Phase, std::less<>> table = {
        {"queued", Phase::running},       {"pending", Phase::running},
        {"running", Phase::running},      {"cancelling", Phase::running},
        {"waiting_resource", Phase::running},
        {"done", Phase::ready},           {"degraded", Phase::ready},
        {"succeeded", Phase::ready},      {"completed", Phase::ready},
        {"failed", Phase::attention},     {"needs_input", Phase::attention},
        {"interrupted", Phase::attention}, {"blocked_safety", Phase::attention},
        {"recovery_required", Phase::attention},
    };
    const auto it = table.find(lower(status_word));
    return it == table.end() ? Phase::stopped : it->second;
}

// A present state decides even when it is an unknown word. State "paused" with status "done" gives
// stopped, not ready.
Phase phase_of(const TaskSummary& task) { return phase(task.state ? *task.state : task.status); }

Phase phase_of(const ReportDetailIn& detail) {
    return phase(detail.state ? *detail.state : detail.status);
}

// ---- Service names ------------------------------------------------------------------------

ServiceNames services(std::chrono::steady_clock::time_point now) {
    // The lock is held only to read the cache and later to store into it, never during the
    // request. Two callers that both find the names stale may therefore both fetch, and the later
    // store wins.
    auto& cache = service_cache();
    ServiceNames fallback;
    {
        std::lock_guard guard(cache.lock);
        if (cache.slot) {
            // Fresh names are returned as a copy; stale ones are kept only as the fallback for a
            // failed fetch.
            if (now - cache.slot->second < service_names_kept) return cache.slot->first;
            fallback = cache.slot->first;
        }
    }
    const auto list = api::get<ServiceList>("/api/reports/list");
    if (!list) {
        platform::logging::get("reports")->info("report type names unavailable: {}", api::describe(list.error()));
        // A failed fetch leaves the cache untouched, so the stale entry stays and the next call
        // asks again.
        return fallback;
    }
    ServiceNames names;
    for (const auto& s : list->services) {
        const std::string_view name = platform::text::trim(s.display_name);
        // Entries with an empty slug or a blank name are dropped, so service_name falls back for
        // those slugs; a slug listed twice keeps its last name.
        if (s.slug.empty() || name.empty()) continue;
        names[s.slug] = std::string(name);
    }
    std::lock_guard guard(cache.lock);
    // An empty map is stored too and counts as fresh for the next six hours.
    cache.slot.emplace(names, now);
    return names;
}

void forget_services() {
    auto& cache = service_cache();
    std::lock_guard guard(cache.lock);
    cache.slot.reset();
}

// ---- Titles and times ---------------------------------------------------------------------

std::optional<std::string> own_title(const TaskSummary& task) {
    if (!task.title) return std::nullopt;
    const std::string_view t = platform::text::trim(*task.title);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::string service_name(std::string_view slug, const ServiceNames& names) {
    // Example: slug "deal_memo-v2" with no listed name gives "Deal memo v2".
    if (const auto it = names.find(slug); it != names.end()) return it->second;
    std::string spaced(slug);
    for (char& c : spaced)
        if (c == '-' || c == '_') c = ' ';
    const std::string_view t = platform::text::trim(spaced);
    if (!t.empty()) return upper_first(t);
    // Reached when the slug is empty or holds only separators and blanks.
    return std::string(texts::table()[texts::report_service_fallback]);
}

std::string title(const TaskSummary& task, const ServiceNames& names) {
    if (auto own = own_title(task)) return *own;
    return service_name(task.slug, names);
}

std::optional<std::int64_t> time_ms(const TaskSummary& task) {
    // Both times are parsed with offset 0, so zoneless times count as UTC. A finished_at that is
    // present but unreadable falls back to created_at rather than giving none.
    if (task.finished_at) {
        if (const auto at = parse_time(*task.finished_at, 0)) return to_ms(*at);
    }
    if (const auto at = parse_time(task.created_at, 0)) return to_ms(*at);
    return std::nullopt;
}

}  // namespace reports
