// The index file: creation, upgrades from every older version, and the shared
// store operations.
#include "folders/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace folders;

namespace {

// Returns a path in a per-process folder under TMPDIR or /tmp. It removes the file and its -wal
// and -shm companions, so each test starts without a database even if an earlier run left one.
fs::path temp_file(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp ? tmp : "/tmp") / ("store_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto p = dir / name;
    fs::remove(p);
    fs::remove(fs::path(p.string() + "-wal"));
    fs::remove(fs::path(p.string() + "-shm"));
    return p;
}

// Runs SQL on a plain connection, as an older program version would have.
void raw_exec(const fs::path& file, const std::string& sql) {
    // Opens with plain SQLite and none of the store's setup, so the file holds exactly what the
    // SQL creates. ASSERT inside a void helper returns only from the helper.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    // Closed before the assertion so a failed statement does not leave the connection open.
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Collects column 0 of every row, writing SQL NULL as the text "NULL".
std::vector<std::string> strings(store::Db& db, const std::string& sql) {
    auto stmt = db.prepare(sql);
    std::vector<std::string> out;
    while (stmt.step()) out.push_back(stmt.is_null(0) ? "NULL" : stmt.text(0));
    return out;
}

// Reads column 0 of the first row; a query yielding no row fails the expectation.
std::int64_t number(store::Db& db, const std::string& sql) {
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt.step()) << sql;
    return stmt.int64(0);
}

// The schema as older versions of the program wrote it.
const char* v1_schema = R"sql(
CREATE TABLE folders (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, name TEXT NOT NULL, added_at INTEGER NOT NULL);
CREATE TABLE files (id INTEGER PRIMARY KEY, folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  rel_path TEXT NOT NULL, kind TEXT, size INTEGER NOT NULL, modified INTEGER NOT NULL, status TEXT NOT NULL,
  detail TEXT, passages INTEGER NOT NULL DEFAULT 0, indexed_at INTEGER, UNIQUE (folder_id, rel_path));
CREATE TABLE passages (id INTEGER PRIMARY KEY, file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  unit TEXT NOT NULL, number INTEGER NOT NULL, name TEXT, ordinal INTEGER NOT NULL, text TEXT NOT NULL);
CREATE INDEX passages_by_file ON passages(file_id);
CREATE VIRTUAL TABLE passages_fts USING fts5(terms);
CREATE TABLE sent (id INTEGER PRIMARY KEY, sent_at INTEGER NOT NULL, folder_id INTEGER, question TEXT NOT NULL,
  file TEXT NOT NULL, locator TEXT NOT NULL, text TEXT NOT NULL);
CREATE INDEX sent_by_time ON sent(sent_at);
INSERT INTO folders VALUES (1, '/deals/alpha', 'alpha', 100), (2, '/deals/beta', 'beta', 200);
INSERT INTO files VALUES (1, 1, 'a.pdf', 'pdf', 10, 20, 'read', NULL, 1, 30);
INSERT INTO passages VALUES (1, 1, 'page', 1, NULL, 0, 'upfront payment');
INSERT INTO passages_fts (rowid, terms) VALUES (1, 'upfront payment');
INSERT INTO sent VALUES (1, 50, 1, 'q', 'a.pdf', 'p. 1', 'upfront payment');
PRAGMA user_version = 1;
)sql";

// Applied after v1_schema. It adds turns and folders.auto_review, turns auto_review off for folder
// 2 and inserts one turn, so an upgrade from version 2 can be told apart from one from version 1.
const char* v2_step = R"sql(
CREATE TABLE turns (id INTEGER PRIMARY KEY, folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  asked_at INTEGER NOT NULL, kind TEXT NOT NULL, question TEXT NOT NULL, answer TEXT NOT NULL, sources TEXT NOT NULL,
  conversation_id TEXT, conversation_url TEXT, partial INTEGER NOT NULL DEFAULT 0,
  saved_files TEXT NOT NULL DEFAULT '[]');
CREATE INDEX turns_by_folder ON turns(folder_id, asked_at);
ALTER TABLE folders ADD COLUMN auto_review INTEGER NOT NULL DEFAULT 1;
UPDATE folders SET auto_review = 0 WHERE id = 2;
INSERT INTO turns (folder_id, asked_at, kind, question, answer, sources) VALUES (1, 60, 'question', 'q', 'a', '[]');
PRAGMA user_version = 2;
)sql";

// Marks every folder as first-scanned, folder 2 included although it has no files, so the upgrade
// must keep existing values.
const char* v3_step = R"sql(
ALTER TABLE folders ADD COLUMN first_scan_done INTEGER NOT NULL DEFAULT 0;
UPDATE folders SET first_scan_done = 1;
PRAGMA user_version = 3;
)sql";

