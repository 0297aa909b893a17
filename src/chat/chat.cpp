// chat.cpp — chat's service records, its page commands and server times.
// Following an answer is in follow.cpp, the event stream in stream.cpp.
#include "chat/chat.h"

#include "documents/answer.h"
#include "platform/log.h"
#include "service/region.h"
#include "reports/reports.h"
#include "core/settings.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace chat {
namespace {

using nlohmann::json;

// ---- Reading records: each failure names the record, as the log shows it ----

[[noreturn]] void unreadable(const char* record, std::string_view key, const char* why) {
    // For record Started and key task_id this throws "struct Started: `task_id` is missing". The
    // message follows that same pattern for every record and key.
    throw std::runtime_error(std::string("struct ") + record + ": `" + std::string(key) + "` " + why);
}

const json& object_of(const json& j, const char* record) {
    // Only checks the shape. Each from_json here calls it first and ignores the returned
    // reference.
    if (!j.is_object()) throw std::runtime_error(std::string("struct ") + record + ": expected an object");
    return j;
}

std::string required_text(const json& j, const char* record, const char* key) {
    const auto it = j.find(key);
    // Absent and present-but-null differ: a null value is not a string, so it fails with "is not
    // text" rather than "is missing".
    if (it == j.end()) unreadable(record, key, "is missing");
    if (!it->is_string()) unreadable(record, key, "is not text");
    return it->get<std::string>();
}

// Text, or the empty text when missing.
std::string text_or_empty(const json& j, const char* record, const char* key) {
    const auto it = j.find(key);
    // Only absence gives empty text; a null value still throws "is not text", unlike
    // optional_text.
    if (it == j.end()) return {};
    if (!it->is_string()) unreadable(record, key, "is not text");
    return it->get<std::string>();
}

// Text, or none when missing or null.
std::optional<std::string> optional_text(const json& j, const char* record, const char* key) {
    const auto it = j.find(key);
    // Null and absent both become none; any other non-string, such as a number, throws.
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) unreadable(record, key, "is not text");
    return it->get<std::string>();
}

std::optional<bool> optional_bool(const json& j, const char* record, const char* key) {
    const auto it = j.find(key);
    // Null reads as absent; numbers such as 0 or 1 are not accepted as booleans.
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) unreadable(record, key, "is not a boolean");
    return it->get<bool>();
}

json time_or_null(const std::optional<std::string>& text, std::int64_t offset) {
    // A missing time and an unparsable one both become JSON null, so the page sees a single "no
    // time" value.
    if (!text) return nullptr;
    const auto ms = timestamp_ms(*text, offset);
    return ms ? json(*ms) : json(nullptr);
}

std::string trimmed_title(const std::optional<std::string>& title) {
    // A missing title and an all-blank title both end up as empty text.
    return title ? std::string(platform::text::trim(*title)) : std::string();
}

}  // namespace

// ---- Server times -------------------------------------------------------------------------

std::optional<std::int64_t> timestamp_ms(std::string_view text, std::int64_t zone_offset) {
    const auto instant = reports::parse_time(text, zone_offset);
    if (!instant) return std::nullopt;
    return reports::to_ms(*instant);
}

std::int64_t zone_offset() {
    const auto chosen = settings::load().region;
    return chosen ? region::hosts(*chosen).chat_zone_offset : 0;
}

// ---- Records ------------------------------------------------------------------------------

void from_json(const json& j, SessionSummary& s) {
    // Only id is required; updated_at may be absent, and archived falls back to false when absent
    // or null.
    constexpr const char* r = "SessionSummary";
    object_of(j, r);
    s.id = required_text(j, r, "id");
    s.title = optional_text(j, r, "title");
    s.updated_at = text_or_empty(j, r, "updated_at");
    s.archived = optional_bool(j, r, "archived").value_or(false);
}

void from_json(const json& j, Lifecycle& l) {
    constexpr const char* r = "Lifecycle";
    object_of(j, r);
    // Both members are optional, so an empty object reads as a lifecycle with neither task nor
    // status.
    l.task_id = optional_text(j, r, "task_id");
    l.status = optional_text(j, r, "status");
}

void from_json(const json& j, MessageIn& m) {
    constexpr const char* r = "MessageIn";
    object_of(j, r);
    m.id = required_text(j, r, "id");
    m.role = required_text(j, r, "role");
    // A message without content reads as empty text; chat_open later drops such answers unless
    // they are running.
    m.content = text_or_empty(j, r, "content");
    m.created_at = optional_text(j, r, "created_at");
    const auto lifecycle = j.find("task_lifecycle");
    // A null task_lifecycle leaves the member unset. Any other value is read as a Lifecycle, and a
    // failure there fails the whole message.
    if (lifecycle != j.end() && !lifecycle->is_null()) m.task_lifecycle = lifecycle->get<Lifecycle>();
}

