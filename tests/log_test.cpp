/*
 * Tests the logging module and the path and language lookup. format_line turns a timestamp in UTC,
 * a target and a level into one bracketed line. The file test drives the real process-wide file
 * sink through its size cap, first with a file that is nearly full and then with an empty file
 * given one oversized line. The paths test sets the XDG, HOME and locale variables, then checks
 * the directories and the first UI language they produce.
 */
#include "platform/log.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {
std::string slurp(const fs::path& p) {
    // Reading in binary keeps the bytes exactly as written. A file that cannot be opened yields an
    // empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

TEST(Log, LineFormatIsUtcWithTargetAndLevel) {
    // Timestamp 0 is the Unix epoch. The target is printed as given, and the level appears in
    // upper case.
    EXPECT_EQ(platform::logging::format_line(0, "vexa_desktop::windows", spdlog::level::warn, "could not x: y"),
              "[1970-01-01][00:00:00][vexa_desktop::windows][WARN] could not x: y\n");
    // The err level prints as ERROR, not ERR.
    EXPECT_EQ(platform::logging::format_line(1767225599, "t", spdlog::level::err, "m"), "[2025-12-31][23:59:59][t][ERROR] m\n");
    EXPECT_EQ(platform::logging::format_line(1767225599, "t", spdlog::level::info, "m"), "[2025-12-31][23:59:59][t][INFO] m\n");
}

// One test drives the real file sink through its cap: the sinks are process-wide.
TEST(Log, FileStartsAfreshOnlyWhenTheCapWouldBePassed) {
    auto file = platform::paths::log_dir() / "vexa-desktop.log";
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary);
        // The file is prefilled with 1,999,990 bytes, so any framed line should push it past the
        // cap.
        out << std::string(1'999'990, '#');
    }
    platform::logging::start(file, false);
    auto log = platform::logging::get("test");
    // Debug is below the logger's level and must not reach the file.
    log->debug("never written");
    log->info("0123456789");  // with its frame far more than 10 bytes: starts a new file
    log->flush();
    auto text = slurp(file);
    // No '#' left means the old contents were replaced rather than appended to.
    EXPECT_EQ(text.find('#'), std::string::npos);
    // get("test") logs under a prefixed target, as the expected text shows.
    EXPECT_NE(text.find("[vexa_desktop::test][INFO] 0123456789\n"), std::string::npos);
    EXPECT_EQ(text.find("never written"), std::string::npos);

    // An empty file takes a line longer than the cap whole.
    fs::remove(file);
    platform::logging::start(file, false);
    // This message alone is longer than the cap. Because the file starts empty, it is written
    // whole rather than triggering a fresh file.
    std::string huge(2'000'100, 'y');
    log->info("{}", huge);
    log->flush();
    EXPECT_GT(fs::file_size(file), platform::logging::max_file_bytes);
    // ...and the next line starts a new file.
    log->warn("next");
    log->flush();
    // Under 100 bytes shows the file was started afresh and now holds only the "next" line.
    EXPECT_LT(fs::file_size(file), 100u);
}

TEST(Paths, FollowXdgAndLanguageVariables) {
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    // A relative XDG_DATA_HOME is not used: data_dir falls back to HOME/.local/share. The absolute
    // XDG_CONFIG_HOME is used directly.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(platform::paths::config_dir(), fs::path("/x/config") / platform::paths::app_id);
    EXPECT_EQ(platform::paths::data_dir(), fs::path("/home/u/.local/share") / platform::paths::app_id);

    struct Case { const char* language; const char* lc_all; const char* lang; const char* first; };
    // LANGUAGE wins, then LC_ALL, then LANG. Only the first LANGUAGE entry is checked, and it is
    // "zh_TW" from "zh_TW:en". Underscores become hyphens, and an encoding or "@" suffix is
    // dropped, so "de_DE@euro" gives "de-DE". With nothing set, the answer falls back to en-US.
    const Case cases[] = {
        {"", "", "zh_CN.UTF-8", "zh-CN"},
        {"zh_TW:en", "", "en_US.UTF-8", "zh-TW"},
        {"", "de_DE@euro", "zh_CN.UTF-8", "de-DE"},
        {"zh_CN", "C", "", "en-US"},  // LANGUAGE is ignored under the C locale
        {"", "", "", "en-US"},
    };
    for (const auto& c : cases) {
        setenv("LANGUAGE", c.language, 1);
        setenv("LC_ALL", c.lc_all, 1);
        // LC_MESSAGES is cleared each round so a value inherited from the environment cannot
        // change the outcome.
        unsetenv("LC_MESSAGES");
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(platform::paths::ui_languages().front(), c.first) << c.language << "|" << c.lc_all << "|" << c.lang;
    }
}
