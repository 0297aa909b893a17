// cookie_file.cpp — the cookie files: the persistent cookies in the web
// engine's cookie database, and the sign-in the program keeps itself.
//
// The engine keeps its cookies in an SQLite file ("Cookies" in the profile's
// storage folder), one row a cookie. On Qt 6.4 the cookie store reports the
// cookies it loads from that file to no one (loading is not a change, and
// loadAllCookies throws its answer away), so the mirror reads them here, at
// start, before the engine opens the file and holds it locked.
#include "service/cookies.h"

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/strict_json.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace cookies {
namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// The engine counts time in microseconds since 1601-01-01 UTC.
constexpr std::int64_t unix_epoch_in_engine_seconds = 11644473600;

std::int64_t unix_seconds(std::int64_t engine_microseconds) {
    return engine_microseconds / 1000000 - unix_epoch_in_engine_seconds;
}

std::string column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = sqlite3_column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), std::size_t(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

// The engine's numbers for the SameSite attribute; -1 is "not given".
std::string same_site_name(int engine_value) {
    switch (engine_value) {
    case 0: return "None";
    case 1: return "Lax";
    case 2: return "Strict";
    default: return "";
    }
}

bool same_key(const Cookie& a, const Cookie& b) {
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

const Cookie* find_same(const std::vector<Cookie>& in, const Cookie& c) {
    const auto found = std::find_if(in.begin(), in.end(), [&](const Cookie& o) { return same_key(o, c); });
    return found == in.end() ? nullptr : &*found;
}

bool alive(const Cookie& c, std::int64_t now) { return c.expiry && *c.expiry > now; }

}  // namespace

Result<std::vector<Cookie>> read_stored(const std::filesystem::path& database, std::int64_t now) {
    std::error_code ec;
    if (!std::filesystem::exists(database, ec)) return std::vector<Cookie>{};
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, CloseDb> db(raw);
    if (opened != SQLITE_OK)
        return Failure::say("cannot open " + database.string() + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory"));
    // Session cookies do not outlive the run that set them; expired ones are gone.
    const char* sql =
        "SELECT name, value, length(encrypted_value), host_key, path, is_secure, is_httponly, expires_utc, samesite "
        "FROM cookies WHERE is_persistent = 1";
    sqlite3_stmt* raw_stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql, -1, &raw_stmt, nullptr) != SQLITE_OK)
        return Failure::say("cannot read " + database.string() + ": " + sqlite3_errmsg(db.get()));
    std::unique_ptr<sqlite3_stmt, Finalize> stmt(raw_stmt);
    std::vector<Cookie> found;
    int step;
    while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        Cookie c;
        c.name = column_text(stmt.get(), 0);
        c.value = column_text(stmt.get(), 1);
        // A value the engine keeps encrypted is not ours to read.
        if (c.value.empty() && sqlite3_column_int64(stmt.get(), 2) > 0) continue;
        c.domain = column_text(stmt.get(), 3);
        c.path = column_text(stmt.get(), 4);
        c.secure = sqlite3_column_int(stmt.get(), 5) != 0;
        c.http_only = sqlite3_column_int(stmt.get(), 6) != 0;
        c.expiry = unix_seconds(sqlite3_column_int64(stmt.get(), 7));
        if (*c.expiry <= now) continue;
        c.same_site = same_site_name(sqlite3_column_int(stmt.get(), 8));
        found.push_back(std::move(c));
    }
    if (step != SQLITE_DONE)
        return Failure::say("cannot read " + database.string() + ": " + sqlite3_errmsg(db.get()));
    return found;
}

std::optional<std::filesystem::file_time_type> written_at(const std::filesystem::path& database) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(database, ec);
    if (ec) return std::nullopt;
    return time;
}

// ---- The kept sign-in: {"sign_ins": [{"name", "value", "domain", "path",
// "secure", "http_only", "expiry", "same_site"}, ...]}

