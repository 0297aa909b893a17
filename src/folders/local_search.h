// local_search.h — the local half of the main window's search palette: deal
// folders, files and passages on this computer that match what the user types.
// Reads the deal-folder index only; nothing leaves the computer. The answers are
// small and capped so the palette stays quick.
#pragma once

#include "host/dispatch.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace folders::local_search {

inline constexpr std::size_t max_folders = 5;
inline constexpr std::size_t max_files = 6;
inline constexpr std::size_t max_passages = 6;
inline constexpr std::int64_t passages_per_folder = 2;
inline constexpr std::size_t max_query_chars = 200;
inline constexpr std::size_t max_passage_chars = 160;

// Registers `app_search_local`.
void add_commands(dispatch::Bodies& bodies);

// {folders: [{id, name}], files: [{folder_id, folder, path}], passages:
// [{folder_id, folder, file, unit, number, text}]}. Folders and read files whose
// name or path holds the query (lower-cased), in the index's name and path
// order; passages by the passage search, at most two per folder. A blank query
// answers three empty lists without opening the index. Fails with the index's
// text.
Result<nlohmann::json> search_local(std::string_view query);

}  // namespace folders::local_search
