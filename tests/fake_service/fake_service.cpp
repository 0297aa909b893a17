// fake_service.cpp — the loopback HTTPS server behind FakeService.
//
// Control requests (never recorded, never scripted):
//   POST /__fake/answer    {"method": "GET", "route": "/api/auth/me", "once": false,
//                           "answer": {see Answer::from_json}}
//   POST /__fake/release   {"gate": "name"}
//   GET  /__fake/requests  -> [recorded requests, oldest first]
//   POST /__fake/clear-requests
//   POST /__fake/reset
#include "fake_service.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/socket.h>

#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace fake {
namespace {

// Only ASCII letters change; other bytes, such as UTF-8 names, pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Empty parts are kept. "/api/x" gives "", "api", "x", a trailing slash adds a last empty part,
// and "" gives one empty part. route_matches relies on the leading empty part lining up in route
// and path.
std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = s.find('/', start);
        parts.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                        : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// site_page swaps {state} for the sign-in text. The two forms post to the routes it handles.
const char* sign_in_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>VEXA (fake service)</title></head>
<body>
<h1>VEXA</h1>
<p id="state">{state}</p>
<form method="post" action="/sign-in"><button id="sign-in" type="submit">Sign in</button></form>
<form method="post" action="/sign-out"><button id="sign-out" type="submit">Sign out</button></form>
</body></html>
)";

// A body that is not text (a release archive) comes over the wire in base64.
std::string from_base64(const std::string& text) {
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(), EVP_ENCODE_CTX_free);
    // The decode calls take an int length, so longer input is refused up front.
    if (!ctx || text.size() > static_cast<std::size_t>(INT_MAX)) throw std::runtime_error("cannot decode body_base64");
    // Base64 yields at most 3 bytes per 4 characters; the 3 spare bytes cover lengths not
    // divisible by 4. For example, 10 characters get 9 bytes of room.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    int written = 0, last = 0;
    EVP_DecodeInit(ctx.get());
    // Both calls return a negative value on bad input.
    if (EVP_DecodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(bytes.data()), &written,
                         reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) < 0 ||
        EVP_DecodeFinal(ctx.get(), reinterpret_cast<unsigned char*>(bytes.data()) + written, &last) < 0)
        throw std::runtime_error("body_base64 is not base64");
    // written plus the final call's bytes is the decoded length; padding leaves it shorter than
    // the room.
    bytes.resize(static_cast<std::size_t>(written + last));
    return bytes;
}

}  // namespace

// ---- Answers and records ------------------------------------------------------------------

Answer Answer::json(const nlohmann::json& value, int status) {
    Answer a;
    a.status = status;
    // The body is the compact dump of the value.
    a.body = value.dump();
    return a;
}

Answer Answer::text(std::string body, std::string content_type, int status) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    a.content_type = std::move(content_type);
    return a;
}

Answer Answer::status_only(int status) {
    Answer a;
    a.status = status;
    // With no type and no body, send sets no content, so a 204 goes out empty.
    a.content_type.clear();
    return a;
}

nlohmann::json Answer::to_json() const {
    // The body always comes out as plain "body" text, never as "json" or "body_base64".
    nlohmann::json j = {{"status", status}, {"body", body}, {"content_type", content_type},
                        {"delay_ms", delay.count()}, {"drop", drop}, {"break_stream", break_stream}};
    // Headers become an object, so a repeated name keeps only its last value.
    j["headers"] = nlohmann::json::object();
    for (const auto& [k, v] : headers) j["headers"][k] = v;
    if (break_after) j["break_after"] = *break_after;
    j["pieces"] = nlohmann::json::array();
    for (const auto& p : pieces)
        j["pieces"].push_back({{"data", p.data}, {"pause_ms", p.pause.count()}, {"gate", p.gate}});
    return j;
}

