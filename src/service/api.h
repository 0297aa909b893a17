// api.h — every call the program makes to the service's HTTPS JSON API.
//
// One process-wide HTTPS client, made on first use; one request procedure,
// api::request, that adds the region's base address, the sign-in token, the
// language and the time-out; one error type, ApiError, with the short codes that
// pages understand; and thin wrappers for the usual shapes of call. All of them
// block, so they run on worker threads, never on the UI thread; a stop token
// cancels a call at any point.
//
//   auto me = api::get("/api/auth/me");
//   if (!me) return Reply::fail(api::error_code(me.error()));
//
// Ids and names that go into a path are always written with api::path, so that
// no value can move a request that carries the sign-in token elsewhere.
#pragma once

#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace api {

// "VEXA-Desktop/" and the program's version.
std::string user_agent();

// ---- Errors -------------------------------------------------------------------------------

struct ApiError {
    enum class Kind { no_region, signed_out, network, server, unreadable };
    Kind kind = Kind::network;
    std::uint16_t status = 0;  // the HTTP status, for Server only

    static ApiError server(std::uint16_t status) { return {Kind::server, status}; }
    bool operator==(const ApiError&) const = default;
};

// The short code a command fails with: "no_region", "signed_out", "network",
// "credits" (402), "not_found" (404), "busy" (409, 429, 503) or "server".
std::string error_code(const ApiError& error);

// The form used in log lines: "NoRegion", "Network", "Server(503)" ...
std::string describe(const ApiError& error);

// A value or the ApiError that stopped it (result.h).
template <class T>
using Result = ::Result<T, ApiError>;

// What a page receives for an ApiError: its short code (for Reply::from).
inline std::string reply_text(const ApiError& error) { return error_code(error); }

// ---- Requests -----------------------------------------------------------------------------

enum class Method { get, post, delete_ };

using Query = std::vector<std::pair<std::string, std::string>>;

// How long a call may take, from connecting until its body has been read.
struct Timeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds call{30'000};        // get, post, send, del
    std::chrono::milliseconds download{300'000};
    std::chrono::milliseconds stream{1'800'000};   // the chat event stream
};
Timeouts timeouts();
void set_timeouts(const Timeouts& t);  // tests shorten them

// One request as a caller hands it over.
struct Call {
    Method method = Method::get;
    std::string path;                    // must begin with "/api/"
    Query query;                         // appended in order, form-encoded
    std::optional<nlohmann::json> body;  // sent as compact JSON
    std::optional<std::string> idempotency_key;
    std::chrono::milliseconds timeout{30'000};
    std::stop_token stop;
};

// One piece of an answer's body as it arrives.
struct Piece {
    enum class Kind { data, end, error };
    Kind kind = Kind::end;
    std::string bytes;  // the data, or for Error what went wrong
};

// An answer whose status is 2xx and whose headers have been read; its body is
// read by the caller, piece by piece or whole. Dropping it closes the exchange.
class Answer {
public:
    Answer(Answer&&) noexcept;
    Answer& operator=(Answer&&) noexcept;
    ~Answer();

    int status() const;
    std::optional<std::string> header(std::string_view name) const;  // any letter case

    // Waits for the next bytes of the body, its end, or a failure (broken off,
    // time-out, cancelled).
    Piece next();

    // Reads the rest of the body; fails with the reason when it broke off.
    ::Result<std::string> read_all();

