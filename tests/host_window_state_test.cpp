// ".window-state.json": what is kept for which window, and files that cannot be read.
#include "host/window_state.h"
#include "support/failure.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The folder is made once, on the first call, because a function-local static is initialized only
// once. Every test then names its own file in it, so the tests never share a file.
std::filesystem::path scratch(const char* name) {
    static const auto dir = support::fresh_folder("window-state");
    return dir / name;
}

}  // namespace

TEST(WindowState, TracksMainAndWebOnly) {
    EXPECT_TRUE(window_state::tracks("main"));
    EXPECT_TRUE(window_state::tracks("web"));
    // Only the exact names "main" and "web" are kept. "Main" shows that the comparison is
    // case-sensitive, and an empty name is not tracked.
    for (const char* other : {"panel", "lookup", "popup-1", "Main", ""}) EXPECT_FALSE(window_state::tracks(other)) << other;
}

TEST(WindowState, RoundTrips) {
    const auto file = scratch("round.json");
    window_state::States states;
    states["main"] = {10, -20, 1400, 900, true, false, false};
    states["web"] = {0, 0, 1280, 840, false, true, true};
    ASSERT_TRUE(support::succeeded(window_state::write(file, states)));
    EXPECT_EQ(window_state::read(file), states);
    // The write goes through a sibling ".tmp" file, which must be gone once write has succeeded.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST(WindowState, UnreadableEntriesAreLeftOut) {
    const auto file = scratch("broken.json");
    std::ofstream(file) << R"({"main": {"x": 1, "y": 2, "width": 1000, "height": 700},
                               "web": {"x": "1", "y": 2, "width": 1000, "height": 700},
                               "odd": {"x": 1, "y": 2, "width": 0, "height": 700}})";
    auto states = window_state::read(file);
    ASSERT_EQ(states.size(), 1u);
    // Only "main" survives: "web" has a string where a number is expected and "odd" has a width of
    // 0. The fields that are absent from the JSON come back as false, true and false.
    EXPECT_EQ(states["main"], (window_state::State{1, 2, 1000, 700, false, true, false}));

    std::ofstream(file, std::ios::trunc) << "{not json";
    // Text that is not JSON and a file that does not exist both give an empty set of states, not
    // an error.
    EXPECT_TRUE(window_state::read(file).empty());
    EXPECT_TRUE(window_state::read(scratch("missing.json")).empty());
}
