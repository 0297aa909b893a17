// Reports: records and phases, report files, the watcher on a virtual clock and
// the report commands, against the fake service.
#include "reports/reports.h"

#include "fixture.h"
#include "platform/paths.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/threads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using fake::Answer;
using nlohmann::json;
using reports::Phase;
using std::chrono::hours;
using std::chrono::system_clock;

// Reads the file in binary mode so bytes compare unchanged. A missing file yields an empty string,
// because the stream fails and its iterator starts at the end.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted so expectations do not depend on directory iteration order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Empties and recreates the folder under TMPDIR, so files from an earlier run do not count.
fs::path fresh_folder(const std::string& name) {
    const fs::path dir = fs::path(std::getenv("TMPDIR")) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Goes through the library's from_json for TaskSummary, so a malformed record throws just as one
// read from the service would.
reports::TaskSummary read_task(const json& j) { return j.get<reports::TaskSummary>(); }

// ---- Phases, records, titles and times ---------------------------------------------------

TEST(ReportPhase, WordsToPhases) {
    // Status words map case-insensitively to four phases. Anything unrecognised falls to stopped,
    // including the empty word, a word with a leading blank and full-width letters.
    const struct {
        const char* word;
        Phase phase;
    } cases[] = {
        {"queued", Phase::running},       {"pending", Phase::running},
        {"running", Phase::running},      {"cancelling", Phase::running},
        {"Waiting_Resource", Phase::running},
        {"done", Phase::ready},           {"DONE", Phase::ready},
        {"degraded", Phase::ready},       {"succeeded", Phase::ready},
        {"completed", Phase::ready},
        {"failed", Phase::attention},     {"needs_input", Phase::attention},
        {"interrupted", Phase::attention}, {"blocked_safety", Phase::attention},
        {"recovery_required", Phase::attention},
        {"cancelled", Phase::stopped},    {"expired", Phase::stopped},
        {"", Phase::stopped},             {" done", Phase::stopped},  // no trimming
        {"ＤＯＮＥ", Phase::stopped},     // full-width letters lower-case, but are not "done"
    };
    for (const auto& c : cases) EXPECT_EQ(reports::phase(c.word), c.phase) << "[" << c.word << "]";
}

// A non-null state decides the phase even when status disagrees. A null state falls back to
// status, and with neither the phase is stopped.
TEST(ReportPhase, StateDecidesOverStatus) {
    const json base = {{"task_id", "t"}};
    // Each case merges its fields into a record holding only task_id, the one required field.
    auto with = [&](json extra) {
        json j = base;
        j.update(extra);
        return reports::phase_of(read_task(j));
    };
    EXPECT_EQ(with({{"state", "failed"}, {"status", "done"}}), Phase::attention);
    EXPECT_EQ(with({{"state", nullptr}, {"status", "DONE"}}), Phase::ready);
    EXPECT_EQ(with(json::object()), Phase::stopped);
}

// Each refused case names the struct whose conversion must appear in the exception text. A record
// without task_id or with a wrong-typed field fails TaskSummary, and missing or non-list items
// fails TaskList. Unknown fields such as x and null optional fields are accepted.
TEST(ReportRecords, ReadingRules) {
    const struct {
        const char* what;
        const char* text;
        const char* refused_by;  // null: reads
    } cases[] = {
        {"minimal task", R"({"items":[{"task_id":"a"}]})", nullptr},
        {"optional fields null", R"({"items":[{"task_id":"a","title":null,"state":null,"finished_at":null,"x":1}]})", nullptr},
        {"no task_id", R"({"items":[{"task_id":"a"},{"status":"done"}]})", "struct TaskSummary"},
        {"status null", R"({"items":[{"task_id":"a","status":null}]})", "struct TaskSummary"},
        {"title a number", R"({"items":[{"task_id":"a","title":3}]})", "struct TaskSummary"},
        {"items missing", R"({})", "struct TaskList"},
        {"items not a list", R"({"items":{}})", "struct TaskList"},
    };
    for (const auto& c : cases) {
        const json j = json::parse(c.text);
        if (!c.refused_by) {
            EXPECT_NO_THROW(j.get<reports::TaskList>()) << c.what;
            continue;
        }
        try {
            j.get<reports::TaskList>();
            ADD_FAILURE() << c.what << " was read";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.refused_by), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // A null result reads as absent and a missing status as the empty string. A file entry without
    // format makes TaskStatus throw.
    const auto detail = json::parse(R"({"result":null,"error":"  "})").get<reports::ReportDetailIn>();
    EXPECT_FALSE(detail.result);
    EXPECT_EQ(detail.status, "");
    EXPECT_THROW(json::parse(R"({"result":{"files":[{"filename":"a"}]}})").get<reports::TaskStatus>(), std::exception);
}

TEST(ReportTitles, OwnTitleThenServiceName) {
    const reports::ServiceNames names = {{"deal-scan", "Deal scan"}};
    // The record's own title wins when it is non-blank after trimming. Next comes the service's
    // display name for the slug, then the slug itself with underscores and dashes as blanks,
    // trimmed and with its first letter upper-cased, and last a fixed name in the user's language.
    // So "__x" gives "X", "a__b" keeps both blanks, and "-_-" leaves nothing and falls back.
    const struct {
        json title;
        const char* slug;
        const char* language;
        const char* expected;
    } cases[] = {
        {" Acme review ", "deal-scan", "en_US", "Acme review"},
        {nullptr, "deal-scan", "en_US", "Deal scan"},
        {" \t", "market-map", "en_US", "Market map"},
        {nullptr, "__x", "en_US", "X"},
        {nullptr, "a__b", "en_US", "A  b"},   // blanks inside are not collapsed
        {nullptr, "élan_vital", "en_US", "Élan vital"},
        {"   ", "", "en_US", "VEXA report"},
        {nullptr, "-_-", "zh_CN", "VEXA 报告"},
    };
    // LANGUAGE picks the fallback's language per case, while LANG stays English so that only
    // LANGUAGE varies.
    for (const auto& c : cases) {
        setenv("LANGUAGE", c.language, 1);
        setenv("LANG", "en_US.UTF-8", 1);
        json j = {{"task_id", "t"}, {"slug", c.slug}};
        if (!c.title.is_null()) j["title"] = c.title;
        EXPECT_EQ(reports::title(read_task(j), names), c.expected) << c.slug;
    }
    // Restored to English so tests that compare English notification text are not affected.
    setenv("LANGUAGE", "en_US", 1);
}

// time_ms uses finished_at when it parses, else created_at, in milliseconds. A time without a zone
// counts as UTC, an offset is honoured, and a bare number is seconds. Example: the +08:00 finish
// lies 28800000 ms before the same clock time in UTC, so 1740816000000 − 28800000 = 1740787200000.
TEST(ReportTimes, FinishedElseCreatedAsUtc) {
    const struct {
        json finished;
        const char* created;
        std::optional<std::int64_t> ms;
    } cases[] = {
        {"2025-03-01T08:00:00", "", 1740816000000},  // no zone: UTC in every region
        {"soon", "2025-03-01T08:00:00Z", 1740816000000},
        {nullptr, "1740816000", 1740816000000},
        {"2025-03-01T08:00:00+08:00", "2020-01-01T00:00:00Z", 1740787200000},
        {nullptr, "yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        json j = {{"task_id", "t"}, {"created_at", c.created}, {"finished_at", c.finished}};
        EXPECT_EQ(reports::time_ms(read_task(j)), c.ms) << c.created;
    }
}

// Runs against the fake service. Before each test it resets the module's cached service names, the
// watcher state and the desktop hooks, so nothing carries over.
class Reports : public fake::ServiceTest {
protected:
    void SetUp() override {
        fake::ServiceTest::SetUp();
        // Service names are cached for hours, so without this a test would see names fetched by an
        // earlier one.
        reports::forget_services();
        reports::forget_watcher_state();
        reports::set_desktop(hooks());
        notes.clear();
        runs.clear();
        tray_refreshes = 0;
        // The default reports folder under documents is absent at the start of every test.
        fs::remove_all(platform::paths::documents_dir());
        // Default answers are an empty services list and a fixed body for any download. Tests that
        // need more replace them.
        fake().on("GET", "/api/reports/list", Answer::json({{"services", json::array()}}));
        fake().on("GET", "/api/reports/download/*/*", Answer::text("file bytes", "application/octet-stream"));
        // Settings go back to defaults, keeping only the region chosen by the base fixture.
        ASSERT_TRUE(settings::update([](Settings& s) {
            const auto region = s.region;
            s = Settings{};
            s.region = region;
        }));
    }

    // One notification as the notify hook received it.
    struct Note {
        std::string title, body;
        reports::Action action;
    };
    std::vector<Note> notes;
    std::vector<reports::Action> runs;
    std::vector<fs::path> opened_folders;
    int tray_refreshes = 0;

    // Builds the four desktop callbacks, matched by signature: notify, refresh the tray, run an
    // action, open a folder. Each only records its input for the assertions, and the folder opener
    // always succeeds.
    reports::Desktop hooks() {
        return reports::Desktop{
            [this](const std::string& t, const std::string& b, const reports::Action& a) { notes.push_back({t, b, a}); },
            [this] { ++tray_refreshes; },
            [this](const reports::Action& a) { runs.push_back(a); },
            [this](const fs::path& p) -> Result<void> {
                opened_folders.push_back(p);
                return {};
            }};
    }

    // Tasks as the service lists them; `ago` is how long before now each finished.
    static json task(const std::string& id, const char* status, hours ago, const char* title = nullptr) {
        // created_at is one minute before finished_at, both as decimal seconds. A negative ago
        // puts the finish in the future.
        const auto at = system_clock::to_time_t(system_clock::now() - ago);
        json t = {{"task_id", id}, {"status", status}, {"slug", "deal-scan"},
                  {"created_at", std::to_string(at - 60)}, {"finished_at", std::to_string(at)}};
        if (title) t["title"] = title;
        return t;
    }
    // Replaces the fake's answer for the task list, so the next check() sees these items.
    void list(json items) { fake().on("GET", "/api/reports/tasks", Answer::json({{"items", std::move(items)}})); }
    // Sets the status answer for one task to a result offering the given files.
    void offers(const std::string& id, json files) {
        fake().on("GET", "/api/reports/status/" + id, Answer::json({{"result", {{"files", std::move(files)}}}}));
    }
    static json file(const char* name, const char* format) { return {{"filename", name}, {"format", format}}; }

    fs::path default_folder() { return platform::paths::documents_dir() / "VEXA Reports"; }
};

// ---- Service names ---------------------------------------------------------------------

TEST_F(Reports, ServiceNamesAreKeptSixHours) {
    // Names are trimmed. A blank display name (only an ideographic space here) or an empty slug is
    // dropped, and a repeated slug takes the later entry.
    fake().on("GET", "/api/reports/list", Answer::json({{"services", json::array({
        {{"slug", "deal-scan"}, {"display_name", " Deal scan "}},
        {{"slug", "blank"}, {"display_name", " \u3000"}},
        {{"slug", ""}, {"display_name", "No slug"}},
        {{"slug", "deal-scan"}, {"display_name", "Deal scan 2"}}})}}));
    // The time is passed in, so cache age is tested without waiting.
    const auto t0 = std::chrono::steady_clock::now();
    const auto names = reports::services(t0);
    EXPECT_EQ(names, (reports::ServiceNames{{"deal-scan", "Deal scan 2"}}));
    // Five hours on the cache still holds, and only one request has been made.
    EXPECT_EQ(reports::services(t0 + hours(5)), names);
    EXPECT_EQ(fake().requests("GET", "/api/reports/list").size(), 1u);

    // Stale: asked again; on a failure the stale names stand and the next call asks again.
    fake().on("GET", "/api/reports/list", Answer::status_only(503));
    // At seven hours the cache is stale. The 503 leaves the old names in place without renewing
    // their age, so the second call asks again: three requests in all.
    EXPECT_EQ(reports::services(t0 + hours(7)), names);
    EXPECT_EQ(reports::services(t0 + hours(7)), names);
    EXPECT_EQ(fake().requests("GET", "/api/reports/list").size(), 3u);
}

// Services that are not a list, or are missing, yield no names. Nothing is cached, so each call
// asks again.
TEST_F(Reports, ServiceNamesAfterAFailedFirstCall) {
    fake().on("GET", "/api/reports/list", Answer::json({{"services", 3}}));
    EXPECT_TRUE(reports::services().empty());
    fake().on("GET", "/api/reports/list", Answer::json(json::object()));
    EXPECT_TRUE(reports::services().empty());
    EXPECT_EQ(fake().requests("GET", "/api/reports/list").size(), 2u);
}

// ---- Files ------------------------------------------------------------------------------

TEST(ReportFiles, LocalNames) {
    // A 200-letter name is cut to 120 characters before the ending.
    const std::string long_name(200, 'a');
    // Holds 130 Chinese characters, 390 bytes in UTF-8.
    const std::string cjk_120 = [] {
        std::string s;
        for (int i = 0; i < 130; ++i) s += "报";
        return s;
    }();
    // file_name keeps the part after the last / or \, turns control and reserved characters into
    // _, and trims blanks and dots. It drops a matching ending once and adds the lower-cased
    // format. An empty result becomes the fixed report name.
    const struct {
        std::string service;
        const char* format;
        std::string expected;
    } cases[] = {
        {"out/Q3 deal: summary.DOCX", "DOCX", "Q3 deal_ summary.docx"},
        {"a\\b\\c.pdf", "pdf", "c.pdf"},
        {"...", "docx", "VEXA report.docx"},
        {"", "xlsx", "VEXA report.xlsx"},
        {"folder/", "pptx", "VEXA report.pptx"},
        {" . name . ", "docx", "name.docx"},
        {"a\x01?b*c|d<e>\"f\x7F.docx", "docx", "a__b_c_d_e__f_.docx"},
        {"report.docx.docx", "docx", "report.docx.docx"},  // the ending comes off once
        {"report.pdf", "docx", "report.pdf.docx"},
        {"", "pptx", "VEXA report.pptx"},
        {"folder/", "xlsx", "VEXA report.xlsx"},
        {"a\\b<c>|d?.pdf", "pdf", "b_c__d_.pdf"},
        {" . Report . ", "docx", "Report.docx"},
        {"tab\there\x7f", "docx", "tab_here_.docx"},
        {std::string("deal\0memo.docx", 14), "docx", "deal_memo.docx"},  // a NUL never reaches the file system
        {long_name + ".docx", "docx", std::string(120, 'a') + ".docx"},
        // 120 Chinese characters would pass the 255 bytes of a Linux name with
        // room for " (100)": cut to whole characters within it.
        {cjk_120, "docx", cjk_120.substr(0, 3 * 81) + ".docx"},
        // Bidirectional controls would show the name as another one ("fdp.docxe").
        {"\u202Eexcod.pdf", "pdf", "excod.pdf"},
        {"Q3 \u2066deal\u2069 memo\u200F.docx", "docx", "Q3 deal memo.docx"},
        {"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069", "docx", "VEXA report.docx"},
        {"\u202E. hidden.docx", "docx", "hidden.docx"},  // trimmed as if the controls were never there
        {"\u202Eexcod\u202C.docx\u200E", "docx", "excod.docx"},  // the ending is found behind them
        // Their neighbours stay: joiners, separators and Arabic letters.
        {"a\u200Db\u2028c\u061Bd\u2065e\u206Af\u202Fg.pdf", "pdf", "a\u200Db\u2028c\u061Bd\u2065e\u206Af\u202Fg.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(reports::file_name(c.service, c.format), c.expected) << c.service;
    // 81 characters take 243 bytes. With ".docx" and " (100)" that makes 254, while 82 characters
    // would reach 257, past the 255-byte limit.
    const std::string widest = reports::file_name(cjk_120, "docx");
    EXPECT_LE(widest.size() + std::string(" (100)").size(), 255u);
}

// An existing file is never overwritten. The first free name puts " (2)" before the ending, and
// the old file keeps its bytes.
TEST(ReportFiles, WrittenWholeUnderAFreeName) {
    const fs::path dir = fresh_folder("write");
    std::ofstream(dir / "VEXA report.docx") << "old";
    auto first = reports::write_file(dir, "VEXA report.docx", "new bytes");
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(*first, dir / "VEXA report (2).docx");
    EXPECT_EQ(slurp(*first), "new bytes");
    EXPECT_EQ(slurp(dir / "VEXA report.docx"), "old");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"VEXA report (2).docx", "VEXA report.docx"}));
}

// The file gets 0666 less the process umask, like any new document. For example, 027 clears group
// write and all other bits, leaving 0640.
TEST(ReportFiles, WrittenWithTheModeOfANewDocument) {
    const fs::path dir = fresh_folder("modes");
    const struct {
        mode_t umask;
        unsigned mode;
    } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
    for (const auto& c : cases) {
        // The mask applies only within this iteration.
        const support::Umask umask(c.umask);
        auto written = reports::write_file(dir, "a.docx", "bytes");
        ASSERT_TRUE(written) << written.error().text;
        EXPECT_EQ(support::mode_of(*written), c.mode) << std::oct << "umask " << c.umask;
    }
}

// a.docx plus a (2) to a (100) is 1 + 99 = 100 taken names. The write gives up, and a count still
// at 100 shows no temporary file was left.
TEST(ReportFiles, AFailedWriteLeavesNothing) {
    const fs::path dir = fresh_folder("full");
    std::ofstream(dir / "a.docx") << "1";
    for (int n = 2; n <= 100; ++n) std::ofstream(dir / ("a (" + std::to_string(n) + ").docx")) << n;
    auto r = reports::write_file(dir, "a.docx", "bytes");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "too many files with this name");
    EXPECT_EQ(names_in(dir).size(), 100u);  // no temporary file stays

    // A folder that does not exist is a failure; it is not created.
    auto missing = reports::write_file(dir / "gone", "a.docx", "bytes");
    EXPECT_FALSE(missing);
}

// One entry is kept per task and lower-cased extension. The later "a (2).DOCX" replaces a.docx for
// t1 and moves to the end, while a.xlsx stays. The 103 entries that follow are capped at 100 by
// dropping the oldest, leaving n0 first.
TEST(ReportFiles, RememberedSavedFiles) {
    Settings s;
    reports::remember_saved(s, "t1", "/r/a.docx");
    reports::remember_saved(s, "t1", "/r/a.xlsx");
    reports::remember_saved(s, "t2", "/r/b.docx");
    reports::remember_saved(s, "t1", "/r/a (2).DOCX");
    EXPECT_EQ(s.saved_reports, (std::vector<SavedReport>{
                                   {"t1", "/r/a.xlsx"}, {"t2", "/r/b.docx"}, {"t1", "/r/a (2).DOCX"}}));
    for (int i = 0; i < 100; ++i) reports::remember_saved(s, "n" + std::to_string(i), "/r/x.docx");
    ASSERT_EQ(s.saved_reports.size(), 100u);
    EXPECT_EQ(s.saved_reports.front().task_id, "n0");
    // extension() lower-cases the last ending. A name starting with a dot, or ending in one, has
    // no ending.
    EXPECT_EQ(reports::extension("/r/.bashrc"), "");
    EXPECT_EQ(reports::extension("/r/name."), "");
    EXPECT_EQ(reports::extension("/r/a.b.PDF"), "pdf");
}

// Every Office file offered is saved in the order offered; with none, only the first PDF; HTML
// alone saves nothing. Formats compare case-insensitively, and save_finished returns the first
// path written.
TEST_F(Reports, SavingChoosesOfficeFilesElseOnePdf) {
    const struct {
        const char* what;
        json files;
        std::vector<std::string> saved;  // in the order written
    } cases[] = {
        {"pdf and html", json::array({file("r.html", "html"), file("r.pdf", "PDF"), file("s.pdf", "pdf")}), {"r.pdf"}},
        {"word and pdf", json::array({file("r.pdf", "pdf"), file("r.docx", "docx")}), {"r.docx"}},
        {"two office files", json::array({file("r.docx", "DOCX"), file("m.xlsx", "xlsx")}), {"r.docx", "m.xlsx"}},
        {"html only", json::array({file("r.html", "html")}), {}},
        {"a name the service disguised", json::array({file("\u202Eexcod.pdf", "pdf")}), {"excod.pdf"}},
    };
    // Saved like any new document, not as the owner's alone.
    const support::Umask umask(022);
    for (const auto& c : cases) {
        fs::remove_all(default_folder());
        offers("t", c.files);
        // Only task_id is given; the files come from the status answer set by offers.
        const auto first = reports::save_finished(read_task({{"task_id", "t"}}));
        if (c.saved.empty()) {
            EXPECT_FALSE(first) << c.what;
            continue;
        }
        ASSERT_TRUE(first) << c.what;
        EXPECT_EQ(*first, default_folder() / c.saved.front()) << c.what;
        auto names = c.saved;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names_in(default_folder()), names) << c.what;
        for (const auto& name : names) EXPECT_EQ(support::mode_of(default_folder() / name), 0644u) << name;
    }
    // The first save fixed the default folder in the settings.
    EXPECT_EQ(settings::load().reports_folder, default_folder());
    // The first download shows the URL form: task id and service file name in the path, and the
    // name again as the filename query.
    const auto downloads = fake().requests("GET", "/api/reports/download/*/*");
    ASSERT_FALSE(downloads.empty());
    EXPECT_EQ(downloads.front().path, "/api/reports/download/t/r.pdf");
    EXPECT_EQ(downloads.front().query, "filename=r.pdf");
}

