// Meeting preparation: outside domains and search words, statuses, the day's
// limit around local midnight, saved briefs, the commands on a desktop without
// a calendar, and the pass against a stand-in calendar and the fake service.
#include "today/meetings.h"

#include "host/alerts.h"
#include "fixture.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/threads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using meetings::Meeting;
using meetings::MeetingStatus;
using nlohmann::json;
using support::failure_of;
using support::succeeded;
using Strings = std::vector<std::string>;
using namespace std::string_view_literals;

void use_zone(const char* zone) {
    // Setting TZ alone is not enough: tzset makes later mktime calls in this process use the new
    // zone.
    setenv("TZ", zone, 1);
    tzset();
}

// A local time in the zone in use.
std::time_t local(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // Setting tm_isdst to -1 lets mktime decide whether daylight saving applies, so times on
    // either side of a clock change come out right.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

Meeting meeting(std::string key, Strings attendees, std::int64_t minutes_until = 180, std::int64_t starts = 0) {
    // The meeting is always at "14:30" with no own domain. It is 180 minutes away and starts at 0
    // unless a case says otherwise.
    return Meeting{std::move(key), "14:30", std::move(attendees), std::nullopt, minutes_until, starts};
}

Settings stored() { return settings::load(); }

// Asserts inside this helper return only from the helper, but a failed update still fails the
// test.
void store(const std::function<void(Settings&)>& change) { ASSERT_TRUE(succeeded(settings::update(change))); }

// ---- Outside domains and search words --------------------------------------------------------

TEST(MeetingsRules, OutsideDomainsAndCompanyKeys) {
    struct Case {
        Strings attendees;
        std::optional<std::string> own;
        Strings domains;
        Strings keys;
    };
    // Domains are lower-cased and taken after the last '@', with angle brackets and trailing
    // spaces dropped. Consumer mail, the own domain and attendees without an address add nothing,
    // and duplicates keep their first position. A key is the label before the public suffix, so
    // acme.co.uk and mail.acme.com both give "acme", only once. A key needs three characters,
    // counted as characters: "生物" is two. Five domains yield only four keys.
    const Case cases[] = {
        {{"Ann Lee <ann@MAIL.ACME.COM>"}, {}, {"mail.acme.com"}, {"acme"}},
        {{"bob@acme.co.uk"}, {}, {"acme.co.uk"}, {"acme"}},
        {{"cy@ab.com"}, {}, {"ab.com"}, {}},               // a key needs 3 characters
        {{"root@localhost"}, {}, {"localhost"}, {}},       // one label gives no key
        {{"a@gmail.com", "b@QQ.com", "Ann"}, {}, {}, {}},  // consumer mail and no address
        {{"me@vexa.com", "c@beta.com"}, "vexa.com", {"beta.com"}, {"beta"}},
        {{"a@beta.com", "b@acme.com", "c@Beta.com "}, {}, {"beta.com", "acme.com"}, {"beta", "acme"}},
        {{"a@acme.com", "b@mail.acme.com"}, {}, {"acme.com", "mail.acme.com"}, {"acme"}},
        {{"odd@ >>", "x@y@gamma.org>"}, {}, {"gamma.org"}, {"gamma"}},
        {{"a@one.com", "b@two2.com", "c@three.com", "d@four.com", "e@five.com"},
         {},
         {"one.com", "two2.com", "three.com", "four.com", "five.com"},
         {"one", "two2", "three", "four"}},
        {{"d@生物.cn"}, {}, {"生物.cn"}, {}},  // two characters, though six bytes
    };
    for (const auto& c : cases) {
        Meeting m = meeting("k", c.attendees);
        m.own_domain = c.own;
        // Streaming the first attendee shows which case failed.
        EXPECT_EQ(meetings::outside_domains(m), c.domains) << c.attendees.front();
        EXPECT_EQ(meetings::company_keys(m), c.keys) << c.attendees.front();
    }
}

TEST(MeetingsRules, SeenKeysAndStatusesKeepTheNewest300) {
    Settings s;
    meetings::remember_seen(s, "a");
    // Remembering a key twice stores it once.
    meetings::remember_seen(s, "a");
    EXPECT_EQ(s.meetings_seen, Strings{"a"});
    // "a" plus 300 new keys is 301 in all, so "a" falls off the front and k0 through k299 remain,
    // oldest first.
    for (int i = 0; i < 300; ++i) meetings::remember_seen(s, "k" + std::to_string(i));
    ASSERT_EQ(s.meetings_seen.size(), 300u);
    EXPECT_EQ(s.meetings_seen.front(), "k0");
    EXPECT_EQ(s.meetings_seen.back(), "k299");

    meetings::forget_statuses();
    meetings::set_status("first", {MeetingStatus::Kind::skipped, {}, {}});
    // "first" plus 299 keys fills 300 entries. Setting "first" again makes it the newest, and
    // "last" brings the count to 301. The oldest, k0, is then dropped while k1 and "first" stay.
    for (int i = 0; i < 299; ++i) meetings::set_status("k" + std::to_string(i), {MeetingStatus::Kind::no_outside, {}, {}});
    // Recording a key again replaces its entry and makes it the newest.
    meetings::set_status("first", {MeetingStatus::Kind::brief, "Acme", "a.docx"});
    meetings::set_status("last", {MeetingStatus::Kind::not_in_vexa, {}, {}});
    EXPECT_FALSE(meetings::status_of("k0"));
    EXPECT_TRUE(meetings::status_of("k1"));
    EXPECT_EQ(meetings::status_of("first"), (MeetingStatus{MeetingStatus::Kind::brief, "Acme", "a.docx"}));
    meetings::forget_statuses();
}

TEST(MeetingsRules, RequestKeyIsFnv1aOfKeyZeroAndQuestion) {
    EXPECT_EQ(meetings::request_key("", ""), "desktop-meeting-af63bd4c8601b7df");
    EXPECT_EQ(meetings::request_key("evt-1@2026-03-10", "Prepare me for Acme Bio at 14:30"),
              "desktop-meeting-9eb2d5d0b4f7670d");
    // Key and question are kept apart in the hashed input, so "a" with an empty question differs
    // from an empty key with question "a".
    EXPECT_NE(meetings::request_key("a", ""), meetings::request_key("", "a"));
}

TEST(MeetingsRules, BriefFileNames) {
    // The name joins the title, the day and the time without its colon using en dashes, then adds
    // ".docx". A '/' keeps only the text after it, '*' and '?' become '_', and the
    // direction-override characters are removed. "9:05" gives "905", with no padding.
    const struct {
        std::string title, time, name;
    } cases[] = {
        {"Meeting brief \u2013 Acme Bio", "14:30", "Meeting brief \u2013 Acme Bio \u2013 2026-03-10 1430.docx"},
        {"Meeting brief \u2013 Acme/Beta", "09:05", "Beta \u2013 2026-03-10 0905.docx"},
        {"Meeting brief \u2013 A*B?", "9:05", "Meeting brief \u2013 A_B_ \u2013 2026-03-10 905.docx"},
        {"Meeting brief \u2013 \u202Eexcod.pdf\u202C", "14:30", "Meeting brief \u2013 excod.pdf \u2013 2026-03-10 1430.docx"},
    };
    for (const auto& c : cases) EXPECT_EQ(meetings::brief_file_name(c.title, "2026-03-10", c.time), c.name);
}

TEST(MeetingsRules, OutcomesInTheLog) {
    // Done names whether the brief was charged; Retry carries no field.
    EXPECT_EQ(meetings::describe({meetings::BriefOutcome::Kind::done, true}), "Done { charged: true }");
    EXPECT_EQ(meetings::describe({meetings::BriefOutcome::Kind::done, false}), "Done { charged: false }");
    EXPECT_EQ(meetings::describe({meetings::BriefOutcome::Kind::retry, false}), "Retry");
}

TEST(MeetingsRules, CompanyFromASearchAnswer) {
    // Only the companies list is read. The first hit with an accepted match_kind decides the
    // answer, so a fuzzy hit is passed over. An accepted hit with no name gives no company even
    // when a named hit follows it. A null match_kind is not accepted, and extra display fields
    // such as rank are ignored.
    const auto company = [](const json& answer) { return meetings::company_in(answer.get<meetings::Search>()); };
    const json acme = {{"match_kind", "exact_alias"}, {"display", {{"rank", 1}, {"公司", "艾可"}, {"name", "Acme Bio"}}}};
    EXPECT_EQ(company({{"results", {{"companies", {acme}}}}}), "Acme Bio");
    // Hits of other kinds are passed over; the first accepted one decides.
    const json fuzzy = {{"match_kind", "fuzzy"}, {"display", {{"name", "Acne Labs"}}}};
    const json unnamed = {{"match_kind", "prefix_primary"}, {"display", {{"rank", 2}}}};
    EXPECT_EQ(company({{"results", {{"companies", {fuzzy, acme}}}}}), "Acme Bio");
    EXPECT_EQ(company({{"results", {{"companies", {fuzzy}}}}}), std::nullopt);
    EXPECT_EQ(company({{"results", {{"companies", {unnamed, acme}}}}}), std::nullopt);
    EXPECT_EQ(company({{"results", {{"assets", {acme}}}}}), std::nullopt);
    const json no_kind = {{"match_kind", nullptr}, {"display", {{"name", "Acme"}}}};
    EXPECT_EQ(company({{"results", {{"companies", {no_kind}}}}}), std::nullopt);
    // A hit without a display object does not fit.
    EXPECT_THROW(meetings::read_hit({{"match_kind", "exact_primary"}}), std::exception);
    EXPECT_THROW(meetings::read_hit({{"display", "Acme"}}), std::exception);
}

// ---- Statuses and the day's limit ------------------------------------------------------------

class MeetingsDay : public ::testing::Test {
protected:
    void SetUp() override {
        // Statuses are held by the meetings module rather than in Settings, so they are cleared
        // before and after each test. The zone makes "today" and midnight fall on Berlin time.
        use_zone("Europe/Berlin");
        meetings::forget_statuses();
    }
    void TearDown() override {
        meetings::forget_statuses();
        // Later tests expect UTC again.
        use_zone("UTC");
    }
};

TEST_F(MeetingsDay, StatusOfAMeeting) {
    const std::time_t now = local(2026, 3, 10, 12, 0);
    const std::int64_t tonight = local(2026, 3, 10, 23, 0);
    const std::int64_t tomorrow = local(2026, 3, 11, 9, 0);
    meetings::set_status("skipped", {MeetingStatus::Kind::skipped, {}, {}});
    meetings::set_status("seen-not-in", {MeetingStatus::Kind::not_in_vexa, {}, {}});
    struct Case {
        std::string key;
        Strings attendees;
        std::int64_t minutes, starts;
        std::optional<std::string> briefs_day;
        std::uint32_t briefs;
        std::string word;
    };
    const Strings outside = {"ann@acme.com"};
    // It is noon. Under 5 minutes is too_soon, 5 to 120 is preparing, and over 120 is later. No
    // outside domain gives no_outside even for a seen key, while a seen key with an outside domain
    // is done. A recorded skipped or not-in status wins even at 2 minutes. Six briefs today holds
    // a meeting tonight at limit but not one tomorrow. Five briefs, or nine on another day, do not
    // hold it. too_soon wins over the limit.
    const Case cases[] = {
        {"m", outside, 4, tonight, {}, 0, "too_soon"},
        {"m", outside, 5, tonight, {}, 0, "preparing"},
        {"m", outside, 120, tonight, {}, 0, "preparing"},
        {"m", outside, 121, tonight, {}, 0, "later"},
        {"m", {"me@gmail.com"}, 200, tonight, {}, 0, "no_outside"},
        {"seen", outside, 200, tonight, {}, 0, "done"},
        {"seen", {"me@gmail.com"}, 200, tonight, {}, 0, "no_outside"},
        {"skipped", outside, 2, tonight, {}, 0, "skipped"},
        {"seen-not-in", outside, 200, tonight, {}, 0, "not_in_vexa"},
        {"m", outside, 660, tonight, "2026-03-10", 6, "limit"},
        {"m", outside, 1260, tomorrow, "2026-03-10", 6, "later"},
        {"m", outside, 660, tonight, "2026-03-10", 5, "later"},
        {"m", outside, 660, tonight, "2026-03-09", 9, "later"},
        {"m", outside, 3, tonight, "2026-03-10", 6, "too_soon"},
    };
    for (const auto& c : cases) {
        Settings s;
        s.meetings_seen = {"seen"};
        s.briefs_day = c.briefs_day;
        s.briefs_that_day = c.briefs;
        EXPECT_EQ(meetings::status_word(meeting(c.key, c.attendees, c.minutes, c.starts), s, now), c.word)
            << c.key << " " << c.minutes << " " << c.briefs;
    }
}

TEST_F(MeetingsDay, RowOfAMeetingWithABrief) {
    meetings::set_status("k", {MeetingStatus::Kind::brief, "Acme Bio", "Meeting brief.docx"});
    // With settings left at their defaults and now at 0, the stored brief status supplies the
    // company and the file name.
    const auto row = meetings::meeting_row(meeting("k", {"a@acme.com", "b@gmail.com"}, 90, 1'773'000'000), {}, 0);
    // starts_at is sent in milliseconds, so 1,773,000,000 seconds become 1,773,000,000,000. Only
    // the outside domain is listed.
    EXPECT_EQ(row, (json{{"key", "k"}, {"starts_at", 1'773'000'000'000}, {"domains", {"acme.com"}},
                         {"status", "brief"}, {"company", "Acme Bio"}, {"brief", "Meeting brief.docx"}}));
    const auto later = meetings::meeting_row(meeting("j", {"a@acme.com"}, 300, 1), {}, 0);
    EXPECT_EQ(later["status"], "later");
    // With no brief status, company and brief are null rather than absent.
    EXPECT_TRUE(later["company"].is_null());
    EXPECT_TRUE(later["brief"].is_null());
}

TEST_F(MeetingsDay, LimitEndsAtLocalMidnight) {
    Settings s;
    s.briefs_day = "2026-03-10";
    s.briefs_that_day = 6;
    // With six briefs on the stored day, the boundary is the next local midnight from mktime.
    EXPECT_EQ(meetings::limit_boundary(s, local(2026, 3, 10, 12, 0)), local(2026, 3, 11, 0, 0));
    // Across the spring change of Central Europe (2:00 on 29 March) the day is 23 hours.
    s.briefs_day = "2026-03-28";
    // The boundary is that midnight, not the stored day plus 24 hours.
    EXPECT_EQ(meetings::limit_boundary(s, local(2026, 3, 28, 22, 0)), local(2026, 3, 29, 0, 0));
    s.briefs_that_day = 5;
    // With five briefs there is no limit and so no boundary.
    EXPECT_EQ(meetings::limit_boundary(s, local(2026, 3, 28, 22, 0)), std::nullopt);
}

TEST_F(MeetingsDay, MidnightInADaylightSavingGapHoldsTheLimitForEveryMeeting) {
    // Chile moves its clocks from 00:00 to 01:00: 6 September 2026 has no midnight.
    use_zone("America/Santiago");
    const std::time_t now = local(2026, 9, 5, 12, 0);
    Settings s;
    s.briefs_day = "2026-09-05";
    s.briefs_that_day = 6;
    // When the next day has no midnight, the boundary is the largest int64. The limit then holds
    // any later meeting, even one 10,000 minutes away.
    EXPECT_EQ(meetings::limit_boundary(s, now), std::numeric_limits<std::int64_t>::max());
    const Meeting next_week = meeting("m", {"a@acme.com"}, 10'000, local(2026, 9, 12, 9, 0));
    EXPECT_EQ(meetings::status_word(next_week, s, now), "limit");
    // The day before, midnight exists.
    s.briefs_day = "2026-09-04";
    EXPECT_EQ(meetings::limit_boundary(s, local(2026, 9, 4, 12, 0)), local(2026, 9, 5, 0, 0));
}

// ---- Saved briefs and the commands on this desktop -----------------------------------------

// What the commands told the desktop.
struct DesktopLog {
    // The mutex guards steps against concurrent use. take() returns the steps and empties them, so
    // each check sees only what happened since the last take.
    std::mutex lock;
    Strings steps;
    void add(std::string s) {
        std::scoped_lock guard(lock);
        steps.push_back(std::move(s));
    }
    Strings take() {
        std::scoped_lock guard(lock);
        return std::exchange(steps, {});
    }
};

class MeetingsDesktop : public ::testing::Test {
protected:
    DesktopLog desktop;
    fs::path reports;
    fs::path briefs;

    void SetUp() override {
        // English UI text keeps the expected alert wording stable. No calendar is set, and the
        // settings are reset to defaults that point at a fresh reports folder.
        setenv("LANGUAGE", "en_US", 1);
        meetings::forget_statuses();
        meetings::set_calendar(std::nullopt);
        reports = support::fresh_folder("reports");
        briefs = reports / "Meeting briefs";
        store([&](Settings& s) { s = Settings{}; s.reports_folder = reports; });
        alerts::reset();
        // Both installs capture this. TearDown replaces them with empty ones so no callback
        // outlives the fixture's DesktopLog.
        alerts::install(alerts::Desktop{
            [this](std::uint32_t, const std::string& title, const std::string& body) {
                desktop.add("notify " + title + " / " + body);
            },
            {}, {}, {}, {}});
        meetings::install(meetings::Desktop{
            [this](const fs::path& file) -> Result<void> {
                desktop.add("open " + file.string());
                return {};
            },
            [this] { desktop.add("tray"); }});
    }
    void TearDown() override {
        meetings::set_calendar(std::nullopt);
        meetings::install({});
        alerts::install({});
        meetings::forget_statuses();
    }

    void brief_file(const std::string& name, int minutes_ago) {
        // "PK" is written as the file body, and the modification time is set minutes_ago in the
        // past so newest-first order is fixed.
        support::write_file(briefs / name, "PK");
        fs::last_write_time(briefs / name, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
    }
    static Strings names(const json& list) {
        Strings out;
        for (const auto& b : list) out.push_back(b.at("name"));
        return out;
    }
};

// Only .docx names count, in any case. "~$" lock files, other extensions and directories are
// skipped. The newest come first, the second argument caps the count, and a missing folder gives
// an empty list.
TEST_F(MeetingsDesktop, SavedBriefsNewestFirstWithoutLockFilesOrOtherFiles) {
    brief_file("old.docx", 30);
    brief_file("NEW.DOCX", 5);
    brief_file("~$NEW.DOCX", 1);
    brief_file("notes.txt", 2);
    fs::create_directories(briefs / "folder.docx");
    const auto listed = meetings::list_briefs(briefs, 12);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "NEW.DOCX");
    EXPECT_EQ(listed[1].name, "old.docx");
    EXPECT_GT(listed[0].modified, listed[1].modified);
    EXPECT_EQ(meetings::list_briefs(briefs, 1).size(), 1u);
    EXPECT_TRUE(meetings::list_briefs(reports / "missing", 5).empty());
}

TEST_F(MeetingsDesktop, WithoutACalendarPreparationIsUnavailableAndTheBriefsAreListed) {
    store([](Settings& s) { s.meeting_prep = true; });
    // Without a calendar, preparation is reported unavailable and off even though the stored
    // setting says on.
    EXPECT_FALSE(meetings::prep_state(stored()).available);
    EXPECT_FALSE(meetings::prep_state(stored()).on);
    EXPECT_EQ(meetings::app_meetings()->dump(),
              (json{{"available", false}, {"on", false}, {"calendar", "not_asked"}, {"meetings", json::array()},
                    {"briefs", json::array()}}).dump());
    // b0 is written 0 minutes ago and is the newest. Of 14 files, app_meetings lists twelve, b0
    // through b11, while app_meeting_briefs lists five.
    for (int i = 0; i < 14; ++i) brief_file("b" + std::to_string(i) + ".docx", i);
    const auto answer = meetings::app_meetings();
    ASSERT_TRUE(succeeded(answer));
    const Strings twelve = names((*answer)["briefs"]);
    ASSERT_EQ(twelve.size(), 12u);
    EXPECT_EQ(twelve.front(), "b0.docx");
    EXPECT_EQ(twelve.back(), "b11.docx");
    EXPECT_EQ(names(meetings::app_meeting_briefs()), (Strings{"b0.docx", "b1.docx", "b2.docx", "b3.docx", "b4.docx"}));
    EXPECT_TRUE((*answer)["briefs"][0]["modified"].is_number_integer());
}

TEST_F(MeetingsDesktop, TurningOnWithoutACalendarStoresOffAndSaysTheCalendarCannotBeRead) {
    store([](Settings& s) { s.meeting_prep = true; });
    // Turning on without a calendar stores off, refreshes the tray and explains why. No briefs
    // folder is created.
    meetings::set_prep(true);
    EXPECT_FALSE(stored().meeting_prep);
    EXPECT_EQ(desktop.take(),
              (Strings{"tray", "notify VEXA can't read your calendar / Allow VEXA under System Settings \u2192 Privacy "
                               "& Security \u2192 Calendars, then turn meeting prep on again."}));
    EXPECT_FALSE(fs::exists(briefs));
    meetings::set_prep(false);
    EXPECT_FALSE(stored().meeting_prep);
    // Turning off only refreshes the tray.
    EXPECT_EQ(desktop.take(), Strings{"tray"});
}

TEST_F(MeetingsDesktop, TurningOnWithACalendarThatGrantsAccess) {
    // The access answer decides the stored setting, the notification and whether the briefs folder
    // exists. The tray step comes first; rfind at 0 tests the notification's prefix.
    for (bool grant : {false, true}) {
        meetings::set_calendar(meetings::CalendarSource{[] { return std::string("granted"); }, [grant] { return grant; },
                                                        {}});
        meetings::set_prep(true);
        EXPECT_EQ(stored().meeting_prep, grant);
        const Strings steps = desktop.take();
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[1].rfind(grant ? "notify Meeting prep is on / " : "notify VEXA can't read your calendar", 0), 0u)
            << steps[1];
        EXPECT_EQ(fs::is_directory(briefs), grant);
    }
}

TEST_F(MeetingsDesktop, OpeningASavedBrief) {
    brief_file("Brief.DOCX", 1);
    brief_file("notes.txt", 1);
    fs::create_directories(briefs / "folder.docx");
    support::write_file(reports / "outside.docx", "PK");
    // Empty and dot names, names with either separator, other extensions, missing files,
    // directories and a name with an embedded NUL are all refused the same way. The desktop is
    // never asked to open any of them.
    const std::string_view refused_names[] = {"", ".", "..", "../outside.docx", "a/Brief.DOCX", "a\\Brief.DOCX",
                                              "notes.txt", "missing.docx", "folder.docx",
                                              // the system would read this only up to the NUL
                                              "Brief.DOCX\0.docx"sv};
    for (const auto refused : refused_names)
        EXPECT_EQ(failure_of(meetings::app_open_meeting_brief(refused)), "not a meeting brief") << refused;
    EXPECT_TRUE(desktop.take().empty());

    ASSERT_TRUE(succeeded(meetings::app_open_meeting_brief("Brief.DOCX")));
    // An accepted name opens its full path inside the briefs folder.
    EXPECT_EQ(desktop.take(), Strings{"open " + (briefs / "Brief.DOCX").string()});

    // A failure from the opener is passed back behind a fixed prefix.
    meetings::install(meetings::Desktop{[](const fs::path&) -> Result<void> { return Failure::say("no handler"); }, {}});
    EXPECT_EQ(failure_of(meetings::app_open_meeting_brief("Brief.DOCX")), "could not open the brief: no handler");
}

TEST_F(MeetingsDesktop, SkippingRemembersTheMeeting) {
    // Skipping twice remembers the key once and records the skipped status.
    ASSERT_TRUE(succeeded(meetings::app_skip_meeting("evt-9")));
    ASSERT_TRUE(succeeded(meetings::app_skip_meeting("evt-9")));
    EXPECT_EQ(stored().meetings_seen, Strings{"evt-9"});
    EXPECT_EQ(meetings::status_of("evt-9"), (MeetingStatus{MeetingStatus::Kind::skipped, {}, {}}));
}

TEST_F(MeetingsDesktop, MeetingsOfACalendarWhilePreparationIsOn) {
    int asked = 0;
    bool fails = false;
    meetings::set_calendar(meetings::CalendarSource{
        [] { return std::string("granted"); }, [] { return true; },
        [&](meetings::Purpose purpose) -> Result<std::vector<Meeting>> {
            ++asked;
            EXPECT_EQ(purpose, meetings::Purpose::show);
            if (fails) return Failure::say("the calendar store is locked");
            return std::vector<Meeting>{meeting("a", {"x@acme.com"}, 300, 1000), meeting("b", {"x@gmail.com"}, 30, 2000)};
        }});
    auto off = meetings::app_meetings();
    ASSERT_TRUE(succeeded(off));
    EXPECT_EQ((*off)["available"], true);
    EXPECT_EQ((*off)["on"], false);
    EXPECT_EQ((*off)["meetings"], json::array());
    // While preparation is off, the calendar is not read at all.
    EXPECT_EQ(asked, 0);

    EXPECT_TRUE(meetings::prep_state(stored()).available);
    EXPECT_FALSE(meetings::prep_state(stored()).on);
    store([](Settings& s) { s.meeting_prep = true; });
    EXPECT_TRUE(meetings::prep_state(stored()).on);
    auto on = meetings::app_meetings();
    ASSERT_TRUE(succeeded(on));
    EXPECT_EQ((*on)["calendar"], "granted");
    ASSERT_EQ((*on)["meetings"].size(), 2u);
    EXPECT_EQ((*on)["meetings"][0]["status"], "later");
    EXPECT_EQ((*on)["meetings"][1]["status"], "no_outside");
    // The start of 2,000 seconds is reported as 2,000,000 milliseconds.
    EXPECT_EQ((*on)["meetings"][1]["starts_at"], 2'000'000);

    fails = true;
    // A calendar failure is passed back behind a fixed prefix.
    EXPECT_EQ(failure_of(meetings::app_meetings()), "could not read the calendar: the calendar store is locked");
}

// ---- The pass against the fake service -------------------------------------------------------

json companies(std::string match_kind, std::string name) {
    // A search answer with a single company hit of the given kind and name.
    return {{"results", {{"companies", {{{"match_kind", std::move(match_kind)}, {"display", {{"name", std::move(name)}}}}}}}}};
}

// Task progress as the fake service reports it; answer is present only when given.
json progress(const char* status, const char* answer = nullptr) {
    json p = {{"status", status}, {"partial", false}};
    if (answer) p["answer"] = answer;
    return p;
}

class MeetingsPass : public fake::ServiceTest {
protected:
    DesktopLog desktop;
    fs::path briefs;
    std::time_t now = 0;
    // A sleep that returns at once with the real clock keeps polling from waiting.
    service_ask::Pace pace{[](std::chrono::milliseconds) {}, [] { return std::chrono::steady_clock::now(); }};

    void SetUp() override {
        fake::ServiceTest::SetUp();
        use_zone("UTC");
        meetings::forget_statuses();
        now = local(2026, 3, 10, 12, 0);
        const fs::path reports = support::fresh_folder("reports");
        briefs = reports / "Meeting briefs";
        store([&](Settings& s) {
            s.reports_folder = reports;
            s.meeting_prep = false;
            s.meetings_seen.clear();
            s.briefs_day.reset();
            s.briefs_that_day = 0;
        });
        alerts::reset();
        alerts::install(alerts::Desktop{
            [this](std::uint32_t, const std::string& title, const std::string& body) {
                desktop.add("notify " + title + " / " + body);
            },
            {}, {}, {}, {}});
        // By default, search finds nothing, asks are accepted as task "t-1", and progress reports
        // completed with a short answer.
        fake().on("GET", "/api/search/global", fake::Answer::json({{"results", json::object()}}));
        fake().on("POST", "/api/chat/ask", fake::Answer::json({{"task_id", "t-1"}, {"conversation_id", "c-1"}}));
        fake().on("GET", "/api/chat/ask/*", fake::Answer::json(progress("completed", "## Acme Bio\n\nWho they are.")));
    }
    void TearDown() override {
        alerts::install({});
        meetings::forget_statuses();
    }

    // The settings are reloaded for each pass so that the seen keys and counts from earlier passes
    // apply.
    void pass(const std::vector<Meeting>& list) { meetings::run_pass(list, stored(), now, pace); }

    // The search words looked up, in order.
    Strings searched() {
        Strings words;
        // Each search request contributes its query string, in order.
        for (const auto& r : fake().requests("GET", "/api/search/global")) words.push_back(r.query);
        return words;
    }
};

TEST_F(MeetingsPass, WritesOneBriefPerKnownCompanyAndRemembersEveryFinishedMeeting) {
    // With umask 022, the brief's mode can be checked as 0644.
    const support::Umask umask(022);
    fake().on("GET", "/api/search/global",
              fake::Answer::json({{"results", {{"companies", {{{"match_kind", "exact_primary"},
                                                               {"display", {{"rank", 1}, {"name", "Acme Bio"}}}}}}}}}));
    // The one-time fuzzy answer is used by the first search, which is for beta. The standing exact
    // answer then serves acme.
    fake().once("GET", "/api/search/global", fake::Answer::json(companies("fuzzy", "Betta")));
    store([](Settings& s) { s.meetings_seen = {"seen"}; });

    const Meeting acme = meeting("evt-acme", {"Ann Lee <ann.lee@acme.com>", "me@gmail.com"}, 100, now + 6000);
    Meeting team = meeting("evt-team", {"me@vexa.com", "you@gmail.com"}, 100);
    team.own_domain = "vexa.com";
    // "soon" is too close and "seen" is already remembered, so neither is searched. The team
    // meeting has only its own and consumer mail, so it is never searched either.
    pass({meeting("soon", {"a@acme.com"}, 4), meeting("seen", {"a@acme.com"}, 100),
          meeting("evt-beta", {"bo@beta.org"}, 100), team, acme});

    EXPECT_EQ(searched(), (Strings{"q=beta&limit=3&categories=companies", "q=acme&limit=3&categories=companies"}));
    EXPECT_EQ(meetings::status_of("evt-beta"), (MeetingStatus{MeetingStatus::Kind::not_in_vexa, {}, {}}));
    EXPECT_EQ(meetings::status_of("evt-team"), (MeetingStatus{MeetingStatus::Kind::no_outside, {}, {}}));
    EXPECT_FALSE(meetings::status_of("soon"));

    // The question names only the company and the time.
    const auto asks = fake().requests("POST", "/api/chat/ask");
    ASSERT_EQ(asks.size(), 1u);
    const json body = json::parse(asks[0].body);
    const std::string question =
        "Prepare me for a meeting with Acme Bio today at 14:30. In about one page: who they are; their pipeline and "
        "lead assets; recent deals, financing and news; what they may want from a BD conversation with us; and the "
        "questions I should ask.";
    EXPECT_EQ(body, (json{{"question", question}}));
    EXPECT_EQ(asks[0].header("Idempotency-Key"), meetings::request_key("evt-acme", question));
    // No request carries any part of "ann", so neither the attendee's name nor their address
    // leaves the machine.
    for (const auto& r : fake().requests())
        EXPECT_EQ((r.target + r.body).find("ann"), std::string::npos) << r.target;

    const std::string name = "Meeting brief \u2013 Acme Bio \u2013 2026-03-10 1430.docx";
    EXPECT_EQ(meetings::status_of("evt-acme"), (MeetingStatus{MeetingStatus::Kind::brief, "Acme Bio", name}));
    EXPECT_EQ(support::read_file(briefs / name).substr(0, 2), "PK");
    EXPECT_EQ(support::mode_of(briefs / name), 0644u);  // a document the user may share
    EXPECT_EQ(desktop.take(), Strings{"notify Meeting brief ready: Acme Bio / 14:30"});
    const auto actions = alerts::remembered();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].second, alerts::AlertAction(alerts::OpenFile{briefs / name}));

    const Settings after = stored();
    // Every finished meeting is remembered in pass order, and the one brief is counted today.
    EXPECT_EQ(after.meetings_seen, (Strings{"seen", "evt-beta", "evt-team", "evt-acme"}));
    EXPECT_EQ(after.briefs_day, "2026-03-10");
    EXPECT_EQ(after.briefs_that_day, 1u);

    // The next pass leaves them all alone; a second brief of the same name gets the next free name.
    fake().clear_requests();
    pass({acme});
    EXPECT_TRUE(fake().requests().empty());
    // A different key for the same company and time gets " (2)" added to the file name, and the
    // day's count rises to 2.
    meetings::run_pass({meeting("evt-acme-2", {"b@acme.com"}, 100)}, stored(), now, pace);
    EXPECT_TRUE(fs::exists(briefs / "Meeting brief \u2013 Acme Bio \u2013 2026-03-10 1430 (2).docx"))
        << meetings::status_of("evt-acme-2")->file;
    EXPECT_EQ(stored().briefs_that_day, 2u);
}

TEST_F(MeetingsPass, FailuresAreTriedAgainOrGivenUp) {
    fake().on("GET", "/api/search/global", fake::Answer::json(companies("exact_primary", "Acme Bio")));
    struct Case {
        std::string what;
        std::function<void(fake::FakeService&)> script;
        bool remembered;
        std::uint32_t charged;
    };
    const Case cases[] = {
        {"search busy", [](auto& f) { f.once("GET", "/api/search/global", fake::Answer::status_only(503)); }, false, 0},
        {"ask refused for credits", [](auto& f) { f.once("POST", "/api/chat/ask", fake::Answer::status_only(402)); },
         true, 0},
        {"ask busy", [](auto& f) { f.once("POST", "/api/chat/ask", fake::Answer::status_only(429)); }, false, 0},
        {"signed out", [](auto& f) { f.once("POST", "/api/chat/ask", fake::Answer::status_only(401)); }, false, 0},
        {"failed after it was accepted",
         [](auto& f) { f.once("GET", "/api/chat/ask/*", fake::Answer::json(progress("failed"))); }, true, 1},
    };
    for (const auto& c : cases) {
        store([](Settings& s) { s.meetings_seen.clear(); s.briefs_day.reset(); s.briefs_that_day = 0; });
        meetings::forget_statuses();
        c.script(fake());
        support::LogCapture log("meetings");
        // Raising the level to info lets the info outcome lines reach the capture.
        platform::logging::get("meetings")->set_level(spdlog::level::info);
        pass({meeting("evt", {"a@acme.com"}, 100)});
        const Settings after = stored();
        EXPECT_EQ(after.meetings_seen, c.remembered ? Strings{"evt"} : Strings{}) << c.what;
        EXPECT_EQ(after.briefs_that_day, c.charged) << c.what;
        EXPECT_FALSE(fs::exists(briefs) && !fs::is_empty(briefs)) << c.what;
        EXPECT_NE(log.text().find(c.what == "search busy" ? "info meeting company not looked up yet: busy"
                                                          : "info meeting brief not written ("),
                  std::string::npos)
            << c.what << ": " << log.text();
    }
}

TEST_F(MeetingsPass, AtMostSixBriefsAreChargedADay) {
    fake().on("GET", "/api/search/global", fake::Answer::json(companies("exact_primary", "Acme Bio")));
    store([](Settings& s) { s.briefs_day = "2026-03-10"; s.briefs_that_day = 5; });
    // Five briefs are already counted, so "one" makes six. "two" is then held by the limit,
    // leaving one ask and only "one" remembered.
    pass({meeting("one", {"a@acme.com"}, 100), meeting("two", {"b@acme.com"}, 110)});
    EXPECT_EQ(fake().requests("POST", "/api/chat/ask").size(), 1u);
    EXPECT_EQ(stored().meetings_seen, Strings{"one"});
    EXPECT_EQ(stored().briefs_that_day, 6u);

    // A new day counts from nothing again.
    now += 24 * 3600;
    pass({meeting("two", {"b@acme.com"}, 100)});
    EXPECT_EQ(stored().briefs_day, "2026-03-11");
    EXPECT_EQ(stored().briefs_that_day, 1u);
}

TEST_F(MeetingsPass, TheTaskPreparesOnlyWithACalendarAndPreparationOn) {
    int read = 0;
    std::vector<std::chrono::seconds> waits;
    // Each wait is recorded. Returning false on the third ends prep_loop, so three waits leave
    // room for two passes.
    const auto three_cycles = [&](std::chrono::seconds s) {
        waits.push_back(s);
        return waits.size() < 3;
    };
    meetings::prep_loop(three_cycles);  // no calendar: only the settings are read
    // The first wait is 45 seconds and later ones are 300.
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(45), std::chrono::seconds(300),
                                                         std::chrono::seconds(300)}));
    meetings::set_calendar(meetings::CalendarSource{
        [] { return std::string("granted"); }, [] { return true; },
        [&](meetings::Purpose purpose) -> Result<std::vector<Meeting>> {
            ++read;
            EXPECT_EQ(purpose, meetings::Purpose::prepare);
            return Failure::say("no access");
        }});
    waits.clear();
    meetings::prep_loop(three_cycles);
    // With a calendar but preparation off, the calendar is still not read.
    EXPECT_EQ(read, 0);

    store([](Settings& s) { s.meeting_prep = true; });
    waits.clear();
    support::LogCapture log("meetings");
    meetings::prep_loop(three_cycles);
    EXPECT_EQ(read, 2);
    // A calendar failure is logged as a warning, and the loop continues to its next wait.
    EXPECT_NE(log.text().find("warning could not read the calendar: no access"), std::string::npos);
    meetings::set_calendar(std::nullopt);
}