std::string kept_text(const std::vector<Cookie>& sign_ins) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Cookie& c : sign_ins) {
        nlohmann::ordered_json one = {{"name", c.name},     {"value", c.value},         {"domain", c.domain},
                                      {"path", c.path},     {"secure", c.secure},       {"http_only", c.http_only},
                                      {"expiry", nullptr}, {"same_site", c.same_site}};
        if (c.expiry) one["expiry"] = *c.expiry;
        list.push_back(std::move(one));
    }
    return nlohmann::ordered_json{{"sign_ins", std::move(list)}}.dump(2) + '\n';
}

Result<std::vector<Cookie>> read_kept_text(std::string_view text) {
    // The parser's own message quotes what it read, and that may be the token.
    auto doc = platform::strict_json::parse_unique(text);
    if (!doc) return Failure::say("it is not JSON");
    const auto list = doc->find("sign_ins");
    if (!doc->is_object() || list == doc->end() || !list->is_array()) return Failure::say("it holds no list of sign-ins");
    std::vector<Cookie> sign_ins;
    for (const auto& one : *list) {
        const auto text_of = [&](const char* key, std::string& out) {
            const auto it = one.find(key);
            if (it == one.end() || !it->is_string()) return false;
            out = it->get<std::string>();
            return true;
        };
        const auto flag_of = [&](const char* key, bool& out) {
            const auto it = one.find(key);
            if (it == one.end() || !it->is_boolean()) return false;
            out = it->get<bool>();
            return true;
        };
        Cookie c;
        if (!one.is_object() || !text_of("name", c.name) || !text_of("value", c.value) || !text_of("domain", c.domain) ||
            !text_of("path", c.path) || !flag_of("secure", c.secure) || !flag_of("http_only", c.http_only) ||
            !text_of("same_site", c.same_site))
            return Failure::say("a sign-in in it lacks a field or has one of the wrong type");
        const auto expiry = one.find("expiry");
        if (expiry == one.end() || !(expiry->is_null() || expiry->is_number_integer()))
            return Failure::say("a sign-in in it has no valid expiry");
        if (expiry->is_number_integer()) c.expiry = expiry->get<std::int64_t>();
        sign_ins.push_back(std::move(c));
    }
    return sign_ins;
}

Result<void> save_kept(const std::filesystem::path& file, const std::vector<Cookie>& sign_ins) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return Failure::say(ec.message());
    fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return Failure::say(ec.message());
    return platform::atomic_file::write_private(file, kept_text(sign_ins));
}

namespace {

Result<Kept> read_kept(const std::filesystem::path& file, std::filesystem::file_time_type written) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Failure::say("it cannot be opened");
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) return Failure::say("it cannot be read");
    auto sign_ins = read_kept_text(text.str());
    if (!sign_ins) return sign_ins.error();
    return Kept{std::move(sign_ins).value(), written};
}

}  // namespace

std::optional<Kept> load_kept(const std::filesystem::path& file) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
    auto kept = ec ? Result<Kept>(Failure::say(ec.message())) : read_kept(file, written);
    if (!kept) {
        platform::logging::get("cookies")->warn("the kept sign-in is unreadable, going on without it: {}",
                                                kept.error().text);
        return std::nullopt;
    }
    return std::move(kept).value();
}

Repair repair(const std::vector<Cookie>& engine, std::optional<std::filesystem::file_time_type> engine_written,
              const std::optional<Kept>& kept, std::int64_t now) {
    Repair out;
    if (!kept) return out;
    // Equal times count as the engine's: it wrote last or at the same moment.
    const bool kept_newer = !engine_written || kept->written > *engine_written;
    for (const Cookie& k : kept->sign_ins) {
        if (!alive(k, now)) continue;
        const Cookie* e = find_same(engine, k);
        if (e == nullptr || (kept_newer && !(*e == k))) out.restore.push_back(k);
    }
    if (kept_newer) {
        for (const Cookie& e : engine) {
            const Cookie* k = find_same(kept->sign_ins, e);
            if (k == nullptr || !alive(*k, now)) out.forget.push_back(e);
        }
    }
    return out;
}

}  // namespace cookies