// {"status": 200, "json": <any value> | "body": "text" | "body_base64": "bytes", "content_type": "...",
//  "headers": {...}, "delay_ms": 0, "drop": false, "break_after": n,
//  "pieces": [{"data": "...", "pause_ms": 0, "gate": ""}], "break_stream": false}
Answer Answer::from_json(const nlohmann::json& j) {
    if (!j.is_object()) throw std::runtime_error("an answer must be an object");
    Answer a;
    a.status = j.value("status", 200);
    // Precedence is "json", then "body_base64", then "body"; with none, the body is empty.
    if (j.contains("json")) a.body = j.at("json").dump();
    else if (j.contains("body_base64")) a.body = from_base64(j.at("body_base64").get<std::string>());
    else a.body = j.value("body", std::string());
    // The default type is application/json even for a plain "body".
    a.content_type = j.value("content_type", std::string("application/json"));
    if (j.contains("headers"))
        for (const auto& [k, v] : j.at("headers").items()) a.headers.emplace_back(k, v.get<std::string>());
    a.delay = std::chrono::milliseconds(j.value("delay_ms", 0));
    a.drop = j.value("drop", false);
    // Absent means the whole body is sent.
    if (j.contains("break_after")) a.break_after = j.at("break_after").get<std::size_t>();
    if (j.contains("pieces"))
        for (const auto& p : j.at("pieces"))
            a.pieces.push_back({p.value("data", std::string()),
                                std::chrono::milliseconds(p.value("pause_ms", 0)),
                                p.value("gate", std::string())});
    a.break_stream = j.value("break_stream", false);
    return a;
}

std::optional<std::string> Recorded::header(std::string_view name) const {
    // The name is compared case-insensitively, and the first match wins.
    const std::string wanted = lower(name);
    for (const auto& [k, v] : headers)
        if (lower(k) == wanted) return v;
    return std::nullopt;
}

nlohmann::json Recorded::to_json() const {
    nlohmann::json h = nlohmann::json::object();
    // Names are lowercased, so headers that differ only in case collapse to the last one.
    for (const auto& [k, v] : headers) h[lower(k)] = v;
    return {{"method", method}, {"target", target}, {"path", path}, {"query", query},
            {"headers", h}, {"body", body}};
}

bool route_matches(std::string_view route, std::string_view path) {
    const auto want = split(route);
    const auto got = split(path);
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] == "**" && i + 1 == want.size()) return got.size() >= i;
        if (i >= got.size()) return false;
        if (want[i] == "*") {
            if (got[i].empty()) return false;
        } else if (want[i] != got[i]) {
            return false;
        }
    }
    // Without a trailing "**", the lengths must be equal, so a longer path fails.
    return want.size() == got.size();
}

// ---- The server ---------------------------------------------------------------------------

struct FakeService::State {
    // Lets the reset control request call FakeService::reset.
    FakeService* owner = nullptr;
    Options options;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    std::filesystem::path folder;
    std::filesystem::path ca;

    struct Route {
        std::string method;
        std::string route;
        Answer answer;
    };
    // m guards everything below it. cv is woken when stopping is set or a gate is released.
    mutable std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    // A released gate stays released until reset, so later streams pass it at once.
    std::set<std::string> released;
    // Consumed on first match, oldest first.
    std::deque<Route> once;
    // Never consumed; the newest match wins.
    std::vector<Route> standing;
    std::vector<Recorded> records;

