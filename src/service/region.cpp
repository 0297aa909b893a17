// region.cpp — the host table and the choice of region.
#include "service/region.h"

#include "platform/log.h"
#include "core/settings.h"
#include "platform/text.h"

#include "build_config.h"

#include <cstdlib>

namespace region {
namespace {

auto log() { return platform::logging::get("region"); }

struct Operator {
    std::string_view api_host;
    std::string_view site_host;
    std::string_view site_domain;
    // Seconds east of UTC: 8 * 3600 = 28800 for china, 0 for global.
    std::int64_t chat_zone_offset;
};

constexpr Operator china{build_config::api_host_china, build_config::site_host_china,
                         build_config::site_domain_china, 8 * 3600};
constexpr Operator global{build_config::api_host_global, build_config::site_host_global,
                          build_config::site_domain_global, 0};

// Any region other than china maps to the global operator.
const Operator& of(Region r) { return r == Region::china ? china : global; }

#ifdef VEXA_TEST_OVERRIDES
// One local service for both regions: VEXA_SERVICE_BASE = "https://host[:port]".
// Returns the base without a trailing "/" and its host; none when unset or unusable.
struct Override {
    std::string base;
    std::string host;
};

std::optional<Override> service_override() {
    const char* raw = std::getenv("VEXA_SERVICE_BASE");
    if (!raw || !*raw) return std::nullopt;
    std::string base = raw;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string_view rest = base;
    for (std::string_view scheme : {"https://", "http://"}) {
        if (rest.substr(0, scheme.size()) == scheme) {
            rest.remove_prefix(scheme.size());
            break;
        }
    }
    // rest being shorter than base proves a scheme prefix was cut. A path, query, fragment, user
    // part, backslash or blank makes the value unusable; "localhost:8443" without a scheme is
    // refused.
    bool usable = rest.size() < base.size() && !rest.empty() &&
                  rest.find_first_of("/?#@\\ ") == std::string_view::npos;
    std::string host;
    if (usable && rest.front() == '[') {  // [IPv6]:port
        auto close = rest.find(']');
        usable = close != std::string_view::npos && close > 1;
        if (usable) host = std::string(rest.substr(1, close - 1));
    } else if (usable) {
        host = std::string(rest.substr(0, rest.find(':')));
        usable = !host.empty();
    }
    if (!usable) {
        log()->error("ignoring VEXA_SERVICE_BASE \"{}\": expected https://host or https://host:port", raw);
        return std::nullopt;
    }
    return Override{base, platform::text::lower_ascii(host)};
}
#endif

}  // namespace

Hosts hosts(Region r) {
    const Operator& op = of(r);
    Hosts h;
    h.api_base = "https://" + std::string(op.api_host);
    h.site_root = "https://" + std::string(op.site_host);
    h.site_domain = op.site_domain;
    h.chat_zone_offset = op.chat_zone_offset;
#ifdef VEXA_TEST_OVERRIDES
    // The environment is read on each call. Both bases become the one local service, while
    // chat_zone_offset keeps the region's value.
    if (auto o = service_override()) {
        h.api_base = o->base;
        h.site_root = o->base;
        h.site_domain = o->host;
    }
#endif
    // This is set after the override, so the manifest follows the local service too.
    h.manifest_url = h.api_base + "/desktop/latest.json";
    return h;
}

std::array<std::string, 2> site_domains() {
    return {hosts(Region::china).site_domain, hosts(Region::global).site_domain};
}

std::optional<std::filesystem::path> extra_ca_file() {
#ifdef VEXA_TEST_OVERRIDES
    const char* file = std::getenv("VEXA_EXTRA_CA");
    // An empty VEXA_EXTRA_CA counts as unset.
    if (file && *file) return std::filesystem::path(file);
#endif
    return std::nullopt;
}

Reply choose_region(Region chosen) {
    // On a failed save, the failure is returned before logging, and the settings' region stays as
    // it was.
    if (auto saved = settings::update([&](Settings& s) { s.region = chosen; }); !saved) return Reply::from(saved);
    log()->info("region set to {}", word(chosen));
    return Reply::result();
}

std::string page_after_choosing() { return settings::load().setup_done ? "app.html" : "setup.html"; }

}  // namespace region
