// entity.h — records of the service's database: companies, drug assets, deals,
// clinical trials and patents, named by their record links (site paths such as
// "/companies/Acme" or "/assets/Acme/AB-101"), and the commands that read them
// for the record screen. The service's JSON is handed to the page as it came.
#pragma once

#include "host/dispatch.h"
#include "core/reply.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace entity {

// Registers `app_entity`, `app_entity_list`, `app_open_site` and `app_open_website`.
void add_commands(dispatch::Bodies& bodies);

enum class Kind { companies, assets, deals, clinical, ip };

struct Link {
    Kind kind;
    std::vector<std::string> segments;  // decoded, untrimmed; two for assets, one otherwise
};

std::string_view word(Kind kind);

// The record link in `text`: trimmed, its query and fragment dropped, "/" and a
// kind word, then exactly the kind's number of segments, each decoded and, once
// trimmed, not empty, "." or "..", at most 500 characters and free of control
// characters. None for anything else.
std::optional<Link> parse_link(std::string_view text);

// One path segment percent-decoded, at most three layers deep; a layer that
// would decode to bytes that are not UTF-8 is left as it is.
std::string decode_segment(std::string_view segment);

// The record's API path: "/api/" + kind + each segment percent-encoded ("%2F"
// written "%252F", as the service's own addresses write a "/" inside a name).
std::string api_path(const Link& link);

// `app_entity` (task): the record, or "not a record", or an error code.
Reply app_entity(std::string_view link, std::stop_token stop = {});

// `app_entity_list` (task): one page (1 to 1000) of one list of the record;
// "not a record", "not a list of this record", or an error code.
Reply app_entity_list(std::string_view link, std::string_view list, std::uint32_t page,
                      std::stop_token stop = {});

// Opens a record link on the record screen of the main window ("entity.html"
// with the trimmed link), hiding the menu-bar panel first, and returns true; false, doing nothing, for any other
// path.
bool open_in_app(std::string_view path);

// `app_open_site` (plain): a record link on the record screen, any other path on
// the service's site in the `web` window. `app_open_website`: always the site.
Reply app_open_site(std::string_view path);
Reply app_open_website(std::string_view path);

}  // namespace entity
