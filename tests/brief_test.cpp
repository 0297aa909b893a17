// The morning brief: strict reading of the service's answer, the Today items,
// the notification in both languages, the once-a-day check on a virtual clock
// and zone against the fake service, and the two page commands.
#include "today/brief.h"

#include "host/alerts.h"
#include "fixture.h"
#include "support/log_capture.h"
#include "support/threads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

using fake::Answer;
using nlohmann::json;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::system_clock;

// An instant given as a UTC calendar time.
system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    // sys_days counts days from the Unix epoch, so years before 1970 give negative instants. For
    // example, utc(2026, 5, 4, 0, 30, 0) is 00:30 UTC on 4 May 2026.
    return sys_days{year{y} / month{mo} / day{d}} + hours(h) + minutes(mi) + seconds(s);
}

// The returned Zone ignores the instant it is asked about and always gives the same offset, so
// these tests do not depend on the machine's time zone.
brief::Zone fixed(std::chrono::seconds offset) {
    return [offset](system_clock::time_point) { return offset; };
}

// ---- Reading ------------------------------------------------------------------------------

TEST(BriefReading, DailyCountsAreReadStrictly) {
    // Each case either reads to exactly `counts`, or fails with an error whose text contains
    // `refused` somewhere, so only the telling part of a message has to match.
    const struct {
        const char* text;
        const char* refused;  // part of the reason; null: reads as `counts`
        brief::Counts counts;
    } cases[] = {
        {R"({"counts":{"pipeline_changes":2,"recent_signals":0,"watched_catalysts":1},"x":[1]})", nullptr, {2, 0, 1}},
        {R"({"counts":{}})", nullptr, {0, 0, 0}},
        {R"({"counts":[3,2]})", nullptr, {3, 2, 0}},  // a record as the list of its values
        {R"({"counts":{"pipeline_changes":18446744073709551615}})", nullptr, {18446744073709551615u, 0, 0}},
        {R"({"pipeline_changes":[]})", "missing field `counts`", {}},
        {R"({"counts":{"recent_signals":-1}})", "invalid value: integer `-1`, expected u64", {}},
        {R"({"counts":{"recent_signals":1.0}})", "floating point", {}},
        {R"({"counts":{"recent_signals":1e2}})", "floating point", {}},
        {R"({"counts":{"recent_signals":"1"}})", "expected u64", {}},
        {R"({"counts":{"recent_signals":null}})", "invalid type: null", {}},
        {R"({"counts":{"recent_signals":1,"recent_signals":2}})", "duplicate field `recent_signals`", {}},
        {R"({"counts":{},"counts":{}})", "duplicate field `counts`", {}},
        {R"({"counts":[1,2,3,4]})", "invalid length 4", {}},
        {R"([])", "missing field `counts`", {}},
        {R"(null)", "expected struct Brief", {}},
        {R"({"counts":{}} x)", "syntax error", {}},
    };
    // The cases show what counts as readable: unknown members such as "x" are ignored, and a list
    // fills fields by position with missing ones at 0. The largest u64 is accepted. Any number
    // written as a float, even 1.0, is refused, as are negatives, strings, null, duplicate keys at
    // either level, a list longer than three, and text after the object.
    for (const auto& c : cases) {
        const auto read = brief::read_counts(c.text);
        if (!c.refused) {
            // The ASSERT stops this case before `*read` is used on a failed read, and it prints
            // the reader's reason.
            ASSERT_TRUE(read) << c.text << ": " << read.error().text;
            EXPECT_EQ(*read, c.counts) << c.text;
        } else {
            ASSERT_FALSE(read) << c.text;
            // A substring match, so the reader may add position details around the expected
            // reason.
            EXPECT_NE(read.error().text.find(c.refused), std::string::npos) << c.text << ": " << read.error().text;
        }
    }
}

