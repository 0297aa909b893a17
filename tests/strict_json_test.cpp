// Reading a document whose objects name each key once, into nlohmann's DOM.
#include "platform/strict_json.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using platform::strict_json::parse_unique;

// Only a key repeated inside one object is refused; the same key in sibling or nested objects is
// read. The place in each message is the closing quote of the repeated key: in {"a":1,"a":1} the
// characters run {=1 "=2 a=3 "=4 :=5 1=6 ,=7 "=8 a=9 "=10, hence column 10, and likewise column 4
// on the second line and column 22 in the nested case. The byte-order mark is refused by
// parse_unique, unlike parse_dom.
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
        // A successful read compares as the empty string, so one expectation checks both outcomes
        // and the exact wording; streaming the text names the failing case.
        EXPECT_EQ(got ? std::string() : got.error().text, c.failure) << c.text;
    }
    // Content after a complete value and a missing value both fail; only the failure is checked
    // here, not its message.
    EXPECT_FALSE(parse_unique("{} []"));
    EXPECT_FALSE(parse_unique(R"({"a":})"));
}

// Reading with unique keys must not change any value: the result has to equal nlohmann's own parse
// of the same text, which has no repeated key.
TEST(StrictJson, ParseUniqueKeepsEveryValue) {
    const char* text = R"({"n":[18446744073709551615,-3,1.5,true,null],"s":"ü \"q\"","o":{"e":{},"l":[]}})";
    auto got = parse_unique(text);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, json::parse(text));
    // The largest 64-bit unsigned value has to stay an unsigned integer rather than turning into a
    // float or a signed number.
    EXPECT_TRUE((*got)["n"][0].is_number_unsigned());
    EXPECT_TRUE((*got)["n"][2].is_number_float());
}

using platform::strict_json::max_depth;

// `n` arrays, or objects under the key "a", around `inner`.
std::string arrays(std::size_t n, const std::string& inner = "1") {
    // arrays(3) gives "[[[1]]]", so n is exactly the nesting depth and the n-th bracket sits at
    // column n.
    return std::string(n, '[') + inner + std::string(n, ']');
}
std::string objects(std::size_t n, const std::string& inner = "1") {
    std::string out;
    // Each level adds the five characters {"a": so the k-th opening brace lands at column
    // 5(k-1)+1.
    for (std::size_t i = 0; i < n; ++i) out += R"({"a":)";
    return out + inner + std::string(n, '}');
}

// What each reader makes of a text: empty when it is read, else its message.
std::vector<std::string> readings(const std::string& text) {
    using namespace platform::strict_json;
    // Each Result becomes its message, or empty on success, so all four readers compare as one
    // vector.
    const auto said = [](const auto& r) { return r ? std::string() : r.error().text; };
    // The order here is check_depth, parse_dom, parse, parse_unique; every expected vector follows
    // it.
    return {said(check_depth(text)), said(parse_dom(text)), said(parse(text)), said(parse_unique(text))};
}

TEST(StrictJsonDepth, EveryReaderRefusesOneLevelTooManyBeforeBuilding) {
    // The messages below hard-code 256, so a changed limit fails here first instead of in every
    // case.
    ASSERT_EQ(max_depth, 256u);
    // The column is that of the first bracket past the limit: 257 for arrays(257), 5·256+1 = 1281
    // for objects(257), and 262 when `["\\",` (six characters) comes first, since the outer array
    // is level 1 and the 256th inner bracket at column 7+255 is level 257.
    const std::string too_deep = "nested deeper than 256 levels at line 1, column 257";
    const std::vector<std::string> read(4), refused(4, too_deep);
    const struct {
        std::string name;
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        {"arrays at the limit", arrays(256), read},
        {"arrays one over", arrays(257), refused},
        {"objects at the limit", objects(256), read},
        {"objects one over", objects(257),
         std::vector<std::string>(4, "nested deeper than 256 levels at line 1, column 1281")},
        {"mixed at the limit", arrays(128, objects(128)), read},
        {"two deep siblings", R"({"a":)" + arrays(255) + R"(,"b":)" + arrays(255) + "}", read},
        {"brackets inside strings", arrays(200, "\"" + std::string(1000, '[') + "{{\""), read},
        {"brackets after an escaped quote", arrays(200, R"("\")" + std::string(1000, '[') + "\""), read},
        {"an escaped backslash ends before the quote", R"(["\\",)" + arrays(256) + "]",
         std::vector<std::string>(4, "nested deeper than 256 levels at line 1, column 262")},
        {"the place on a later line", "\n\n" + arrays(300), std::vector<std::string>(4, "nested deeper than 256 levels at line 3, column 257")},
        {"a million arrays", arrays(1'000'000), refused},
        {"a million objects", objects(1'000'000), std::vector<std::string>(4, "nested deeper than 256 levels at line 1, column 1281")},
        {"a million unclosed arrays", std::string(1'000'000, '['), refused},
    };
    // Siblings at depth 256 pass because depth follows one path, not a sum; brackets inside
    // strings never count; and a million unclosed brackets still get the depth message, not a
    // syntax error.
    for (const auto& c : cases) EXPECT_EQ(readings(c.text), c.expected) << c.name;
}

TEST(StrictJsonDepth, DomKeepsNlohmannsRules) {
    // parse_dom keeps nlohmann's defaults: a repeated key is read and the later value replaces the
    // earlier one.
    auto last_wins = platform::strict_json::parse_dom(R"({"a":1,"a":2})");
    ASSERT_TRUE(last_wins);
    EXPECT_EQ((*last_wins)["a"], 2);
    // The byte-order mark that parse_unique refuses is skipped here.
    EXPECT_TRUE(platform::strict_json::parse_dom("\xEF\xBB\xBF[]"));
    // The parser's message quotes the text, which may hold what the user wrote.
    const auto broken = platform::strict_json::parse_dom(R"({"secret words" 1})");
    ASSERT_FALSE(broken);
    // The message is fixed, so nothing from the input text reaches it.
    EXPECT_EQ(broken.error().text, "not JSON");
}

}  // namespace
