// api.cpp — the HTTPS client and the request procedure.
//
// Each exchange runs one libcurl easy handle inside a multi handle of its own, on
// the calling thread, so an answer can be handed back as soon as its headers are
// in and its body read later, piece by piece, as it arrives. Connections are
// pooled across exchanges through one share handle; a stop token wakes the
// exchange and the progress callback aborts it.
#include "service/api.h"

#include "build_config.h"
#include "service/cookies.h"
#include "service/extra_ca.h"
#include "platform/log.h"
#include "service/region.h"
#include "core/settings.h"
#include "core/texts.h"
#include "platform/strict_json.h"
#include "platform/text.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace api {
namespace {

// Looks up the logger named "api" on each call rather than caching it.
auto log() { return platform::logging::get("api"); }

// ---- The process-wide client --------------------------------------------------------------

struct Client {
    // Non-null in every Client that client() hands out. Each exchange's easy handle joins it, so
    // connections, TLS sessions and DNS answers are reused across exchanges and threads.
    CURLSH* share = nullptr;
    // One mutex per kind of shared data, indexed by the curl_lock_data value that curl passes to
    // lock_share and unlock_share. Exchanges that touch different kinds therefore do not wait on
    // each other.
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

// Ignores the requested access mode, so every lock is exclusive, even for readers. `user` is the
// Client registered through CURLSHOPT_USERDATA.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Client*>(user)->locks[data].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<Client*>(user)->locks[data].unlock();
}

// Made once; nullptr when it could not be made, and then never tried again.
Client* client() {
    // A function-local static is initialised once even when worker threads race on the first call.
    // The others wait for the same result, and a failure stays cached as nullptr. The Client is
    // never freed and lives for the whole process.
    static Client* made = [] () -> Client* {
        // Runs before any other curl call in this file, and only once, because it sits inside the
        // one-time initialiser.
        const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (init != CURLE_OK) {
            log()->error("could not set up the VEXA API client: {}", curl_easy_strerror(init));
            return nullptr;
        }
        auto* c = new Client;
        c->share = curl_share_init();
        // The chain short-circuits at the first failing option. All of them must succeed: the lock
        // and unlock functions, their user pointer, and sharing of connections, SSL sessions and
        // DNS.
        const bool ok = c->share &&
            curl_share_setopt(c->share, CURLSHOPT_LOCKFUNC, lock_share) == CURLSHE_OK &&
            curl_share_setopt(c->share, CURLSHOPT_UNLOCKFUNC, unlock_share) == CURLSHE_OK &&
            curl_share_setopt(c->share, CURLSHOPT_USERDATA, c) == CURLSHE_OK &&
            curl_share_setopt(c->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
            curl_share_setopt(c->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
            curl_share_setopt(c->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
        // On a partial set-up the share handle is released and the Client deleted, so nullptr is
        // the only outcome callers see.
        if (!ok) {
            log()->error("could not set up the VEXA API client: {}", "no connection pool");
            if (c->share) curl_share_cleanup(c->share);
            delete c;
            return nullptr;
        }
        return c;
    }();
    return made;
}

// Guards current_timeouts. Readers copy the whole struct under it, so they never see half of a
// set_timeouts write.
std::mutex timeouts_lock;
// Starts with the Timeouts defaults: 10 s connect, 30 s call, 300 s download, 30 min stream.
Timeouts current_timeouts;

// ---- Request helpers ---------------------------------------------------------------------

// A header value may not break the request's framing.
bool valid_header_value(std::string_view v) {
    // Rejects the C0 controls except tab, and DEL. For example "abc\r\nX: y" is refused and "a\tb"
    // is accepted. Bytes of 0x80 and above pass.
    return std::none_of(v.begin(), v.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

// The path as logs show it: never a query.
std::string_view log_path(std::string_view path) { return path.substr(0, path.find('?')); }

// Trusts the extra CA file of test and demo builds besides the system's.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
    // `user` points at the exchange's own extra_ca string, so it lives as long as the easy handle.
    // A CA file that cannot be added fails the handshake with CURLE_SSL_CACERT_BADFILE instead of
    // going on with the system CAs alone.
    const auto* file = static_cast<const std::string*>(user);
    auto* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    return extra_ca::add_to(store, *file) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// In this file it is called only for delete_. The return after the switch covers values outside
// the enum.
const char* method_name(Method m) {
    switch (m) {
        case Method::get: return "GET";
        case Method::post: return "POST";
        case Method::delete_: return "DELETE";
    }
    return "GET";
}

}  // namespace

// ---- One exchange -------------------------------------------------------------------------

struct Answer::Exchange {
    // The one transfer of this exchange. run() adds it to `multi`.
    CURL* easy = nullptr;
    // A multi handle holding only `easy`. It lets drive() advance the transfer a step at a time
    // instead of blocking until the whole body is in.
    CURLM* multi = nullptr;
    // Request headers. libcurl reads this list during the transfer without copying it, so it is
    // freed only in the destructor.
    curl_slist* headers = nullptr;
    // POSTFIELDS points into this string rather than copying it, so it must outlive the transfer.
    std::string request_body;
    std::string extra_ca;
    // Filled by curl with a detailed message on failure; failure() prefers it to the generic text.
    char error_text[CURL_ERROR_SIZE] = {};

    // 0 until the final header block ends or body bytes arrive.
    long status = 0;
    bool headers_done = false;
    // Kept in arrival order with duplicates. header() searches from the back, so the last
    // occurrence wins.
    std::vector<std::pair<std::string, std::string>> response_headers;
    std::string buffer;  // body bytes not yet handed out
    // Set when curl reports the transfer done, when curl_multi_perform fails, or when drive() sees
    // a stop. `result` then holds the outcome.
    bool finished = false;
    CURLcode result = CURLE_OK;

    std::stop_token stop;
    // Registered by run(). It wakes a curl_multi_poll that may be sleeping for up to a second, so
    // a stop is noticed at once.
    std::optional<std::stop_callback<std::function<void()>>> wake;

    // The wake callback is dropped first, so it cannot reach a multi handle that is being cleaned
    // up. The easy handle leaves the multi before either is freed, and the header list goes last,
    // once nothing reads it.
    ~Exchange() {
        wake.reset();
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        if (headers) curl_slist_free_all(headers);
    }

    // Curl calls this once per header line, including the status line and the blank line that ends
    // each block. Returning anything other than size * n would make curl abort the transfer.
    static size_t on_header(char* data, size_t size, size_t n, void* user) {
        auto* x = static_cast<Exchange*>(user);
        std::string_view line(data, size * n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        // A blank line ends a header block. A 1xx block, such as 100 Continue, has its headers
        // discarded so they do not mix with those of the final answer.
        if (line.empty()) {
            long code = 0;
            curl_easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200) {  // an interim 1xx answer is followed by the real one
                x->status = code;
                x->headers_done = true;
            } else {
                x->response_headers.clear();
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            x->response_headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return size * n;
    }

    // Appends each chunk to `buffer`; next() later moves it out to the caller.
    static size_t on_body(char* data, size_t size, size_t n, void* user) {
        auto* x = static_cast<Exchange*>(user);
        if (!x->headers_done) {  // body without a final header block: take the status now
            curl_easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &x->status);
            x->headers_done = true;
        }
        x->buffer.append(data, size * n);
        return size * n;
    }

    // Active because prepare() sets NOPROGRESS to 0. A nonzero return makes curl end the transfer
    // with CURLE_ABORTED_BY_CALLBACK.
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Exchange*>(user)->stop.stop_requested() ? 1 : 0;
    }

    // Lets the transfer make progress, waiting for the network when it has
    // nothing to do. Curl's own time-out bounds the wait.
    void drive() {
        int running = 0;
        // A multi-level failure has no easy result code, so CURLE_FAILED_INIT stands in for it and
        // failure() reports curl's text for that code.
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            finished = true;
            result = CURLE_FAILED_INIT;
            return;
        }
        int left = 0;
        // Drains every queued message. With one handle, at most one of them is a DONE.
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                finished = true;
                result = msg->data.result;
            }
        }
        // Returns without waiting once the caller has something to act on: the end, or headers
        // plus buffered body bytes.
        if (finished || headers_done_and_data()) return;
        // Uses the same result code as the progress callback, so failure() reports "cancelled"
        // whichever path noticed the stop.
        if (stop.stop_requested()) {
            finished = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            return;
        }
        // Sleeps until socket activity, a wakeup from the stop callback, or 1000 ms. The caller
        // then loops back into drive(), and curl enforces its own time-outs on that next perform.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }

    bool headers_done_and_data() const { return headers_done && !buffer.empty(); }

    // Priority order: a cancel always reads "cancelled", then curl's detailed message, then the
    // generic text for the result code.
    std::string failure() const {
        if (result == CURLE_ABORTED_BY_CALLBACK) return "cancelled";
        if (error_text[0]) return error_text;
        return curl_easy_strerror(result);
    }
};

// These are defined here, where Exchange is complete, because unique_ptr needs the full type to
// move and destroy it. A moved-from Answer holds no exchange, so it may only be assigned to or
// destroyed.
Answer::Answer(std::unique_ptr<Exchange> x) : x_(std::move(x)) {}
Answer::Answer(Answer&&) noexcept = default;
Answer& Answer::operator=(Answer&&) noexcept = default;
Answer::~Answer() = default;

int Answer::status() const { return static_cast<int>(x_->status); }

// Scans from the newest header backwards with an ASCII case-insensitive compare. For example,
// "content-type" finds "Content-Type", and of two Set-Cookie lines the later one is returned.
std::optional<std::string> Answer::header(std::string_view name) const {
    for (auto it = x_->response_headers.rbegin(); it != x_->response_headers.rend(); ++it)
        if (platform::text::equal_ascii_nocase(it->first, name)) return it->second;
    return std::nullopt;
}

// Bytes already buffered are always handed out before the end or an error is reported, so data
// received before a failure still reaches the caller. Each data piece holds everything buffered
// since the last call.
Piece Answer::next() {
    while (true) {
        if (!x_->buffer.empty()) {
            Piece p{Piece::Kind::data, std::move(x_->buffer)};
            // A moved-from string is valid but unspecified, so it is cleared to be sure the next
            // round sees it empty.
            x_->buffer.clear();
            return p;
        }
        if (x_->finished) {
            if (x_->result == CURLE_OK) return {Piece::Kind::end, {}};
            return {Piece::Kind::error, x_->failure()};
        }
        x_->drive();
    }
}

::Result<std::string> Answer::read_all() {
    // On failure the bytes gathered so far are dropped, and only the reason is returned.
    std::string body;
    while (true) {
        Piece p = next();
        switch (p.kind) {
            case Piece::Kind::data: body += p.bytes; break;
            case Piece::Kind::end: return body;
            case Piece::Kind::error: return Failure::say(std::move(p.bytes));
        }
    }
}

// ---- Errors -------------------------------------------------------------------------------

std::string user_agent() { return "VEXA-Desktop/" + std::string(build_config::version); }

// Pages get "server" for an unreadable answer as well. A server status outside the listed ones
// falls to "server", for example 500.
std::string error_code(const ApiError& e) {
    switch (e.kind) {
        case ApiError::Kind::no_region: return "no_region";
        case ApiError::Kind::signed_out: return "signed_out";
        case ApiError::Kind::network: return "network";
        case ApiError::Kind::unreadable: return "server";
        case ApiError::Kind::server:
            switch (e.status) {
                case 402: return "credits";
                case 404: return "not_found";
                case 409: case 429: case 503: return "busy";
                default: return "server";
            }
    }
    return "server";
}

// Used in logs; a server error shows its status, as in "Server(503)".
std::string describe(const ApiError& e) {
    switch (e.kind) {
        case ApiError::Kind::no_region: return "NoRegion";
        case ApiError::Kind::signed_out: return "SignedOut";
        case ApiError::Kind::network: return "Network";
        case ApiError::Kind::unreadable: return "Unreadable";
        case ApiError::Kind::server: return "Server(" + std::to_string(e.status) + ")";
    }
    return "Network";
}

Timeouts timeouts() {
    std::lock_guard guard(timeouts_lock);
    return current_timeouts;
}

void set_timeouts(const Timeouts& t) {
    std::lock_guard guard(timeouts_lock);
    current_timeouts = t;
}

// ---- One exchange's set-up and start -------------------------------------------------------

namespace {

// An exchange with everything but its method, headers and time-out set: the
// pooled connection, https only, no redirects, the stop token and the extra CA.
Result<std::unique_ptr<Answer::Exchange>> prepare(const std::string& url, std::stop_token stop,
                                                           std::string_view shown) {
    // No client means curl could not be set up. client() already logged that once, so nothing more
    // is logged here.
    Client* c = client();
    if (!c) return ApiError{ApiError::Kind::network};
    // The exchange exists before its handles, so an early return frees whichever of the two was
    // made, since the destructor checks each.
    auto x = std::make_unique<Answer::Exchange>();
    x->easy = curl_easy_init();
    x->multi = curl_multi_init();
    if (!x->easy || !x->multi) {
        log()->warn("VEXA API request to {} failed: {}", shown, "out of resources");
        return ApiError{ApiError::Kind::network};
    }
    x->stop = std::move(stop);

    // Read once per exchange, so a later set_timeouts does not change a transfer that is already
    // prepared.
    const Timeouts limits = timeouts();
    CURL* e = x->easy;
    curl_easy_setopt(e, CURLOPT_SHARE, c->share);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Passing a temporary is fine because libcurl copies string options.
    curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent().c_str());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Redirects are off, so a 3xx is the final status and becomes a server error. The request is
    // never resent elsewhere.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals, which a process running transfers on several threads cannot
    // allow.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    // Pooled connections idle for more than 120 s are not reused.
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 120L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, x->error_text);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Answer::Exchange::on_header);
    // The heap-allocated Exchange never moves while owned by unique_ptr, so this pointer stays
    // valid for all callbacks.
    curl_easy_setopt(e, CURLOPT_HEADERDATA, x.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Answer::Exchange::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, x.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Answer::Exchange::on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, x.get());
    // The path is copied into the exchange because the SSL context callback reads it at handshake
    // time.
    if (const auto ca = region::extra_ca_file()) {
        x->extra_ca = ca->string();
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &x->extra_ca);
    }
    return x;
}

