// window_state.cpp — reading and writing ".window-state.json".
#include "host/window_state.h"

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/strict_json.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <system_error>

namespace window_state {
namespace {

// Gives none unless x, y, width and height are all integers and the size is positive. The three
// flags are optional, and a missing or non-boolean flag keeps State's default, so decorations
// default to true. For example, {"x":5,"y":5,"width":0,"height":9} is rejected.
std::optional<State> from_json(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    State s;
    auto integer = [&](const char* key, int& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return false;
        out = it->get<int>();
        return true;
    };
    auto flag = [&](const char* key, bool& out) {
        auto it = j.find(key);
        if (it != j.end() && it->is_boolean()) out = it->get<bool>();
    };
    if (!integer("x", s.x) || !integer("y", s.y) || !integer("width", s.width) || !integer("height", s.height))
        return std::nullopt;
    if (s.width <= 0 || s.height <= 0) return std::nullopt;
    flag("maximized", s.maximized);
    flag("decorations", s.decorations);
    flag("fullscreen", s.fullscreen);
    return s;
}

}  // namespace

bool tracks(std::string_view label) { return label == "main" || label == "web"; }

std::optional<std::filesystem::path> file() {
    auto dir = platform::paths::config_dir();
    // A relative folder is refused, so the state file never lands in the current working folder.
    if (dir.empty() || !dir.is_absolute()) return std::nullopt;
    return dir / ".window-state.json";
}

States read(const std::filesystem::path& path) {
    States states;
    std::ifstream in(path, std::ios::binary);
    // A missing or unopenable file, a parse failure or a non-object top level each give an empty
    // map, which restore treats as nothing remembered.
    if (!in) return states;
    std::stringstream text;
    text << in.rdbuf();
    auto doc = platform::strict_json::parse_dom(text.str());
    if (!doc || !doc->is_object()) return states;
    for (const auto& [label, value] : doc->items()) {
        if (auto s = from_json(value)) states.emplace(label, *s);
    }
    return states;
}

Result<void> write(const std::filesystem::path& path, const States& states) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& [label, s] : states) {
        // ordered_json keeps the keys in this order, and the labels come out in the map's sorted
        // order.
        doc[label] = {{"x", s.x},
                      {"y", s.y},
                      {"width", s.width},
                      {"height", s.height},
                      {"maximized", s.maximized},
                      {"decorations", s.decorations},
                      {"fullscreen", s.fullscreen}};
    }
    std::error_code ec;
    // atomic_file::write needs its folder to exist, so the folder is made first; an error here
    // stops the write.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Failure::say(ec.message());
    return platform::atomic_file::write(path, doc.dump(2) + '\n');
}

}  // namespace window_state
