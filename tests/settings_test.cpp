/*
 * Exercises the settings module against a real settings.json inside a folder made for each test.
 * Loading, parsing of valid and broken JSON, writing indented JSON, update with its .tmp and .bad
 * companions, cleanup of leftovers and concurrent updates are each covered. SetUp points
 * XDG_CONFIG_HOME at the test's folder, so settings::path(), load() and update() all resolve
 * there. A log capture on the "settings" logger records every warning, and most tests compare it
 * with exact text. Any change to a message wording, key order, file name or folder layout
 * therefore breaks a test here.
 */
#include "core/settings.h"

#include "platform/log.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using support::read_file;
using support::write_file;

// Every test gets a configuration folder of its own and sees the warnings of
// the settings module.
class SettingsTest : public ::testing::Test {
protected:
    // The third argument 1 makes setenv overwrite the value a previous test left, so
    // settings::path() follows this test's folder rather than an older one.
    void SetUp() override {
        root_ = support::fresh_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }

    // Dereferences settings::path() without a check, so it is only called while XDG_CONFIG_HOME
    // points at root_; NoConfigFolder, where path() is empty, never calls it.
    fs::path file() const { return *settings::path(); }
    std::string warnings() const { return log_.text(); }

    fs::path root_;
    // The "%v" pattern keeps only the message text, which is what lets warnings() be compared with
    // bare lines ending in a newline.
    support::LogCapture log_{"settings", "%v"};
};

}  // namespace

// The fresh folder has no settings file yet: load must return defaults without logging, and the
// unset toggles save_reports and morning_brief both count as on.
TEST_F(SettingsTest, MissingFileGivesDefaultsQuietly) {
    // Pins the file location: an app folder directly under XDG_CONFIG_HOME, holding settings.json.
    EXPECT_EQ(file(), root_ / "com.vexadeals.app" / "settings.json");
    Settings s = settings::load();
    EXPECT_EQ(s, Settings{});
    EXPECT_FALSE(s.region);
    EXPECT_TRUE(settings::is_on(s.save_reports));
    EXPECT_TRUE(settings::is_on(s.morning_brief));
    EXPECT_EQ(warnings(), "");
}

// Every accepted form must load without a warning. The cases cover null treated as absent, both
// spellings of an enum value, skipped unknown keys, the array form, the largest u32 and both
// shapes of a saved report.
TEST_F(SettingsTest, ReadsValidFiles) {
    Settings global;
    global.region = Region::global;
    Settings china_no_save;
    china_no_save.region = Region::china;
    china_no_save.save_reports = false;
    Settings max_count;
    // 4294967295 is the largest u32 value. It is the upper bound that loads, and one more is
    // refused in the next test.
    max_count.briefs_that_day = 4294967295u;
    Settings pair_entry;
    // A saved report is task_id then path, the order that the pair form in the cases must follow.
    pair_entry.saved_reports = {{"t1", "/r/a.pdf"}};
    Settings done;
    done.setup_done = true;

    struct Case {
        const char* text;
        Settings want;
    } cases[] = {
        {"{}", {}},
        {"{\"region\": null}", {}},
        {"{\"region\": \"global\"}", global},
        {"{\"region\": {\"global\": null}}", global},
        {"{\"save_reports\": null, \"morning_brief\": null, \"last_brief_day\": null}", {}},
        // Unknown keys are skipped, even repeated ones.
        {"{\"x\": 1, \"x\": {\"y\": 2, \"y\": 3}, \"setup_done\": true}\n\t ", done},
        // The array form: values in field order, missing ones take their defaults.
        {"[\"china\", null, false]", china_no_save},
        {"{\"briefs_that_day\": 4294967295}", max_count},
        {"{\"saved_reports\": [[\"t1\", \"/r/a.pdf\"]]}", pair_entry},
        {"{\"saved_reports\": [{\"path\": \"/r/a.pdf\", \"task_id\": \"t1\", \"extra\": 0}]}", pair_entry},
    };
    // Each case overwrites the same file, so each load sees only that case's text, and the text is
    // printed on failure to identify the case.
    for (const auto& c : cases) {
        write_file(file(), c.text);
        EXPECT_EQ(settings::load(), c.want) << c.text;
    }
    EXPECT_EQ(warnings(), "");
}

