// The permission sets as compiled into the program: every command against every
// window, and the rules by which sets are read and calls checked.
#include "host/commands.h"
#include "host/permissions.h"
#include "support/failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using support::failure_of;

// Every command the main window may call; the first test asserts there are 54.
const std::set<std::string> main_commands = {
    "choose_region",
    "app_account", "app_allow_lookup", "app_ask_vexa", "app_brief", "app_brief_full", "app_entity",
    "app_entity_list", "app_finish_setup", "app_meeting_briefs", "app_meetings", "app_open_lookup",
    "app_open_meeting_brief", "app_open_report", "app_open_reports_folder", "app_open_site", "app_open_website",
    "app_report", "app_report_file", "app_reports", "app_search_local", "app_set_meeting_prep",
    "app_set_open_at_login", "app_setup_state", "app_sign_in", "app_skip_meeting", "app_state",
    "app_switch_region",
    "chat_ask", "chat_follow", "chat_list", "chat_open", "chat_render", "chat_stop",
    "deals_add_folder", "deals_ask", "deals_context", "deals_files", "deals_find", "deals_history",
    "deals_link_company", "deals_open_file", "deals_open_link", "deals_open_source", "deals_overview",
    "deals_remove_folder", "deals_review", "deals_save_answer", "deals_sent", "deals_set_auto_review",
    "deals_show_folder", "deals_take_dropped", "deals_unlink_company",
    "lookup_search",
};

// Includes app_quit, app_open_palette and app_show_screen, which main does not get.
const std::set<std::string> panel_commands = {
    "app_account", "app_meetings", "app_open_lookup", "app_open_meeting_brief", "app_open_palette",
    "app_open_report", "app_quit", "app_reports", "app_show_screen", "app_sign_in", "app_state", "deals_overview",
};

// lookup_search is granted to both lookup and main.
const std::set<std::string> lookup_commands = {
    "lookup_allow_selection", "lookup_ask", "lookup_close", "lookup_open", "lookup_search", "lookup_show_main",
    "lookup_state",
};

// On failure, records a non-fatal test failure and returns an empty Table, so the test goes on and
// its checks fail one by one.
permissions::Table program() {
    auto t = permissions::program_table();
    if (!t) {
        ADD_FAILURE() << t.error().text;
        return {};
    }
    return *t;
}

// Window names are compared exactly, so "Main" and "" get no commands.
const std::set<std::string>* expected_for(const std::string& window) {
    if (window == "main") return &main_commands;
    if (window == "panel") return &panel_commands;
    if (window == "lookup") return &lookup_commands;
    return nullptr;  // every other window may call nothing
}

}  // namespace

// Each registered command is checked from each window: allowed only where the expected set lists
// it, and always refused when own_page is false.
TEST(ProgramSets, EveryCommandAgainstEveryWindow) {
    const auto table = program();
    // Guards the expected list itself, so a name dropped from it does not pass as a refusal.
    ASSERT_EQ(main_commands.size(), 54u);
    const std::vector<std::string> windows = {"main", "panel", "lookup", "web", "popup-1", "popup-12", "Main", ""};
    for (const auto& d : commands::all()) {
        const std::string name(d.name);
        for (const auto& window : windows) {
            const auto* granted = expected_for(window);
            const bool allowed = granted != nullptr && granted->count(name) == 1;
            const auto refusal = failure_of(permissions::check(table, name, window, /*own_page=*/true));
            if (allowed) {
                EXPECT_EQ(refusal, std::nullopt) << name << " from " << window;
            } else {
                EXPECT_EQ(refusal, "Command " + name + " not allowed by ACL") << name << " from " << window;
            }
            // A page that is not one of ours may call nothing, whatever its window.
            EXPECT_EQ(failure_of(permissions::check(table, name, window, /*own_page=*/false)),
                      "Command " + name + " not allowed by ACL")
                << name << " from a foreign page in " << window;
        }
    }
}

// Every command is granted to some window, every table entry names a known command, and no entry
// has denials. granted_to("main") must give back exactly the main set.
TEST(ProgramSets, GrantEveryCommandToSomeWindowAndNothingElse) {
    const auto table = program();
    for (const auto& d : commands::all()) {
        const std::string name(d.name);
        EXPECT_TRUE(main_commands.count(name) || panel_commands.count(name) || lookup_commands.count(name)) << name;
    }
    for (const auto& [command, grants] : table) {
        EXPECT_NE(commands::find(command), nullptr) << command;
        EXPECT_TRUE(grants.denied.empty()) << command;
    }
    auto main_list = permissions::granted_to(table, "main");
    EXPECT_EQ(std::set<std::string>(main_list.begin(), main_list.end()), main_commands);
}

