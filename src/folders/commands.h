// commands.h — the deal-folder page commands: adding, listing and removing
// folders, their files and reading progress, opening folders, files and cited
// sources, the Sent log, the raw passage search, the folder's side panel
// (company link, what happened, saved outputs) and links in answers.
//
// Every command but `deals_add_folder` is a plain function run on the UI thread
// with a connection of its own; the bodies are registered by add_commands.
#pragma once

#include "host/dispatch.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace folders {

// Registers the bodies of every deal-folder command.
void add_commands(dispatch::Bodies& bodies);

// ---- folders -------------------------------------------------------------------

// A drive or share root, the profile folder, or a folder above it: too much to read.
bool too_broad(const std::filesystem::path& chosen, const std::optional<std::filesystem::path>& profile);

// Stores a chosen folder (or finds the one stored under that path), then
// watches and rescans it. The folder's id, or "too_broad".
Result<std::int64_t> add_chosen_folder(const std::filesystem::path& chosen);

// `deals_add_folder`: the folder dialog, then add_chosen_folder; null when cancelled.
Result<nlohmann::json> deals_add_folder();

Result<nlohmann::json> deals_overview();
Result<nlohmann::json> deals_files(std::int64_t folder_id);
Result<void> deals_remove_folder(std::int64_t folder_id);
Result<void> deals_set_auto_review(std::int64_t folder_id, bool on);
Result<void> deals_show_folder(std::int64_t folder_id);

// The canonical path of a file of the folder, every link followed; refused
// when it does not lie inside the canonical folder, is not a regular file
// (the folder itself, a sub-folder) or holds a NUL.
Result<std::filesystem::path> resolve_file(const std::filesystem::path& folder, std::string_view rel_path);

Result<void> deals_open_file(std::int64_t folder_id, std::string_view rel_path);
Result<nlohmann::json> deals_sent(std::optional<std::int64_t> folder_id);
Result<nlohmann::json> deals_find(std::int64_t folder_id, std::string_view query);

// ---- the side panel --------------------------------------------------------------

Result<nlohmann::json> deals_context(std::int64_t folder_id);
Result<void> deals_link_company(std::int64_t folder_id, std::string_view name, std::string_view detail,
                                std::string_view link);
Result<void> deals_unlink_company(std::int64_t folder_id);

// ---- links in answers ---------------------------------------------------------------

// The value of the first pair named `name` of a form-encoded query, decoded.
std::optional<std::string> form_value(std::string_view query, std::string_view name);

// `deals_open_link`: a chat conversation opens on the chat screen, a record on
// the record screen, other pages of the service's site in the `web` window,
// other web pages in the browser; anything else is "not a link".
Result<void> deals_open_link(std::string_view url);

}  // namespace folders