// Any error makes load return the full defaults rather than keep the fields read before it. This
// holds for syntax, type, range, duplicate keys and nesting depth. One warning is logged with a
// fixed prefix followed by the parser's message.
TEST_F(SettingsTest, InvalidFilesAreUnreadableAsAWhole) {
    struct Case {
        std::string text;
        const char* message_part;  // what the reader's message must name
    } cases[] = {
        {"", "line 1"},
        {"  \n ", "line 2"},
        {"\xEF\xBB\xBF{\"setup_done\": true}", "line 1, column 1"},
        {"{\"setup_done\": true} x", "line 1"},
        {"5", "expected struct Settings"},
        {"\"china\"", "expected struct Settings"},
        {"{\"setup_done\": null}", "invalid type: null, expected a boolean at line 1, column 19"},
        {"{\"setup_done\": true,\n \"setup_done\": true}", "duplicate field `setup_done` at line 2"},
        {"{\"setup_done\": true, \"region\": \"China\"}", "China"},
        {"{\"region\": 3}", "expected enum Region"},
        {"{\"region\": {\"china\": null, \"global\": null}}", "expected enum Region"},
        {"{\"region\": {\"china\": 1}}", "integer `1`"},
        {"{\"briefs_that_day\": -1}", "expected u32"},
        {"{\"briefs_that_day\": 4294967296}", "expected u32"},
        {"{\"briefs_that_day\": 1.0}", "floating point"},
        {"{\"handled_reports\": [\"a\", 1]}", "expected a string"},
        {"{\"meetings_seen\": null}", "expected a sequence"},
        {"{\"saved_reports\": [{\"task_id\": \"t\"}]}", "missing field `path`"},
        {"{\"saved_reports\": [{\"task_id\": \"t\", \"path\": \"p\", \"path\": \"q\"}]}", "duplicate field `path`"},
        {"{\"saved_reports\": [3]}", "expected struct SavedReport"},
        {"{\"saved_reports\": [[\"t\"]]}", "invalid length 1"},
        {"[null, null, null, null, null, [], false, false, false, [], null, 0, false, [], 0]", "invalid length 15"},
        {"{\"saved_reports\": " + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}", "nested deeper than 256 levels"},
    };
    // The last two cases bound the input. An array of 15 values is one more than the 14 fields of
    // Settings, so it fails as invalid length. A million nested brackets must be refused with the
    // 256-level depth message.
    for (const auto& c : cases) {
        // Cleared for each case so the prefix check at position 0 reads this case's warning only.
        log_.clear();
        write_file(file(), c.text);
        EXPECT_EQ(settings::load(), Settings{}) << c.text;
        auto w = warnings();
        // rfind with position 0 is a starts-with test: the warning must open with the
        // unreadable-settings prefix.
        EXPECT_EQ(w.rfind("desktop settings are unreadable, starting from defaults: ", 0), 0u) << c.text << " -> " << w;
        EXPECT_NE(w.find(c.message_part), std::string::npos) << c.text << " -> " << w;
    }
}

// Bytes that are not UTF-8 inside a string are reported under the read-failure prefix, not the
// unreadable-settings one, and load still returns defaults.
TEST_F(SettingsTest, InvalidUtf8IsAReadFailure) {
    write_file(file(), "{\"last_brief_day\": \"\xC3\x28\"}");
    EXPECT_EQ(settings::load(), Settings{});
    EXPECT_EQ(warnings(), "could not read desktop settings: stream did not contain valid UTF-8\n");
}

