/*
 * Checks unique_files against real folders: free_name reports the same name that create then
 * takes, and create makes that file empty without touching files already there. It also checks
 * that create fails with an error code when no name is left or the wanted name is unusable. Each
 * test clears and remakes a folder named after itself, so leftovers from earlier runs never count
 * as taken names. The cases cover suffix numbering, a dangling link under the wanted name, and
 * eight threads racing for one name.
 */
#include "core/unique_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so comparisons are byte for byte.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Uses TMPDIR when it is set, else /tmp, plus the running test's name. remove_all comes first so
// files from an earlier run cannot shift the numbering the test expects.
fs::path fresh_folder() {
    auto dir = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Lists only the folder's top level. A set is used because callers compare counts, not order.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

}  // namespace

// Each case lists the files made first, the wanted name, and the name expected. The number goes
// before the last dot: "report.final.docx" becomes "report.final (2).docx", a name with no dot
// gets it at the end, and ".notes" is split as an empty stem. With deck.pdf and deck (3).pdf taken
// the result is deck (2).pdf, the lowest free number, not one past the highest.
TEST(UniqueFiles, FirstFreeName) {
    struct Case {
        std::vector<std::string> taken;
        std::string wanted;
        std::string created;
    } cases[] = {
        {{}, "deck.pdf", "deck.pdf"},
        {{"report.final.docx"}, "report.final.docx", "report.final (2).docx"},
        {{"README"}, "README", "README (2)"},
        {{".notes"}, ".notes", " (2).notes"},
        {{"deck.pdf", "deck (2).pdf"}, "deck.pdf", "deck (3).pdf"},
        {{"deck.pdf", "deck (3).pdf"}, "deck.pdf", "deck (2).pdf"},
        {{"报告.docx"}, "报告.docx", "报告 (2).docx"},
    };
    for (const auto& c : cases) {
        auto dir = fresh_folder();
        // Each existing file holds "old <name>", so the check below can tell whether any of them
        // was overwritten.
        for (const auto& t : c.taken) std::ofstream(dir / t) << "old " << t;
        // The name for a writer that makes the file itself is the one create takes.
        EXPECT_EQ(unique_files::free_name(dir, c.wanted), c.created);

        std::error_code error;
        // On success the error argument is expected to be cleared, not left as it was.
        auto created = unique_files::create(dir, c.wanted, error);
        ASSERT_TRUE(created) << c.wanted << ": " << error.message();
        EXPECT_FALSE(error);
        EXPECT_EQ(created->path, dir / c.created);
        EXPECT_TRUE(created->file.is_open());
        // Size zero shows that a fresh file was made rather than an existing one being opened.
        EXPECT_EQ(fs::file_size(created->path), 0u);
        for (const auto& t : c.taken) EXPECT_EQ(slurp(dir / t), "old " + t);
        // Exactly one new entry, so create made no stray files while probing names.
        EXPECT_EQ(names_in(dir).size(), c.taken.size() + 1);
    }
}

// write and close return a falsy result on success. The 100000-byte write checks that a large
// write lands in full.
TEST(UniqueFiles, WritesIntoTheCreatedFile) {
    auto dir = fresh_folder();
    std::error_code error;
    auto created = unique_files::create(dir, "a.txt", error);
    ASSERT_TRUE(created);
    EXPECT_FALSE(created->file.write("hello "));
    EXPECT_FALSE(created->file.write(std::string(100000, 'x')));
    EXPECT_FALSE(created->file.close());
    EXPECT_FALSE(created->file.is_open());
    EXPECT_EQ(slurp(created->path), "hello " + std::string(100000, 'x'));
}

// deck.pdf plus deck (2).pdf through deck (100).pdf make 100 taken names. create stops there
// rather than trying (101): the error compares equal to file_exists but carries its own message,
// and free_name gives nullopt at the same limit.
TEST(UniqueFiles, HundredTakenNamesAreTooMany) {
    auto dir = fresh_folder();
    std::ofstream(dir / "deck.pdf");
    for (int n = 2; n <= 100; ++n) std::ofstream(dir / ("deck (" + std::to_string(n) + ").pdf"));

    std::error_code error;
    EXPECT_FALSE(unique_files::create(dir, "deck.pdf", error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(error.message(), "too many files with this name");
    EXPECT_FALSE(fs::exists(dir / "deck (101).pdf"));
    EXPECT_EQ(names_in(dir).size(), 100u);
    EXPECT_EQ(unique_files::free_name(dir, "deck.pdf"), std::nullopt);
}

// A missing folder is reported at once and is not created.
TEST(UniqueFiles, OtherFailuresComeBackAtOnce) {
    auto dir = fresh_folder();
    std::error_code error;
    EXPECT_FALSE(unique_files::create(dir / "missing", "a.txt", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // Names with folder parts could leave the folder; they are refused.
    for (const char* bad : {"", ".", "..", "../escape.txt", "sub/a.txt"}) {
        // The same error object is reused across iterations, so each refusal has to set
        // invalid_argument itself.
        EXPECT_FALSE(unique_files::create(dir, bad, error)) << bad;
        EXPECT_EQ(error, std::errc::invalid_argument) << bad;
        EXPECT_EQ(unique_files::free_name(dir, bad), std::nullopt) << bad;
    }
    EXPECT_TRUE(names_in(dir).empty());
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.txt"));
}

// The link's target does not exist, yet the name still counts as taken. create must not write
// through it, which is why elsewhere.pdf is checked to stay absent.
TEST(UniqueFiles, LinkUnderTheNameIsNeverFollowed) {
    auto dir = fresh_folder();
    fs::create_symlink(dir / "elsewhere.pdf", dir / "deck.pdf");  // dangling
    EXPECT_EQ(unique_files::free_name(dir, "deck.pdf"), "deck (2).pdf");
    std::error_code error;
    auto created = unique_files::create(dir, "deck.pdf", error);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->path, dir / "deck (2).pdf");
    EXPECT_FALSE(fs::exists(dir / "elsewhere.pdf"));
}

// Eight threads make ten files each, 80 in all, which is under the 100-name limit. The mutex
// guards only the shared vector, so create itself must keep two callers from getting one file.
// Sorting and then unique finds duplicate paths, and 80 entries on disk confirm separate files.
TEST(UniqueFiles, ConcurrentWritersGetDifferentFiles) {
    auto dir = fresh_folder();
    std::mutex m;
    std::vector<fs::path> got;
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; ++t) {
        pool.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                std::error_code error;
                auto created = unique_files::create(dir, "same.txt", error);
                // A failed ASSERT here returns only from this thread's lambda.
                ASSERT_TRUE(created) << error.message();
                std::lock_guard lock(m);
                got.push_back(created->path);
            }
        });
    }
    for (auto& th : pool) th.join();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::unique(got.begin(), got.end()), got.end());
    EXPECT_EQ(got.size(), 80u);
    EXPECT_EQ(names_in(dir).size(), 80u);
}