// ---- The watcher ---------------------------------------------------------------------------

TEST_F(Reports, FirstPassTakesABaselineSilently) {
    // Without a baseline, the first pass marks every listed task handled and sets the baseline. It
    // fetches no status and sends no notification, but refreshes the tray once because the recent
    // list changed.
    json items = json::array();
    for (int i = 0; i < 5; ++i) items.push_back(task("r" + std::to_string(i), "done", hours(1)));
    list(items);
    EXPECT_FALSE(reports::check());
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(fake().requests("GET", "/api/reports/status/*").empty());
    const Settings s = settings::load();
    EXPECT_TRUE(s.reports_baseline);
    EXPECT_EQ(s.handled_reports, (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
    EXPECT_EQ(reports::recent().size(), 5u);
    EXPECT_EQ(tray_refreshes, 1);
    // Nothing new: the next pass is silent too, and the tray is left alone.
    EXPECT_FALSE(reports::check());
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(tray_refreshes, 1);
}

TEST_F(Reports, ReadyReportsAreAnnouncedOneByOneUpToTwo) {
    list(json::array());
    // This empty pass only sets the baseline, so every task in the next list is new.
    reports::check();
    list(json::array({task("a", "done", hours(2), "Alpha"), task("b", "completed", hours(3), "Beta"),
                      task("old", "done", hours(48), "Old")}));
    // Alpha has a file, so its note mentions the folder and opens the file. Beta has none, so its
    // note is the bare title and opens the report page.
    offers("a", json::array({file("alpha.docx", "docx")}));
    offers("b", json::array());
    reports::check();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].title, "Report ready");
    EXPECT_EQ(notes[0].body, "Alpha\nSaved in VEXA Reports. Click to open.");
    EXPECT_EQ(notes[0].action, (reports::Action{reports::Action::Kind::file, {}, {}, default_folder() / "alpha.docx"}));
    EXPECT_EQ(notes[1].body, "Beta");
    EXPECT_EQ(notes[1].action, reports::report_url("b"));
    // The two-day-old report was recorded without a save or a notification.
    EXPECT_TRUE(fake().requests("GET", "/api/reports/status/old").empty());
    const Settings s = settings::load();
    // The 48-hour-old report is handled too, so no later pass returns to it.
    EXPECT_EQ(s.handled_reports, (std::vector<std::string>{"a", "b", "old"}));
    EXPECT_EQ(s.saved_reports, (std::vector<SavedReport>{{"a", default_folder() / "alpha.docx"}}));
    // The recent list keeps the saved path.
    ASSERT_EQ(reports::recent().size(), 3u);
    EXPECT_EQ(reports::recent()[0].saved, default_folder() / "alpha.docx");
    // Handled: a later pass says nothing again.
    notes.clear();
    reports::check();
    EXPECT_TRUE(notes.empty());
}

