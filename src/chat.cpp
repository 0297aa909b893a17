// chat.cpp — chat with the service.
#include "chat.h"

#include "region.h"
#include "reports.h"
#include "settings.h"

namespace chat {

// Text that holds no time gives none rather than a zero time.
std::optional<std::int64_t> timestamp_ms(std::string_view text, std::int64_t zone_offset) {
    const auto instant = reports::parse_time(text, zone_offset);
    if (!instant) return std::nullopt;
    return reports::to_ms(*instant);
}

// Reads the settings on each call, so a newly chosen region applies at once; with no region the
// offset is 0.
std::int64_t zone_offset() {
    const auto chosen = settings::load().region;
    return chosen ? region::hosts(*chosen).chat_zone_offset : 0;
}

}  // namespace chat
