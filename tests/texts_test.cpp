/*
 * Tests the two string tables of the texts module: how the table is chosen from the locale
 * variables, that both tables carry the same placeholders entry for entry, and how plural, range
 * and fill substitute values. The language tests change the process environment through
 * set_language, which clears all four variables before setting any, and the table test clears them
 * again when it ends.
 */
#include "core/texts.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets the locale variables the way a desktop session would.
void set_language(const char* language, const char* lang) {
    // Clearing LC_ALL and LC_MESSAGES too means a value left by the session or an earlier case
    // cannot decide the language.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    if (language) setenv("LANGUAGE", language, 1);
    if (lang) setenv("LANG", lang, 1);
}

}  // namespace

// A tag is Chinese when it begins with "zh" in any case; none, an empty tag, "z" and the reversed
// "hz" are not.
TEST(Texts, ChineseTagsAnyCase) {
    struct Case {
        std::optional<std::string_view> tag;
        bool chinese;
    } cases[] = {
        {std::nullopt, false}, {"", false},    {"z", false},     {"zh", true},     {"zh-CN", true},
        {"zh-TW", true},       {"ZH-hk", true}, {"Zh", true},    {"en-US", false}, {"ja-JP", false},
        {"hz", false},
    };
    for (const auto& c : cases) EXPECT_EQ(texts::is_chinese(c.tag), c.chinese) << (c.tag ? *c.tag : "(none)");
}

// A set LANGUAGE, a colon-separated list, decides by its first entry even against LANG; otherwise
// LANG decides; with neither set the table is English.
TEST(Texts, TableFollowsTheFirstPreferredLanguage) {
    struct Case {
        const char* language;
        const char* lang;
        bool chinese;
    } cases[] = {
        {nullptr, "zh_TW.UTF-8", true},
        {nullptr, "zh_CN.UTF-8", true},
        {nullptr, "en_US.UTF-8", false},
        {nullptr, "ja_JP.UTF-8", false},
        {nullptr, nullptr, false},
        {"zh_CN:en", "en_US.UTF-8", true},  // the first of several preferred languages decides
        {"en:zh_CN", "zh_CN.UTF-8", false},
    };
    for (const auto& c : cases) {
        set_language(c.language, c.lang);
        EXPECT_EQ(texts::ui_is_chinese(), c.chinese) << (c.lang ? c.lang : "(none)");
        // table() hands out one of the two tables themselves, so the check compares addresses, not
        // contents.
        EXPECT_EQ(&texts::table(), c.chinese ? &texts::chinese() : &texts::english()) << (c.lang ? c.lang : "(none)");
    }
    // Later tests then run with no language variables set at all.
    set_language(nullptr, nullptr);
}

TEST(Texts, TablesMatchEntryForEntry) {
    const auto& en = texts::english();
    const auto& zh = texts::chinese();
    for (std::size_t i = 0; i < texts::count; ++i) {
        EXPECT_FALSE(en[i].empty()) << i;
        EXPECT_FALSE(zh[i].empty()) << i;
        // plural splits a text on "|", so a Chinese entry must have one form only and is never
        // split.
        EXPECT_EQ(zh[i].find('|'), std::string_view::npos) << i;
        // A placeholder in one language but not the other would be filled in one table and shown
        // raw in the other.
        for (std::string_view p : {"{n}", "{a}", "{b}", "{name}", "{version}", "{time}"})
            EXPECT_EQ(en[i].find(p) == std::string_view::npos, zh[i].find(p) == std::string_view::npos) << i << " " << p;
    }
    // Names of folders the program creates on the user's disk.
    EXPECT_EQ(en[texts::reports_folder_name], "VEXA Reports");
    EXPECT_EQ(zh[texts::reports_folder_name], "VEXA 报告");
    EXPECT_EQ(en[texts::answers_folder_name], "VEXA answers");
    EXPECT_EQ(zh[texts::meeting_briefs_folder_name], "会议简报");
    EXPECT_EQ(en[texts::calendar_denied_detail],
              "Allow VEXA under System Settings → Privacy & Security → Calendars, then turn meeting prep on again.");
}

// plural takes the part before the first "|" when n is 1 and the rest otherwise, e.g.
// "one|two|three {n}" with 5 gives "two|three 5"; a text without "|" is used whole; every {n} is
// filled in decimal, the largest 64-bit value included, while other placeholders stay.
TEST(Texts, PluralChoosesThePartAndFillsTheCount) {
    const auto& en = texts::english();
    const auto& zh = texts::chinese();
    struct Case {
        std::string_view text;
        std::uint64_t n;
        std::string want;
    } cases[] = {
        {en[texts::reports_ready_count], 1, "1 report is ready"},
        {en[texts::reports_ready_count], 0, "0 reports are ready"},
        {en[texts::reports_ready_count], 2, "2 reports are ready"},
        {zh[texts::reports_ready_count], 2, "2 份报告已完成"},
        {zh[texts::reports_ready_count], 1, "1 份报告已完成"},
        {en[texts::locator_page], 12, "p. 12"},
        {zh[texts::locator_page], 12, "第 12 页"},
        {en[texts::new_decks_count], 3, "3 new decks in {name}"},
        {"one|two|three {n}", 5, "two|three 5"},
        {"one|two", 1, "one"},
        {"{n}{n}", 18446744073709551615u, "1844674407370955161518446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(texts::plural(c.text, c.n), c.want) << c.text;
}

TEST(Texts, RangeAndFill) {
    EXPECT_EQ(texts::range(texts::english()[texts::range_pages], 3, 5), "p. 3–5");
    // The largest 32-bit value is printed in full.
    EXPECT_EQ(texts::range(texts::chinese()[texts::range_slides], 4, 4294967295u), "第 4–4294967295 张幻灯片");
    // A value is plain text: placeholders inside it stay as they are.
    EXPECT_EQ(texts::range("{a}-{b}", 1, 2), "1-2");
    // The scan continues after each inserted value, so "{name}!" is not filled again, which would
    // otherwise loop without end.
    EXPECT_EQ(texts::fill("{name} and {name}", "{name}", "{name}!"), "{name}! and {name}!");
    EXPECT_EQ(texts::fill(texts::english()[texts::first_look_title], "{name}", "Deck.pdf"), "First look: Deck.pdf");
}