    struct Exchange;
    explicit Answer(std::unique_ptr<Exchange> x);

private:
    std::unique_ptr<Exchange> x_;
};

// Sends one request to the chosen region's API. In this order: no region returns
// no_region; no sign-in token returns signed_out; a path outside "/api/" (also
// after its dot segments are resolved) or an address that cannot be formed
// returns unreadable; no client, a failure to send or a time-out returns network;
// 401 returns signed_out and any other status outside 2xx returns server. No
// retries, no cache.
Result<Answer> request(Call call);

// ---- Outside the API ----------------------------------------------------------------------

// A GET of a whole https address that is not a call of the API, such as the
// update manifest and the release it names: no sign-in token, no language, the
// same connection pool, CA and stop token as every call.
struct Fetch {
    std::string address;
    std::optional<std::chrono::milliseconds> timeout;  // the whole call; none: no limit
    // Ends a call that moves fewer than `bytes_per_second` for all of `window`.
    struct LowSpeed {
        long bytes_per_second = 0;
        std::chrono::seconds window{0};
    };
    std::optional<LowSpeed> low_speed;
    std::stop_token stop;
};

// Network when nothing or a broken answer came, server for any status outside 2xx.
Result<Answer> fetch(const Fetch& f);

// ---- Wrappers -----------------------------------------------------------------------------

// The body of a successful answer as JSON; a body that is not JSON gives
// Unreadable, one that broke off gives Network.
Result<nlohmann::json> get_json(std::string_view path, const Query& query = {},
                                std::stop_token stop = {});
Result<nlohmann::json> post_json(std::string_view path, const nlohmann::json& body,
                                 std::optional<std::string> idempotency_key = std::nullopt,
                                 std::stop_token stop = {});

// Reads a JSON answer as the caller's record (through from_json); a record that
// does not fit is logged and gives Unreadable.
void log_unreadable(std::string_view path, std::string_view why);

template <class T>
Result<T> read_record(std::string_view path, Result<nlohmann::json> json) {
    if (!json) return json.error();
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        return std::move(json).value();
    } else {
        try {
            return json->template get<T>();
        } catch (const std::exception& e) {
            log_unreadable(path, e.what());
            return ApiError{ApiError::Kind::unreadable};
        }
    }
}

// GET with the call time-out, the answer read as T.
template <class T = nlohmann::json>
Result<T> get(std::string_view path, const Query& query = {}, std::stop_token stop = {}) {
    return read_record<T>(path, get_json(path, query, stop));
}

// GET with the call time-out; the whole body as text, for answers that the
// caller reads itself (strictly). A body that broke off gives Network.
Result<std::string> get_text(std::string_view path, const Query& query = {}, std::stop_token stop = {});

// POST of a JSON body with the call time-out, the answer read as T.
template <class T = nlohmann::json>
Result<T> post(std::string_view path, const nlohmann::json& body,
               std::optional<std::string> idempotency_key = std::nullopt,
               std::stop_token stop = {}) {
    return read_record<T>(path, post_json(path, body, std::move(idempotency_key), stop));
}

// POST without a body; the answer's body is not read.
Result<void> send(std::string_view path, std::stop_token stop = {});

// DELETE; the answer's body is not read.
Result<void> del(std::string_view path, std::stop_token stop = {});

// GET with the stream time-out; the caller reads the body as it arrives.
Result<Answer> open_stream(std::string_view path, const Query& query = {},
                           std::stop_token stop = {});

// GET with the download time-out; the whole body. A body that broke off gives Network.
Result<std::string> download(std::string_view path, const Query& query = {},
                             std::stop_token stop = {});

// ---- Addresses ----------------------------------------------------------------------------

// A path made from a pattern whose "{}" are filled, in order, with values written
// as single path segments: every byte but ASCII letters, digits and "-._~"
// percent-encoded. A value that cannot stand as a segment of its own (empty, "."
// or "..") gives the empty path, which every request refuses.
//   api::path("/api/chat/tasks/{}/cancel", {task_id})
std::string path(std::string_view pattern, std::initializer_list<std::string_view> values);

// One value as a path segment, or none for "", "." and "..".
std::optional<std::string> segment(std::string_view value);

// The full address of a request: the base's origin, the path with its dot
// segments resolved, then the path's own query and the pairs form-encoded
// (a blank as "+"). None when the base or path cannot be used or the resolved
// path leaves "/api/".
std::optional<std::string> address(std::string_view base, std::string_view path,
                                   const Query& query);

}  // namespace api
