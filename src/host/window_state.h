// window_state.h — the remembered geometry of the windows `main` and `web`, kept
// in ".window-state.json" of the configuration folder.
//
// Size, position, maximized, decorations and full screen are remembered; whether
// a window was visible is not, so a window created hidden stays hidden.
#pragma once

#include "platform/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace window_state {

struct State {
    int x = 0;  // outer position, logical pixels
    int y = 0;
    int width = 0;  // inner size, logical pixels
    int height = 0;
    bool maximized = false;
    bool decorations = true;
    bool fullscreen = false;
    bool operator==(const State&) const = default;
};

using States = std::map<std::string, State, std::less<>>;

// True exactly for "main" and "web": the windows whose state is kept.
bool tracks(std::string_view label);

// The configuration folder joined with ".window-state.json"; none without one.
std::optional<std::filesystem::path> file();

// The states in `path`; entries that cannot be read are left out, and a missing
// or broken file gives none at all.
States read(const std::filesystem::path& path);

// Replaces the file at `path` with the states (atomic_file.h), creating its folder.
Result<void> write(const std::filesystem::path& path, const States& states);

}  // namespace window_state
