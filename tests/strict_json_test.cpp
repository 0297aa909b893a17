// Reading a document whose objects name each key once, into nlohmann's DOM.
#include "platform/strict_json.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using platform::strict_json::parse_unique;

TEST(StrictJson, ParseUniqueRefusesAKeyNamedTwiceAtAnyDepth) {
    const struct {
        const char* text;
        const char* failure;  // empty when the text is read
    } cases[] = {
        {R"({"a":1,"b":2})", ""},
        {R"([{"a":1},{"a":2}])", ""},  // the same key in two objects
        {R"({"a":{"a":1}})", ""},
        {R"({"a":1,"a":1})", "duplicate field `a` at line 1, column 10"},
        {"[{\"x\":[{\"k\":1,\n \"k\":2}]}]", "duplicate field `k` at line 2, column 4"},
        {R"({"a":{"b":[],"c":0,"b":[]}})", "duplicate field `b` at line 1, column 22"},
        {"\xEF\xBB\xBF{}", "expected value at line 1, column 1 (byte-order mark)"},
    };
    for (const auto& c : cases) {
        auto got = parse_unique(c.text);
        EXPECT_EQ(got ? std::string() : got.error().text, c.failure) << c.text;
    }
    EXPECT_FALSE(parse_unique("{} []"));
    EXPECT_FALSE(parse_unique(R"({"a":})"));
}

TEST(StrictJson, ParseUniqueKeepsEveryValue) {
    const char* text = R"({"n":[18446744073709551615,-3,1.5,true,null],"s":"ü \"q\"","o":{"e":{},"l":[]}})";
    auto got = parse_unique(text);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, json::parse(text));
    EXPECT_TRUE((*got)["n"][0].is_number_unsigned());
    EXPECT_TRUE((*got)["n"][2].is_number_float());
}

}  // namespace
