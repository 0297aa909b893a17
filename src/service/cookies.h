// cookies.h — a copy of the web profile's cookie store that any thread may read.
//
// The browser's store can only be asked on the UI thread; the host keeps this
// mirror current from the store's "added" and "removed" signals instead, so a
// service call on a worker thread finds the sign-in token without waiting for
// the UI thread. It starts from the cookies the engine stored in earlier runs,
// read from the engine's own cookie file. The mirror lives in memory only and
// is never written anywhere.
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cookies {

// The service's sign-in cookie.
inline constexpr std::string_view token_name = "vexa_token";

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;                 // as the store gives it, possibly with a leading "."
    std::string path;
    bool secure = false;
    bool http_only = false;
    std::optional<std::int64_t> expiry; // Unix seconds; none for a session cookie
};

// Adds a cookie, or replaces the one with the same name, domain and path.
void add(Cookie cookie);

// Removes the cookie with the same name, domain and path, if there is one.
void remove(const Cookie& cookie);

// Forgets every cookie (the profile was cleared).
void clear();

// The cookies in the order they were first added.
std::vector<Cookie> all();

// The sign-in token for a site domain: the value of the first cookie named
// "vexa_token" that is Secure, not empty, not expired at `now` (Unix seconds),
// and whose domain, without leading dots and in lower case, is the site domain
// or lies under it.
std::optional<std::string> token(std::string_view site_domain, std::int64_t now);

// As above at the current time.
std::optional<std::string> token(std::string_view site_domain);

// The cookies the web engine stored in its cookie database `database` that are
// still alive at `now` (Unix seconds): persistent, not expired, and with a value
// kept in clear. No file yet (a first start) gives none. Read-only; for the
// start, before the engine opens the file itself.
Result<std::vector<Cookie>> read_stored(const std::filesystem::path& database, std::int64_t now);

}  // namespace cookies