// read_brief reads the whole answer. A null where a list or string is expected is refused rather
// than read as empty, duplicate keys are refused inside nested records, and counts nested in the
// brief keep the same rule that only unsigned integers are accepted.
TEST(BriefReading, TodayBriefNullsAndDuplicatesAreUnreadable) {
    const struct {
        const char* text;
        const char* refused;
    } cases[] = {
        {R"({"pipeline_changes":null})", "invalid type: null, expected a sequence"},
        {R"({"recent_signals":[{"title":null}]})", "invalid type: null, expected a string"},
        {R"({"watched_catalysts":[{"date":"2026-05-02","date":"2026-05-03"}]})", "duplicate field `date`"},
        {R"({"recent_signals":[3]})", "expected struct SignalIn"},
        {R"({"counts":{"watched_catalysts":-2}})", "expected u64"},
    };
    for (const auto& c : cases) {
        const auto read = brief::read_brief(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.error().text.find(c.refused), std::string::npos) << c.text << ": " << read.error().text;
    }
}

// ---- Items --------------------------------------------------------------------------------

TEST(BriefItems, DealsFirstBlankTitlesLeftOutFiveAtMost) {
    // Seven deals, two of them blank: one of ASCII spaces and one of U+3000, so non-ASCII
    // whitespace also counts as blank. The five remaining deals fill the limit of 5 alone, so the
    // catalyst and the signal never appear, because deals come first.
    const auto read = brief::read_brief(R"({
        "pipeline_changes": [{"opportunity_name":"D1","project_name":"P1"}, {"opportunity_name":"  "},
                             {"opportunity_name":"D3"}, {"opportunity_name":"D4"}, {"opportunity_name":"\u3000"},
                             {"opportunity_name":"D6"}, {"opportunity_name":"D7"}],
        "watched_catalysts": [{"company":"Acme","asset":"AB-101"}],
        "recent_signals": [{"title":"S1"}]})");
    ASSERT_TRUE(read) << read.error().text;
    std::vector<std::string> titles;
    // Each item is flattened to "kind:title" so that order and filtering can be compared as one
    // list.
    for (const auto& item : brief::items(*read, 5)) titles.push_back(item.kind + ":" + item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"deal:D1", "deal:D3", "deal:D4", "deal:D6", "deal:D7"}));
    // With a limit of 1 only the first non-blank deal is left, and its project_name becomes the
    // detail.
    EXPECT_EQ(brief::items(*read, 1).front(), (brief::BriefItem{"deal", "D1", "P1"}));
}

TEST(BriefItems, CatalystAndSignalWording) {
    // A catalyst given as a list is read by position, as counts were. A blank company leaves the
    // asset alone as the title. An entry whose company and asset are both blank is dropped.
    // Otherwise the title is company · asset and the detail is event · date.
    const auto read = brief::read_brief(R"({
        "watched_catalysts": [["2026-05-02", "", "AB-101", ""], {"company":" ","asset":""},
                              {"date":"Q3","company":"Acme","asset":"AB-1","event":"Read-out"}],
        "recent_signals": [{"title":" Acme raises "}]})");
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(brief::items(*read, 5), (std::vector<brief::BriefItem>{
                                          {"catalyst", "AB-101", "2026-05-02"},
                                          {"catalyst", "Acme · AB-1", "Read-out · Q3"},
                                          {"signal", " Acme raises ", ""},  // passed on untrimmed
                                      }));
}

// ---- Notification and local time --------------------------------------------------------

TEST(BriefNotification, BodiesInBothLanguages) {
    // The rules of the body: a count of zero leaves its part out, and the remaining parts are
    // joined by " · ". A count of 1 takes the singular ("1 deal update") and any other count the
    // plural. All zeros give an empty body, which the daily check treats as nothing to show.
    const struct {
        brief::Counts counts;
        bool chinese;
        const char* body;
    } cases[] = {
        {{2, 0, 1}, false, "2 deal updates · 1 catalyst this week"},
        {{0, 1, 0}, false, "1 new signal"},
        {{1, 5, 7}, false, "1 deal update · 5 new signals · 7 catalysts this week"},
        {{3, 2, 0}, true, "3 条交易动态 · 2 条新信号"},
        {{0, 0, 1}, true, "本周 1 个催化事件"},
        {{0, 0, 0}, false, ""},
    };
    // The wording table is passed in, so both languages are tested without touching the
    // environment.
    for (const auto& c : cases)
        EXPECT_EQ(brief::notification_body(c.counts, c.chinese ? texts::chinese() : texts::english()), c.body);
}

