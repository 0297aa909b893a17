// chat.h — the chat screen's native side: asking the service, following an
// answer while it is written, listing and opening conversations (the service
// calls them sessions), and rendering answer Markdown.
//
// The module keeps no data of its own: each command makes its calls to the
// service, shapes the reply for the page and answers. Only the newest follow of
// the process streams; starting one ends any older one.
#pragma once

#include "service/api.h"
#include "host/dispatch.h"
#include "core/reply.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace chat {

// ---- Server times -------------------------------------------------------------------------

// A server time as milliseconds since the epoch, or none when the text holds no
// time. `zone_offset` (seconds east of UTC) applies to times written without a
// zone; see zone_offset() for the one chat uses.
std::optional<std::int64_t> timestamp_ms(std::string_view text, std::int64_t zone_offset);

// The offset of chat times written without a zone, from the region chosen now:
// UTC+8 (28,800 s) in the China region, UTC otherwise and with no region.
std::int64_t zone_offset();

// ---- The service's records ----------------------------------------------------------------
// Read with from_json; a member of the wrong type, or a required one missing,
// makes the whole reply unreadable.

struct SessionSummary {
    std::string id;
    std::optional<std::string> title;
    std::string updated_at;  // empty: no time
    bool archived = false;
};

struct Lifecycle {
    std::optional<std::string> task_id;
    std::optional<std::string> status;
};

struct MessageIn {
    std::string id;
    std::string role;     // "user", "assistant" or another word
    std::string content;  // Markdown in answers
    std::optional<std::string> created_at;
    std::optional<Lifecycle> task_lifecycle;
};

struct SessionDetail {
    std::string id;
    std::optional<std::string> title;
    std::optional<bool> can_write;
    std::vector<MessageIn> messages;
};

// The reply to a question.
struct Started {
    std::string task_id;
    std::string conversation_id;
};

// The state of an answer task.
struct AskAnswer {
    std::string status;
    bool partial = false;  // part of the answer is missing
    std::optional<std::string> answer;
};

void from_json(const nlohmann::json& j, SessionSummary& s);
void from_json(const nlohmann::json& j, Lifecycle& l);
void from_json(const nlohmann::json& j, MessageIn& m);
void from_json(const nlohmann::json& j, SessionDetail& d);
void from_json(const nlohmann::json& j, Started& s);
void from_json(const nlohmann::json& j, AskAnswer& a);

// Whether an answer with this lifecycle status is still being written
// (exact, case-sensitive words).
bool is_running(std::string_view status);

// The text of a member of a JSON object; missing or not text returns "".
std::string string_field(const nlohmann::json& object, std::string_view name);

// ---- Messages to the chat screen ----------------------------------------------------------

struct ChatEvent {
    enum class Kind { text, snapshot, step, report, reconnecting, final, needs_input, stopped, failed };
    Kind kind = Kind::text;
    // What the kind carries: the content of text and snapshot, the label of a
    // step, the task id of a report, the html of final, the code of failed.
    std::string value;
    bool partial = false;  // final only

    static ChatEvent of(Kind kind, std::string value = {}) { return {kind, std::move(value), false}; }
    static ChatEvent final_answer(std::string html, bool partial) {
        return {Kind::final, std::move(html), partial};
    }
    bool operator==(const ChatEvent&) const = default;
};

// {"kind": ..., and the kind's members}.
nlohmann::json to_json(const ChatEvent& event);

// Where a follow's messages go: false once the page no longer listens.
using Send = std::function<bool(const nlohmann::json&)>;

// Sends one event; a page that no longer listens is logged, and the follow goes on.
void send_event(const Send& send, const ChatEvent& event);

// ---- Following an answer ------------------------------------------------------------------

// How a follow tells time and waits; tests run it on a virtual clock.
struct Clock {
    std::function<std::chrono::steady_clock::time_point()> now;
    // Waits `d`, or less when `stop` is requested meanwhile.
    std::function<void(std::chrono::milliseconds d, std::stop_token stop)> sleep;
};
Clock real_clock();

// Reads the task's event stream and sends what it brings, reopening the stream
// from the last sequence number when the connection drops; then fetches the
// finished answer and sends it. Returns once the follow has ended, whatever the
// reason. A newer follow ends this one at once without another message.
void follow(const std::string& task_id, const std::optional<std::string>& conversation_id,
            const Send& send, const Clock& clock = real_clock());

// ---- Commands -----------------------------------------------------------------------------

Reply chat_list(std::stop_token stop = {});
Reply chat_open(const std::string& id, std::stop_token stop = {});
Reply chat_ask(const std::string& question, const std::optional<std::string>& conversation_id,
               const std::string& key, std::stop_token stop = {});
Reply chat_stop(const std::string& task_id, std::stop_token stop = {});
Reply chat_render(std::string_view markdown);

// Adds chat_ask, chat_follow, chat_list, chat_open, chat_render and chat_stop.
void add_commands(dispatch::Bodies& bodies);

}  // namespace chat