// Only fields that differ from their defaults are written, except region, which is written even
// when empty. Keys follow field order with two-space indentation and no trailing newline.
TEST_F(SettingsTest, WritesIndentedJsonWithDefaultsLeftOut) {
    EXPECT_EQ(*settings::to_json(Settings{}), "{\n  \"region\": null\n}");

    Settings s;
    s.region = Region::global;
    s.setup_done = true;
    EXPECT_EQ(*settings::to_json(s), "{\n  \"region\": \"global\",\n  \"setup_done\": true\n}");

    Settings full;
    full.region = Region::china;
    full.reports_folder = "/home/u/Documents/VEXA 报告";
    full.save_reports = false;
    full.morning_brief = true;
    full.last_brief_day = "2026-01-31";
    // The expected text below shows non-ASCII text written unchanged, while quotes, backslashes,
    // tabs and control characters are escaped.
    full.handled_reports = {"a\"b\\c", "tab\there\x01"};
    full.reports_baseline = true;
    full.tray_tip_shown = true;
    full.meeting_prep = true;
    full.meetings_seen = {"m1"};
    full.briefs_day = "2026-01-30";
    full.briefs_that_day = 7;
    full.setup_done = true;
    full.saved_reports = {{"t1", "/r/one.pdf"}, {"t2", "/r/two.docx"}};
    auto text = *settings::to_json(full);
    EXPECT_EQ(text,
              "{\n"
              "  \"region\": \"china\",\n"
              "  \"reports_folder\": \"/home/u/Documents/VEXA 报告\",\n"
              "  \"save_reports\": false,\n"
              "  \"morning_brief\": true,\n"
              "  \"last_brief_day\": \"2026-01-31\",\n"
              "  \"handled_reports\": [\n"
              "    \"a\\\"b\\\\c\",\n"
              "    \"tab\\there\\u0001\"\n"
              "  ],\n"
              "  \"reports_baseline\": true,\n"
              "  \"tray_tip_shown\": true,\n"
              "  \"meeting_prep\": true,\n"
              "  \"meetings_seen\": [\n"
              "    \"m1\"\n"
              "  ],\n"
              "  \"briefs_day\": \"2026-01-30\",\n"
              "  \"briefs_that_day\": 7,\n"
              "  \"setup_done\": true,\n"
              "  \"saved_reports\": [\n"
              "    {\n"
              "      \"task_id\": \"t1\",\n"
              "      \"path\": \"/r/one.pdf\"\n"
              "    },\n"
              "    {\n"
              "      \"task_id\": \"t2\",\n"
              "      \"path\": \"/r/two.docx\"\n"
              "    }\n"
              "  ]\n"
              "}");
    // Round trip: the text just written loads back equal to the value it came from.
    write_file(file(), text);
    EXPECT_EQ(settings::load(), full);
}

// A path whose bytes are not UTF-8 cannot be put into JSON. to_json fails, and update fails with
// the same message and leaves the stored file as it was.
TEST_F(SettingsTest, PathThatIsNotUtf8FailsTheWriteAndChangesNothing) {
    // A first, valid write gives the later failed update a file to be compared against.
    ASSERT_TRUE(support::succeeded(settings::update([](Settings& s) { s.region = Region::china; })));
    auto before = read_file(file());

    Settings bad;
    bad.saved_reports = {{"t", fs::path("/r/\xFF.pdf")}};
    EXPECT_EQ(support::failure_of(settings::to_json(bad)), "path contains invalid UTF-8 characters");

    auto result = settings::update([](Settings& s) { s.reports_folder = fs::path("/r/\xC0\xAF"); });
    EXPECT_EQ(support::failure_of(result), "path contains invalid UTF-8 characters");
    // Byte-for-byte equality shows the failed update neither replaced nor truncated the file.
    EXPECT_EQ(read_file(file()), before);
}