void from_json(const json& j, SessionDetail& d) {
    constexpr const char* r = "SessionDetail";
    object_of(j, r);
    d.id = required_text(j, r, "id");
    d.title = optional_text(j, r, "title");
    // can_write stays unset when absent or null; chat_open then treats it as true.
    d.can_write = optional_bool(j, r, "can_write");
    const auto messages = j.find("messages");
    // A detail without messages keeps an empty list. A present member must be an array, and each
    // element must read as a MessageIn.
    if (messages == j.end()) return;
    if (!messages->is_array()) unreadable(r, "messages", "is not a list");
    for (const auto& m : *messages) d.messages.push_back(m.get<MessageIn>());
}

void from_json(const json& j, Started& s) {
    constexpr const char* r = "Started";
    object_of(j, r);
    // Both ids are required, so a reply missing either one makes the record unreadable.
    s.task_id = required_text(j, r, "task_id");
    s.conversation_id = required_text(j, r, "conversation_id");
}

void from_json(const json& j, AskAnswer& a) {
    constexpr const char* r = "AskAnswer";
    object_of(j, r);
    a.status = required_text(j, r, "status");
    // partial falls back to false. answer stays unset when absent or null, and the follow's answer
    // phase then reads it as empty text.
    a.partial = optional_bool(j, r, "partial").value_or(false);
    a.answer = optional_text(j, r, "answer");
}

bool is_running(std::string_view status) {
    // Any status outside this list, including an unknown word, counts as ended, so the follow's
    // answer phase stops polling on it.
    constexpr std::array<std::string_view, 5> running{"queued", "pending", "running", "waiting_resource",
                                                      "cancelling"};
    return std::find(running.begin(), running.end(), status) != running.end();
}

