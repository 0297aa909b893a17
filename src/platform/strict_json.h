// strict_json.h — reading JSON the way a typed decoder does: one value and white
// space only, every object member kept in file order (duplicates included) with
// the place where it ends, so a reader can refuse a field given twice or a value
// of the wrong type and say where in the text it is. nlohmann's DOM silently
// keeps the last of two equal keys, so the text is read through its SAX
// interface into a small tree of its own.
//
//   auto s = strict_json::read(text, [](const strict_json::Reader& r, const strict_json::Node& root) {
//       return r.boolean(root);
//   });   // Result<bool>: the value, or "invalid type: ..., expected a boolean at line 1, column 4"
//
// Every JSON text that comes from outside the process (service answers, the
// update manifest, stored files, the reader child's answer, a page's arguments)
// is read here, by the strict tree or by parse_dom. Both refuse a text nested
// deeper than max_depth before building anything: copying, printing, walking
// and destroying a value all recurse once per level, and a hostile text of a
// million brackets would otherwise run the stack out.
#pragma once

#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::strict_json {

struct Member;

// One value with the offset just past its end.
struct Node {
    enum class Shape { scalar, object, array } shape = Shape::scalar;
    nlohmann::json scalar;        // null, boolean, number or string
    std::vector<Member> members;  // object
    std::vector<Node> items;      // array
    std::size_t end = 0;
};

struct Member {
    std::string key;
    std::size_t key_end = 0;
    Node value;
};

// How deep arrays and objects may nest, the outermost counting as 1. No real
// answer or file comes near it.
inline constexpr std::size_t max_depth = 256;

// Refuses a text whose arrays and objects nest deeper than max_depth: "nested
// deeper than 256 levels at line 1, column 257", the place of the first bracket
// too many. Brackets inside strings do not count. One pass over the bytes that
// builds nothing; a text that is not JSON may pass, for the parser to refuse.
Result<void> check_depth(std::string_view text);

// One document as nlohmann's DOM, by its usual rules (a key named twice keeps
// its last value, a byte-order mark is skipped); or "not JSON", or the refusal
// of check_depth. The parser's own message is left out: it quotes the text.
Result<nlohmann::json> parse_dom(std::string_view text);

// The tree of one document, or the parser's message with its place ("syntax
// error while parsing value - ... at line 1, column 2"), or the refusal of
// check_depth. A byte-order mark is refused: the formats read here have none.
Result<Node> parse(std::string_view text);

// The first member of `object` whose key an earlier member already named, or
// null when each key is named once (and for anything but an object).
const Member* repeated_key(const Node& object);

// The value as nlohmann's DOM, the strings moved out of the tree. Of a key named
// twice the last value is kept, as nlohmann's own parser keeps it.
nlohmann::json to_json(Node&& n);

// One document whose objects, at any depth, name each key once, as nlohmann's
// DOM; or the parser's message, or "duplicate field `k` at line L, column C".
Result<nlohmann::json> parse_unique(std::string_view text);

// What stops a Reader; read() turns it into the failure.
struct Refused {
    std::string message;
};

// Typed reading of the values of one parsed text. A value that breaks a rule
// stops the reading with a message in the decoder's usual words and the place in
// the text: "invalid type: integer `3`, expected a boolean at line 2, column 9".
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Stops the reading: `what`, then " at line L, column C" of offset `at`.
    [[noreturn]] void fail(std::size_t at, const std::string& what) const;
    [[noreturn]] void wrong_type(const Node& n, std::string_view expected) const;
    // "map", "sequence", "null", "boolean `true`", "integer `3`", "string \"x\"", ...
    static std::string describe(const Node& n);

    bool boolean(const Node& n) const;
    std::string text(const Node& n) const;
    std::uint32_t count(const Node& n) const;  // "u32"
    std::vector<std::string> texts(const Node& n) const;
    // None for null, else what `read` makes of the value.
    template <class F>
    auto optional(const Node& n, F&& read) const -> std::optional<decltype(read(n))> {
        if (n.shape == Node::Shape::scalar && n.scalar.is_null()) return std::nullopt;
        return read(n);
    }

private:
    std::string_view text_;
};

// Parses `text` and reads its root with `read(reader, root)`: the value, or the
// first refusal of the parser or the reader.
template <class F>
auto read(std::string_view text, F&& read)
    -> Result<decltype(read(std::declval<const Reader&>(), std::declval<const Node&>()))> {
    auto root = parse(text);
    if (!root) return root.error();
    try {
        return read(Reader(text), *root);
    } catch (const Refused& refused) {
        return Failure::say(refused.message);
    }
}

}  // namespace platform::strict_json
