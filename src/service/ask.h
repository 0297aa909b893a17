// ask.h — asking the service one question and polling until its answer
// is final: the deal folders' questions and deck reviews, and meeting
// preparation, all ask this way.
//
//   auto asked = service_ask::ask("Who is Acme?", std::nullopt, std::nullopt, key, service_ask::real_pace());
//   if (!asked) return Reply::from(asked);  // the failure's short code
#pragma once

#include "service/api.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace service_ask {

inline constexpr auto poll_interval = std::chrono::milliseconds(2'500);
inline constexpr auto answer_time_limit = std::chrono::seconds(2'999);  // exceeded in whole seconds

// How the asking failed: a short code for the page, and whether the service
// had already accepted the question.
struct AskFailure {
    std::string code;
    bool started = false;
    bool operator==(const AskFailure&) const = default;
};
inline std::string reply_text(const AskFailure& f) { return f.code; }

// The failure for an error of the service client: its short code.
AskFailure failed(const api::ApiError& error, bool started);

// The wait between polls and the clock that limits them; tests pass their own.
struct Pace {
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::chrono::steady_clock::time_point()> now;
};
Pace real_pace();

struct Started {
    std::string task_id;
    std::string conversation_id;
    std::optional<std::string> conversation_url;
};
struct Progress {
    std::string status;
    std::optional<std::string> conversation_url;
    bool partial = false;
    std::optional<std::string> answer;
};
struct Asked {
    Started started;
    Progress final;
};
void from_json(const nlohmann::json& j, Started& s);
void from_json(const nlohmann::json& j, Progress& p);

// Asks the question (in the conversation, when one is given; with the uploaded
// passages of `handle`, when given) and polls until the answer is final.
Result<Asked, AskFailure> ask(std::string_view question, const std::optional<std::string>& conversation_id,
                              const std::optional<std::string>& handle, const std::string& key, const Pace& pace);

// "desktop-{nanoseconds}-{process id}-{counter}".
std::string idempotency_key();

}  // namespace service_ask