    // Waits `d`, or less when the service stops; false when it stopped.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(m);
        // wait_for with a predicate returns true when stopping became true, so true from it means
        // the pause was cut short.
        return !cv.wait_for(lock, d, [&] { return stopping; });
    }

    bool wait_gate(const std::string& gate) {
        std::unique_lock lock(m);
        // Blocks a server worker until the gate is released or the service stops; false when
        // stopping.
        cv.wait(lock, [&] { return stopping || released.count(gate) > 0; });
        return !stopping;
    }

    std::optional<Answer> scripted(const std::string& method, const std::string& path) {
        std::lock_guard lock(m);
        // One-shot answers come first and are removed when used.
        for (auto it = once.begin(); it != once.end(); ++it) {
            if (it->method == method && route_matches(it->route, path)) {
                Answer a = std::move(it->answer);
                once.erase(it);
                return a;
            }
        }
        // Then standing answers, newest first, returned as copies so they stay in place.
        for (auto it = standing.rbegin(); it != standing.rend(); ++it)
            if (it->method == method && route_matches(it->route, path)) return it->answer;
        return std::nullopt;
    }

    // This token is used for the sign-in cookie. With no token set, /api/ requests are not checked
    // at all.
    std::string token() const { return options.token.empty() ? "fake-token" : options.token; }

    void handle(const httplib::Request& req, httplib::Response& res);
    void control(const std::string& path, const httplib::Request& req, httplib::Response& res);
    bool site_page(const std::string& path, const httplib::Request& req, httplib::Response& res);
    void send(Answer a, const httplib::Request& req, httplib::Response& res);
};

void FakeService::State::handle(const httplib::Request& req, httplib::Response& res) {
    const std::string& target = req.target;
    const auto mark = target.find('?');
    const std::string path = target.substr(0, mark);
    const std::string query = mark == std::string::npos ? "" : target.substr(mark + 1);

    // Control requests skip recording and auth.
    if (path.rfind("/__fake/", 0) == 0) return control(path, req, res);

    // Recorded before the auth check, so rejected requests still show up in requests().
    Recorded r{req.method, target, path, query, {}, req.body, req.remote_port};
    for (const auto& [k, v] : req.headers) {
        // The server library files the peer's addresses among the headers.
        const std::string name = lower(k);
        if (name == "remote_addr" || name == "remote_port" || name == "local_addr" || name == "local_port")
            continue;
        r.headers.emplace_back(k, v);
    }
    {
        std::lock_guard lock(m);
        records.push_back(std::move(r));
    }

    // Only /api/ paths need the bearer header, compared as an exact string, and only when a token
    // is set.
    if (path.rfind("/api/", 0) == 0 && !options.token.empty() &&
        req.get_header_value("Authorization") != "Bearer " + options.token)
        return send(Answer::json({{"detail", "Not authenticated"}}, 401), req, res);

    // Scripted answers come before site pages, so a test can override "/" or the sign-in routes.
    if (auto a = scripted(req.method, path)) return send(std::move(*a), req, res);
    if (site_page(path, req, res)) return;
    send(Answer::json({{"detail", "Not Found"}}, 404), req, res);
}

void FakeService::State::send(Answer a, const httplib::Request& req, httplib::Response& res) {
    // A delay cut short by the service stopping becomes a drop.
    if (a.delay.count() > 0 && !pause(a.delay)) a.drop = true;
    if (a.drop) {
        // Close the connection under the server so the client gets no answer at all.
        if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
        res.status = 500;
        return;
    }
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);

    if (!a.pieces.empty()) {
        // Held by shared pointer so the stored provider and any copies of it share one vector.
        auto pieces = std::make_shared<std::vector<Piece>>(std::move(a.pieces));
        const bool broken = a.break_stream;
        res.set_chunked_content_provider(
            a.content_type, [this, pieces, broken](std::size_t, httplib::DataSink& sink) {
                for (const Piece& p : *pieces) {
                    // Returning false from the provider aborts the response mid-stream.
                    if (p.pause.count() > 0 && !pause(p.pause)) return false;
                    if (!p.gate.empty() && !wait_gate(p.gate)) return false;
                    if (!p.data.empty() && !sink.write(p.data.data(), p.data.size())) return false;
                }
                // Ending without done() leaves out the terminating chunk, so the client sees a
                // broken stream.
                if (broken) return false;
                sink.done();
                return true;
            });
        return;
    }
    if (a.break_after) {
        auto body = std::make_shared<std::string>(std::move(a.body));
        // The full length is announced but only keep bytes are sent. For example, a 100-byte body
        // with break_after 10 has length 100 and gets 10 bytes before the provider returns false
        // and the connection ends short.
        const std::size_t keep = std::min(*a.break_after, body->size());
        res.set_content_provider(
            body->size(), a.content_type,
            [body, keep](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset < keep) sink.write(body->data() + offset, keep - offset);
                return false;
            });
        return;
    }
    // Both empty, as from status_only, sets no content at all.
    if (!a.body.empty() || !a.content_type.empty()) res.set_content(a.body, a.content_type);
}

