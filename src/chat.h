// chat.h — the chat screen's native side: asking, following and listing
// conversations with the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace chat {

// A server time as milliseconds since the epoch, or none when the text holds no
// time. `zone_offset` (seconds east of UTC) applies to times written without a
// zone; see zone_offset() for the one chat uses.
std::optional<std::int64_t> timestamp_ms(std::string_view text, std::int64_t zone_offset);

// The offset of chat times written without a zone, from the region chosen now:
// UTC+8 (28,800 s) in the China region, UTC otherwise and with no region.
std::int64_t zone_offset();

}  // namespace chat
