// cookies.h — a copy of the web profile's cookie store that any thread may read.
//
// The browser's store can only be asked on the UI thread; the host keeps this
// mirror current from the store's "added" and "removed" signals instead, so a
// service call on a worker thread finds the sign-in token without waiting for
// the UI thread. It starts from the cookies the engine stored in earlier runs,
// read from the engine's own cookie file. The mirror lives in memory only and
// is never written anywhere.
//
// The engine writes its cookie file on a schedule of its own (about every 30 s)
// and cannot be asked to hurry, so a sign-in made just before the program is
// killed would be lost with the run. The program therefore keeps the sign-in
// cookies themselves in a small file of its own, replaced whole as soon as they
// change, and at the next start puts back into the engine what the engine's
// file missed (the kept sign-in, below).
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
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
    std::string same_site;              // "Strict", "Lax" or "None"; empty when the site named none
    bool operator==(const Cookie&) const = default;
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

// When the engine last wrote its cookie database; none when there is no file.
std::optional<std::filesystem::file_time_type> written_at(const std::filesystem::path& database);

// ---- The kept sign-in

// A cookie worth keeping across a kill: a "vexa_token" that is Secure, not
// empty, persistent (the engine forgets session cookies at the end of a run) and
// of one of `site_domains` (as token() matches them).
bool is_sign_in(const Cookie& c, std::span<const std::string> site_domains);

// The kept sign-in cookies as the text of their file, and back. A text that is
// not such a file fails with a reason that never quotes the text, which holds
// the token.
std::string kept_text(const std::vector<Cookie>& sign_ins);
Result<std::vector<Cookie>> read_kept_text(std::string_view text);

// Replaces `file` with the sign-in cookies (atomic_file.h), readable by the user
// alone (0600) in a folder of the user's alone (0700, made when missing).
Result<void> save_kept(const std::filesystem::path& file, const std::vector<Cookie>& sign_ins);

struct Kept {
    std::vector<Cookie> sign_ins;
    std::filesystem::file_time_type written;  // when the file was last replaced
};

// The kept file; none when there is no file (nothing was kept yet), and none
// when it cannot be read or is damaged, which is logged as the warning "the kept
// sign-in is unreadable, going on without it: {why}" under vexa_desktop::cookies.
std::optional<Kept> load_kept(const std::filesystem::path& file);

// What the start changes in the engine's store so that it holds the sign-in as
// it was last: `restore` cookies to set, `forget` cookies to delete.
struct Repair {
    std::vector<Cookie> restore;
    std::vector<Cookie> forget;
};

// Compares the sign-in cookies the engine stored (`engine`, alive at `now`,
// written at `engine_written`, none for no file) with the kept ones. A kept
// cookie alive at `now` is restored when the engine lacks it, or when the kept
// file is the newer one and the engine holds another version of it. When the
// kept file is the newer one, an engine sign-in it does not hold (alive) is
// forgotten: the user signed out after the engine last wrote. Nothing kept
// changes nothing.
Repair repair(const std::vector<Cookie>& engine, std::optional<std::filesystem::file_time_type> engine_written,
              const std::optional<Kept>& kept, std::int64_t now);

}  // namespace cookies
