// lookup.h — the service's global search, as the look-up panel, the search
// palette and the deal-folder screen's company box call it, and the tidying of
// text that is searched.
#pragma once

#include "host/dispatch.h"
#include "reply.h"

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

namespace lookup {

// Registers `lookup_search`.
void add_commands(dispatch::Bodies& bodies);

// The longest query sent to the service, in characters.
inline constexpr std::size_t max_query_chars = 200;

// Every run of white space made one blank, the ends trimmed, and the text cut
// after its `max_chars`-th character.
std::string tidy_text(std::string_view text, std::size_t max_chars);

// `lookup_search` (task): the `results` of GET /api/search/global for the tidied
// query (at most 5 hits per category), unchanged; {} for an empty query (nothing
// is sent) or an answer without `results`; else the error's short code.
Reply lookup_search(std::string_view query, std::stop_token stop = {});

}  // namespace lookup
