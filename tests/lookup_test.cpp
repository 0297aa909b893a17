// The pending look-up: what one opening of the panel records and lookup_state answers.
#include "frame/lookup.h"

#include "core/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

// Fails non-fatally with the failure text when lookup_state does not succeed, yet still returns
// its value so the caller's comparisons run.
json state() {
    const Reply r = lookup::lookup_state();
    EXPECT_TRUE(r.ok) << r.failure;
    return r.value;
}

TEST(Lookup, StateBeforeAnyOpening) {
    // With no opening recorded, query and source are empty, region is null and the default
    // shortcut is reported.
    EXPECT_EQ(state(), json::parse(R"({"query":"","source":"","shortcut":"Alt+Shift+B","region":null,
                                       "can_read_selection":true})"));
}

TEST(Lookup, OpeningsRecordTheSelection) {
    // The selection is 150 a's, three spaces and 150 b's. Tidying turns this into 301 characters
    // with one space, and the cut keeps 200: 150 + 1 + 49.
    const std::string long_selection = std::string(150, 'a') + "   " + std::string(150, 'b');
    struct Case {
        const char* name;
        bool own_window_focused;
        std::optional<std::string> selected;
        std::string query, source;
    };
    const Case cases[] = {
        {"selection tidied", false, " Acme  \n Bio ", "Acme Bio", "selection"},
        {"cut after 200 characters", false, long_selection, std::string(150, 'a') + " " + std::string(49, 'b'),
         "selection"},
        {"nothing selected", false, std::nullopt, "", "none"},
        {"own window focused", true, "Acme", "", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool read = false;
        // The reader lambda flags whether record_opening called it, so each case can check when
        // the selection is read.
        lookup::record_opening(c.own_window_focused, [&] {
            read = true;
            return c.selected;
        });
        // Nothing is read, so no key goes to another program, from the program's own windows.
        EXPECT_EQ(read, !c.own_window_focused);
        const json first = state();
        EXPECT_EQ(first["query"], c.query);
        EXPECT_EQ(first["source"], c.source);
        EXPECT_EQ(state(), first);  // reading leaves the record in place
    }
}

TEST(Lookup, FailedReadOpensEmpty) {
    // The reader throws, yet record_opening lets no exception out. The opening is recorded with
    // source "none".
    lookup::record_opening(false, []() -> std::optional<std::string> { throw std::runtime_error("display gone"); });
    EXPECT_EQ(state()["source"], "none");
}

TEST(Lookup, StateNamesTheRegion) {
    // The region is stored through settings::update, and lookup_state names it in lower case.
    ASSERT_TRUE(settings::update([](Settings& s) { s.region = Region::china; }));
    EXPECT_EQ(state()["region"], "china");
}

}  // namespace
