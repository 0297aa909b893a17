// brief.cpp — the morning brief: reading the service's answer strictly, the
// short items of the Today screen, the once-a-day check and its loop, and the
// two page commands.
#include "today/brief.h"

#include "host/alerts.h"
#include "host/runtime.h"
#include "platform/log.h"
#include "platform/strict_json.h"
#include "platform/text.h"
#include "core/settings.h"

#include <pthread.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <thread>

namespace brief {
namespace {

using std::chrono::seconds;
using platform::strict_json::Node;
using platform::strict_json::Reader;

// The same endpoint serves the daily check, the Today screen and the full brief, each with its own
// windows.
constexpr std::string_view brief_path = "/api/me/brief";
// The Today screen shows at most this many items.
constexpr std::size_t today_items = 5;
constexpr std::int64_t day_seconds = 86'400;

std::shared_ptr<spdlog::logger> log() { return platform::logging::get("brief"); }

// The windows of the daily brief and of the Today screen.
const api::Query& day_windows() {
    // Built once, on first use. app_brief_full asks for wider windows (168 hours, 7 and 14 days)
    // on its own.
    static const api::Query q{{"pipeline_window_hours", "24"}, {"signals_window_days", "1"}, {"catalyst_window_days", "7"}};
    return q;
}

// ---- Strict reading -----------------------------------------------------------------------

// A whole number from 0 up, written without a decimal point or an exponent.
std::uint64_t count(const Reader& r, const Node& n) {
    // 3 reads as 3; -1 fails as an invalid value; 2.5, "3" or an object fail as the wrong type.
    if (n.shape == Node::Shape::scalar && n.scalar.is_number_unsigned()) return n.scalar.get<std::uint64_t>();
    if (n.shape == Node::Shape::scalar && n.scalar.is_number_integer())
        r.fail(n.end, "invalid value: " + Reader::describe(n) + ", expected u64");
    r.wrong_type(n, "u64");
}

template <class T>
struct Field {
    std::string_view name;
    // A plain function pointer, which the captureless lambdas of the field tables convert to.
    void (*read)(const Reader&, const Node&, T&);
};

// A record given as an object (each known member at most once, others ignored)
// or as an array of its values in the order of `fields`. Fields not given keep
// their defaults, except `required`.
template <class T, std::size_t N>
T record(const Reader& r, const Node& n, std::string_view name, const std::array<Field<T>, N>& fields,
         std::string_view required = {}) {
    // Value-initialised, so every field that is not given stays zero or empty.
    T out{};
    std::array<bool, N> seen{};
    if (n.shape == Node::Shape::array) {
        // An array longer than the field table fails; a shorter one fills the first fields. For
        // example, Counts given as [1,2] sets pipeline_changes 1 and recent_signals 2, while
        // watched_catalysts stays 0.
        if (n.items.size() > N)
            r.fail(n.end, "invalid length " + std::to_string(n.items.size()) + ", expected struct " + std::string(name) +
                              " with " + std::to_string(N) + " elements");
        for (std::size_t i = 0; i < n.items.size(); ++i) {
            fields[i].read(r, n.items[i], out);
            seen[i] = true;
        }
    } else if (n.shape == Node::Shape::object) {
        // Unknown keys match no field and are skipped. A known key given twice fails at the end of
        // the second key.
        for (const auto& m : n.members) {
            for (std::size_t i = 0; i < N; ++i) {
                if (fields[i].name != m.key) continue;
                if (seen[i]) r.fail(m.key_end, "duplicate field `" + m.key + "`");
                seen[i] = true;
                fields[i].read(r, m.value, out);
            }
        }
    } else {
        // A scalar or null where a record is expected fails as the wrong type.
        r.wrong_type(n, "struct " + std::string(name));
    }
    // Only read_counts names a required field, so a daily answer without `counts` fails here.
    for (std::size_t i = 0; i < N; ++i)
        if (fields[i].name == required && !seen[i]) r.fail(n.end, "missing field `" + std::string(required) + "`");
    return out;
}

template <class T, class F>
std::vector<T> list(const Reader& r, const Node& n, F&& read_one) {
    // Each item is read in order, and the first bad item fails the whole list.
    if (n.shape != Node::Shape::array) r.wrong_type(n, "a sequence");
    std::vector<T> out;
    out.reserve(n.items.size());
    for (const auto& item : n.items) out.push_back(read_one(r, item));
    return out;
}

// The order of each table is also the order of the values when a record is given as an array.
constexpr std::array<Field<Counts>, 3> counts_fields{{
    {"pipeline_changes", [](const Reader& r, const Node& n, Counts& c) { c.pipeline_changes = count(r, n); }},
    {"recent_signals", [](const Reader& r, const Node& n, Counts& c) { c.recent_signals = count(r, n); }},
    {"watched_catalysts", [](const Reader& r, const Node& n, Counts& c) { c.watched_catalysts = count(r, n); }},
}};
Counts read_counts_record(const Reader& r, const Node& n) { return record(r, n, "Counts", counts_fields); }

constexpr std::array<Field<ChangeIn>, 2> change_fields{{
    {"opportunity_name", [](const Reader& r, const Node& n, ChangeIn& c) { c.opportunity_name = r.text(n); }},
    {"project_name", [](const Reader& r, const Node& n, ChangeIn& c) { c.project_name = r.text(n); }},
}};
constexpr std::array<Field<CatalystIn>, 4> catalyst_fields{{
    {"date", [](const Reader& r, const Node& n, CatalystIn& c) { c.date = r.text(n); }},
    {"company", [](const Reader& r, const Node& n, CatalystIn& c) { c.company = r.text(n); }},
    {"asset", [](const Reader& r, const Node& n, CatalystIn& c) { c.asset = r.text(n); }},
    {"event", [](const Reader& r, const Node& n, CatalystIn& c) { c.event = r.text(n); }},
}};
constexpr std::array<Field<SignalIn>, 1> signal_fields{{
    {"title", [](const Reader& r, const Node& n, SignalIn& s) { s.title = r.text(n); }},
}};

// `counts` is optional here, unlike in the daily check: a brief without it reads with all counts
// at 0.
constexpr std::array<Field<BriefIn>, 4> brief_fields{{
    {"counts", [](const Reader& r, const Node& n, BriefIn& b) { b.counts = read_counts_record(r, n); }},
    {"pipeline_changes",
     [](const Reader& r, const Node& n, BriefIn& b) {
         b.pipeline_changes = list<ChangeIn>(r, n, [](const Reader& r2, const Node& item) {
             return record(r2, item, "ChangeIn", change_fields);
         });
     }},
    {"watched_catalysts",
     [](const Reader& r, const Node& n, BriefIn& b) {
         b.watched_catalysts = list<CatalystIn>(r, n, [](const Reader& r2, const Node& item) {
             return record(r2, item, "CatalystIn", catalyst_fields);
         });
     }},
    {"recent_signals",
     [](const Reader& r, const Node& n, BriefIn& b) {
         b.recent_signals = list<SignalIn>(r, n, [](const Reader& r2, const Node& item) {
             return record(r2, item, "SignalIn", signal_fields);
         });
     }},
}};

// The daily check needs only the counts, which must be there.
constexpr std::array<Field<Counts>, 1> daily_fields{{
    {"counts", [](const Reader& r, const Node& n, Counts& c) { c = read_counts_record(r, n); }},
}};

// The answer read with `read_text`; a text that cannot be read is logged as the
// client logs every unreadable answer and gives Unreadable.
template <class T>
api::Result<T> fetch(const api::Query& query, Result<T> (*read_text)(std::string_view), std::stop_token stop) {
    // Errors from the client, such as signed out or network, pass through unchanged. Only a text
    // that is there but cannot be read becomes Unreadable.
    auto text = api::get_text(brief_path, query, stop);
    if (!text) return text.error();
    auto read = read_text(*text);
    if (!read) {
        // The reader's message reaches only the log; the caller sees just the kind.
        api::log_unreadable(brief_path, read.error().text);
        return api::ApiError{api::ApiError::Kind::unreadable};
    }
    return std::move(read).value();
}

// The non-blank ones of `parts`, joined with " · ".
std::string join_present(std::initializer_list<const std::string*> parts) {
    // Company "A" with a blank asset gives "A"; event "E" with date "D" gives "E · D"; all blank
    // gives "".
    std::string out;
    for (const std::string* p : parts) {
        if (platform::text::is_blank(*p)) continue;
        if (!out.empty()) out += " · ";
        out += *p;
    }
    return out;
}

bool fetch_is_quiet(const api::ApiError& e) {
    using K = api::ApiError::Kind;
    // These are expected states, retried at the next check; any other failure is logged.
    return e.kind == K::no_region || e.kind == K::signed_out || e.kind == K::network;
}

}  // namespace

Result<Counts> read_counts(std::string_view text) {
    return platform::strict_json::read(text, [](const Reader& r, const Node& root) {
        // Only `counts` is read from the root object; every other member is ignored.
        return record(r, root, "Brief", daily_fields, "counts");
    });
}

Result<BriefIn> read_brief(std::string_view text) {
    return platform::strict_json::read(text, [](const Reader& r, const Node& root) {
        return record(r, root, "BriefIn", brief_fields);
    });
}

// Deals come first, then catalysts, then signals, until `limit` is reached. Blank titles are
// skipped without taking a place. With limit 5, three changes and four catalysts give three deals
// and two catalysts, and no signals.
std::vector<BriefItem> items(const BriefIn& brief, std::size_t limit) {
    std::vector<BriefItem> out;
    auto add = [&](const char* kind, std::string title, std::string detail) {
        if (out.size() < limit && !platform::text::is_blank(title))
            out.push_back({kind, std::move(title), std::move(detail)});
    };
    for (const auto& c : brief.pipeline_changes) add("deal", c.opportunity_name, c.project_name);
    for (const auto& c : brief.watched_catalysts)
        add("catalyst", join_present({&c.company, &c.asset}), join_present({&c.event, &c.date}));
    for (const auto& s : brief.recent_signals) add("signal", s.title, "");
    return out;
}

// Zero counts are left out. Counts 2, 0, 1 give the plural deal text and the plural catalyst text
// joined by " · "; all zero give an empty body.
std::string notification_body(const Counts& counts, const texts::Table& table) {
    const std::pair<std::uint64_t, texts::Text> parts[] = {
        {counts.pipeline_changes, texts::deal_updates_count},
        {counts.recent_signals, texts::new_signals_count},
        {counts.watched_catalysts, texts::catalysts_count},
    };
    std::string body;
    for (const auto& [n, entry] : parts) {
        if (n == 0) continue;
        if (!body.empty()) body += " · ";
        body += texts::plural(table[entry], n);
    }
    return body;
}

seconds system_offset(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    // When the local time cannot be worked out, the offset is zero, so days are counted in UTC.
    if (!localtime_r(&t, &tm)) return seconds(0);
    return seconds(tm.tm_gmtoff);
}

LocalTime local_time(std::chrono::system_clock::time_point at, const Zone& zone) {
    // Seconds since the epoch, moved by the zone's offset at that instant.
    const std::int64_t local =
        std::chrono::floor<seconds>(at.time_since_epoch()).count() + static_cast<std::int64_t>(zone(at).count());
    std::int64_t days = local / day_seconds;
    std::int64_t into = local % day_seconds;
    // Division truncates towards zero, so negative times are moved down a day. For example, -1
    // gives day -1 (1969-12-31) at 86399 seconds; 90000 gives 1970-01-02 at 3600.
    if (into < 0) {
        into += day_seconds;
        days -= 1;
    }
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return LocalTime{day, static_cast<std::int32_t>(into)};
}

void check(std::chrono::system_clock::time_point now, const Zone& zone) {
    const Settings settings = settings::load();
    // The checks are ordered: switched off, then already done today, then too early in the local
    // day.
    if (!settings::is_on(settings.morning_brief)) return;
    const LocalTime local = local_time(now, zone);
    if (settings.last_brief_day == local.day) return;
    if (local.seconds < announce_from) return;

    // No stop token, so this fetch cannot be cancelled while it runs.
    const auto counts = fetch<Counts>(day_windows(), read_counts, {});
    if (!counts) {
        // No region, signed out or offline: the next check tries again, quietly.
        if (!fetch_is_quiet(counts.error())) log()->warn("morning brief unavailable: {}", api::describe(counts.error()));
        return;
    }
    const auto& table = texts::table();
    // An empty body sends no alert, yet the day below is still recorded as done.
    if (const std::string body = notification_body(*counts, table); !body.empty())
        alerts::notify(std::string(table[texts::morning_brief_title]), body, alerts::Screen{"brief.html", {}});

    // Recorded only now: a day whose brief was not fetched is tried again.
    const auto saved = settings::update([&](Settings& s) { s.last_brief_day = local.day; });
    if (!saved) log()->warn("could not remember today's brief: {}", saved.error().text);
}

void run(const Clock& clock, const Zone& zone, seconds first_wait) {
    // A sleep that returns false ends the loop, before the first check or between checks.
    if (!clock.sleep(first_wait)) return;
    while (true) {
        try {
            // An exception in one check is logged, and the loop carries on with the next one.
            check(clock.now(), zone);
        } catch (const std::exception& e) {
            log()->error("morning brief check failed: {}", e.what());
        }
        // Checks run every 600 seconds until the sleep is stopped.
        if (!clock.sleep(seconds(600))) return;
    }
}

void start(std::stop_token stop, seconds first_wait) {
    auto started = runtime::start_thread([stop, first_wait] {
        pthread_setname_np(pthread_self(), "brief");
        // The clock sleeps through runtime::pause with the start token, so a stop ends the loop.
        // The zone is the system's offset, read afresh at each check.
        run(Clock{[] { return std::chrono::system_clock::now(); }, [stop](seconds s) { return runtime::pause(stop, s); }},
            system_offset, first_wait);
    });
    // A thread that cannot start is only logged; the program runs on without the brief.
    if (!started) log()->warn("could not start the morning brief: {}", started.error().text);
}

api::Result<nlohmann::json> app_brief(std::stop_token stop) {
    const auto brief = fetch<BriefIn>(day_windows(), read_brief, stop);
    if (!brief) return brief.error();
    const Counts& c = brief->counts;
    nlohmann::json shown_items = nlohmann::json::array();
    for (const auto& item : items(*brief, today_items))
        shown_items.push_back({{"kind", item.kind}, {"title", item.title}, {"detail", item.detail}});
    // The page gets the three counts and up to five items, each with kind, title and detail.
    return nlohmann::json{{"counts",
                           {{"pipeline_changes", c.pipeline_changes},
                            {"recent_signals", c.recent_signals},
                            {"watched_catalysts", c.watched_catalysts}}},
                          {"items", std::move(shown_items)}};
}

api::Result<nlohmann::json> app_brief_full(std::stop_token stop) {
    // The answer is returned as the service sent it, without the strict reading.
    return api::get(brief_path,
                    {{"pipeline_window_hours", "168"}, {"signals_window_days", "7"}, {"catalyst_window_days", "14"}}, stop);
}

void add_commands(dispatch::Bodies& bodies) {
    using commands::Args;
    using dispatch::Caller;
    // Both commands run without a stop token of their own.
    bodies.emplace_back("app_brief", [](const Args&, const Caller&) { return Reply::from(app_brief()); });
    bodies.emplace_back("app_brief_full", [](const Args&, const Caller&) { return Reply::from(app_brief_full()); });
}

}  // namespace brief