// update creates the app folder itself. Because it rewrites from the parsed Settings, any key that
// Settings lacks is gone after an update.
TEST_F(SettingsTest, UpdateCreatesTheFolderAndDropsUnknownKeys) {
    // A stale .tmp from an earlier crash must not stop the update, and it is no longer there
    // afterwards.
    write_file(root_ / "com.vexadeals.app" / "settings.json.tmp", "left by a crash");
    ASSERT_TRUE(support::succeeded(settings::update([](Settings& s) { s.morning_brief = settings::toggled(s.morning_brief); })));
    // Toggling an unset value gives false because unset counts as on; toggling again gives true.
    EXPECT_EQ(settings::load().morning_brief, false);  // unset toggles to false
    ASSERT_TRUE(support::succeeded(settings::update([](Settings& s) { s.morning_brief = settings::toggled(s.morning_brief); })));
    EXPECT_EQ(settings::load().morning_brief, true);
    EXPECT_FALSE(fs::exists(file().string() + ".tmp"));

    write_file(file(), "{\"region\": \"global\", \"future_field\": [1, 2]}");
    ASSERT_TRUE(support::succeeded(settings::update([](Settings& s) { s.tray_tip_shown = true; })));
    // future_field is dropped; only region and the newly set tray_tip_shown remain.
    EXPECT_EQ(read_file(file()), "{\n  \"region\": \"global\",\n  \"tray_tip_shown\": true\n}");
}

// When the current file cannot be parsed, update starts from the defaults just as load does. It
// first copies the damaged bytes to settings.json.bad so they are not lost.
TEST_F(SettingsTest, DamagedFileIsKeptAsideBeforeItIsReplaced) {
    const std::string damaged = "{\"region\": \"global\", \"saved_reports\": [{\"task_id\": \"t\"}]}";
    write_file(file(), damaged);
    ASSERT_TRUE(support::succeeded(settings::update([](Settings& s) { s.setup_done = true; })));

    // The update started from the defaults, as the reader did...
    Settings want;
    want.setup_done = true;
    EXPECT_EQ(settings::load(), want);
    // ...and the damaged bytes are still there to recover the region from.
    EXPECT_EQ(read_file(file().string() + ".bad"), damaged);
    EXPECT_NE(warnings().find("desktop settings are unreadable"), std::string::npos);

    // A readable file leaves the kept copy alone.
    ASSERT_TRUE(support::succeeded(settings::update([](Settings& s) { s.meeting_prep = true; })));
    // A later update over a readable file leaves the kept .bad copy unchanged.
    EXPECT_EQ(read_file(file().string() + ".bad"), damaged);
}

// A folder at the settings path is a read failure for load and a save failure for update. The
// folder stays, and neither a .tmp nor a .bad file is created.
TEST_F(SettingsTest, SettingsFileThatIsAFolderIsRefusedAndLeftAlone) {
    fs::create_directories(file() / "inside");
    EXPECT_EQ(settings::load(), Settings{});
    // The text after the colon is the system's error text for reading a folder as a file.
    EXPECT_EQ(warnings(), "could not read desktop settings: Is a directory\n");

    auto result = settings::update([](Settings& s) { s.region = Region::china; });
    EXPECT_EQ(support::failure_of(result), "could not save settings: Is a directory");
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
    EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
    EXPECT_FALSE(fs::exists(file().string() + ".bad"));
}