std::string string_field(const json& object, std::string_view name) {
    // Non-objects give empty text instead of throwing, so event data of any shape can be probed.
    if (!object.is_object()) return {};
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// ---- Messages to the chat screen ----------------------------------------------------------

json to_json(const ChatEvent& e) {
    using K = ChatEvent::Kind;
    // Each kind puts value under its own member name; kinds without a value carry only their kind.
    switch (e.kind) {
    case K::text: return {{"kind", "text"}, {"content", e.value}};
    case K::snapshot: return {{"kind", "snapshot"}, {"content", e.value}};
    case K::step: return {{"kind", "step"}, {"label", e.value}};
    case K::report: return {{"kind", "report"}, {"task_id", e.value}};
    case K::reconnecting: return {{"kind", "reconnecting"}};
    case K::final: return {{"kind", "final"}, {"html", e.value}, {"partial", e.partial}};
    case K::needs_input: return {{"kind", "needs_input"}};
    case K::stopped: return {{"kind", "stopped"}};
    case K::failed: return {{"kind", "failed"}, {"code", e.value}};
    }
    // Reached only for a kind value outside the enumerators; the page then gets null.
    return nullptr;
}

void send_event(const Send& send, const ChatEvent& event) {
    // An empty Send, which chat_follow passes when the caller has no channel, is logged the same
    // way as a page that has gone. Nothing is thrown in either case.
    if (send && send(to_json(event))) return;
    platform::logging::get("chat")->info("the chat screen stopped listening: {}", "its page is gone");
}

// ---- Commands -----------------------------------------------------------------------------

Reply chat_list(std::stop_token stop) {
    // Asks for at most 60 sessions; a failed request is turned into the error's code for the page.
    const auto sessions = api::get<std::vector<SessionSummary>>("/api/sessions/", {{"limit", "60"}}, stop);
    if (!sessions) return Reply::fail(api::error_code(sessions.error()));
    // Read once per list, so every item uses the same zone.
    const std::int64_t offset = zone_offset();
    json items = json::array();
    for (const auto& s : *sessions) {
        // Archived sessions and sessions with a blank id are left out.
        if (s.archived || platform::text::is_blank(s.id)) continue;
        // An empty updated_at reaches timestamp_ms as text holding no time, so its "at" becomes
        // null.
        items.push_back({{"id", s.id}, {"title", trimmed_title(s.title)}, {"at", time_or_null(s.updated_at, offset)}});
    }
    return Reply::result(std::move(items));
}

Reply chat_open(const std::string& id, std::stop_token stop) {
    const auto detail = api::get<SessionDetail>(api::path("/api/sessions/{}", {id}), {{"view", "chat"}}, stop);
    if (!detail) return Reply::fail(api::error_code(detail.error()));
    // Read once before the loop, so all messages of the session share one offset.
    const std::int64_t offset = zone_offset();
    json messages = json::array();
    for (const auto& m : detail->messages) {
        const json at = time_or_null(m.created_at, offset);
        // Only user and assistant messages are shown; any other role is skipped. User messages go
        // as plain text with empty html.
        if (m.role == "user") {
            messages.push_back({{"id", m.id}, {"role", "user"}, {"text", m.content}, {"html", ""},
                                {"at", at}, {"running_task", nullptr}});
        } else if (m.role == "assistant") {
            const auto& life = m.task_lifecycle;
            // Running needs both a listed status and a task id. For example, status "running"
            // without a task_id counts as not running, so the page gets no task to follow.
            const bool running = life && life->status && is_running(*life->status) && life->task_id;
            // An answer that is not running and has only blank content is dropped. A running one
            // is kept even when empty, so the page can follow its task.
            if (!running && platform::text::is_blank(m.content)) continue;
            // Stored answers go through the same to_html call as the follow's final event, so both
            // render alike.
            messages.push_back({{"id", m.id}, {"role", "assistant"}, {"text", ""},
                                {"html", documents::answer::to_html(m.content, 0)}, {"at", at},
                                {"running_task", running ? json(*life->task_id) : json(nullptr)}});
        }
    }
    // A session without can_write is treated as writable.
    return Reply::result({{"id", detail->id}, {"title", trimmed_title(detail->title)},
                          {"can_write", detail->can_write.value_or(true)}, {"messages", std::move(messages)}});
}

Reply chat_ask(const std::string& question, const std::optional<std::string>& conversation_id,
               const std::string& key, std::stop_token stop) {
    // The question is trimmed first: "  hi  " is sent as "hi". All-blank text fails with "empty"
    // before any request is made.
    const std::string_view asked = platform::text::trim(question);
    if (asked.empty()) return Reply::fail("empty");
    json body = {{"question", asked}};
    // A blank conversation id is left out of the body, just like a missing one.
    if (conversation_id && !platform::text::is_blank(*conversation_id)) body["conversation_id"] = *conversation_id;
    const auto started = api::post<Started>("/api/chat/ask", body, key, stop);
    if (!started) {
        const auto& e = started.error();
        // A server reply with status 422 gets its own code, "invalid"; every other failure maps
        // through api::error_code.
        if (e.kind == api::ApiError::Kind::server && e.status == 422) return Reply::fail("invalid");
        return Reply::fail(api::error_code(e));
    }
    return Reply::result({{"task_id", started->task_id}, {"conversation_id", started->conversation_id}});
}

Reply chat_stop(const std::string& task_id, std::stop_token stop) {
    // This only sends the request. A running follow learns of the stop from the stream's
    // "cancelled" event, which sends "stopped".
    const auto sent = api::send(api::path("/api/chat/tasks/{}/cancel", {task_id}), stop);
    if (!sent) return Reply::fail(api::error_code(sent.error()));
    // Success carries no value; the page receives null.
    return Reply::result(nullptr);
}

// Uses the same rendering as stored and followed answers.
Reply chat_render(std::string_view markdown) { return Reply::result(documents::answer::to_html(markdown, 0)); }

void add_commands(dispatch::Bodies& bodies) {
    using commands::Args;
    using dispatch::Caller;
    // No stop token is passed, so these requests cannot be cut short from here.
    bodies.emplace_back("chat_ask", [](const Args& a, const Caller&) {
        return chat_ask(a.text("question"), a.optional_text("conversationId"), a.text("key"));
    });
    bodies.emplace_back("chat_follow", [](const Args& a, const Caller& caller) {
        // Without a channel the follow still runs with an empty Send, and each of its events is
        // only logged.
        const Send send = caller.channel ? caller.channel(a.channel("onEvent")) : Send{};
        // follow returns only after the follow has ended. This command therefore answers null
        // after the whole answer has been streamed and fetched, or after a newer follow has taken
        // over.
        follow(a.text("taskId"), a.optional_text("conversationId"), send);
        return Reply::result(nullptr);
    });
    bodies.emplace_back("chat_list", [](const Args&, const Caller&) { return chat_list(); });
    bodies.emplace_back("chat_open", [](const Args& a, const Caller&) { return chat_open(a.text("id")); });
    bodies.emplace_back("chat_render", [](const Args& a, const Caller&) { return chat_render(a.text("markdown")); });
    bodies.emplace_back("chat_stop", [](const Args& a, const Caller&) { return chat_stop(a.text("taskId")); });
}

}  // namespace chat
