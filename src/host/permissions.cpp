// permissions.cpp — reading the permission sets and checking calls against them.
#include "host/permissions.h"

#include "host/commands.h"
#include "platform/strict_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace permissions {
namespace {

std::string dashed(std::string_view command) {
    std::string s(command);
    // For example, "app_account" becomes "app-account".
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A value that is not an array, or that has any element that is not a string, gives nullopt. An
// empty array gives an empty list.
std::optional<std::vector<std::string>> string_list(const nlohmann::json& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : v) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

std::string allow_name(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_name(std::string_view command) { return "deny-" + dashed(command); }

Result<Set> parse_set(std::string_view file_name, std::string_view text) {
    // Every failure names the set's file, as "permission set F: why".
    const std::string where = "permission set " + std::string(file_name) + ": ";
    auto unusable = [&](const char* why) { return Failure::say(where + why); };
    auto parsed = platform::strict_json::parse_dom(text);
    // A strict parse failure and valid JSON that is not an object are reported alike.
    if (!parsed || !parsed->is_object()) return unusable("not a JSON object");
    nlohmann::json& doc = *parsed;
    Set set;
    if (!doc.contains("identifier") || !doc["identifier"].is_string()) return unusable("no identifier");
    set.identifier = doc["identifier"].get<std::string>();
    auto windows = doc.contains("windows") ? string_list(doc["windows"]) : std::nullopt;
    // The windows list must be non-empty, while an empty permissions list is accepted below.
    if (!windows || windows->empty()) return unusable("\"windows\" must list window labels");
    set.windows = std::move(*windows);
    // Grants for pages served from elsewhere are never wanted.
    if (!doc.contains("local") || doc["local"] != true) return unusable("\"local\" must be true");
    auto granted = doc.contains("permissions") ? string_list(doc["permissions"]) : std::nullopt;
    if (!granted) return unusable("\"permissions\" must list permission names");
    set.permissions = std::move(*granted);
    return set;
}

Result<Table> resolve(std::span<const Set> sets) {
    // The lookup runs from each permission name to its command and whether it allows. Every
    // declared command contributes both an allow and a deny entry.
    std::map<std::string, std::pair<std::string, bool>, std::less<>> by_permission;  // -> command, allow
    for (const auto& d : commands::all()) {
        by_permission.emplace(allow_name(d.name), std::pair{std::string(d.name), true});
        by_permission.emplace(deny_name(d.name), std::pair{std::string(d.name), false});
    }
    Table table;
    for (const Set& set : sets) {
        for (const auto& permission : set.permissions) {
            auto it = by_permission.find(permission);
            if (it == by_permission.end()) {
                return Failure::say("permission set " + set.identifier + ": unknown permission " + permission);
            }
            const auto& [command, allow] = it->second;
            // operator[] creates the command's entry on first grant, including a grant that only
            // denies.
            auto& grants = table[command];
            auto& labels = allow ? grants.allowed : grants.denied;
            for (const auto& window : set.windows) {
                // Labels are deduplicated across sets, so two sets naming the same window add it
                // once.
                if (!contains(labels, window)) labels.push_back(window);
            }
        }
    }
    return table;
}

// The checks run in order: a foreign page, a command missing from the table, a denial (which wins
// even when the window is also allowed), and then the lack of an explicit allow. All of them give
// the same refusal text.
Result<void> check(const Table& table, std::string_view command, std::string_view window, bool own_page) {
    auto refused = [&] { return Failure::say("Command " + std::string(command) + " not allowed by ACL"); };
    if (!own_page) return refused();
    auto it = table.find(command);
    if (it == table.end()) return refused();
    if (contains(it->second.denied, window)) return refused();
    if (!contains(it->second.allowed, window)) return refused();
    return {};
}

std::vector<std::string> granted_to(const Table& table, std::string_view window) {
    std::vector<std::string> out;
    for (const auto& [command, grants] : table) {
        // The own-page flag is passed as true, so this lists what the window's own pages may call.
        // The list comes out in the table's sorted name order.
        if (check(table, command, window, true)) out.push_back(command);
    }
    return out;
}

Result<Table> program_table() {
    std::vector<Set> sets;
    for (const auto& file : compiled_sets()) {
        auto parsed = parse_set(file.name, file.text);
        // The first set that fails stops the build, and the sets after it are not parsed.
        if (!parsed) return parsed.error();
        sets.push_back(std::move(parsed).value());
    }
    return resolve(sets);
}

}  // namespace permissions