// The folders columns after upgrading to version 4, in order; the three company columns are the
// last step's additions.
const std::vector<std::string> current_folder_columns = {
    "id", "path", "name", "added_at", "auto_review", "first_scan_done", "company_name", "company_detail",
    "company_link"};

// A missing file is created at version 4 with every table and index, WAL journaling and foreign
// keys on.
TEST(Open, NewFileGetsTheWholeSchema) {
    auto file = temp_file("new.sqlite3");
    auto db = store::open(file);
    EXPECT_EQ(store::user_version(db), 4);
    EXPECT_EQ(strings(db, "SELECT name FROM pragma_table_info('folders')"), current_folder_columns);
    EXPECT_EQ(strings(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name IN "
                          "('folders','files','passages','passages_fts','sent','turns','passages_by_file',"
                          "'sent_by_time','turns_by_folder') ORDER BY name"),
              (std::vector<std::string>{"files", "folders", "passages", "passages_by_file", "passages_fts", "sent",
                                        "sent_by_time", "turns", "turns_by_folder"}));
    EXPECT_EQ(strings(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(number(db, "PRAGMA foreign_keys"), 1);
}

// Expected values for folder 2 after upgrading from version `from`.
struct UpgradeCase {
    int from;
    std::int64_t beta_auto_review;      // folder 2 of the fixture
    std::int64_t beta_first_scan_done;  // folder 2 has no files
};

class UpgradeTest : public ::testing::TestWithParam<UpgradeCase> {};

// Builds a file at the given version by running the older steps in order. It then checks that
// store::open brings it to version 4 and keeps every row.
TEST_P(UpgradeTest, BringsAnOlderFileToTheCurrentSchemaKeepingItsRows) {
    const auto& c = GetParam();
    auto file = temp_file("v" + std::to_string(c.from) + ".sqlite3");
    std::string sql = v1_schema;
    if (c.from >= 2) sql += v2_step;
    if (c.from >= 3) sql += v3_step;
    raw_exec(file, sql);

    auto db = store::open(file);
    EXPECT_EQ(store::user_version(db), 4);
    EXPECT_EQ(strings(db, "SELECT name FROM pragma_table_info('folders')"), current_folder_columns);
    EXPECT_EQ(number(db, "SELECT auto_review FROM folders WHERE id = 1"), 1);
    EXPECT_EQ(number(db, "SELECT auto_review FROM folders WHERE id = 2"), c.beta_auto_review);
    // Folder 1 has a file, so it counts as scanned from any start version; folder 2 gets 1 only if
    // version 3 already set it.
    EXPECT_EQ(number(db, "SELECT first_scan_done FROM folders WHERE id = 1"), 1);  // it has files
    EXPECT_EQ(number(db, "SELECT first_scan_done FROM folders WHERE id = 2"), c.beta_first_scan_done);
    // Concatenating with NULL yields NULL, so one "NULL" per folder shows that all three company
    // columns are NULL on both rows.
    EXPECT_EQ(strings(db, "SELECT company_name || company_detail || company_link FROM folders"),
              (std::vector<std::string>{"NULL", "NULL"}));
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages_fts WHERE passages_fts MATCH 'upfront'"), 1);
    EXPECT_EQ(number(db, "SELECT count(*) FROM sent"), 1);
    EXPECT_EQ(number(db, "SELECT count(*) FROM turns"), c.from >= 2 ? 1 : 0);
    // Reopening a current file changes nothing.
    db = store::open(file);
    EXPECT_EQ(store::user_version(db), 4);
}

// From version 1, folder 2 gets the default auto_review 1 and first_scan_done 0. From version 2 it
// keeps auto_review 0, and from version 3 it also keeps first_scan_done 1.
INSTANTIATE_TEST_SUITE_P(FromEachVersion, UpgradeTest,
                         ::testing::Values(UpgradeCase{1, 1, 0}, UpgradeCase{2, 0, 0}, UpgradeCase{3, 0, 1}));

// A version above 4 is used as it is: no step runs and no table is added beside the file's own.
TEST(Open, NewerFileIsUsedAsItIs) {
    auto file = temp_file("v5.sqlite3");
    raw_exec(file, "CREATE TABLE later (x); PRAGMA user_version = 5;");
    auto db = store::open(file);
    EXPECT_EQ(store::user_version(db), 5);
    EXPECT_EQ(strings(db, "SELECT name FROM sqlite_master WHERE type = 'table'"), std::vector<std::string>{"later"});
}

// Step 2 adds a column that already exists, so the upgrade throws. The version staying 1 with no
// turns table shows the step left nothing behind.
TEST(Open, FailedUpgradeLeavesTheOldVersion) {
    auto file = temp_file("broken.sqlite3");
    // A version-1 file that already has the column that step 2 adds.
    raw_exec(file, std::string(v1_schema) + "ALTER TABLE folders ADD COLUMN auto_review INTEGER;");
    EXPECT_THROW(store::open(file), store::Error);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    store::Db db(raw);
    EXPECT_EQ(store::user_version(db), 1);
    EXPECT_EQ(number(db, "SELECT count(*) FROM sqlite_master WHERE name = 'turns'"), 0);
}

// 200 rounds raise the chance that the four openings overlap. Each thread records any store::Error
// text, and all of them must be empty.
TEST(Open, TwoConnectionsUpgradeANewFileOnce) {
    // Each round a new file that four connections (of other processes, as the
    // index and a reader of it can be) open at the same moment: turning it to
    // WAL and upgrading it happen once, and no opening fails.
    for (int round = 0; round < 200; ++round) {
        auto file = temp_file("race-" + std::to_string(round) + ".sqlite3");
        std::vector<std::string> errors(4);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                try {
                    store::open(file);
                } catch (const store::Error& e) {
                    errors[i] = e.what();
                }
            });
        for (auto& t : threads) t.join();
        for (const auto& e : errors) ASSERT_EQ(e, "") << "round " << round;
        auto db = store::open(file);
        ASSERT_EQ(store::user_version(db), 4);
        ASSERT_EQ(strings(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    }
}

// The open fails on a path under /proc and must surface as store::Error.
TEST(Open, PathThatCannotBeCreatedFails) {
    EXPECT_THROW(store::open("/proc/no-such-folder/deal-folders.sqlite3"), store::Error);
}

// No index runs during these tests, so open_index must throw with exactly this message.
TEST(OpenIndex, FailsWhileTheIndexIsNotRunning) {
    try {
        store::open_index();
        FAIL() << "opened without a running index";
    } catch (const store::Error& e) {
        EXPECT_STREQ(e.what(), "deal folders are not available");
    }
}

// Each test opens a fresh database with three folders, three files in folder 1, two passages with
// matching full-text rows and one turn.
class StoreOps : public ::testing::Test {
protected:
    void SetUp() override {
        db = store::open(temp_file("ops.sqlite3"));
        db.exec(R"sql(
            INSERT INTO folders (id, path, name, added_at) VALUES (1, '/d/zeta', 'zeta', 1), (2, '/d/Alpha', 'Alpha', 2),
                                                                  (3, '/d/beta', 'beta', 3);
            INSERT INTO files (id, folder_id, rel_path, kind, size, modified, status, detail, passages)
              VALUES (1, 1, 'b/deck.pptx', 'powerpoint', 5, 6, 'read', NULL, 2),
                     (2, 1, 'A.txt', NULL, 1, 2, 'unsupported', NULL, 0),
                     (3, 1, 'bad.pdf', 'pdf', 3, 4, 'failed', 'the file could not be read', 0);
            INSERT INTO passages (id, file_id, unit, number, name, ordinal, text)
              VALUES (10, 1, 'slide', 1, NULL, 0, 'one'), (11, 1, 'slide', 2, 'Title', 1, 'two');
            INSERT INTO passages_fts (rowid, terms) VALUES (10, 'one'), (11, 'two');
            INSERT INTO turns (id, folder_id, asked_at, kind, question, answer, sources)
              VALUES (7, 1, 9, 'review', 'b/deck.pptx', 'fine', '[]');
        )sql");
    }
    store::Db db;
};

// Sorted by name ignoring case, so "Alpha" comes before "beta".
TEST_F(StoreOps, ListsFoldersByNameCaseBlind) {
    auto folders = store::list_folders(db);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], (store::Folder{2, "/d/Alpha", "Alpha"}));
    EXPECT_EQ(folders[1].name, "beta");
    EXPECT_EQ(folders[2].name, "zeta");
}

