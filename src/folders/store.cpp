// store.cpp — connections on the index file, its schema and its upgrades.
#include "folders/store.h"

#include "folders/mod.h"
#include "platform/log.h"
#include "platform/text.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>
#include <utility>

namespace folders::store {
namespace {

auto log() { return platform::logging::get("folders::store"); }

// Throws the connection's most recent error message; it never returns.
[[noreturn]] void fail(sqlite3* db) { throw Error(sqlite3_errmsg(db)); }

// Each step brings the schema from one version to the next; a file of version
// v runs the steps after it, all in one transaction.
constexpr const char* step_1 = R"sql(
CREATE TABLE IF NOT EXISTS folders (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    added_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS files (
    id INTEGER PRIMARY KEY,
    folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
    rel_path TEXT NOT NULL,
    kind TEXT,
    size INTEGER NOT NULL,
    modified INTEGER NOT NULL,
    status TEXT NOT NULL,
    detail TEXT,
    passages INTEGER NOT NULL DEFAULT 0,
    indexed_at INTEGER,
    UNIQUE (folder_id, rel_path)
);
CREATE TABLE IF NOT EXISTS passages (
    id INTEGER PRIMARY KEY,
    file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    unit TEXT NOT NULL,
    number INTEGER NOT NULL,
    name TEXT,
    ordinal INTEGER NOT NULL,
    text TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS passages_by_file ON passages(file_id);
CREATE VIRTUAL TABLE IF NOT EXISTS passages_fts USING fts5(terms);
CREATE TABLE IF NOT EXISTS sent (
    id INTEGER PRIMARY KEY,
    sent_at INTEGER NOT NULL,
    folder_id INTEGER,
    question TEXT NOT NULL,
    file TEXT NOT NULL,
    locator TEXT NOT NULL,
    text TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS sent_by_time ON sent(sent_at);
PRAGMA user_version = 1;
)sql";

// auto_review defaults to 1, so folders that existed before this step review new decks
// automatically.
constexpr const char* step_2 = R"sql(
CREATE TABLE IF NOT EXISTS turns (
    id INTEGER PRIMARY KEY,
    folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
    asked_at INTEGER NOT NULL,
    kind TEXT NOT NULL,
    question TEXT NOT NULL,
    answer TEXT NOT NULL,
    sources TEXT NOT NULL,
    conversation_id TEXT,
    conversation_url TEXT,
    partial INTEGER NOT NULL DEFAULT 0,
    saved_files TEXT NOT NULL DEFAULT '[]'
);
CREATE INDEX IF NOT EXISTS turns_by_folder ON turns(folder_id, asked_at);
ALTER TABLE folders ADD COLUMN auto_review INTEGER NOT NULL DEFAULT 1;
)sql";

// A folder that already has file rows counts as scanned; one without any is scanned as if new.
constexpr const char* step_3 = R"sql(
ALTER TABLE folders ADD COLUMN first_scan_done INTEGER NOT NULL DEFAULT 0;
UPDATE folders SET first_scan_done = 1 WHERE EXISTS (SELECT 1 FROM files WHERE files.folder_id = folders.id);
)sql";

constexpr const char* step_4 = R"sql(
ALTER TABLE folders ADD COLUMN company_name TEXT;
ALTER TABLE folders ADD COLUMN company_detail TEXT;
ALTER TABLE folders ADD COLUMN company_link TEXT;
)sql";

// steps[i] brings version i to version i + 1, hence steps[step - 1] in upgrade.
constexpr const char* steps[] = {step_1, step_2, step_3, step_4};

// Turning a new file to WAL needs the file to itself. When several connections
// try at once, SQLite answers all but one "busy" at once instead of waiting
// (waiting could deadlock); the one left finishes in moments. So a busy answer
// is tried again until the busy timeout has passed.
void turn_to_wal(sqlite3* handle) {
    using namespace std::chrono;
    // One deadline covers all the retries, so a connection gives up after about busy_timeout_ms in
    // total.
    const auto deadline = steady_clock::now() + milliseconds(busy_timeout_ms);
    for (;;) {
        const int rc = sqlite3_exec(handle, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return;
        // Masking with 0xff keeps the primary result code, so extended busy codes also count as
        // busy. Any other error, or busy past the deadline, throws.
        if ((rc & 0xff) != SQLITE_BUSY || steady_clock::now() >= deadline) fail(handle);
        std::this_thread::sleep_for(milliseconds(5));
    }
}

void upgrade(Db& db) {
    // IMMEDIATE takes the write lock before the version is read, so two connections cannot both
    // run the steps.
    db.exec("BEGIN IMMEDIATE");
    try {
        // Another connection may have upgraded the file while this one waited.
        std::int64_t version = user_version(db);
        if (version >= schema_version) {
            db.exec("COMMIT");
            return;
        }
        // A negative version counts as 0; a file at version 2 runs steps 3 and 4.
        for (std::int64_t step = std::max<std::int64_t>(version, 0) + 1; step <= schema_version; ++step)
            db.exec(steps[step - 1]);
        // Only step_1 sets the version itself, so the final version is written here, inside the
        // transaction.
        db.exec("PRAGMA user_version = 4");
    } catch (const Error&) {
        // A failed rollback is only logged; the upgrade's own error is what gets rethrown.
        // sqlite3_free accepts a null message.
        char* message = nullptr;
        if (sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, &message) != SQLITE_OK) {
            log()->warn("could not roll back a deal-folder index upgrade: {}",
                           message ? message : sqlite3_errmsg(db.handle()));
        }
        sqlite3_free(message);
        throw;
    }
    db.exec("COMMIT");
}

}  // namespace

