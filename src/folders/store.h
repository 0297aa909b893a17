// store.h — the deal-folder index file: its schema and upgrades, connections on
// it, and the small store operations that several modules share.
//
// The index is one SQLite file ("deal-folders.sqlite3" in the data folder) in
// write-ahead-log mode. Nobody shares a connection: each operation opens its own
// with `open_index`, uses it on one thread and drops it. SQLite's own locking,
// with a 5 s busy time-out, orders the writers.
//
// Every statement error is thrown as `store::Error` carrying SQLite's own text;
// a command body catches it and answers the page with `what()`.
#pragma once

#include "reader/reader.h"
#include "platform/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace folders::store {

// The schema version this program writes; older files are upgraded on open.
inline constexpr std::int64_t schema_version = 4;
inline constexpr std::int64_t busy_timeout_ms = 5000;
inline constexpr const char* index_file_name = "deal-folders.sqlite3";

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Stmt;

// One open connection, closed when dropped. Used by one thread at a time.
class Db {
public:
    Db() = default;
    explicit Db(sqlite3* handle) : handle_(handle) {}
    ~Db();
    Db(Db&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* handle() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

    void exec(const char* sql);            // a batch of statements without results
    Stmt prepare(std::string_view sql) const;
    std::int64_t last_insert_rowid() const;

private:
    sqlite3* handle_ = nullptr;
};

// One prepared statement. Parameters count from 1, result columns from 0.
class Stmt {
public:
    Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~Stmt();
    Stmt(Stmt&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Stmt& operator=(Stmt&&) = delete;
    Stmt(const Stmt&) = delete;

    Stmt& bind(int index, std::int64_t value);
    Stmt& bind(int index, std::string_view value);
    Stmt& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Stmt& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Stmt& bind(int index, const std::optional<std::string>& value);
    Stmt& bind_null(int index);

    bool step();   // true while a row is there
    void run();    // steps a statement that gives no rows
    void reset();  // ready to run again; bindings stay unless rebound

    bool is_null(int col) const;
    std::int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    std::optional<std::string> opt_text(int col) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// A write transaction that rolls back unless committed.
class Transaction {
public:
    enum class Mode { deferred, immediate };
    Transaction(Db& db, Mode mode);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Db& db_;
    bool open_ = true;
};

// ---- records ---------------------------------------------------------------

struct Folder {
    std::int64_t id = 0;
    std::filesystem::path path;
    std::string name;
    bool operator==(const Folder&) const = default;
};

// One file of a folder as the deal-folder screen lists it.
struct FileEntry {
    std::string rel_path;
    std::optional<std::string> kind;   // FileKind word, none for an unsupported file
    std::string status;                // FileStatus word
    std::optional<std::string> detail; // the reason of a failed reading
    std::int64_t passages = 0;
    std::int64_t size = 0;
    bool operator==(const FileEntry&) const = default;
};

struct Company {
    std::string name;
    std::string detail;
    std::string link;
};

// A question or deck review stored with its answer.
struct Turn {
    std::int64_t id = 0;
    std::int64_t folder_id = 0;
    std::int64_t asked_at = 0;
    std::string kind;       // "question" or "review"
    std::string question;
    std::string answer;     // Markdown
    std::string sources;    // JSON list of sources
    std::optional<std::string> conversation_id;
    std::optional<std::string> conversation_url;
    bool partial = false;
    std::string saved_files;  // JSON array of paths
};

// ---- opening -----------------------------------------------------------------

// Opens (creating when missing) the index file and brings it to the current
// schema. Throws Error with SQLite's text.
Db open(const std::filesystem::path& path);

// A connection for one operation on the running index. Throws Error with
// "deal folders are not available" before the index was started, and
// "could not open the deal folder index: {e}" when opening fails.
Db open_index();

std::int64_t user_version(Db& db);

// ---- shared operations ---------------------------------------------------------

std::vector<Folder> list_folders(Db& db);           // by name, case-blind
Folder folder_from_row(const Stmt& row);             // columns id, path, name
std::optional<Folder> get_folder(Db& db, std::int64_t folder_id);
// The folder on a connection of its own: "unknown folder" when there is none,
// the index's own text when it cannot be read.
Result<Folder> find_folder(std::int64_t folder_id);
bool auto_review(Db& db, std::int64_t folder_id);    // false for an unknown folder
// Links the folder to a company, or unlinks it when `company` is empty.
void set_company(Db& db, std::int64_t folder_id, const std::optional<Company>& company);
std::vector<FileEntry> list_files(Db& db, std::int64_t folder_id);  // by path, case-blind

// Removes a file's passages together with their full-text rows. Run it inside
// the caller's transaction: the full-text rows are not reached by the cascades.
void delete_file_passages(Db& db, std::int64_t file_id);

void set_saved_files(Db& db, std::int64_t turn_id, const std::vector<std::string>& paths);
// Appends one path to a turn's saved files in a single statement, so two saves
// of one turn never lose a path; a list that is not an array starts afresh.
void append_saved_file(Db& db, std::int64_t turn_id, std::string_view path);
// Columns id, folder_id, asked_at, kind, question, answer, sources,
// conversation_id, conversation_url, partial, saved_files, in that order.
Turn turn_from_row(const Stmt& row);

// "page", "slide" and "sheet" name their unit; any other text is a section.
extract::UnitKind unit_from_text(std::string_view text);

// Whole Unix seconds of a moment; 0 for moments before 1970.
std::int64_t unix_secs(std::chrono::system_clock::time_point when);
// The current time in whole Unix seconds, as every time of the index is stored.
std::int64_t now_secs();

}  // namespace folders::store
