// region_words.cpp — reading and writing the region words.
#include "core/region_words.h"

namespace region {

// With only two regions, any value but china is written "global".
std::string_view word(Region r) { return r == Region::china ? "china" : "global"; }

Result<Region> parse(std::string_view w) {
    if (w == "china") return Region::china;
    if (w == "global") return Region::global;
    return Failure::say("unknown region \"" + std::string(w) + "\", expected \"china\" or \"global\"");
}

Result<Region> from_value(const nlohmann::json& value) {
    if (value.is_string()) return parse(value.get_ref<const std::string&>());
    // The object form is a one-key object whose value is null. For example, {"global": null} gives
    // Global, while {"global": 1} or an object with two keys is refused.
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return parse(value.begin().key());
    return Failure::say("invalid type: " + std::string(value.type_name()) + ", expected \"china\" or \"global\"");
}

}  // namespace region