// ---- Db, Stmt, Transaction ---------------------------------------------------------

Db::~Db() {
    if (handle_) sqlite3_close_v2(handle_);
}

// Closes its own connection before taking the other's; the self-check keeps a self-move from
// closing the handle it keeps.
Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        if (handle_) sqlite3_close_v2(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void Db::exec(const char* sql) {
    char* message = nullptr;
    // The message from sqlite3_exec is preferred, and it is freed before the throw because SQLite
    // allocated it.
    if (sqlite3_exec(handle_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(handle_);
        sqlite3_free(message);
        throw Error(text);
    }
}

// The length is passed, so `sql` needs no terminating NUL; only the first statement in it is
// prepared.
Stmt Db::prepare(std::string_view sql) const {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
        fail(handle_);
    return Stmt(handle_, stmt);
}

std::int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle_); }

Stmt::~Stmt() {
    if (stmt_) sqlite3_finalize(stmt_);
}

// Parameter indexes start at 1, matching the ?1, ?2 placeholders.
Stmt& Stmt::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_);
    return *this;
}

Stmt& Stmt::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may end right after the call.
    if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        fail(db_);
    return *this;
}

Stmt& Stmt::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Stmt& Stmt::bind_null(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_);
    return *this;
}

// Any result other than a row or done throws. The message is read before the reset, which could
// otherwise replace it.
bool Stmt::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    std::string text = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw Error(text);
}

// Steps past every row, discarding them, then resets so the same statement can run again with new
// bindings.
void Stmt::run() {
    while (step()) {
    }
    sqlite3_reset(stmt_);
}

void Stmt::reset() { sqlite3_reset(stmt_); }

bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

// A NULL column reads as 0; use is_null where that matters.
std::int64_t Stmt::int64(int col) const { return sqlite3_column_int64(stmt_, col); }

