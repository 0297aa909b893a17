// answer.h — answer Markdown to HTML that a page may insert as markup.
//
// Raw HTML shows as typed, images as their description, links lead only to web
// pages or to paths of the service's site, bare web addresses become links, and
// citation markers such as [L3] become buttons that the deal-folder screen wires
// to the cited passage. Chat and reports pass 0 sources, so their markers stay text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace documents::answer {

// Never fails; an empty text returns an empty result.
std::string to_html(std::string_view markdown, std::uint64_t sources);

// Whether a link destination may stay as written: http and https addresses and
// paths of the service's site ("/..." but not "//..."). Others become "#".
bool link_allowed(std::string_view destination);

}  // namespace documents::answer