// A pass that throws is logged and skipped; the task keeps its schedule, and
// a task that cannot start is logged too.
TEST_F(MeetingsPass, TheTaskOutlivesAPassThatThrowsAndAStartThatFails) {
    store([](Settings& s) { s.meeting_prep = true; });
    int read = 0;
    meetings::set_calendar(meetings::CalendarSource{
        [] { return std::string("granted"); }, [] { return true; },
        [&](meetings::Purpose) -> Result<std::vector<Meeting>> {
            // Only the first read throws. It is logged once and the loop goes on, and the second
            // read returns no meetings, which adds no log line.
            if (++read == 1) throw std::runtime_error("calendar store broke");
            return std::vector<Meeting>{};
        }});
    support::LogCapture log("meetings");
    int waits = 0;
    meetings::prep_loop([&](std::chrono::seconds) { return ++waits < 3; });
    EXPECT_EQ(read, 2);
    EXPECT_EQ(log.lines(), (Strings{"warning could not prepare meetings: calendar store broke"}));
    meetings::set_calendar(std::nullopt);

    log.clear();
    {
        support::NoNewThreads none;
        // While new threads cannot be started, start_prep logs the failure instead of letting it
        // escape.
        meetings::start_prep();
    }
    EXPECT_EQ(log.text().rfind("warning could not start meeting preparation: ", 0), 0u) << log.text();
}

}  // namespace
