// meetings_pass.cpp — preparing meetings: the company search, the brief asked of
// the service and written as a Word file, the pass over a calendar's meetings,
// the preparation task and the switch that turns it on and off.
#include "today/meetings.h"

#include "host/alerts.h"
#include "documents/office.h"
#include "host/runtime.h"
#include "platform/log.h"
#include "reports/reports.h"
#include "core/texts.h"

#include <asio/post.hpp>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

namespace meetings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Only these match kinds from the search count as the meeting's company; a hit with no kind, or
// with any other kind, is passed over.
constexpr std::array<std::string_view, 5> accepted_match_kinds = {
    "exact_primary", "exact_alias", "normalized", "prefix_primary", "prefix_alias"};

// Failures before the question was accepted that a later pass tries again.
constexpr std::array<std::string_view, 4> retried_codes = {"signed_out", "no_region", "network", "busy"};

// The first pass waits 45 seconds; each later pass starts 300 seconds after the previous one
// ended, because the sleep follows the pass.
constexpr std::chrono::seconds first_wait{45};
constexpr std::chrono::seconds between_passes{300};

auto log() { return platform::logging::get("meetings"); }

template <class List>
bool holds(const List& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Logs why no brief came and returns the outcome unchanged, so callers can log and return in one
// step.
BriefOutcome not_written(const std::string& code, bool started, BriefOutcome outcome) {
    log()->info("meeting brief not written ({}, started: {}): {}", code, started, describe(outcome));
    return outcome;
}

// What a failed question costs: a question the service accepted may have been charged.
BriefOutcome failed_question(const service_ask::AskFailure& failure) {
    // A question the service started is charged and done, whatever its code. A question that never
    // started is retried only for the four retried_codes: "network" retries, but any other code
    // ends the meeting uncharged.
    BriefOutcome outcome{BriefOutcome::Kind::done, false};
    if (failure.started) outcome.charged = true;
    else if (holds(retried_codes, failure.code)) outcome.kind = BriefOutcome::Kind::retry;
    return not_written(failure.code, failure.started, outcome);
}

// Building, placing or writing the document failed after the service answered.
BriefOutcome failed_file(const std::string& why) {
    // The service answered, so the question counts as charged even though no file exists; the
    // meeting is then done and not asked again.
    return not_written(why, true, BriefOutcome{BriefOutcome::Kind::done, true});
}

// Done, a retry, or the company to write a brief about.
struct Looked {
    // Set when the meeting is finished or must be retried; empty when `company` holds the company
    // to write about.
    std::optional<BriefOutcome> finished;
    std::string company;
};

Looked look_up(const Meeting& meeting) {
    const auto keys = company_keys(meeting);
    // A meeting with no company keys is marked no_outside and done, uncharged.
    if (keys.empty()) {
        set_status(meeting.key, {MeetingStatus::Kind::no_outside, {}, {}});
        return {BriefOutcome{BriefOutcome::Kind::done, false}, {}};
    }
    // Keys are tried in order and the first one that finds an accepted company wins. A search
    // error on any key stops the lookup with a retry, and later keys are not tried.
    for (const auto& key : keys) {
        auto found = find_company(key);
        if (!found) {
            log()->info("meeting company not looked up yet: {}", api::error_code(found.error()));
            return {BriefOutcome{BriefOutcome::Kind::retry, false}, {}};
        }
        if (*found) return {std::nullopt, **found};
    }
    // No key found a company, so the meeting is marked not_in_vexa and done, uncharged.
    set_status(meeting.key, {MeetingStatus::Kind::not_in_vexa, {}, {}});
    return {BriefOutcome{BriefOutcome::Kind::done, false}, {}};
}

// The service is asked only when the lookup found a company.
BriefOutcome prepare(const Meeting& meeting, const std::string& today, const service_ask::Pace& pace) {
    const Looked looked = look_up(meeting);
    if (looked.finished) return *looked.finished;
    return write_brief(meeting, looked.company, today, pace);
}

// Runs `job` on the blocking pool and waits for its answer.
bool on_blocking_pool(const std::function<bool()>& job) {
    // The job's value or exception travels through the promise; this thread blocks in get until
    // one arrives, which keeps the by-reference captures alive while the job runs.
    std::promise<bool> answer;
    auto result = answer.get_future();
    asio::post(runtime::blocking(), [&] {
        try {
            answer.set_value(job());
        } catch (...) {
            answer.set_exception(std::current_exception());
        }
    });
    try {
        return result.get();
    } catch (const std::exception& e) {
        log()->warn("could not ask for calendar access: {}", e.what());
        return false;
    }
}

}  // namespace

// ---- Preparing one meeting ----------------------------------------------------------------