// With three new ready reports, one notification gives the count, joins the titles with a middle
// dot and opens the reports screen.
TEST_F(Reports, ThreeReadyReportsShareOneNotification) {
    list(json::array());
    reports::check();
    // Saving is off so no status is fetched and the notes carry no file.
    ASSERT_TRUE(settings::update([](Settings& s) { s.save_reports = false; }));
    list(json::array({task("a", "done", hours(1), "Alpha"), task("b", "done", hours(1), "Beta"),
                      task("c", "done", hours(-1), "Gamma")}));  // a time ahead of now is recent
    reports::check();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "3 reports are ready");
    EXPECT_EQ(notes[0].body, "Alpha · Beta · Gamma");
    EXPECT_EQ(notes[0].action, (reports::Action{reports::Action::Kind::screen, "reports.html", {}, {}}));
    EXPECT_TRUE(fake().requests("GET", "/api/reports/status/*").empty());  // saving is off
}

// Attention then ready gives two notifications. The attention one is recorded as the id plus
// "#attention", so it does not hide the later ready one, and the fourth pass is silent.
TEST_F(Reports, AttentionThenReadyIsAnnouncedTwice) {
    list(json::array());
    reports::check();
    ASSERT_TRUE(settings::update([](Settings& s) { s.save_reports = false; }));
    list(json::array({task("a", "needs_input", hours(1), "Alpha")}));
    reports::check();
    list(json::array({task("a", "done", hours(1), "Alpha")}));
    reports::check();
    reports::check();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].title, "A report needs your attention");
    EXPECT_EQ(notes[0].action, reports::report_url("a"));
    EXPECT_EQ(notes[1].title, "Report ready");
    EXPECT_EQ(settings::load().handled_reports, (std::vector<std::string>{"a#attention", "a"}));
}

