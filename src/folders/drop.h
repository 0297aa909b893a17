// drop.h — files dropped onto the main window, copied into a deal folder.
//
// The window only tells its page what happens (through page hooks) and keeps
// the dropped paths; the page then asks for the copy into the folder it shows.
// Copies get names that never replace a file; the folder's watcher sees them.
#pragma once

#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace folders::drop {

// The scripts that tell the main window's page about a drag.
std::string drag_hook(bool over);            // "window.vexaDrag && window.vexaDrag(true)"
std::string dropped_hook(std::size_t count);  // "window.vexaDropped && window.vexaDropped(3)"

// Keeps the paths of the last drop, replacing any earlier ones.
void remember(std::vector<std::filesystem::path> paths);

// Takes the paths of the last drop, leaving none.
std::vector<std::filesystem::path> take();

// Copies one file into `folder` under its own name (less any bidirectional
// controls) or the first free numbered one; the name it got. The copy goes into
// the file the exclusive create made. A name of nothing but such controls is
// refused as invalid.
Result<std::string> copy_into(const std::filesystem::path& file, const std::filesystem::path& folder);

// `deals_take_dropped`: {copied: names made in the folder, skipped: count}.
Result<nlohmann::json> deals_take_dropped(std::int64_t folder_id);

}  // namespace folders::drop
