// cookies.cpp — the mutex-guarded mirror of the web profile's cookies.
#include "service/cookies.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace cookies {
namespace {

// Every function below holds this lock for its whole body, so worker threads reading tokens never
// see a half-made add or remove from the UI thread.
std::mutex lock;
// Kept in order of first add: add replaces a match in place, so a changed cookie keeps its
// position.
std::vector<Cookie> store;  // guarded by lock

// A cookie's identity is its name, domain and path only, so a new value or expiry for the same
// triple replaces the old entry rather than adding a second.
bool same_cookie(const Cookie& a, const Cookie& b) {
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

// The cookie's domain lies on the site: equal to it or a host under it.
bool on_site(std::string_view cookie_domain, std::string_view site_domain) {
    while (!cookie_domain.empty() && cookie_domain.front() == '.') cookie_domain.remove_prefix(1);
    // Leading dots are dropped first, so ".example.com" and "example.com" both match the site
    // "example.com".
    return platform::text::is_host_under(cookie_domain, site_domain);
}

}  // namespace

void add(Cookie cookie) {
    std::lock_guard guard(lock);
    const auto found = std::find_if(store.begin(), store.end(),
                                    [&](const Cookie& c) { return same_cookie(c, cookie); });
    if (found != store.end()) *found = std::move(cookie);
    else store.push_back(std::move(cookie));
}

void remove(const Cookie& cookie) {
    std::lock_guard guard(lock);
    std::erase_if(store, [&](const Cookie& c) { return same_cookie(c, cookie); });
}

void clear() {
    std::lock_guard guard(lock);
    store.clear();
}

// Returns a copy, so the caller can walk it without holding the lock.
std::vector<Cookie> all() {
    std::lock_guard guard(lock);
    return store;
}

std::optional<std::string> token(std::string_view site_domain, std::int64_t now) {
    std::lock_guard guard(lock);
    for (const Cookie& c : store) {
        // A session cookie (no expiry) passes the expiry test below, while one whose expiry equals
        // `now` counts as expired.
        if (c.name != token_name || c.value.empty() || !c.secure) continue;
        if (c.expiry && *c.expiry <= now) continue;
        // The first match in store order wins when several sites' tokens are present.
        if (on_site(c.domain, site_domain)) return c.value;
    }
    return std::nullopt;
}

bool is_sign_in(const Cookie& c, std::span<const std::string> site_domains) {
    // Unlike token(), a missing expiry rejects the cookie, and empty site entries never match.
    if (c.name != token_name || c.value.empty() || !c.secure || !c.expiry) return false;
    return std::any_of(site_domains.begin(), site_domains.end(),
                       [&](const std::string& site) { return !site.empty() && on_site(c.domain, site); });
}

// Uses the system clock's seconds since the Unix epoch, the same scale as Cookie::expiry.
std::optional<std::string> token(std::string_view site_domain) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return token(site_domain, now);
}

}  // namespace cookies