// local_time gives the local date and the seconds since local midnight. For example, 00:30 UTC at
// −1 h is 23:30 on 28 February (2026 is not a leap year), which is 23·3600+1800 = 84600. At +8,
// 16:30 UTC on 31 December is already 00:30 on 1 January, which gives 1800.
TEST(BriefLocalTime, DayAndSecondsInTheZone) {
    const struct {
        system_clock::time_point at;
        int offset_hours;
        brief::LocalTime local;
    } cases[] = {
        {utc(2026, 3, 1, 0, 30, 0), 0, {"2026-03-01", 1800}},
        {utc(2026, 3, 1, 0, 30, 0), -1, {"2026-02-28", 84600}},  // back over a month's end
        {utc(2025, 12, 31, 16, 30, 0), 8, {"2026-01-01", 1800}},
        {utc(2026, 6, 1, 11, 0, 0), 14, {"2026-06-02", 3600}},
        {utc(1969, 12, 31, 23, 59, 59), 0, {"1969-12-31", 86399}},
    };
    for (const auto& c : cases) EXPECT_EQ(brief::local_time(c.at, fixed(hours(c.offset_hours))), c.local);
}

// ---- The daily check ----------------------------------------------------------------------

class DailyBrief : public fake::ServiceTest {
protected:
    // One desktop notification as the installed alerts::Desktop received it. The capture callback
    // appends to `shown` only while holding `lock`.
    struct Shown {
        std::string title, body;
    };
    std::mutex lock;
    std::vector<Shown> shown;

    // Clearing last_brief_day and morning_brief makes every test start as if no brief had ever
    // been sent and the switch were at its default.
    void SetUp() override {
        fake::ServiceTest::SetUp();
        // settings::update must succeed, or every check below would run against stale settings.
        ASSERT_TRUE(settings::update([](Settings& s) {
            s.last_brief_day.reset();
            s.morning_brief.reset();
        }));
        alerts::reset();
        alerts::Desktop desktop;
        // The first argument of show is ignored. Only the title and body are compared.
        desktop.show = [this](std::uint32_t, const std::string& title, const std::string& body) {
            std::scoped_lock guard(lock);
            shown.push_back({title, body});
        };
        alerts::install(desktop);
        answer(1, 2, 0);
    }
    // The capture lambda holds `this`. Installing an empty Desktop stops later code from calling
    // into a fixture that has already been destroyed.
    void TearDown() override {
        alerts::install({});
        alerts::reset();
    }

    // Registers the counts-only JSON answer for the brief. Tests call it again to change the
    // counts, and the later registration is the one served, which ZeroCountsStillRecordTheDay
    // relies on.
    void answer(int deals, int signals, int catalysts) {
        fake().on("GET", "/api/me/brief", Answer::json({{"counts", {{"pipeline_changes", deals},
                                                                    {"recent_signals", signals},
                                                                    {"watched_catalysts", catalysts}}}}));
    }
    // Counts the requests the fake service recorded, which is the number of times the brief was
    // fetched.
    std::size_t fetches() { return fake().requests("GET", "/api/me/brief").size(); }
    // Reads the persisted settings each time, so it shows what a restart would see.
    std::optional<std::string> recorded_day() { return settings::load().last_brief_day; }
};

// Local time is UTC+8 here: 08:30 local is 00:30 UTC.
const brief::Zone beijing = fixed(hours(8));

