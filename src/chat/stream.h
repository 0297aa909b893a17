// stream.h — reading the service's event stream of one chat task: cutting
// the received bytes into frames, reading each frame's event, and what each
// event means for the chat screen and for the connection.
//
// Plain functions over plain records, without any network: follow.cpp feeds
// them what a connection delivers, and tests feed them bytes in any pieces.
#pragma once

#include "chat/chat.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chat::stream {

// One event as the service sent it: the frame's JSON data and its sequence
// number (the data's `seq`, else the frame's id, else none).
struct Event {
    nlohmann::json data;
    std::optional<std::uint64_t> seq;
};

// The most a connection may hold of a frame that has not ended yet. A frame
// that grows past it ends the connection, which is then reopened from the last
// sequence number, so no stream can make the buffer grow without end.
inline constexpr std::size_t max_pending_bytes = 8u << 20;

// Cuts one connection's bytes into frames. A frame ends at an empty line: two
// line feeds in a row, also when each is preceded by a carriage return.
class FrameCutter {
public:
    // Appends `bytes` and returns the events of every frame they complete, in
    // order; frames without data or whose data is not JSON are left out (the
    // latter logged). Fails once the unfinished frame passes max_pending_bytes.
    Result<std::vector<Event>> feed(std::string_view bytes);

    std::size_t pending() const { return buffer_.size(); }

private:
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ already searched for a frame end
};

// Reads one frame (its lines, without the empty line that ended it). None when
// its data is empty or is not JSON.
std::optional<Event> read_frame(std::string_view frame);

// The value of an "id:" line, trimmed: a decimal number of 64 bits, with an
// optional "+"; anything else is no id.
std::optional<std::uint64_t> frame_id(std::string_view value);

// What the follow does with one event, besides moving `since` to its sequence number.
struct Effect {
    enum class Then {
        go_on,      // read on
        cancelled,  // the task was cancelled: the follow ends
        finished,   // the answer is written: leave the stream and fetch it
        pause,      // the service asks to reconnect after `pause`
    };
    std::optional<ChatEvent> send;  // what the chat screen is told, if anything
    Then then = Then::go_on;
    std::chrono::seconds pause{0};
};

Effect effect_of(const nlohmann::json& data);

// The step line's label from an "agent_start" or "tool_call" event: its first
// non-blank `name`, `agent_name` or `agent_type`; a machine name such as
// search_deals or web.fetch is spelled as words ("Search deals", "Web fetch").
// None when there is nothing to show.
std::optional<std::string> step_label(const nlohmann::json& data);

// How long a "transport_pause" asks to wait: `retry_after_seconds` when it is a
// whole number of seconds from 0, else 5 s; never more than 30 s.
std::chrono::seconds pause_of(const nlohmann::json& data);

}  // namespace chat::stream
