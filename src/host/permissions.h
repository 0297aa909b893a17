// permissions.h — which window may call which page command.
//
// Each file in capabilities/ is one permission set: the windows it names by exact
// label and the command permissions it grants ("allow-" and the command's name
// with "_" turned into "-"; "deny-" forms deny). The files are compiled into the
// program and resolved into one table at start. Every grant is for the program's
// own pages only: a call from any other page is refused whatever its window.
#pragma once

#include "platform/result.h"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace permissions {

struct Set {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
};

// One set file's text, or the reason it cannot be used.
Result<Set> parse_set(std::string_view file_name, std::string_view text);

// The permission that allows (or denies) one command: "allow-app-account".
std::string allow_name(std::string_view command);
std::string deny_name(std::string_view command);

// Commands by name, each with the window labels that may call it and those that
// may not.
struct Grants {
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
};
using Table = std::map<std::string, Grants, std::less<>>;

// Resolves the sets; fails on a permission that names no declared command.
Result<Table> resolve(std::span<const Set> sets);

// Succeeds when `window` may call `command` from a page that is (`own_page`) or
// is not one of the program's own; fails with the refusal text when it may not.
Result<void> check(const Table& table, std::string_view command, std::string_view window, bool own_page);

// The commands `window` may call, by name.
std::vector<std::string> granted_to(const Table& table, std::string_view window);

// The set files compiled into the program (generated from capabilities/*.json).
struct SourceFile {
    std::string_view name;
    std::string_view text;
};
std::span<const SourceFile> compiled_sets();

// The program's table from the compiled sets, or the reason it cannot be built.
Result<Table> program_table();

}  // namespace permissions