// At UTC+8, 00:29:59 UTC is 08:29:59 local, one second before the cutoff. The check does nothing,
// and the day is not even recorded.
TEST_F(DailyBrief, NothingBeforeHalfPastEightThenOneBriefThatDay) {
    brief::check(utc(2026, 5, 4, 0, 29, 59), beijing);
    EXPECT_EQ(fetches(), 0u);
    EXPECT_EQ(recorded_day(), std::nullopt);

    // Exactly 08:30:00 local is the first instant that fetches.
    brief::check(utc(2026, 5, 4, 0, 30, 0), beijing);
    ASSERT_EQ(fetches(), 1u);
    // The daily check asks for a 24-hour pipeline window, one day of signals and seven days of
    // catalysts.
    EXPECT_EQ(fake().requests("GET", "/api/me/brief")[0].query,
              "pipeline_window_hours=24&signals_window_days=1&catalyst_window_days=7");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Your morning brief");
    EXPECT_EQ(shown[0].body, "1 deal update · 2 new signals");
    // remembered() holds one pair for each notification. Its `second` is the action taken on a
    // click, which here opens brief.html with no arguments.
    const auto actions = alerts::remembered();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].second, alerts::AlertAction(alerts::Screen{"brief.html", {}}));
    // The day recorded is the local date, not the UTC date.
    EXPECT_EQ(recorded_day(), "2026-05-04");

    brief::check(utc(2026, 5, 4, 15, 59, 59), beijing);  // 23:59:59 local, the same day
    EXPECT_EQ(fetches(), 1u);
    brief::check(utc(2026, 5, 4, 16, 0, 0), beijing);  // the next local day, before 08:30
    EXPECT_EQ(fetches(), 1u);
    // 01:00 UTC on 5 May is 09:00 local, after the cutoff on a new day, so there is a second
    // fetch.
    brief::check(utc(2026, 5, 5, 1, 0, 0), beijing);
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(recorded_day(), "2026-05-05");
}

// The loop on a virtual clock, started three times: what a day's brief leaves
// behind is only the settings file, so a restart the same day announces nothing.
TEST_F(DailyBrief, OncePerDayAcrossRestarts) {
    // Runs brief::run on a virtual clock. `now` returns t, and each sleep is recorded and moves t
    // forward. Sleep returns false on wait number checks+1, which ends the loop. So run is
    // expected to wait first and check after each wait that returns true.
    auto start_at = [&](system_clock::time_point t, int checks) {
        std::vector<int> waits;
        brief::Clock clock{[&] { return t; }, [&](seconds s) {
                               waits.push_back(static_cast<int>(s.count()));
                               t += s;
                               // With checks = 2, waits 1 and 2 return true and wait 3 returns
                               // false. That is why three waits are expected: {60, 600, 600}.
                               return static_cast<int>(waits.size()) <= checks;
                           }};
        brief::run(clock, beijing);
        return waits;
    };
    // Started at 08:20 local: checks at 08:21 and 08:31, the second announces.
    EXPECT_EQ(start_at(utc(2026, 5, 4, 0, 20, 0), 2), (std::vector<int>{60, 600, 600}));
    // Of the checks at 08:21 and 08:31 local, only the second is past 08:30, so there is one
    // fetch.
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(shown.size(), 1u);
    // 02:00 UTC is 10:00 local. The settings already hold 2026-05-04, so none of the three checks
    // fetches.
    start_at(utc(2026, 5, 4, 2, 0, 0), 3);  // restarted at 10:00 the same day
    EXPECT_EQ(fetches(), 1u);
    // The first check, 60 s after the start, is already past 08:30 on 5 May, so it fetches.
    start_at(utc(2026, 5, 5, 2, 0, 0), 3);  // the next morning: about a minute after start
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(shown.size(), 2u);
}

// Zero counts give an empty body, so nothing is shown. The day is still recorded, so the check at
// 13:00 local does not fetch again.
TEST_F(DailyBrief, ZeroCountsStillRecordTheDay) {
    answer(0, 0, 0);
    brief::check(utc(2026, 5, 4, 1, 0, 0), beijing);
    EXPECT_EQ(fetches(), 1u);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(recorded_day(), "2026-05-04");
    brief::check(utc(2026, 5, 4, 5, 0, 0), beijing);
    EXPECT_EQ(fetches(), 1u);
}