// Starts the exchange and waits for its answer's headers; the failure when none came.
std::optional<ApiError> run(Answer::Exchange& x, const std::stop_token& stop, std::string_view shown) {
    // Until the handle is added, drive() would have nothing to perform.
    if (curl_multi_add_handle(x.multi, x.easy) != CURLM_OK) {
        log()->warn("VEXA API request to {} failed: {}", shown, "could not start the transfer");
        return ApiError{ApiError::Kind::network};
    }
    CURLM* multi = x.multi;
    // Captures only the multi handle. If the stop was already requested, std::stop_callback runs
    // the wakeup at once, during this call.
    x.wake.emplace(stop, std::function<void()>([multi] { curl_multi_wakeup(multi); }));
    while (!x.headers_done && !x.finished) x.drive();
    // Every failure before headers, whether time-out, refused connection or cancel, becomes
    // network, with curl's reason in the log.
    if (!x.headers_done) {
        log()->warn("VEXA API request to {} failed: {}", shown, x.failure());
        return ApiError{ApiError::Kind::network};
    }
    return std::nullopt;
}

}  // namespace

// ---- The request --------------------------------------------------------------------------

Result<Answer> request(Call call) {
    using Kind = ApiError::Kind;

    // Settings are loaded on every request, so a change of region applies to the next call.
    const auto chosen = settings::load().region;
    if (!chosen) return ApiError{Kind::no_region};
    const region::Hosts hosts = region::hosts(*chosen);

    const auto token = cookies::token(hosts.site_domain);
    if (!token) return ApiError{Kind::signed_out};

    // address() refuses a path that leaves "/api/" once resolved, which yields unreadable.
    const auto url = address(hosts.api_base, call.path, call.query);
    if (!url) return ApiError{Kind::unreadable};
    // A call already stopped never touches the network.
    if (call.stop.stop_requested()) return ApiError{Kind::network};

    const std::string_view shown = log_path(call.path);
    const auto refuse = [&](std::string_view why) -> Result<Answer> {
        log()->warn("VEXA API request to {} failed: {}", shown, why);
        return ApiError{Kind::network};
    };
    // The token and the idempotency key both go into header lines, so a CR or LF in either could
    // add headers of its own.
    if (!valid_header_value(*token) ||
        (call.idempotency_key && !valid_header_value(*call.idempotency_key)))
        return refuse("a header value holds a line break or control character");

    auto prepared = prepare(*url, call.stop, shown);
    if (!prepared) return prepared.error();
    auto x = std::move(prepared).value();
    CURL* e = x->easy;
    // Bounds the whole transfer, body included, so a stream or download is cut off at its limit
    // even mid-body.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(call.timeout.count()));

    switch (call.method) {
        case Method::get: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
        case Method::post:
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            // Without a body, request_body stays empty and the POST is sent with length 0, which
            // is how send() posts.
            if (call.body) x->request_body = call.body->dump();
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(x->request_body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, x->request_body.c_str());
            break;
        // DELETE is a custom request word; curl otherwise treats the transfer as a GET.
        case Method::delete_: curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_name(call.method)); break;
    }

    // Each append returns the new head of the list, which the exchange keeps.
    const auto add = [&](const std::string& line) { x->headers = curl_slist_append(x->headers, line.c_str()); };
    add("Authorization: Bearer " + *token);
    add(std::string("Accept-Language: ") + (texts::ui_is_chinese() ? "zh-CN" : "en"));
    // Without a body curl would still send a form content type for a POST.
    add(call.body ? "Content-Type: application/json" : "Content-Type:");
    if (call.idempotency_key) add("Idempotency-Key: " + *call.idempotency_key);
    // An empty value removes curl's Expect: 100-continue, so a larger POST body is sent without
    // waiting for an interim answer.
    add("Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, x->headers);

    if (auto failed = run(*x, call.stop, shown)) return *failed;
    // 401 is checked before the 2xx range so it reports signed_out rather than server.
    if (x->status == 401) return ApiError{Kind::signed_out};
    // The exchange is destroyed on return, which closes the transfer and discards any body.
    if (x->status < 200 || x->status > 299) {
        log()->warn("VEXA API {} answered {}", shown, x->status);
        return ApiError::server(static_cast<std::uint16_t>(x->status));
    }
    return Answer(std::move(x));
}