TEST_F(Reports, HandledReportsAreRememberedWhenSettingsCannotBeWritten) {
    list(json::array());
    reports::check();
    ASSERT_TRUE(settings::update([](Settings& s) { s.save_reports = false; }));
    // A folder in the way of the settings' temporary file makes every write fail.
    const fs::path blocker = fs::path(*settings::path()).replace_extension("json.tmp");
    fs::create_directories(blocker / "x");
    list(json::array({task("a", "done", hours(1), "Alpha")}));
    // The second pass stays silent although the handled list could not be saved.
    reports::check();
    reports::check();
    EXPECT_EQ(notes.size(), 1u);
    // Removed so the settings file can be written again.
    fs::remove_all(blocker);
}

TEST_F(Reports, SignedOutEmptiesTheRecentList) {
    // Stopped reports are left out of the recent list. A running report makes check() return true.
    list(json::array({task("a", "running", hours(0)), task("b", "cancelled", hours(1)),
                      task("c", "failed", hours(1))}));
    EXPECT_TRUE(reports::check());
    ASSERT_EQ(reports::recent().size(), 2u);  // the stopped report is not listed
    EXPECT_EQ(reports::recent()[0].phase, Phase::running);
    EXPECT_EQ(tray_refreshes, 1);

    // Without the session cookie the list fails as signed out. The recent list is emptied and the
    // tray refreshed, but only on the first such pass.
    cookies::clear();
    EXPECT_FALSE(reports::check());
    EXPECT_TRUE(reports::recent().empty());
    EXPECT_EQ(tray_refreshes, 2);
    EXPECT_FALSE(reports::check());
    EXPECT_EQ(tray_refreshes, 2);  // already empty

    // Another failure keeps the list as it is.
    cookies::add(fake::token_cookie());
    // Signed in again, the list comes back. A server error then returns false but keeps the list,
    // so the signed-out case is the one that clears it.
    reports::check();
    fake().on("GET", "/api/reports/tasks", Answer::status_only(500));
    EXPECT_FALSE(reports::check());
    EXPECT_EQ(reports::recent().size(), 2u);
}