TEST_F(DailyBrief, ChineseNotification) {
    // The check picks its language from the environment, here LANGUAGE, at the time it runs.
    setenv("LANGUAGE", "zh_CN", 1);
    answer(3, 2, 0);
    brief::check(utc(2026, 5, 4, 1, 0, 0), beijing);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "今日 BD 早报");
    EXPECT_EQ(shown[0].body, "3 条交易动态 · 2 条新信号");
}

TEST_F(DailyBrief, SwitchedOffFetchesNothing) {
    // With the brief switched off the check returns before fetching, and it records no day either.
    ASSERT_TRUE(settings::update([](Settings& s) { s.morning_brief = false; }));
    brief::check(utc(2026, 5, 4, 1, 0, 0), beijing);
    EXPECT_EQ(fetches(), 0u);
    EXPECT_EQ(recorded_day(), std::nullopt);
}

// Failures leave the day unrecorded, so the next check fetches again; only
// server errors and unreadable answers are the brief's own warning.
TEST_F(DailyBrief, FailuresLeaveTheDayOpen) {
    // A 503 and the three unreadable answers (a negative count, no counts, duplicate counts) each
    // log one brief warning. A 401 logs none of the brief's own.
    const struct {
        Answer answer;
        const char* warning;  // null: none of the brief's own
    } cases[] = {
        {Answer::status_only(503), "warning morning brief unavailable: Server(503)"},
        {Answer::json({{"counts", {{"recent_signals", -1}}}}), "warning morning brief unavailable: Unreadable"},
        {Answer::json({{"pipeline_changes", json::array()}}), "warning morning brief unavailable: Unreadable"},
        {Answer::text(R"({"counts":{"recent_signals":1},"counts":{}})", "application/json"),
         "warning morning brief unavailable: Unreadable"},
        {Answer::status_only(401), nullptr},
    };
    for (const auto& c : cases) {
        // Resetting clears both the answers and the request log, so fetches() counts only this
        // case's request.
        fake().reset();
        fake().on("GET", "/api/me/brief", c.answer);
        // A fresh capture for each case, so each case's log lines are compared alone.
        support::LogCapture log("brief");
        brief::check(utc(2026, 5, 4, 1, 0, 0), beijing);
        EXPECT_EQ(fetches(), 1u);
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(recorded_day(), std::nullopt);
        if (c.warning) EXPECT_EQ(log.lines(), std::vector<std::string>{c.warning});
        else EXPECT_TRUE(log.lines().empty()) << log.text();
    }
    // Without the session cookies the check sends no request at all.
    cookies::clear();  // signed out: nothing is sent at all
    fake().reset();
    brief::check(utc(2026, 5, 4, 1, 0, 0), beijing);
    EXPECT_EQ(fetches(), 0u);
}