// The address is used as given, with no region, token, language or "/api/" check. A 401 here is an
// ordinary server error.
Result<Answer> fetch(const Fetch& f) {
    if (f.stop.stop_requested()) return ApiError{ApiError::Kind::network};
    const std::string_view shown = log_path(f.address);
    auto prepared = prepare(f.address, f.stop, shown);
    if (!prepared) return prepared.error();
    auto x = std::move(prepared).value();
    CURL* e = x->easy;
    // Without a time-out, curl sets no overall limit.
    if (f.timeout) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(f.timeout->count()));
    if (f.low_speed) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, f.low_speed->bytes_per_second);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(f.low_speed->window.count()));
    }
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    if (auto failed = run(*x, f.stop, shown)) return *failed;
    if (x->status < 200 || x->status > 299) {
        log()->warn("{} answered {}", shown, x->status);
        return ApiError::server(static_cast<std::uint16_t>(x->status));
    }
    return Answer(std::move(x));
}

// ---- Wrappers -----------------------------------------------------------------------------

namespace {

// Copies the path, because the string_view may not outlive the call.
Call make_call(Method m, std::string_view path, Query query, std::chrono::milliseconds timeout,
               std::stop_token stop) {
    Call c;
    c.method = m;
    c.path = std::string(path);
    c.query = std::move(query);
    c.timeout = timeout;
    c.stop = std::move(stop);
    return c;
}

// An answer that breaks off becomes network, and its reason goes only to the log.
Result<std::string> read_body(std::string_view path, Result<Answer> answer) {
    if (!answer) return answer.error();
    const auto body = answer->read_all();
    if (!body) {
        log()->warn("answer from {} broke off: {}", log_path(path), body.error().text);
        return ApiError{ApiError::Kind::network};
    }
    return *body;
}

Result<nlohmann::json> read_json(std::string_view path, Result<Answer> answer) {
    auto body = read_body(path, std::move(answer));
    if (!body) return body.error();
    // A body that is not strict JSON is logged and becomes unreadable.
    auto parsed = platform::strict_json::parse_dom(*body);
    if (!parsed) {
        log_unreadable(path, parsed.error().text);
        return ApiError{ApiError::Kind::unreadable};
    }
    return std::move(parsed).value();
}

}  // namespace

