// strict_json.cpp — the SAX reader that builds the tree, and the typed reads.
#include "platform/strict_json.h"

#include <iterator>
#include <set>

namespace platform::strict_json {
namespace {

using nlohmann::json;

// A char iterator that tells how far the parser has read.
struct Cursor {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // `read_to` points at one pointer shared by every copy of the cursor, so after any advance it
    // holds the furthest byte the parser has read.
    const char* at = nullptr;
    const char** read_to = nullptr;

    char operator*() const { return *at; }
    // Each advance publishes the new position, so when a SAX event reaches TreeBuilder, offset()
    // counts the bytes consumed up to that point.
    Cursor& operator++() {
        ++at;
        *read_to = at;
        return *this;
    }
    Cursor operator++(int) {
        Cursor before = *this;
        ++*this;
        return before;
    }
    // Only positions are compared, so `last` marks the end whatever its read_to is.
    bool operator==(const Cursor& other) const { return at == other.at; }
};

// A SAX handler that builds a Node tree, storing for each value the offset where it ends and for
// each key the offset where it was read, so later reads can name a place. Unlike a json object,
// repeated keys stay as separate members. Returning false from any event stops sax_parse.
class TreeBuilder {
public:
    TreeBuilder(const char* begin, const char** read_to) : begin_(begin), read_to_(read_to) {}

    Node root;
    std::string error;  // the parser's message when parsing failed

    bool null() { return scalar(nullptr); }
    bool boolean(bool v) { return scalar(v); }
    bool number_integer(json::number_integer_t v) { return scalar(v); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(v); }
    bool number_float(json::number_float_t v, const std::string&) { return scalar(v); }
    bool string(json::string_t& v) { return scalar(std::move(v)); }
    // Returning false here aborts the parse, should it ever be called.
    bool binary(json::binary_t&) { return false; }  // never produced by the text parser

    bool start_object(std::size_t) {
        open(Node::Shape::object);
        return true;
    }
    bool key(json::string_t& k) {
        // The value arrives in later events and lands in this member through next_value.
        stack_.back()->members.push_back(Member{std::move(k), offset(), {}});
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        open(Node::Shape::array);
        return true;
    }
    bool end_array() { return close(); }

    // Returning false makes sax_parse return false; parse then reports `error`.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
        if (auto tag_end = error.find("] "); !error.empty() && error.front() == '[' && tag_end != std::string::npos)
            error.erase(0, tag_end + 2);
        return false;
    }

private:
    std::size_t offset() const { return static_cast<std::size_t>(*read_to_ - begin_); }

    // With no container open, this is the root. In an object, it is the slot of the key just read.
    // In an array, it is a new item appended at the end.
    Node& next_value() {
        if (stack_.empty()) return root;
        Node& parent = *stack_.back();
        if (parent.shape == Node::Shape::object) return parent.members.back().value;
        return parent.items.emplace_back();
    }
    bool scalar(json v) {
        Node& n = next_value();
        n.scalar = std::move(v);
        n.end = offset();
        return true;
    }
    // A parent never grows while its child is open, so these pointers stay valid.
    void open(Node::Shape shape) {
        Node& n = next_value();
        n.shape = shape;
        // The stack holds the containers open from the root down to the current one.
        stack_.push_back(&n);
    }
    bool close() {
        // A container's end is the offset just past its closing bracket.
        stack_.back()->end = offset();
        stack_.pop_back();
        return true;
    }

    const char* begin_;
    const char** read_to_;
    std::vector<Node*> stack_;
};

// " at line L, column C" of the byte at offset `at` (columns count from 1 as the
// parser counts them: the bytes of the line up to and including it).
std::string place(std::string_view text, std::size_t at) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

// This byte scan runs before any parser, so input nested too deeply is refused before the
// recursive to_json and refuse_repeated can see it. Brackets inside strings are not counted, and a
// stray closer never takes the depth below zero.
Result<void> check_depth(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skipping the byte after a backslash keeps \" from ending the string.
            if (c == '\\') ++i;  // the escaped byte cannot end the string
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > max_depth)
                    return Failure::say("nested deeper than " + std::to_string(max_depth) + " levels" + place(text, i + 1));
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return {};
}

Result<json> parse_dom(std::string_view text) {
    if (auto shallow = check_depth(text); !shallow) return shallow.error();
    // With exceptions off, malformed text yields a discarded value instead of a throw.
    auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return Failure::say("not JSON");
    return parsed;
}