// Unknown ids give an empty result or false. set_company on one raises no error, and folder 1
// keeps its default auto_review of 1.
TEST_F(StoreOps, UnknownIdsGiveNothing) {
    EXPECT_EQ(store::get_folder(db, 99), std::nullopt);
    EXPECT_FALSE(store::auto_review(db, 99));
    EXPECT_TRUE(store::list_files(db, 99).empty());
    store::set_company(db, 99, store::Company{"X", "", "/c"});  // no error
    EXPECT_TRUE(store::auto_review(db, 1));
}

// Sorted by path ignoring case, so "A.txt" precedes "b/deck.pptx". FileEntry holds path, kind,
// status, detail, passages and size, with NULL columns as nullopt.
TEST_F(StoreOps, ListsFilesByPathCaseBlind) {
    auto files = store::list_files(db, 1);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], (store::FileEntry{"A.txt", std::nullopt, "unsupported", std::nullopt, 0, 1}));
    EXPECT_EQ(files[1], (store::FileEntry{"b/deck.pptx", "powerpoint", "read", std::nullopt, 2, 5}));
    EXPECT_EQ(files[2].detail, "the file could not be read");
}

TEST_F(StoreOps, LinksAndUnlinksACompany) {
    store::set_company(db, 1, store::Company{"Acme Bio", "Boston", "/company/acme"});
    EXPECT_EQ(strings(db, "SELECT company_name || '|' || company_detail || '|' || company_link FROM folders "
                          "WHERE id = 1"),
              std::vector<std::string>{"Acme Bio|Boston|/company/acme"});
    // Passing nullopt sets all three company columns back to NULL.
    store::set_company(db, 1, std::nullopt);
    EXPECT_EQ(number(db, "SELECT count(*) FROM folders WHERE id = 1 AND company_name IS NULL AND "
                         "company_detail IS NULL AND company_link IS NULL"),
              1);
}