// The callback runs after the read, so turning the target into a folder there leaves only the
// rename to fail. The .tmp already written must then be removed.
TEST_F(SettingsTest, FailedRenameKeepsNoTemporaryFile) {
    // The target turns into a folder after the read, so only the rename can fail.
    auto result = settings::update([&](Settings& s) {
        s.region = Region::global;
        fs::create_directories(file() / "x");
    });
    EXPECT_EQ(support::failure_of(result), "could not save settings: Is a directory");
    EXPECT_TRUE(fs::is_directory(file() / "x"));
    EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

// What a kill during an update leaves: the temporary twin, whole or cut short.
// The update never happened, so the file stays as it was and the twin goes (a
// leftover from after the start goes with the next update, as above).
TEST_F(SettingsTest, LeftoversOfInterruptedWritesGoAtStartAndTheSettingsStay) {
    // remove_leftovers deletes the two temporary names settings.json.tmp and
    // settings.json.bad.tmp, whatever they hold. It leaves settings.json and the other listed
    // names untouched.
    const std::string stored = "{\n  \"region\": \"global\",\n  \"setup_done\": true\n}";
    write_file(file(), stored);
    write_file(file().string() + ".tmp", "{\n  \"region\": \"chi");  // cut short
    write_file(file().parent_path() / "settings.json.bad.tmp", "{\"region\": \"china\"}");  // whole
    // Files the writer never makes stay, whatever they look like.
    const std::vector<std::string> others = {"settings.json.tmp.1", "settings.tmp", "notes.json.tmp", "settings.json~"};
    for (const auto& name : others) write_file(file().parent_path() / name, name);

    // Called with no update running: the settings file stays as stored and no warning is logged.
    settings::remove_leftovers();
    EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
    EXPECT_FALSE(fs::exists(file().parent_path() / "settings.json.bad.tmp"));
    EXPECT_EQ(read_file(file()), stored);
    EXPECT_EQ(settings::load().region, Region::global);
    EXPECT_TRUE(settings::load().setup_done);
    for (const auto& name : others) EXPECT_EQ(read_file(file().parent_path() / name), name);
    EXPECT_EQ(warnings(), "");

    // A folder under the twin's name is not the writer's: left, and said.
    fs::create_directories(file().string() + ".tmp");
    // A folder under the temporary name is not deleted. The call must return normally and log the
    // problem instead.
    settings::remove_leftovers();
    EXPECT_TRUE(fs::is_directory(file().string() + ".tmp"));
    EXPECT_NE(warnings().find("could not remove what an interrupted write of settings.json left: "), std::string::npos)
        << warnings();
}

// A regular file where the config folder should be makes creating the app folder fail. The message
// names the full folder path and the system's error text.
TEST_F(SettingsTest, FolderThatCannotBeCreated) {
    write_file(root_ / "not-a-folder", "");
    // Replaces SetUp's value for this test only; the next test's SetUp sets it again.
    setenv("XDG_CONFIG_HOME", (root_ / "not-a-folder").c_str(), 1);
    auto result = settings::update([](Settings& s) { s.setup_done = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(support::failure_of(result), "could not create " + (root_ / "not-a-folder" / "com.vexadeals.app").string() + ": Not a directory");
}

// With no XDG_CONFIG_HOME and a relative HOME there is no config folder. path() is empty, load
// gives defaults, and update fails without creating anything under the relative path.
TEST_F(SettingsTest, NoConfigFolder) {
    const char* home = std::getenv("HOME");
    // Saved so HOME can be restored for later tests in the same process; an unset HOME comes back
    // as an empty one.
    std::string saved_home = home ? home : "";
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "relative/home", 1);
    EXPECT_FALSE(settings::path());
    EXPECT_EQ(settings::load(), Settings{});
    EXPECT_EQ(support::failure_of(settings::update([](Settings&) {})), "no config folder for VEXA on this computer");
    EXPECT_FALSE(fs::exists("relative"));
    setenv("HOME", saved_home.c_str(), 1);
}

// Eight threads make 40 updates each while a reader loads in a loop. No update may be lost, and no
// load may see a partly written file.
TEST_F(SettingsTest, ConcurrentUpdatesLoseNothing) {
    constexpr int threads = 8, per_thread = 40;
    std::vector<std::thread> pool;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) (void)settings::load();
    });
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i) {
                // Keys such as "3:17" are unique per thread and iteration, so a duplicate or
                // missing key after sorting reveals an overlapped or repeated update.
                auto key = std::to_string(t) + ":" + std::to_string(i);
                EXPECT_TRUE(support::succeeded(settings::update([&](Settings& s) {
                    s.handled_reports.push_back(key);
                    // Each update adds one, so the total reaches 8 × 40 = 320 only if no
                    // read-modify-write overlapped another.
                    ++s.briefs_that_day;
                })));
            }
        });
    }
    for (auto& th : pool) th.join();
    // Set only after every writer has joined, so the reader runs through all the updates.
    done = true;
    reader.join();

    Settings s = settings::load();
    EXPECT_EQ(s.briefs_that_day, static_cast<std::uint32_t>(threads * per_thread));
    std::sort(s.handled_reports.begin(), s.handled_reports.end());
    EXPECT_EQ(std::unique(s.handled_reports.begin(), s.handled_reports.end()), s.handled_reports.end());
    EXPECT_EQ(s.handled_reports.size(), static_cast<std::size_t>(threads * per_thread));
    EXPECT_EQ(warnings(), "");  // no reader ever saw a half-written file
}