double Stmt::real(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Stmt::text(int col) const {
    // column_text is called before column_bytes so the byte count matches the text form. The
    // length keeps any embedded NUL, and NULL gives an empty string.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (!p) return {};
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Stmt::opt_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}

Transaction::Transaction(Db& db, Mode mode) : db_(db) {
    db_.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
    // Without a successful commit, the destructor rolls back and ignores any error doing so.
    if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    // open_ is cleared only after COMMIT succeeds, so a failed commit is still rolled back by the
    // destructor.
    db_.exec("COMMIT");
    open_ = false;
}

// ---- opening ------------------------------------------------------------------------------

Db open(const std::filesystem::path& path) {
    const std::string& name = path.native();
    // Checked because c_str() would silently cut the name at the NUL.
    if (platform::text::holds_nul(name)) throw Error("the index path holds a NUL character");
    sqlite3* handle = nullptr;
    // No per-connection mutex: a connection never serves two threads at once.
    int rc = sqlite3_open_v2(name.c_str(), &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    // The Db takes the handle even on failure, since sqlite3_open_v2 can return a handle with an
    // error that must still be closed.
    Db db(handle);
    if (rc != SQLITE_OK) {
        // A null handle leaves no connection to ask for a message, so the result code is turned
        // into text instead.
        if (!handle) throw Error(sqlite3_errstr(rc));
        fail(handle);
    }
    sqlite3_busy_timeout(handle, static_cast<int>(busy_timeout_ms));
    turn_to_wal(handle);
    // foreign_keys is per connection, and the ON DELETE CASCADE rules only act when it is on.
    db.exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;");
    if (user_version(db) > 3) return db;  // current, or newer than this program: used as it is
    upgrade(db);
    return db;
}

// Each call opens a new connection on the running index's file; errors gain a prefix naming the
// index.
Db open_index() {
    FolderIndex* index = folder_index();
    if (!index) throw Error("deal folders are not available");
    try {
        return open(index->index_path);
    } catch (const Error& e) {
        throw Error(std::string("could not open the deal folder index: ") + e.what());
    }
}

std::int64_t user_version(Db& db) {
    auto stmt = db.prepare("PRAGMA user_version");
    // A missing row counts as version 0.
    return stmt.step() ? stmt.int64(0) : 0;
}

// ---- shared operations ------------------------------------------------------------------------

Folder folder_from_row(const Stmt& row) {
    // Expects the columns id, path and name in that order.
    return Folder{row.int64(0), std::filesystem::path(row.text(1)), row.text(2)};
}

std::vector<Folder> list_folders(Db& db) {
    // Sorted by name, ignoring ASCII case.
    auto stmt = db.prepare("SELECT id, path, name FROM folders ORDER BY name COLLATE NOCASE");
    std::vector<Folder> out;
    while (stmt.step()) out.push_back(folder_from_row(stmt));
    return out;
}

std::optional<Folder> get_folder(Db& db, std::int64_t folder_id) {
    auto stmt = db.prepare("SELECT id, path, name FROM folders WHERE id = ?1");
    stmt.bind(1, folder_id);
    if (!stmt.step()) return std::nullopt;
    return folder_from_row(stmt);
}

// Opens a connection of its own. A store error and an unknown id both become failures, the latter
// "unknown folder".
Result<Folder> find_folder(std::int64_t folder_id) {
    std::optional<Folder> folder;
    try {
        auto db = open_index();
        folder = get_folder(db, folder_id);
    } catch (const Error& e) {
        return Failure::say(e.what());
    }
    if (!folder) return Failure::say("unknown folder");
    return std::move(*folder);
}

bool auto_review(Db& db, std::int64_t folder_id) {
    auto stmt = db.prepare("SELECT auto_review FROM folders WHERE id = ?1");
    stmt.bind(1, folder_id);
    // An unknown folder counts as off.
    return stmt.step() && stmt.int64(0) != 0;
}

void set_company(Db& db, std::int64_t folder_id, const std::optional<Company>& company) {
    auto stmt = db.prepare(
        "UPDATE folders SET company_name = ?1, company_detail = ?2, company_link = ?3 WHERE id = ?4");
    // With no company, all three columns are cleared to NULL.
    if (company) {
        stmt.bind(1, company->name).bind(2, company->detail).bind(3, company->link);
    } else {
        stmt.bind_null(1).bind_null(2).bind_null(3);
    }
    stmt.bind(4, folder_id).run();
}

std::vector<FileEntry> list_files(Db& db, std::int64_t folder_id) {
    // Columns are selected in the order of FileEntry's fields.
    auto stmt = db.prepare(
        "SELECT rel_path, kind, status, detail, passages, size FROM files WHERE folder_id = ?1 "
        "ORDER BY rel_path COLLATE NOCASE");
    stmt.bind(1, folder_id);
    std::vector<FileEntry> out;
    while (stmt.step())
        out.push_back(FileEntry{stmt.text(0), stmt.opt_text(1), stmt.text(2), stmt.opt_text(3), stmt.int64(4),
                                stmt.int64(5)});
    return out;
}

void delete_file_passages(Db& db, std::int64_t file_id) {
    // The full-text rows are deleted first because they are found through the passage ids;
    // deleting the passages first would leave them unreachable.
    db.prepare("DELETE FROM passages_fts WHERE rowid IN (SELECT id FROM passages WHERE file_id = ?1)")
        .bind(1, file_id)
        .run();
    db.prepare("DELETE FROM passages WHERE file_id = ?1").bind(1, file_id).run();
}

void set_saved_files(Db& db, std::int64_t turn_id, const std::vector<std::string>& paths) {
    std::string list = "[]";
    try {
        list = nlohmann::json(paths).dump();
    } catch (const nlohmann::json::exception&) {
        // A path that is not valid UTF-8 cannot be written; the turn then lists none.
    }
    db.prepare("UPDATE turns SET saved_files = ?1 WHERE id = ?2").bind(1, list).bind(2, turn_id).run();
}

void append_saved_file(Db& db, std::int64_t turn_id, std::string_view path) {
    // A missing, invalid or non-array value starts over as "[]" before the path is appended at
    // '$[#]', the end of the array. An unknown turn id changes nothing.
    db.prepare("UPDATE turns SET saved_files = json_insert(CASE WHEN json_valid(saved_files) AND "
               "json_type(saved_files) = 'array' THEN saved_files ELSE '[]' END, '$[#]', ?1) WHERE id = ?2")
        .bind(1, path)
        .bind(2, turn_id)
        .run();
}

Turn turn_from_row(const Stmt& row) {
    // Reads 11 columns in the order of ask::turn_columns; any nonzero partial is true.
    return Turn{row.int64(0),    row.int64(1),    row.int64(2),        row.text(3),
                row.text(4),     row.text(5),     row.text(6),         row.opt_text(7),
                row.opt_text(8), row.int64(9) != 0, row.text(10)};
}

extract::UnitKind unit_from_text(std::string_view text) {
    if (text == "page") return extract::UnitKind::page;
    if (text == "slide") return extract::UnitKind::slide;
    if (text == "sheet") return extract::UnitKind::sheet;
    // Any other text, including "section", maps to section.
    return extract::UnitKind::section;
}

std::int64_t unix_secs(std::chrono::system_clock::time_point when) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    // duration_cast truncates towards zero: a moment just before 1970 gives 0 as well.
    return secs < 0 ? 0 : secs;
}

// Seconds since 1970 by the system clock, never negative.
std::int64_t now_secs() { return unix_secs(std::chrono::system_clock::now()); }

}  // namespace folders::store
