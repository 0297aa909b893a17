// deals_support.h — what the deal-folder command tests share: the index started
// once for the test program (reading nothing), and folders, files and passages
// put straight into it.
#pragma once

#include "folders/indexer.h"
#include "folders/mod.h"
#include "folders/store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace deals_test {

namespace fs = std::filesystem;

// A folder of its own under the test's temporary folder, made empty.
inline fs::path fresh_dir(const std::string& name) {
    const char* root = std::getenv("VEXA_TEST_ROOT");
    auto dir = fs::path(root ? root : "/tmp") / "folders" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The running index; every file reads as having no text.
inline void start_index() {
    static const bool started = [] {
        folders::start_index({}, [](const fs::path&, int) { return folders::extract::Outcome::no_text(); });
        return folders::folder_index() != nullptr;
    }();
    ASSERT_TRUE(started);
}

inline folders::store::Db db() { return folders::store::open_index(); }

// Empties every table, so each test starts from nothing.
inline void clear_index() {
    auto d = db();
    d.exec("DELETE FROM passages_fts; DELETE FROM sent; DELETE FROM folders; DROP TRIGGER IF EXISTS sent_refused;");
}

inline std::int64_t add_folder(const fs::path& path, const std::string& name) {
    auto d = db();
    d.prepare("INSERT INTO folders (path, name, added_at) VALUES (?1, ?2, 0)").bind(1, path.string()).bind(2, name).run();
    return d.last_insert_rowid();
}

inline std::int64_t add_file(std::int64_t folder, const std::string& rel_path, std::optional<std::string> kind,
                             const std::string& status = "read", std::int64_t indexed_at = 0) {
    auto d = db();
    d.prepare("INSERT INTO files (folder_id, rel_path, kind, size, modified, status, indexed_at) "
              "VALUES (?1, ?2, ?3, 10, 0, ?4, ?5)")
        .bind(1, folder).bind(2, rel_path).bind(3, kind).bind(4, status).bind(5, indexed_at).run();
    return d.last_insert_rowid();
}

inline std::int64_t add_passage(std::int64_t file, const std::string& unit, std::int64_t number,
                                const std::string& text, std::optional<std::string> name = std::nullopt) {
    auto d = db();
    auto count = d.prepare("SELECT count(*) FROM passages WHERE file_id = ?1");
    count.bind(1, file);
    count.step();
    const std::int64_t ordinal = count.int64(0);
    count.reset();
    d.prepare("INSERT INTO passages (file_id, unit, number, name, ordinal, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, file).bind(2, unit).bind(3, number).bind(4, name).bind(5, ordinal).bind(6, text).run();
    const auto id = d.last_insert_rowid();
    d.prepare("INSERT INTO passages_fts (rowid, terms) VALUES (?1, ?2)")
        .bind(1, id).bind(2, folders::indexer::passage_terms(text)).run();
    return id;
}

inline std::int64_t count(const std::string& sql) {
    auto d = db();
    auto stmt = d.prepare(sql);
    return stmt.step() ? stmt.int64(0) : -1;
}

// Every later write to the Sent log fails, as on a full or broken disk.
inline void refuse_sent_log() {
    db().exec("CREATE TRIGGER sent_refused BEFORE INSERT ON sent BEGIN SELECT RAISE(FAIL, 'disk I/O error'); END;");
}

}  // namespace deals_test
