// region.h — the service region the user works in, and the addresses it decides.
//
// The service runs in two regions, each with its own API host, web site and
// site domain. The region lives in the settings and is read afresh at every
// use, so a change takes effect at the next call. It decides addresses only,
// never the interface language.
//
// The operator's hosts are build settings (CMake cache variables, reaching the
// code through the generated build_config.h). Builds made for tests and the demo
// may point both regions at one local service through VEXA_SERVICE_BASE and
// trust one more CA file named by VEXA_EXTRA_CA; release builds leave that out.
#pragma once

#include "core/region_words.h"
#include "core/reply.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace region {

// What a region decides.
struct Hosts {
    std::string api_base;      // "https://" + API host; every API path is joined to it
    std::string site_root;     // "https://" + web host
    std::string site_domain;   // bare host name: the sign-in cookie's domain, the `site` shown to pages
    std::string manifest_url;  // api_base + "/desktop/latest.json"
    std::int64_t chat_zone_offset = 0;  // seconds east of UTC for chat times written without a zone
};

Hosts hosts(Region r);

// The site domains of both regions, whatever region is chosen: the service's own web domains.
std::array<std::string, 2> site_domains();

// An extra CA file to trust for the service (test and demo builds only); none otherwise.
std::optional<std::filesystem::path> extra_ca_file();

// The settings half of the page command `choose_region`: saves the region and
// logs it. Fails with the settings' save failure text, leaving the region as it was.
Reply choose_region(Region chosen);

// The page the calling window shows after a region was chosen: "app.html" once
// first-run setup is finished, else "setup.html". Reads the settings afresh.
std::string page_after_choosing();

}  // namespace region