void log_unreadable(std::string_view path, std::string_view why) {
    log()->warn("unreadable answer from {}: {}", log_path(path), why);
}

Result<nlohmann::json> get_json(std::string_view path, const Query& query, std::stop_token stop) {
    // timeouts().call is read when each call is made.
    return read_json(path, request(make_call(Method::get, path, query, timeouts().call, stop)));
}

Result<std::string> get_text(std::string_view path, const Query& query, std::stop_token stop) {
    return read_body(path, request(make_call(Method::get, path, query, timeouts().call, stop)));
}

Result<nlohmann::json> post_json(std::string_view path, const nlohmann::json& body,
                                 std::optional<std::string> idempotency_key, std::stop_token stop) {
    Call c = make_call(Method::post, path, {}, timeouts().call, stop);
    c.body = body;
    c.idempotency_key = std::move(idempotency_key);
    return read_json(path, request(std::move(c)));
}

// The Answer is dropped unread, which closes the exchange without waiting for its body.
Result<void> send(std::string_view path, std::stop_token stop) {
    auto answer = request(make_call(Method::post, path, {}, timeouts().call, stop));
    if (!answer) return answer.error();
    return {};
}

Result<void> del(std::string_view path, std::stop_token stop) {
    auto answer = request(make_call(Method::delete_, path, {}, timeouts().call, stop));
    if (!answer) return answer.error();
    return {};
}

// The stream time-out bounds the whole stream, not just the wait for headers.
Result<Answer> open_stream(std::string_view path, const Query& query, std::stop_token stop) {
    return request(make_call(Method::get, path, query, timeouts().stream, stop));
}

Result<std::string> download(std::string_view path, const Query& query, std::stop_token stop) {
    auto answer = request(make_call(Method::get, path, query, timeouts().download, stop));
    if (!answer) return answer.error();
    // The whole body is held in memory.
    auto body = answer->read_all();
    if (!body) {
        log()->warn("download from {} broke off: {}", log_path(path), body.error().text);
        return ApiError{ApiError::Kind::network};
    }
    return std::move(body).value();
}

}  // namespace api