void from_json(const json& j, Hit& out) {
    // `display` is required and must be an object, or parsing throws; match_kind is optional, and
    // null counts as absent.
    const auto& display = j.at("display");
    if (!display.is_object()) throw std::runtime_error("struct Hit: display must be an object");
    out.display = display;
    // Reset first so a reused Hit keeps no earlier kind.
    out.match_kind.reset();
    if (auto it = j.find("match_kind"); it != j.end() && !it->is_null()) out.match_kind = it->get<std::string>();
}

void from_json(const json& j, Search& out) {
    // Each category under "results" maps to its list of hits; the map is cleared first so a reused
    // Search keeps no old categories.
    out.results.clear();
    for (const auto& [category, hits] : j.at("results").items()) out.results[category] = hits.get<std::vector<Hit>>();
}

Hit read_hit(const json& j) { return j.get<Hit>(); }

std::optional<std::string> company_in(const Search& search) {
    // Only the "companies" category is read, and only its first hit with an accepted kind. That
    // hit's first string member of display, in name order, is the company; if it has no string
    // member the result is none, and later hits are not read.
    const auto companies = search.results.find("companies");
    if (companies == search.results.end()) return std::nullopt;
    for (const auto& hit : companies->second) {
        if (!hit.match_kind || !holds(accepted_match_kinds, *hit.match_kind)) continue;
        // A plain json object iterates its members by name.
        for (const auto& [name, value] : hit.display.items())
            if (value.is_string()) return value.get<std::string>();
        return std::nullopt;
    }
    return std::nullopt;
}

api::Result<std::optional<std::string>> find_company(const std::string& key) {
    // Asks for companies only, at most three hits. An API error comes back as the error; finding
    // no accepted hit is a success holding none.
    auto search =
        api::get<Search>("/api/search/global", {{"q", key}, {"limit", "3"}, {"categories", "companies"}});
    if (!search) return search.error();
    return company_in(*search);
}

std::string request_key(std::string_view meeting_key, std::string_view question) {
    // A 64-bit hash over the meeting key's bytes, one zero byte, then the question's bytes, with
    // each byte XORed in and the hash then multiplied. The zero byte keeps ("ab","c") apart from
    // ("a","bc"). The same meeting and question always give the same key.
    std::uint64_t hash = 14695981039346656037ULL;
    auto add = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    };
    for (char c : meeting_key) add(static_cast<unsigned char>(c));
    add(0);
    for (char c : question) add(static_cast<unsigned char>(c));
    // Sixteen hex digits plus the terminating NUL fill the 17 chars.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("desktop-meeting-") + hex;
}

std::string brief_file_name(std::string_view title, std::string_view date, std::string_view time) {
    // Colons are removed from the time, so title T, date D and time 09:30 give "T – D 0930.docx"
    // before reports::file_name handles it.
    std::string bare_time(time);
    std::erase(bare_time, ':');
    return reports::file_name(std::string(title) + " \u2013 " + std::string(date) + " " + bare_time + ".docx", "docx");
}

std::string describe(const BriefOutcome& outcome) {
    // Log text such as "Retry" or "Done { charged: true }".
    if (outcome.kind == BriefOutcome::Kind::retry) return "Retry";
    return std::string("Done { charged: ") + (outcome.charged ? "true" : "false") + " }";
}

BriefOutcome write_brief(const Meeting& meeting, const std::string& company, const std::string& today,
                         const service_ask::Pace& pace) {
    const auto& t = texts::table();
    // The prompt from the text table gets the meeting time and then the company filled in.
    const std::string question =
        texts::fill(texts::fill(t[texts::meeting_prompt], "{time}", meeting.time), "{name}", company);
    // The request key depends on the meeting key and the full question, so asking again for the
    // same meeting and company sends the same key.
    auto asked = service_ask::ask(question, std::nullopt, std::nullopt, request_key(meeting.key, question), pace);
    if (!asked) return failed_question(asked.error());

    const std::string title = texts::fill(t[texts::meeting_brief_name], "{name}", company);
    const std::string subtitle = "VEXA \u00B7 " + today + " " + meeting.time;
    // A missing answer gives an empty body rather than a failure.
    const auto package = documents::office::write_docx(title, subtitle, asked->final.answer.value_or(""), {},
                                                     t[texts::sources_heading]);
    if (!package) return failed_file(package.error().text);

    const auto folder = briefs_folder();
    if (!folder) return failed_file("no reports folder");
    std::error_code e;
    // create_directories also succeeds when the folder already exists; only a real error stops the
    // brief.
    fs::create_directories(*folder, e);
    if (e) return failed_file(e.message());
    auto written = reports::write_file(*folder, brief_file_name(title, today, meeting.time), *package);
    if (!written) return failed_file(written.error().text);

    // The status becomes brief only once the file is written, and it records the file name that
    // write_file returned; the alert carries that file to open.
    set_status(meeting.key, {MeetingStatus::Kind::brief, company, written->filename().string()});
    alerts::notify(texts::fill(t[texts::meeting_brief_ready], "{name}", company), meeting.time,
                   alerts::OpenFile{*written});
    return BriefOutcome{BriefOutcome::Kind::done, true};
}