// Of eight tasks the cancelled r1 drops out. The list keeps the first six of the rest in service
// order: r0, r2, r3, r4, r5, r6.
TEST_F(Reports, RecentListHoldsSixEntries) {
    json items = json::array();
    for (int i = 0; i < 8; ++i) items.push_back(task("r" + std::to_string(i), i == 1 ? "cancelled" : "done", hours(1)));
    list(items);
    reports::check();
    const auto listed = reports::recent();
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(listed[1].task_id, "r2");
    EXPECT_EQ(listed[5].task_id, "r6");
}

// The sleep hook records each wait and returns true three times, then false, so there are four
// waits and three passes. The first wait, before any pass, is 10 s, then 20 s while a report runs.
// The report is done by the third pass, so the last wait is 90 s.
TEST_F(Reports, WatcherPacesItsPasses) {
    list(json::array({task("a", "running", hours(0))}));
    std::vector<int> waits;
    int passes_left = 3;
    reports::Clock clock{[] { return system_clock::now(); },
                         [&](std::chrono::seconds s) {
                             waits.push_back(static_cast<int>(s.count()));
                             if (waits.size() == 3) list(json::array({task("a", "done", hours(0))}));
                             return passes_left-- > 0;
                         }};
    reports::watch(clock);
    EXPECT_EQ(waits, (std::vector<int>{10, 20, 20, 90}));
    EXPECT_EQ(fake().requests("GET", "/api/reports/tasks").size(), 3u);
}