// The full-text rows reuse the passage ids as rowids and have no foreign key, so they are gone
// only because delete_file_passages removes them as well.
TEST_F(StoreOps, DeletingFilePassagesTakesTheirFullTextRows) {
    store::delete_file_passages(db, 1);
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages"), 0);
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages_fts"), 0);
}

TEST_F(StoreOps, RemovingAFolderCascadesToFilesPassagesAndTurns) {
    // The full-text rows are deleted first because the cascade from folders reaches files,
    // passages and turns but not the virtual table.
    db.exec("DELETE FROM passages_fts WHERE rowid IN (SELECT p.id FROM passages p JOIN files f ON f.id = p.file_id "
            "WHERE f.folder_id = 1); DELETE FROM folders WHERE id = 1;");
    EXPECT_EQ(number(db, "SELECT count(*) FROM files"), 0);
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages"), 0);
    EXPECT_EQ(number(db, "SELECT count(*) FROM turns"), 0);
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages_fts"), 0);
}

// saved_files holds a JSON array as text. A list with a path that is not valid UTF-8 is stored as
// an empty array rather than failing.
TEST_F(StoreOps, SavedFilesAreAJsonArray) {
    store::set_saved_files(db, 7, {});
    EXPECT_EQ(strings(db, "SELECT saved_files FROM turns WHERE id = 7"), std::vector<std::string>{"[]"});
    store::set_saved_files(db, 7, {"/d/zeta/VEXA answers/a.docx", "b \"x\".xlsx"});
    EXPECT_EQ(strings(db, "SELECT saved_files FROM turns WHERE id = 7"),
              std::vector<std::string>{R"(["/d/zeta/VEXA answers/a.docx","b \"x\".xlsx"])"});
    // A path that is not valid UTF-8 cannot be written as JSON: none are listed.
    store::set_saved_files(db, 7, {"bad \xFF name"});
    EXPECT_EQ(strings(db, "SELECT saved_files FROM turns WHERE id = 7"), std::vector<std::string>{"[]"});
}

TEST_F(StoreOps, ReadsATurnRow) {
    auto stmt = db.prepare(
        "SELECT id, folder_id, asked_at, kind, question, answer, sources, conversation_id, conversation_url, "
        "partial, saved_files FROM turns WHERE id = 7");
    ASSERT_TRUE(stmt.step());
    // turn_from_row reads the columns in this select's order: NULL conversation_id becomes nullopt
    // and partial 0 becomes false.
    auto turn = store::turn_from_row(stmt);
    EXPECT_EQ(turn.kind, "review");
    EXPECT_EQ(turn.question, "b/deck.pptx");
    EXPECT_EQ(turn.conversation_id, std::nullopt);
    EXPECT_FALSE(turn.partial);
    EXPECT_EQ(turn.saved_files, "[]");
}

// Matching is exact and case-sensitive, so "Page" and the empty string both fall back to section.
TEST(UnitFromText, OnlyExactWordsNameAUnit) {
    using folders::extract::UnitKind;
    EXPECT_EQ(store::unit_from_text("page"), UnitKind::page);
    EXPECT_EQ(store::unit_from_text("slide"), UnitKind::slide);
    EXPECT_EQ(store::unit_from_text("sheet"), UnitKind::sheet);
    EXPECT_EQ(store::unit_from_text("Page"), UnitKind::section);
    EXPECT_EQ(store::unit_from_text(""), UnitKind::section);
}

// Moments before the epoch give 0, and fractions of a second are dropped: 1,700,000,000,999 ms
// gives 1,700,000,000 s.
TEST(UnixSecs, MomentsBefore1970AreZero) {
    using namespace std::chrono;
    EXPECT_EQ(store::unix_secs(system_clock::time_point(seconds(-5))), 0);
    EXPECT_EQ(store::unix_secs(system_clock::time_point(milliseconds(-500))), 0);
    EXPECT_EQ(store::unix_secs(system_clock::time_point(milliseconds(1'700'000'000'999))), 1'700'000'000);
}

}  // namespace