// In a zone whose clocks skip midnight (São Paulo, 4 November 2018: 00:00
// became 01:00), the system zone answers for the whole day and the brief still
// comes at 08:30 local.
TEST_F(DailyBrief, DaylightSavingGapAtMidnight) {
    // TZ is saved before being changed. Every check in between is an EXPECT, so the restore at the
    // end always runs.
    const char* old = std::getenv("TZ");
    const std::string saved_tz = old ? old : "";
    setenv("TZ", "America/Sao_Paulo", 1);
    // tzset makes the C library read the new TZ before system_offset is asked.
    tzset();
    // 03:00 UTC is 01:00 local at UTC−2. The result is 3600 because the seconds are the clock
    // reading, even though the day began at 01:00 because midnight was skipped.
    EXPECT_EQ(brief::local_time(utc(2018, 11, 4, 3, 0, 0), brief::system_offset), (brief::LocalTime{"2018-11-04", 3600}));
    // check is called without a zone, so it uses the system zone as set by TZ above.
    EXPECT_NO_THROW(brief::check(utc(2018, 11, 4, 10, 29, 59)));  // 08:29:59 at UTC-2
    EXPECT_EQ(fetches(), 0u);
    EXPECT_NO_THROW(brief::check(utc(2018, 11, 4, 10, 30, 0)));
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(recorded_day(), "2018-11-04");
    // Put TZ back as it was, or remove it if it was unset, so later tests see the machine's zone.
    if (old) setenv("TZ", saved_tz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// The program goes on without its brief, and says why.
TEST(BriefTask, ABriefThatCannotStartIsLogged) {
    // With thread creation refused inside the scope, start must log a warning that begins with
    // this text instead of throwing or ending the program.
    support::LogCapture log("brief");
    {
        support::NoNewThreads none;
        brief::start();
    }
    // rfind(prefix, 0) == 0 checks that the captured log starts with the prefix.
    EXPECT_EQ(log.text().rfind("warning could not start the morning brief: ", 0), 0u) << log.text();
}

// ---- Page commands ------------------------------------------------------------------------

class BriefCommands : public fake::ServiceTest {};

// Missing counts become 0, and items come from the same rules as brief::items: deals before
// signals, with a missing detail given as "".
TEST_F(BriefCommands, TodayBriefCountsAndItems) {
    fake().on("GET", "/api/me/brief", Answer::json({
        {"counts", {{"pipeline_changes", 1}, {"recent_signals", 4}}},
        {"pipeline_changes", json::array({{{"opportunity_name", "Acme licensing"}, {"project_name", "AB-101"}}})},
        {"recent_signals", json::array({{{"title", "Acme raises"}}})}}));
    const auto shown = brief::app_brief();
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, json::parse(R"({
        "counts": {"pipeline_changes": 1, "recent_signals": 4, "watched_catalysts": 0},
        "items": [{"kind": "deal", "title": "Acme licensing", "detail": "AB-101"},
                  {"kind": "signal", "title": "Acme raises", "detail": ""}]})"));

    // An empty object is readable: all counts are 0 and there are no items.
    fake().on("GET", "/api/me/brief", Answer::json(json::object()));
    EXPECT_EQ(brief::app_brief().value(), json::parse(R"({
        "counts": {"pipeline_changes": 0, "recent_signals": 0, "watched_catalysts": 0}, "items": []})"));
}

// The app commands turn failures into short codes. A duplicate key is reported to the page as
// "server" and its reason goes to the "api" log. A 402 gives "credits" for both commands. A
// cleared session gives "signed_out".
TEST_F(BriefCommands, FailuresAnswerShortCodes) {
    support::LogCapture log("api");
    fake().on("GET", "/api/me/brief", Answer::text(R"({"recent_signals":[],"recent_signals":[]})", "application/json"));
    EXPECT_EQ(support::failure_of(brief::app_brief()), "server");
    EXPECT_NE(log.text().find("unreadable answer from /api/me/brief: duplicate field `recent_signals`"), std::string::npos)
        << log.text();
    fake().on("GET", "/api/me/brief", Answer::status_only(402));
    EXPECT_EQ(support::failure_of(brief::app_brief()), "credits");
    EXPECT_EQ(support::failure_of(brief::app_brief_full()), "credits");
    cookies::clear();
    EXPECT_EQ(support::failure_of(brief::app_brief()), "signed_out");
}

// The full brief is passed on as it came, even a bare null or unknown members. It asks for wider
// windows than the daily check: 168 hours, 7 days and 14 days.
TEST_F(BriefCommands, FullBriefAsItCame) {
    fake().on("GET", "/api/me/brief", Answer::text("null", "application/json"));
    EXPECT_EQ(brief::app_brief_full().value(), json(nullptr));
    EXPECT_EQ(fake().requests("GET", "/api/me/brief").back().query,
              "pipeline_window_hours=168&signals_window_days=7&catalyst_window_days=14");
    const json whole = {{"pipeline_changes", json::array({{{"event_type", "stage_changed"}}})}, {"extra", 1}};
    fake().on("GET", "/api/me/brief", Answer::json(whole));
    EXPECT_EQ(brief::app_brief_full().value(), whole);
}

}  // namespace
