// defaults_chat.cpp — the chat endpoints' standing answers: one conversation
// whose answer streams in with a step and two pieces of text.
#include "fake_service.h"

namespace fake {
namespace {

using nlohmann::json;

// One server-sent event frame as the chat stream writes them.
std::string frame(int seq, const json& data) {
    // A frame is an id line, a data line holding compact JSON, and a blank line ending the event.
    // For example, seq 4 with type done gives "id: 4\ndata: {\"type\":\"done\"}\n\n".
    return "id: " + std::to_string(seq) + "\ndata: " + data.dump() + "\n\n";
}

}  // namespace

void install_chat_defaults(FakeService& s) {
    s.on("POST", "/api/chat/ask", Answer::json({{"task_id", "task-1"}, {"conversation_id", "conv-1"},
                                                {"conversation_url", "/chat/conv-1"}}));
    // The polling route reports the task completed on the first request. Its answer equals the
    // stream's two chunk contents joined, "Here is " plus "a **demo** answer.".
    s.on("GET", "/api/chat/ask/*", Answer::json({{"status", "completed"},
                                                 {"answer", "Here is a **demo** answer."},
                                                 {"partial", false},
                                                 {"conversation_url", "/chat/conv-1"}}));
    Answer stream;
    stream.content_type = "text/event-stream";
    // Frame ids run 1 to 4 in order. Only the two chunk pieces carry a 200 millisecond value in
    // their second slot, and the done frame closes the stream.
    stream.pieces = {
        {frame(1, {{"type", "agent_start"}, {"name", "search_deals"}}), {}, {}},
        {frame(2, {{"type", "chunk"}, {"content", "Here is "}}), std::chrono::milliseconds(200), {}},
        {frame(3, {{"type", "chunk"}, {"content", "a **demo** answer."}}), std::chrono::milliseconds(200), {}},
        {frame(4, {{"type", "done"}}), {}, {}}};
    s.on("GET", "/api/chat/tasks/*/stream", stream);
    s.on("POST", "/api/chat/tasks/*/cancel", Answer::json({{"ok", true}}));
    s.on("GET", "/api/sessions/", Answer::json(json::array({
        {{"id", "conv-1"}, {"title", "Demo conversation"}, {"updated_at", "2024-05-01T08:00:00Z"},
         {"archived", false}}})));
    // The detail reply ties the assistant message to task-1, the same task id that POST
    // /api/chat/ask hands out.
    s.on("GET", "/api/sessions/*", Answer::json({
        {"id", "conv-1"}, {"title", "Demo conversation"}, {"can_write", true},
        {"messages", json::array({
            {{"id", "m1"}, {"role", "user"}, {"content", "What changed this week?"},
             {"created_at", "2024-05-01T08:00:00Z"}},
            {{"id", "m2"}, {"role", "assistant"}, {"content", "Here is a **demo** answer."},
             {"created_at", "2024-05-01T08:00:05Z"},
             {"task_lifecycle", {{"task_id", "task-1"}, {"status", "completed"}}}}})}}));
}

}  // namespace fake