// Unknown names, a case variant and a plugin-style name all get the same refusal text as a known
// command that is denied.
TEST(ProgramSets, UnknownNamesAreRefusedByTheSameText) {
    const auto table = program();
    EXPECT_EQ(failure_of(permissions::check(table, "x", "main", true)), "Command x not allowed by ACL");
    EXPECT_EQ(failure_of(permissions::check(table, "Choose_region", "main", true)), "Command Choose_region not allowed by ACL");
    EXPECT_EQ(failure_of(permissions::check(table, "plugin:event|listen", "main", true)),
              "Command plugin:event|listen not allowed by ACL");
}

// Each compiled set is parsed, and the identifiers of those listing "main" are collected. Sorting
// makes the comparison independent of the order the sets are compiled in.
TEST(ProgramSets, MainHasThreeSetsWhoseUnionCounts) {
    std::vector<std::string> for_main;
    for (const auto& file : permissions::compiled_sets()) {
        auto set = permissions::parse_set(file.name, file.text);
        ASSERT_TRUE(support::succeeded(set));
        const auto& s = *set;
        if (std::find(s.windows.begin(), s.windows.end(), "main") != s.windows.end()) for_main.push_back(s.identifier);
    }
    std::sort(for_main.begin(), for_main.end());
    EXPECT_EQ(for_main, (std::vector<std::string>{"app-shell", "deals", "region-picker"}));
}

// The command name is prefixed with allow- or deny-, and its underscores become dashes.
TEST(PermissionNames, TurnUnderscoresIntoDashes) {
    EXPECT_EQ(permissions::allow_name("app_account"), "allow-app-account");
    EXPECT_EQ(permissions::deny_name("app_account"), "deny-app-account");
}

// "local" must be present and true, "windows" must not be empty, an identifier is required, and
// permissions must be strings. Anything but a JSON object, including truncated JSON, gives "not a
// JSON object".
TEST(Sets, AreReadStrictly) {
    struct Case {
        const char* text;
        const char* problem;  // part of the failure, or "" for a usable set
    };
    const Case cases[] = {
        {R"({"identifier":"s","windows":["main"],"local":true,"permissions":["allow-app-state"]})", ""},
        {R"({"identifier":"s","windows":["main"],"permissions":["allow-app-state"]})", "\"local\" must be true"},
        {R"({"identifier":"s","windows":["main"],"local":false,"permissions":[]})", "\"local\" must be true"},
        {R"({"identifier":"s","windows":[],"local":true,"permissions":[]})", "\"windows\""},
        {R"({"windows":["main"],"local":true,"permissions":[]})", "no identifier"},
        {R"({"identifier":"s","windows":["main"],"local":true,"permissions":[5]})", "\"permissions\""},
        {R"([1,2])", "not a JSON object"},
        {R"({"identifier":)", "not a JSON object"},
    };
    for (const auto& c : cases) {
        auto parsed = permissions::parse_set("s.json", c.text);
        if (std::string(c.problem).empty()) {
            EXPECT_TRUE(support::succeeded(parsed)) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_NE(parsed.error().text.find(c.problem), std::string::npos) << parsed.error().text;
        }
    }
}

// "allow-app-stat" matches no command, so resolve fails and names both the set and the permission.
// The span lets resolve take the single Set.
TEST(Sets, ResolveRefusesPermissionsOfNoCommand) {
    const permissions::Set typo{"s", {"main"}, {"allow-app-stat"}};
    auto resolved = permissions::resolve(std::span(&typo, 1));
    EXPECT_EQ(failure_of(resolved), "permission set s: unknown permission allow-app-stat");
}

// A deny in one set beats a grant in another, but only for the windows the deny lists. Panel keeps
// app_state, and main keeps app_quit.
TEST(Sets, DenialWinsOverAGrant) {
    const permissions::Set sets[] = {
        {"grant", {"main", "panel"}, {"allow-app-state", "allow-app-quit"}},
        {"deny", {"main"}, {"deny-app-state"}},
    };
    auto resolved = permissions::resolve(sets);
    ASSERT_TRUE(support::succeeded(resolved));
    const auto& table = *resolved;
    EXPECT_EQ(failure_of(permissions::check(table, "app_state", "main", true)), "Command app_state not allowed by ACL");
    EXPECT_EQ(failure_of(permissions::check(table, "app_state", "panel", true)), std::nullopt);
    EXPECT_EQ(failure_of(permissions::check(table, "app_quit", "main", true)), std::nullopt);
}
