// extract_wire.cpp — the reader child's answer: written by the child, read back
// by the parent. The parent trusts nothing about it: anything but exactly one
// well-formed answer is "no answer".
#include "folders/extract.h"

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace folders::extract {

using nlohmann::json;
using nlohmann::ordered_json;

// Both overloads write the same word; answer_text uses the ordered_json form so the keys keep the
// order in which they are written.
void write_unit(json& object, UnitKind unit) { object["unit"] = unit_word(unit); }
void write_unit(ordered_json& object, UnitKind unit) { object["unit"] = unit_word(unit); }

// Accepts only a JSON string that unit_from_word knows; a value of any other JSON type gives no
// unit.
std::optional<UnitKind> unit_visitor(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return unit_from_word(value.get_ref<const std::string&>());
}

// Serialises the outcome as one compact JSON object: result first, then sections or reason, then
// cut_short only when it is non-empty. A no_text outcome carries nothing but its tag.
std::string answer_text(const Outcome& outcome) {
    ordered_json answer = ordered_json::object();
    switch (outcome.result) {
        case Outcome::Result::read: {
            answer["result"] = "read";
            ordered_json sections = ordered_json::array();
            for (const auto& s : outcome.sections) {
                ordered_json one = ordered_json::object();
                write_unit(one, s.unit);
                one["number"] = s.number;
                // A missing name is written as JSON null, which read_section reads back as no
                // name.
                one["name"] = s.name ? ordered_json(*s.name) : ordered_json(nullptr);
                one["text"] = s.text;
                sections.push_back(std::move(one));
            }
            answer["sections"] = std::move(sections);
            break;
        }
        case Outcome::Result::no_text: answer["result"] = "no_text"; break;
        case Outcome::Result::failed:
            answer["result"] = "failed";
            answer["reason"] = outcome.reason;
            break;
    }
    if (!outcome.cut_short.empty()) answer["cut_short"] = outcome.cut_short;
    try {
        // Indent -1 gives output on one line. The strict handler throws on a string that is not
        // valid UTF-8 instead of replacing bytes, and that throw lands in the catch below.
        return answer.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        // The parent reads an object without "result" as no answer.
        return "{}";
    }
}

// unit, number and text are required, while name may be absent or null. Any wrong type or unknown
// unit refuses the whole section, and unknown extra keys are ignored.
std::optional<Section> read_section(const json& object) {
    if (!object.is_object()) return std::nullopt;
    Section s;

    auto unit = object.find("unit");
    if (unit == object.end()) return std::nullopt;
    auto u = unit_visitor(*unit);
    if (!u) return std::nullopt;
    s.unit = *u;

    auto number = object.find("number");
    if (number == object.end()) return std::nullopt;
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    // The parser stores non-negative integers as unsigned and negative ones as signed, so both
    // kinds are range checked. 4294967296 and -1 are refused, and so is a float such as 1.0.
    if (number->is_number_unsigned()) {
        auto n = number->get<std::uint64_t>();
        if (n > most) return std::nullopt;
        s.number = static_cast<std::uint32_t>(n);
    } else if (number->is_number_integer()) {
        auto n = number->get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > most) return std::nullopt;
        s.number = static_cast<std::uint32_t>(n);
    } else {
        return std::nullopt;
    }

    auto text = object.find("text");
    if (text == object.end() || !text->is_string()) return std::nullopt;
    s.text = text->get<std::string>();

    auto name = object.find("name");
    if (name != object.end() && !name->is_null()) {
        if (!name->is_string()) return std::nullopt;
        s.name = name->get<std::string>();
    }
    return s;
}

namespace {

// Tracks where the parser is, so that a key given twice in a section object, or
// a known key given twice in the answer object, can be refused: the DOM would
// silently keep only the last one.
struct DuplicateWatch {
    // answer is the top-level object and sections the array under its "sections" key. section is
    // each object directly inside that array; every other object or array is other_*.
    enum class Frame { answer, sections, section, other_object, other_array };
    struct Level {
        Frame frame;
        std::set<std::string> keys;
        std::string last_key;
    };
    std::vector<Level> stack;
    bool duplicate = false;

    bool operator()(int, json::parse_event_t event, json& parsed) {
        using E = json::parse_event_t;
        switch (event) {
            case E::object_start: {
                Frame f = Frame::other_object;
                if (stack.empty()) f = Frame::answer;
                else if (stack.back().frame == Frame::sections) f = Frame::section;
                stack.push_back({f, {}, {}});
                break;
            }
            case E::array_start: {
                Frame f = Frame::other_array;
                // The key event comes before the start event of its value, so last_key still holds
                // "sections" when that array opens.
                if (!stack.empty() && stack.back().frame == Frame::answer && stack.back().last_key == "sections")
                    f = Frame::sections;
                stack.push_back({f, {}, {}});
                break;
            }
            case E::object_end:
            case E::array_end:
                if (!stack.empty()) stack.pop_back();
                break;
            case E::key: {
                if (stack.empty() || !parsed.is_string()) break;
                auto& level = stack.back();
                const auto& key = parsed.get_ref<const std::string&>();
                // In a section every key is checked. In the answer only result, sections and
                // reason are checked, so a repeated cut_short or unknown key passes and the DOM
                // keeps its last value.
                bool watched = level.frame == Frame::section ||
                               (level.frame == Frame::answer &&
                                (key == "result" || key == "sections" || key == "reason"));
                if (watched && !level.keys.insert(key).second) duplicate = true;
                level.last_key = key;
                break;
            }
            case E::value: break;
        }
        // Returning true keeps every value, so the callback only watches and never trims the
        // parsed DOM.
        return true;
    }
};

}  // namespace

std::optional<Outcome> read_outcome(std::string_view bytes) {
    // The JSON parser would skip a byte order mark; the answer may hold nothing
    // but white space around its one value.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;

    DuplicateWatch watch;
    json value = json::parse(
        bytes.begin(), bytes.end(),
        [&watch](int depth, json::parse_event_t event, json& parsed) { return watch(depth, event, parsed); },
        /*allow_exceptions=*/false);
    // With exceptions off, a parse error or bytes after the one value give a discarded value. A
    // top-level array or scalar is refused here too.
    if (value.is_discarded() || watch.duplicate || !value.is_object()) return std::nullopt;

    auto result = value.find("result");
    if (result == value.end() || !result->is_string()) return std::nullopt;
    const auto& tag = result->get_ref<const std::string&>();

    std::optional<Outcome> outcome;
    if (tag == "no_text") {
        // Keys such as sections or reason beside a "no_text" tag are not looked at.
        outcome = Outcome::no_text();
    } else if (tag == "failed") {
        auto reason = value.find("reason");
        if (reason == value.end() || !reason->is_string()) return std::nullopt;
        outcome = Outcome::failed(reason->get<std::string>());
    } else if (tag == "read") {
        auto sections = value.find("sections");
        if (sections == value.end() || !sections->is_array()) return std::nullopt;
        std::vector<Section> out;
        out.reserve(sections->size());
        for (const auto& one : *sections) {
            auto s = read_section(one);
            // One malformed section refuses the whole answer rather than being dropped on its own.
            if (!s) return std::nullopt;
            out.push_back(std::move(*s));
        }
        outcome = Outcome::read(std::move(out));
    } else {
        return std::nullopt;
    }
    // Only for the log: what is not a list of texts is passed over.
    if (auto cut = value.find("cut_short"); cut != value.end() && cut->is_array())
        for (const auto& why : *cut)
            if (why.is_string()) outcome->cut_short.push_back(why.get<std::string>());
    return outcome;
}

}  // namespace folders::extract