void FakeService::State::control(const std::string& path, const httplib::Request& req,
                                 httplib::Response& res) {
    const auto ok = [&] { res.set_content(R"({"ok":true})", "application/json"); };
    try {
        if (path == "/__fake/requests" && req.method == "GET") {
            nlohmann::json list = nlohmann::json::array();
            // The lock is taken after list exists, so the records are copied out under it.
            std::lock_guard lock(m);
            for (const auto& r : records) list.push_back(r.to_json());
            res.set_content(list.dump(), "application/json");
        } else if (path == "/__fake/answer" && req.method == "POST") {
            // Parse errors and missing fields throw and come back as a 400 from the catch below.
            const auto j = nlohmann::json::parse(req.body);
            Route route{j.at("method").get<std::string>(), j.at("route").get<std::string>(),
                        Answer::from_json(j.at("answer"))};
            std::lock_guard lock(m);
            if (j.value("once", false)) once.push_back(std::move(route));
            else standing.push_back(std::move(route));
            ok();
        } else if (path == "/__fake/release" && req.method == "POST") {
            const auto gate = nlohmann::json::parse(req.body).at("gate").get<std::string>();
            {
                std::lock_guard lock(m);
                released.insert(gate);
            }
            // Waiters in wait_gate recheck released after this wakes them.
            cv.notify_all();
            ok();
        } else if (path == "/__fake/clear-requests" && req.method == "POST") {
            std::lock_guard lock(m);
            records.clear();
            ok();
        } else if (path == "/__fake/reset" && req.method == "POST") {
            // reset takes m itself, so no lock is held here.
            owner->reset();
            ok();
        } else {
            res.status = 404;
            res.set_content(R"({"error":"unknown control request"})", "application/json");
        }
    } catch (const std::exception& e) {
        res.status = 400;
        res.set_content(nlohmann::json({{"error", e.what()}}).dump(), "application/json");
    }
}

bool FakeService::State::site_page(const std::string& path, const httplib::Request& req,
                                   httplib::Response& res) {
    if (req.method == "GET" && (path == "/" || path == "/chat")) {
        const std::string cookie = req.get_header_value("Cookie");
        // The cookie only has to contain name=token somewhere; there is no exact parse.
        const bool signed_in = cookie.find("vexa_token=" + token()) != std::string::npos;
        std::string page = sign_in_page;
        // 7 is the length of "{state}".
        page.replace(page.find("{state}"), 7, signed_in ? "Signed in" : "Signed out");
        res.set_content(page, "text/html; charset=utf-8");
        return true;
    }
    if (req.method == "POST" && (path == "/sign-in" || path == "/sign-out")) {
        if (path == "/sign-in")
            res.set_header("Set-Cookie", "vexa_token=" + token() +
                                             "; Path=/; Secure; HttpOnly; SameSite=Lax; Max-Age=86400");
        else
            res.set_header("Set-Cookie", "vexa_token=; Path=/; Secure; HttpOnly; SameSite=Lax; Max-Age=0");
        // 303 makes the browser follow with a GET, which the page route answers.
        res.set_redirect("/chat", 303);
        return true;
    }
    return false;
}

// ---- FakeService --------------------------------------------------------------------------