// ---- The pass -------------------------------------------------------------------------------

void run_pass(const std::vector<Meeting>& meetings, const Settings& settings, std::time_t now,
              const service_ask::Pace& pace) {
    // The day's count goes on from what an earlier pass of the same local day left.
    const std::string today = local_date(now);
    // If briefs_day equals today the count resumes, for example from 2 already charged; on a new
    // day it starts at 0.
    std::uint32_t charged = settings.briefs_day == today ? settings.briefs_that_day : 0;
    for (const auto& meeting : meetings) {
        // Meetings closer than too_soon_minutes, or already seen, are passed over without changing
        // the count.
        if (meeting.minutes_until < too_soon_minutes || holds(settings.meetings_seen, meeting.key)) continue;
        // Once the daily limit is reached the pass stops, and the remaining meetings stay unseen
        // for later passes.
        if (charged >= briefs_a_day) break;
        const BriefOutcome outcome = prepare(meeting, today, pace);
        // A retry is not remembered, so the next pass tries the meeting again.
        if (outcome.kind == BriefOutcome::Kind::retry) continue;
        if (outcome.charged) ++charged;
        // Every finished meeting is remembered as seen, charged or not, together with the day and
        // its count, so neither a later pass nor a restart asks about it again.
        auto saved = settings::update([&](Settings& s) {
            remember_seen(s, meeting.key);
            s.briefs_day = today;
            s.briefs_that_day = charged;
        });
        if (!saved) log()->warn("could not remember a meeting: {}", saved.error().text);
    }
}

// ---- The task and the switch --------------------------------------------------------------

void prep_loop(const std::function<bool(std::chrono::seconds)>& sleep) {
    // The loop ends as soon as sleep returns false; the sleep that start_prep passes always
    // returns true.
    if (!sleep(first_wait)) return;
    while (true) {
        // A pass that fails in an unforeseen way is skipped; the next keeps the schedule.
        try {
            const Settings settings = settings::load();
            // Settings are reloaded before each pass, so turning preparation off takes effect at
            // the next pass. A pass needs a calendar source with an upcoming reader.
            if (auto source = calendar(); source && settings.meeting_prep && source->upcoming) {
                auto upcoming = source->upcoming(Purpose::prepare);
                if (!upcoming) log()->warn("could not read the calendar: {}", upcoming.error().text);
                else run_pass(*upcoming, settings, std::time(nullptr));
            }
        } catch (const std::exception& e) {
            log()->warn("could not prepare meetings: {}", e.what());
        } catch (...) {
            log()->warn("could not prepare meetings: {}", "unknown error");
        }
        if (!sleep(between_passes)) return;
    }
}

void start_prep() {
    auto started = runtime::start_thread([] {
        pthread_setname_np(pthread_self(), "meetings");
        prep_loop([](std::chrono::seconds s) {
            std::this_thread::sleep_for(s);
            return true;
        });
    });
    if (!started) log()->warn("could not start meeting preparation: {}", started.error().text);
}

void set_prep(bool on) {
    // Access is asked for only when turning on. If the source has no request_access, granted stays
    // false and the setting is stored as off.
    bool granted = false;
    if (on) {
        if (auto source = calendar(); source && source->request_access)
            granted = on_blocking_pool(source->request_access);
    }
    const bool stored = on && granted;
    if (auto saved = settings::update([&](Settings& s) { s.meeting_prep = stored; }); !saved)
        log()->warn("could not save meeting prep: {}", saved.error().text);
    // The tray is refreshed after the save attempt, whether the save worked or not.
    if (auto refresh = desktop_hooks().refresh_tray) refresh();

    const auto& t = texts::table();
    // Turning on gives a success alert or a denied alert; turning off gives no alert.
    if (on && granted)
        alerts::notify(std::string(t[texts::meeting_prep_on]), std::string(t[texts::meeting_prep_on_detail]));
    else if (on)
        alerts::notify(std::string(t[texts::calendar_denied]), std::string(t[texts::calendar_denied_detail]));

    // The briefs folder is created only when the stored value is on, and a failure there is only
    // logged.
    if (!stored) return;
    if (auto folder = briefs_folder()) {
        std::error_code e;
        fs::create_directories(*folder, e);
        if (e) log()->warn("could not create the meeting briefs folder: {}", e.message());
    }
}

void start_set_prep(bool on) {
    // set_prep blocks while it waits for the access request, so it runs as its own task; if the
    // task cannot start, nothing changes.
    if (!runtime::spawn_task([on] { set_prep(on); })) log()->warn("could not start changing meeting prep");
}

// The new value is the opposite of the setting saved now.
void toggle_prep() { start_set_prep(!settings::load().meeting_prep); }

}  // namespace meetings
