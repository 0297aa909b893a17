// region_words.h — the two service regions as pages, settings and results write
// them: "china" and "global". What a region decides lives in region.h; the words
// are here because the page command vocabulary (commands.h) decodes them.
#pragma once

#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Written "china" or "global" in settings, page arguments and results.
enum class Region { china, global };

namespace region {

// "china" or "global".
std::string_view word(Region r);

// "china" -> China, "global" -> Global; any other word, also one that differs
// only in letter case, is refused with a text that names the word and the two
// accepted words.
Result<Region> parse(std::string_view word);

// A region as a page sends it: a word, or an object whose only key is a word with
// null as its value. Anything else, null included, is refused with the reason.
Result<Region> from_value(const nlohmann::json& value);

}  // namespace region