// The program goes on without its watcher, and says why.
TEST(ReportWatcher, AWatcherThatCannotStartIsLogged) {
    // NoNewThreads makes thread creation fail in its scope. start_watcher must log a warning with
    // this prefix rather than let the failure escape.
    support::LogCapture log("reports");
    {
        support::NoNewThreads none;
        reports::start_watcher();
    }
    EXPECT_EQ(log.text().rfind("warning could not start the report watcher: ", 0), 0u) << log.text();
}

TEST_F(Reports, SavedFileLookup) {
    const fs::path dir = fresh_folder("saved");
    for (const char* n : {"a.docx", "a.pdf", "b.pdf"}) std::ofstream(dir / n) << "x";
    const std::vector<SavedReport> saved = {{"a", dir / "a.docx"}, {"a", dir / "a.pdf"}, {"b", dir / "b.pdf"},
                                            {"c", dir / "gone.docx"}};
    using R = reports::RecentReport;
    EXPECT_EQ(reports::saved_file({}, saved, "a"), dir / "a.docx");  // not the newer PDF
    EXPECT_EQ(reports::saved_file({}, saved, "b"), dir / "b.pdf");
    EXPECT_EQ(reports::saved_file({}, saved, "c"), std::nullopt);
    EXPECT_EQ(reports::saved_file({R{"b", "B", dir / "deleted.docx", Phase::ready}}, saved, "b"), std::nullopt);
    EXPECT_EQ(reports::saved_file({R{"b", "B", std::nullopt, Phase::ready}}, saved, "b"), dir / "b.pdf");
}

