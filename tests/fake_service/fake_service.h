// fake_service.h — a stand-in for the VEXA service, for tests and the demo.
//
// It speaks HTTPS on 127.0.0.1 with a certificate made when it starts (its CA
// is written to a file the client is told to trust), answers every request
// from answers a test scripts, records every request it gets, and can answer
// slowly, stream a body in pieces with pauses, hold a stream until the test
// releases it, break a body off or drop the connection. Its web root serves a
// small sign-in page that sets the `vexa_token` cookie.
//
// Routes are matched on the raw request path (before "?"), still percent-
// encoded as it came: "*" matches one non-empty segment, a final "**" the rest.
// One-shot answers are used first, in the order they were queued; then the
// standing answer set last; without one the answer is 404.
//
// The same scripting is reachable over the wire under "/__fake/" (see
// fake_service.cpp), which the executable and the page tests use.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// One piece of a body sent as it comes.
struct Piece {
    std::string data;
    std::chrono::milliseconds pause{0};  // waited before the piece is sent
    std::string gate;                    // when set, the piece waits for release(gate)
};

struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};  // waited before anything is sent
    bool drop = false;                   // close the connection without answering
    // A body announced whole (Content-Length) but broken off after this many bytes.
    std::optional<std::size_t> break_after;
    // A streamed (chunked) body; `body` is ignored when there are pieces.
    std::vector<Piece> pieces;
    bool break_stream = false;           // close before the stream's last chunk

    static Answer json(const nlohmann::json& value, int status = 200);
    static Answer text(std::string body, std::string content_type = "text/plain", int status = 200);
    static Answer status_only(int status);

    nlohmann::json to_json() const;
    static Answer from_json(const nlohmann::json& j);  // throws on a bad script
};

struct Recorded {
    std::string method;
    std::string target;  // as it came on the request line
    std::string path;    // the target before "?", still encoded
    std::string query;   // the target after "?", still encoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int remote_port = 0;

    std::optional<std::string> header(std::string_view name) const;  // any letter case
    nlohmann::json to_json() const;
};

struct Options {
    // Install answers for every endpoint of the service (the demo and page tests).
    bool defaults = false;
    // When set, an /api/ request must carry "Bearer <token>" or it gets 401;
    // the sign-in page hands out this token.
    std::string token;
    int port = 0;  // 0: any free port
};

class FakeService {
public:
    explicit FakeService(Options options = {});
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    std::string base() const;                  // "https://127.0.0.1:<port>"
    int port() const;
    std::filesystem::path ca_file() const;     // PEM file of the CA that signed the certificate

    void on(std::string method, std::string route, Answer answer);    // standing answer
    void once(std::string method, std::string route, Answer answer);  // used once, in order
    void release(const std::string& gate);     // lets pieces waiting on the gate go

    std::vector<Recorded> requests() const;
    // The requests for one method and route pattern.
    std::vector<Recorded> requests(std::string_view method, std::string_view route) const;
    void clear_requests();

    // Forgets every script and record; the defaults come back when they were asked for.
    void reset();

    struct State;

private:
    std::unique_ptr<State> s_;
};

// True when the raw path matches the route pattern.
bool route_matches(std::string_view route, std::string_view path);

// The answers that stand in for the real service (see fake_service_defaults.cpp).
void install_defaults(FakeService& service);
// The search and the database's records (defaults_records.cpp).
void install_record_defaults(FakeService& service);
// Chat's share of them (defaults_chat.cpp).
void install_chat_defaults(FakeService& service);
// The report endpoints' part of them (defaults_reports.cpp).
void install_report_defaults(FakeService& service);
// Deal-folder passages (defaults_deals.cpp).
void install_deals_defaults(FakeService& service);

// A CA and a certificate for 127.0.0.1 and localhost signed by it, as PEM texts.
struct Certificates {
    std::string ca_pem;
    std::string cert_pem;
    std::string key_pem;
};
Certificates make_certificates();

}  // namespace fake