FakeService::FakeService(Options options) : s_(std::make_unique<State>()) {
    s_->owner = this;
    s_->options = std::move(options);

    const Certificates certs = make_certificates();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vexa-fake.XXXXXX").string();
    // mkdtemp swaps the XXXXXX for unique characters in place and creates the folder.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("fake service: no temporary folder");
    s_->folder = tmpl;
    s_->ca = s_->folder / "ca.pem";
    // Clients point at this file to trust the server's certificate.
    std::ofstream(s_->ca) << certs.ca_pem;

    BIO* cert_bio = BIO_new_mem_buf(certs.cert_pem.data(), static_cast<int>(certs.cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(certs.key_pem.data(), static_cast<int>(certs.key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    s_->server = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!s_->server->is_valid()) throw std::runtime_error("fake service: TLS set-up failed");

    auto& server = *s_->server;
    // Paused streams hold a worker each; leave room for many.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Headers and body go out in separate writes; without this each answer on a
    // kept-alive connection waits for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    // Captures the State pointer, which lives as long as the server.
    const auto handler = [state = s_.get()](const httplib::Request& req, httplib::Response& res) {
        state->handle(req, res);
    };
    // ".*" hands every path to handle, which does all the routing.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    if (s_->options.port > 0) {
        // A fixed port fails outright if it is taken; it is not retried.
        if (!server.bind_to_port("127.0.0.1", s_->options.port))
            throw std::runtime_error("fake service: port taken");
        s_->port = s_->options.port;
    } else {
        // Binds to loopback only, on whatever free port the system picks.
        s_->port = server.bind_to_any_port("127.0.0.1");
        if (s_->port <= 0) throw std::runtime_error("fake service: no free port");
    }
    // Runs the listen loop on its own thread.
    s_->thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Defaults go in after the server is up, as standing routes that later on() calls override.
    if (s_->options.defaults) install_defaults(*this);
}

FakeService::~FakeService() {
    {
        std::lock_guard lock(s_->m);
        s_->stopping = true;
    }
    s_->cv.notify_all();
    s_->server->stop();
    if (s_->thread.joinable()) s_->thread.join();
    s_->server.reset();
    std::error_code ec;
    // Removal errors are ignored; a destructor must not throw.
    std::filesystem::remove_all(s_->folder, ec);
}

std::string FakeService::base() const { return "https://127.0.0.1:" + std::to_string(s_->port); }
int FakeService::port() const { return s_->port; }
std::filesystem::path FakeService::ca_file() const { return s_->ca; }

void FakeService::on(std::string method, std::string route, Answer answer) {
    std::lock_guard lock(s_->m);
    // Appended last, so it beats earlier standing routes for the same path.
    s_->standing.push_back({std::move(method), std::move(route), std::move(answer)});
}

void FakeService::once(std::string method, std::string route, Answer answer) {
    // Queued behind earlier one-shot answers; each one answers one matching request.
    std::lock_guard lock(s_->m);
    s_->once.push_back({std::move(method), std::move(route), std::move(answer)});
}

// Does the same as the release control request.
void FakeService::release(const std::string& gate) {
    {
        std::lock_guard lock(s_->m);
        s_->released.insert(gate);
    }
    s_->cv.notify_all();
}

std::vector<Recorded> FakeService::requests() const {
    std::lock_guard lock(s_->m);
    // Returns a copy, so callers read it without holding the lock.
    return s_->records;
}

// The method must match exactly, case included; the route is matched against the path without its
// query.
std::vector<Recorded> FakeService::requests(std::string_view method, std::string_view route) const {
    std::vector<Recorded> out;
    std::lock_guard lock(s_->m);
    for (const auto& r : s_->records)
        if (r.method == method && route_matches(route, r.path)) out.push_back(r);
    return out;
}

void FakeService::clear_requests() {
    std::lock_guard lock(s_->m);
    s_->records.clear();
}

// Clears released gates and standing defaults too, then reinstalls the defaults.
void FakeService::reset() {
    {
        std::lock_guard lock(s_->m);
        s_->once.clear();
        s_->standing.clear();
        s_->records.clear();
        s_->released.clear();
    }
    // Runs after the lock is released, because on() locks m and std::mutex is not recursive.
    if (s_->options.defaults) install_defaults(*this);
}

}  // namespace fake