// ---- Commands ------------------------------------------------------------------------------

TEST_F(Reports, ReportRows) {
    // title comes from the record, else the service name. kind is the service name or the slug in
    // words, and null when the title already is the service name or the slug is blank. at comes
    // from created_at only when it parses.
    fake().on("GET", "/api/reports/list", Answer::json({{"services", json::array({
        {{"slug", "deal-scan"}, {"display_name", "Deal scan (service)"}}})}}));
    list(json::array({
        {{"task_id", "a"}, {"slug", "deal-scan"}, {"status", "done"}, {"created_at", "2024-05-01T00:00:00Z"}},
        {{"task_id", "b"}, {"title", "Own"}, {"slug", "deal-scan"}, {"status", "running"}, {"created_at", "x"}},
        {{"task_id", "c"}, {"title", "Own"}, {"slug", "other-kind"}, {"status", "odd"}},
        {{"task_id", "d"}, {"title", "Own"}, {"slug", " "}, {"status", "failed"}}}));
    const auto rows = reports::app_reports();
    ASSERT_TRUE(rows) << rows.error().reply();
    // Compared as dumped text, so values, types and nulls must all match.
    EXPECT_EQ(rows->dump(), json::parse(R"j([
        {"task_id":"a","title":"Deal scan (service)","kind":null,"phase":"ready","at":1714521600000,"saved":null},
        {"task_id":"b","title":"Own","kind":"Deal scan (service)","phase":"running","at":null,"saved":null},
        {"task_id":"c","title":"Own","kind":"Other kind","phase":"stopped","at":null,"saved":null},
        {"task_id":"d","title":"Own","kind":null,"phase":"attention","at":null,"saved":null}])j").dump());
    // The list is asked for with limit 40.
    EXPECT_EQ(fake().requests("GET", "/api/reports/tasks").back().query, "limit=40");

    cookies::clear();
    // Signed out, the command fails with the reply "signed_out".
    EXPECT_EQ(reports::app_reports().error().reply(), "signed_out");
}

// state beats status for the phase, and the error is passed on untrimmed. Files with a blank name
// are dropped and the rest ordered docx, xlsx, pdf, then others, keeping their order within a
// format and lower-casing formats. The markdown is rendered to html.
TEST_F(Reports, ReportDetail) {
    fake().on("GET", "/api/reports/status/*", Answer::json({
        {"state", "failed"}, {"status", "done"}, {"error", " Ran out of time "},
        {"result", {{"markdown", "# Title\n\nSee [the site](/deals/1)."},
                    {"files", json::array({file("p.pdf", "pdf"), file("x.xlsx", "XLSX"), file(" ", "docx"),
                                           file("d.docx", "docx"), file("z.zip", "zip"), file("e.docx", "DOCX")})}}}}));
    const auto d = reports::app_report("task 1/2");
    ASSERT_TRUE(d) << d.error().reply();
    EXPECT_EQ((*d)["phase"], "attention");
    EXPECT_EQ((*d)["message"], " Ran out of time ");
    EXPECT_EQ((*d)["files"].dump(), json::parse(R"([{"format":"docx","filename":"d.docx"},
        {"format":"docx","filename":"e.docx"},{"format":"xlsx","filename":"x.xlsx"},
        {"format":"pdf","filename":"p.pdf"},{"format":"zip","filename":"z.zip"}])").dump());
    EXPECT_NE((*d)["html"].get<std::string>().find("<h1>Title</h1>"), std::string::npos);
    // The id is percent-encoded as one path segment, the slash becoming %2F, and view=card is
    // requested.
    EXPECT_EQ(fake().requests("GET", "/api/reports/status/*").back().target, "/api/reports/status/task%201%2F2?view=card");

    fake().on("GET", "/api/reports/status/*", Answer::json({{"status", "done"}, {"error", "  "}, {"result", nullptr}}));
    const auto empty = reports::app_report("t");
    ASSERT_TRUE(empty);
    // A blank error gives a null message; a null result gives no files and empty html.
    EXPECT_EQ(empty->dump(), R"({"files":[],"html":"","message":null,"phase":"ready","saved":null})");

    // A 404 maps to not_found. ".." gets the server reply instead, since it is encoded and sent
    // like any other id.
    fake().on("GET", "/api/reports/status/*", Answer::status_only(404));
    EXPECT_EQ(reports::app_report("t").error().reply(), "not_found");
    EXPECT_EQ(reports::app_report("..").error().reply(), "server");  // never a path of its own
}

