// ask.cpp — one question to the service, polled until its answer is final.
#include "service/ask.h"

#include "platform/text.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace service_ask {
namespace {

using nlohmann::json;

// A missing or null key gives none. A value that is not a string throws from get, which
// api::read_record turns into unreadable.
std::optional<std::string> optional_text(const json& j, const char* key) {
    auto found = j.find(key);
    if (found == j.end() || found->is_null()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

void from_json(const json& j, Started& s) {
    s.task_id = j.at("task_id").get<std::string>();
    s.conversation_id = j.at("conversation_id").get<std::string>();
    s.conversation_url = optional_text(j, "conversation_url");
}

// `partial` counts as false when it is missing or null.
void from_json(const json& j, Progress& p) {
    p.status = j.at("status").get<std::string>();
    p.conversation_url = optional_text(j, "conversation_url");
    auto partial = j.find("partial");
    p.partial = partial != j.end() && !partial->is_null() && partial->get<bool>();
    p.answer = optional_text(j, "answer");
}

// `started` tells the caller whether the server had already accepted the question.
AskFailure failed(const api::ApiError& error, bool started) { return AskFailure{api::error_code(error), started}; }

Pace real_pace() {
    return Pace{[](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
                [] { return std::chrono::steady_clock::now(); }};
}

// Nanoseconds since the epoch, then the process id, then a counter. The counter separates keys
// made in the same nanosecond by one process, and a clock before the epoch is clamped to 0.
std::string idempotency_key() {
    static std::atomic<std::uint64_t> counter{0};
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return "desktop-" + std::to_string(nanos < 0 ? 0 : nanos) + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

Result<Asked, AskFailure> ask(std::string_view question, const std::optional<std::string>& conversation_id,
                              const std::optional<std::string>& handle, const std::string& key, const Pace& pace) {
    json body = {{"question", question}};
    // A blank or whitespace-only conversation id is left out.
    if (conversation_id && !platform::text::trim(*conversation_id).empty()) body["conversation_id"] = *conversation_id;
    if (handle) body["context"] = {{"type", "local_passages"}, {"ref", *handle}};
    auto started = api::post<Started>("/api/chat/ask", body, key);
    if (!started) return failed(started.error(), false);
    // The answer time limit counts from when the POST returns, not from when it was sent.
    const auto accepted = pace.now();
    const std::string poll_path = api::path("/api/chat/ask/{}", {started->task_id});
    while (true) {
        // Sleeps before every poll, the first one included.
        pace.sleep(poll_interval);
        // Compares whole seconds, truncated.
        if (std::chrono::duration_cast<std::chrono::seconds>(pace.now() - accepted) > answer_time_limit)
            return AskFailure{"timeout", true};
        auto progress = api::get<Progress>(poll_path);
        if (!progress) {
            // Network errors are retried until the time limit; any other error ends the question.
            if (progress.error().kind == api::ApiError::Kind::network) continue;
            return failed(progress.error(), true);
        }
        const std::string& status = progress->status;
        if (status == "running") continue;
        if (status == "completed") return Asked{std::move(started).value(), std::move(progress).value()};
        if (status == "needs_input" || status == "finished_without_text") return AskFailure{status, true};
        // Any status not handled above is reported as "failed".
        return AskFailure{"failed", true};
    }
}

}  // namespace service_ask
