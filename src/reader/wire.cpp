// wire.cpp — the reader child's answer: written by the child, read back
// by the parent. The parent trusts nothing about it: anything but exactly one
// well-formed answer is "no answer".
#include "reader/reader.h"

#include "platform/strict_json.h"

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace folders::extract {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::strict_json::Node;

// Writes the unit as its word under "unit"; there is one overload for each JSON flavor used in
// this file.
void write_unit(json& object, UnitKind unit) { object["unit"] = unit_word(unit); }
void write_unit(ordered_json& object, UnitKind unit) { object["unit"] = unit_word(unit); }

// A unit that is not a string is refused here; unit_from_word decides which words are known.
std::optional<UnitKind> unit_visitor(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return unit_from_word(value.get_ref<const std::string&>());
}

// Builds the child's answer with keys in insertion order: "result" first, then "sections" or
// "reason", then "cut_short" only when it has entries. A section without a name is written as
// null, which read_section reads back as no name.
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
        // Indent -1 gives one compact line, and ensure_ascii false keeps UTF-8 as it is. The
        // strict handler throws on invalid UTF-8 in any text, which turns the whole answer into
        // "{}".
        return answer.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        // The parent reads an object without "result" as no answer.
        return "{}";
    }
}

// A section needs "unit", "number" and "text"; "name" may be missing or null. Any field of the
// wrong type refuses the section, and read_outcome then refuses the whole answer.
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
    // The number must fit in 32 bits unsigned. Both integer representations are checked because
    // the JSON library may hold a non-negative value as either one, and floating values are
    // refused: 4294967296 and -1 are both refused.
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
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

// Gives nullopt for anything but one well-formed answer, so the caller never sees part of an
// answer.
std::optional<Outcome> read_outcome(std::string_view bytes) {
    // Exactly one value with white space around it, no byte-order mark
    // (platform::strict_json::parse). A section naming a field twice, or the
    // answer naming "result", "sections" or "reason" twice, is refused: the last
    // one would silently win.
    auto root = platform::strict_json::parse(bytes);
    // Only an object can be an answer; arrays, texts and numbers at the top are refused.
    if (!root || root->shape != Node::Shape::object) return std::nullopt;
    std::set<std::string_view> named;
    for (const auto& m : root->members) {
        // Repeated keys are checked on the parsed nodes because the conversion to json below keeps
        // only one value per key.
        if ((m.key == "result" || m.key == "sections" || m.key == "reason") && !named.insert(m.key).second)
            return std::nullopt;
        if (m.key == "sections")
            for (const auto& one : m.value.items)
                if (platform::strict_json::repeated_key(one)) return std::nullopt;
    }
    // The duplicate checks are done, so converting now loses nothing that was checked.
    const json value = platform::strict_json::to_json(std::move(*root));

    auto result = value.find("result");
    if (result == value.end() || !result->is_string()) return std::nullopt;
    const auto& tag = result->get_ref<const std::string&>();

    std::optional<Outcome> outcome;
    // The tag picks which other fields are required; an unknown tag refuses the answer.
    if (tag == "no_text") {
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
        // One bad section refuses the whole list instead of yielding a shorter one.
        for (const auto& one : *sections) {
            auto s = read_section(one);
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