// An empty format, one with a dot or a non-ASCII letter, or one of nine letters is refused before
// any request.
TEST_F(Reports, ReportFileFormatsAreChecked) {
    for (const char* format : {"", "do.cx", "abcdefghi", "döcx"})
        EXPECT_EQ(reports::app_report_file("t", format, "r.docx").error().reply(), "invalid format") << format;
    EXPECT_TRUE(fake().requests().empty());
}

// An existing remembered copy is opened through the run hook and its file name returned, whatever
// format case or name was asked. The service is not contacted.
TEST_F(Reports, ReportFileOpensASavedCopyWithoutAsking) {
    const fs::path dir = fresh_folder("copies");
    std::ofstream(dir / "Deal.docx") << "x";
    ASSERT_TRUE(settings::update([&](Settings& s) { s.saved_reports = {{"t", dir / "Deal.docx"}}; }));
    const auto name = reports::app_report_file("t", "DOCX", "whatever.docx");
    ASSERT_TRUE(name) << name.error().reply();
    EXPECT_EQ(*name, "Deal.docx");
    EXPECT_EQ(runs, (std::vector<reports::Action>{{reports::Action::Kind::file, {}, {}, dir / "Deal.docx"}}));
    EXPECT_TRUE(fake().requests().empty());
}

// Without a copy, the file is downloaded, written under its cleaned name in the default folder,
// remembered and opened.
TEST_F(Reports, ReportFileIsDownloadedSavedAndOpened) {
    fake().on("GET", "/api/reports/download/*/*", Answer::text("WORD", "application/octet-stream"));
    const auto name = reports::app_report_file("t", "docx", "out/Deal: memo.docx");
    ASSERT_TRUE(name) << name.error().reply();
    EXPECT_EQ(*name, "Deal_ memo.docx");
    const fs::path saved = default_folder() / "Deal_ memo.docx";
    EXPECT_EQ(slurp(saved), "WORD");
    EXPECT_EQ(settings::load().saved_reports, (std::vector<SavedReport>{{"t", saved}}));
    EXPECT_FALSE(settings::load().reports_folder);  // the command does not fix the folder
    EXPECT_EQ(runs.size(), 1u);
    // In the path a blank is %20; in the query a blank is + and the slash and colon are
    // percent-encoded.
    EXPECT_EQ(fake().requests("GET", "/api/reports/download/*/*").back().target,
              "/api/reports/download/t/out%2FDeal%3A%20memo.docx?filename=out%2FDeal%3A+memo.docx");

    // Asked again: the copy is opened, nothing downloaded.
    fake().clear_requests();
    EXPECT_EQ(*reports::app_report_file("t", "docx", "out/Deal: memo.docx"), "Deal_ memo.docx");
    EXPECT_TRUE(fake().requests().empty());

    // A broken download leaves no file behind.
    fake().on("GET", "/api/reports/download/*/*", [] {
        Answer a = Answer::text(std::string(1000, 'x'), "application/octet-stream");
        a.break_after = 10;
        return a;
    }());
    EXPECT_EQ(reports::app_report_file("t", "pdf", "memo.pdf").error().reply(), "network");
    EXPECT_EQ(names_in(default_folder()), (std::vector<std::string>{"Deal_ memo.docx"}));
}

// The reports folder is created when missing and then handed to the open-folder hook.
TEST_F(Reports, ReportsFolderIsMadeAndOpened) {
    ASSERT_FALSE(fs::exists(default_folder()));
    EXPECT_TRUE(reports::app_open_reports_folder());
    EXPECT_TRUE(fs::is_directory(default_folder()));
    EXPECT_EQ(opened_folders, (std::vector<fs::path>{default_folder()}));

    // Only the folder opener is given. Its failure comes back with the prefix "could not open the
    // folder: ".
    reports::set_desktop({nullptr, nullptr, nullptr, [](const fs::path&) -> Result<void> {
                              return Failure::say("no file manager");
                          }});
    EXPECT_EQ(reports::app_open_reports_folder().error().reply(), "could not open the folder: no file manager");

    // A file where the folder should be.
    ASSERT_TRUE(settings::update([&](Settings& s) { s.reports_folder = default_folder() / "f" / "x"; }));
    std::ofstream(default_folder() / "f") << "x";
    EXPECT_FALSE(reports::app_open_reports_folder());
}

// The screen action for report.html carries the task id as given, blank included, under the task
// key.
TEST_F(Reports, OpenReportOpensItsScreen) {
    reports::open_report("t 1");
    EXPECT_EQ(runs, (std::vector<reports::Action>{
                        {reports::Action::Kind::screen, "report.html", {{"task", "t 1"}}, {}}}));
}

}  // namespace