Result<Node> parse(std::string_view text) {
    // nlohmann's reader skips a byte-order mark; it is refused here.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return Failure::say("expected value at line 1, column 1 (byte-order mark)");
    if (auto shallow = check_depth(text); !shallow) return shallow.error();
    const char* read_to = text.data();
    TreeBuilder builder(text.data(), &read_to);
    // Both cursors share read_to, so the builder sees the position whichever one the parser
    // advances.
    Cursor first{text.data(), &read_to}, last{text.data() + text.size(), &read_to};
    if (!json::sax_parse(first, last, &builder)) return Failure::say(builder.error);
    return std::move(builder.root);
}

// The pointer returned is the second member with a key already seen. The string_views point into
// the object's own keys, so they last only as long as it does.
const Member* repeated_key(const Node& object) {
    std::set<std::string_view> named;
    for (const auto& m : object.members)
        if (!named.insert(m.key).second) return &m;
    return nullptr;
}

// Consumes the tree by moving each scalar out. For a repeated key, out[m.key] keeps the later
// value; parse_unique refuses such trees before reaching here.
json to_json(Node&& n) {
    switch (n.shape) {
        case Node::Shape::object: {
            json out = json::object();
            for (auto& m : n.members) out[m.key] = to_json(std::move(m.value));
            return out;
        }
        case Node::Shape::array: {
            json out = json::array();
            for (auto& item : n.items) out.push_back(to_json(std::move(item)));
            return out;
        }
        case Node::Shape::scalar: break;
    }
    return std::move(n.scalar);
}

namespace {

void refuse_repeated(const Reader& reader, const Node& n) {
    // The error is placed at the repeated key's key_end, then the walk goes into every child.
    if (const Member* again = repeated_key(n)) reader.fail(again->key_end, "duplicate field `" + again->key + "`");
    for (const auto& m : n.members) refuse_repeated(reader, m.value);
    for (const auto& item : n.items) refuse_repeated(reader, item);
}

}  // namespace

Result<json> parse_unique(std::string_view text) {
    auto root = parse(text);
    if (!root) return root.error();
    try {
        // The temporary Reader lives until the call returns, and the first repeated key throws
        // Refused.
        refuse_repeated(Reader(text), *root);
    } catch (const Refused& refused) {
        return Failure::say(refused.message);
    }
    // Only a tree with no repeated key in any object gets here.
    return to_json(std::move(*root));
}

// Always throws, so code after a call to fail or wrong_type never runs on refusal.
void Reader::fail(std::size_t at, const std::string& what) const { throw Refused{what + place(text_, at)}; }

void Reader::wrong_type(const Node& n, std::string_view expected) const {
    fail(n.end, "invalid type: " + describe(n) + ", expected " + std::string(expected));
}

// json::dump keeps the quotes, so a string reads as string "x". Floats are tested before is_number
// because is_number also covers them.
std::string Reader::describe(const Node& n) {
    if (n.shape == Node::Shape::object) return "map";
    if (n.shape == Node::Shape::array) return "sequence";
    const json& v = n.scalar;
    if (v.is_null()) return "null";
    if (v.is_boolean()) return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    if (v.is_number_float()) return "floating point `" + v.dump() + "`";
    if (v.is_number()) return "integer `" + v.dump() + "`";
    return "string " + v.dump();
}

bool Reader::boolean(const Node& n) const {
    if (n.shape != Node::Shape::scalar || !n.scalar.is_boolean()) wrong_type(n, "a boolean");
    return n.scalar.get<bool>();
}

std::string Reader::text(const Node& n) const {
    if (n.shape != Node::Shape::scalar || !n.scalar.is_string()) wrong_type(n, "a string");
    return n.scalar.get<std::string>();
}

std::uint32_t Reader::count(const Node& n) const {
    if (n.shape == Node::Shape::scalar && n.scalar.is_number_integer()) {
        // Negative integers fail the unsigned test and get "invalid value", as does 4294967296. A
        // float such as 1.0 falls through to wrong_type.
        if (n.scalar.is_number_unsigned() && n.scalar.get<std::uint64_t>() <= 0xFFFFFFFFu)
            return static_cast<std::uint32_t>(n.scalar.get<std::uint64_t>());
        fail(n.end, "invalid value: " + describe(n) + ", expected u32");
    }
    // Throws, so control never leaves the function without a value.
    wrong_type(n, "u32");
}

// The first item that is not a string throws, at that item's own end offset.
std::vector<std::string> Reader::texts(const Node& n) const {
    if (n.shape != Node::Shape::array) wrong_type(n, "a sequence");
    std::vector<std::string> out;
    for (const auto& item : n.items) out.push_back(text(item));
    return out;
}

}  // namespace platform::strict_json
