// cookie_file.cpp — the persistent cookies in the web engine's cookie database.
//
// The engine keeps them in an SQLite file ("Cookies" in the profile's storage
// folder), one row a cookie. On Qt 6.4 the cookie store reports the cookies it
// loads from that file to no one (loading is not a change, and loadAllCookies
// throws its answer away), so the mirror reads them here, at start, before the
// engine opens the file and holds it locked.
#include "service/cookies.h"

#include <sqlite3.h>

#include <memory>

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
        "SELECT name, value, length(encrypted_value), host_key, path, is_secure, is_httponly, expires_utc "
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
        found.push_back(std::move(c));
    }
    if (step != SQLITE_DONE)
        return Failure::say("cannot read " + database.string() + ": " + sqlite3_errmsg(db.get()));
    return found;
}

}  // namespace cookies
