// The folder scan: the walk, passage cutting, what is read again and what is
// reported as new, the store's transactions, the watcher feeding the scan, and a
// scan killed half-way.
#include "folders/indexer.h"

#include "folders/store.h"
#include "platform/child_process.h"
#include "platform/text.h"

#include "extract_fixtures.h"
#include "support/files.h"
#include "support/processes.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The environment is handed to posix_spawn in spawn_probe, so the probe sees the XDG_DATA_HOME set
// by the test that starts it.
extern char** environ;

namespace fs = std::filesystem;
using namespace folders;
using namespace std::chrono_literals;
using extract::Outcome;
using extract::Section;
using extract::UnitKind;

namespace {

// The prefix keeps the folders of these tests apart from those of other test files.
fs::path fresh_dir(const std::string& name) { return support::fresh_folder("indexer_" + name); }

using support::write_file;

// Sets the modification time to a whole second, so a test can make a file's time equal to, or
// differ from, the one stored by an earlier scan.
void set_mtime(const fs::path& p, std::int64_t unix_secs) {
    fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point(
                               std::chrono::seconds(unix_secs))));
}

// Runs a query that yields one number. A query that yields no row is recorded as a failure, and
// int64 is still read.
std::int64_t number(store::Db& db, const std::string& sql) {
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt.step()) << sql;
    return stmt.int64(0);
}

// ---- passages -----------------------------------------------------------------------------

std::string chars(std::size_t n, const std::string& ch = "a") {
    // Gives n copies of ch, so with "条" the string holds n characters but 3n bytes.
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += ch;
    return s;
}

// Cuts a single page section and measures each passage in characters, not bytes, so multibyte text
// is compared with the same 1,200 limit.
std::vector<std::size_t> passage_lengths(const std::string& text) {
    auto passages = indexer::cut_passages({Section{UnitKind::page, 1, std::nullopt, text}});
    std::vector<std::size_t> out;
    for (const auto& p : passages) out.push_back(platform::text::char_count(p.text));
    return out;
}

struct CutCase {
    const char* what;
    std::string text;
    std::vector<std::size_t> lengths;
};

class CutPassages : public ::testing::TestWithParam<CutCase> {};

// Each case gives the text of one section and the lengths, in characters, of the passages it must
// be cut into.
TEST_P(CutPassages, KeepsEveryPassageUnder1200Characters) {
    const auto& c = GetParam();
    EXPECT_EQ(passage_lengths(c.text), c.lengths) << c.what;
}

// Worked cases: 600+1+597 characters plus a line feed is 1,199 and stays one passage of 1,198 once
// the line feed is trimmed, while 600+1+598 plus a line feed is 1,200 and is cut after the full
// stop into 601 and 598. Without sentence ends, 3,000 becomes 1,199, 1,199 and 602. Three lines of
// 299 join into 899 with the two inner line feeds, but two lines of 699 would pass the limit and
// stay apart. Blank text of any kind gives no passage.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutPassages,
    ::testing::Values(
        // A line of 1,199 characters with its line feed stays whole; at 1,200 it is
        // cut, after its sentence end.
        CutCase{"1199 with line feed", chars(600) + "." + chars(597) + "\n", {1198}},
        CutCase{"1200 with line feed", chars(600) + "." + chars(598) + "\n", {601, 598}},
        CutCase{"3000 without sentence ends", chars(3000), {1199, 1199, 602}},
        CutCase{"two paragraphs of 700", chars(699) + "\n" + chars(699) + "\n", {699, 699}},
        CutCase{"three of 300", chars(299) + "\n" + chars(299) + "\n" + chars(299) + "\n", {899}},
        CutCase{"sentence ends close pieces of long lines",
                chars(999) + "." + chars(999) + "。" + chars(500), {1000, 1000, 500}},
        CutCase{"blanks only", "   \n\t\n \u3000\n", {}},
        CutCase{"multibyte characters count once", chars(1300, "药"), {1199, 101}}));

// Each passage keeps the unit, number and name of its section. Outer blanks are trimmed, including
// no-break and em spaces, while the inner line break stays. A section without a name gives a null
// name pointer.
TEST(CutPassages, TrimsAndKeepsTheSectionOfEachPassage) {
    auto passages = indexer::cut_passages({
        Section{UnitKind::slide, 3, "Deal terms", "  \n Upfront $50M.\n Milestones \n\n"},
        Section{UnitKind::sheet, 1, std::nullopt, "\u00a0 row one \u2003"},
    });
    ASSERT_EQ(passages.size(), 2u);
    EXPECT_EQ(passages[0], (indexer::CutPassage{"Upfront $50M.\n Milestones", UnitKind::slide, 3,
                                                std::make_shared<const std::string>("Deal terms")}));
    EXPECT_EQ(passages[1], (indexer::CutPassage{"row one", UnitKind::sheet, 1, nullptr}));
}

TEST(CutPassages, ALongNameIsCutOnceAndSharedByThePassages) {
    // 1,000 characters of three bytes each: the cut falls on a whole character.
    const std::string name = chars(1000, "条");
    // 3,000 characters give three passages. The name of 1,000 three-byte characters is cut to
    // extract::name_limit characters, on a character boundary.
    auto passages = indexer::cut_passages({Section{UnitKind::section, 1, name, chars(3000)}});
    ASSERT_EQ(passages.size(), 3u);
    ASSERT_TRUE(passages[0].name);
    EXPECT_EQ(*passages[0].name, chars(extract::name_limit, "条"));
    // Comparing get() checks that all three passages point to one and the same string, not merely
    // equal texts.
    for (const auto& p : passages) EXPECT_EQ(p.name.get(), passages[0].name.get());
}

// Terms are lower-cased, punctuation and dashes split words, and a run of CJK characters becomes
// its overlapping pairs, so a run of three gives two pairs. A lone CJK character stays as it is,
// and text of punctuation only gives an empty string.
TEST(PassageTerms, UsesBigramsForCjkRuns) {
    EXPECT_EQ(indexer::passage_terms("PD-1抑制剂 trial"), "pd 1 抑制 制剂 trial");
    EXPECT_EQ(indexer::passage_terms("— 药 —"), "药");
    EXPECT_EQ(indexer::passage_terms("..."), "");
}

// ---- the walk ------------------------------------------------------------------------------------

TEST(ListFiles, SkipsHiddenSystemAndAnswerEntriesAtAnyDepth) {
    // The first five files must be listed. Every name in the second list must be skipped: dot
    // entries, names starting with "~$", the lower-case system files, node_modules, __MACOSX, the
    // two answer-folder names, the recycle bin and System Volume Information. The upper-case
    // "THUMBS.DB" and "Desktop.ini" are listed, so these name checks are case-sensitive.
    auto root = fresh_dir("walk");
    for (const char* p : {"a.pdf", "sub/b.docx", "THUMBS.DB", "Desktop.ini", "sub/deep/c.txt"}) write_file(root / p, "x");
    for (const char* p : {".git/config", "~$deal.docx", "Thumbs.db", "desktop.ini", "node_modules/m/x.txt",
                          "__MACOSX/a.pdf", "sub/VEXA answers/answer.docx", "sub/deep/VEXA 回答/回答.docx",
                          "sub/.hidden.pdf", "$RECYCLE.BIN/x.pdf", "System Volume Information/y.pdf"})
        write_file(root / p, "x");
    // Neither the link to a file nor the link to a folder appears in the result, so nothing under
    // "linked-dir" is listed.
    fs::create_symlink(root / "a.pdf", root / "link.pdf");
    fs::create_directory_symlink(root / "sub", root / "linked-dir");

    // The map orders the entries by relative path, so the walk's own order does not matter. Byte
    // order puts upper-case names before lower-case ones.
    std::map<std::string, fs::path> listed;
    for (auto& f : indexer::list_files(root)) listed[f.rel_path] = f.path;
    std::vector<std::string> names;
    for (auto& [rel, path] : listed) names.push_back(rel);
    EXPECT_EQ(names, (std::vector<std::string>{"Desktop.ini", "THUMBS.DB", "a.pdf", "sub/b.docx", "sub/deep/c.txt"}));
    EXPECT_EQ(listed["sub/deep/c.txt"], root / "sub" / "deep" / "c.txt");
}

// A name that is not UTF-8 gets a text form in rel_path, in which each invalid byte is written as
// U+FFFD followed by its two hex digits, while path keeps the raw bytes.
TEST(ListFiles, NamesThatAreNotUtf8KeepTheirRealPath) {
    auto root = fresh_dir("bytes");
    std::string raw = "caf\xE9 \xFF\xFE.txt";  // Latin-1 bytes
    write_file(root / "d\xE9p" / raw, "x");
    auto listed = indexer::list_files(root);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].rel_path, "d\uFFFDE9p/caf\uFFFDE9 \uFFFDFF\uFFFDFE.txt");
    EXPECT_EQ(listed[0].path, root / "d\xE9p" / raw);
    // file_path must map the text form back to the real bytes, so a stored row can still reach its
    // file.
    EXPECT_EQ(indexer::file_path(root, listed[0].rel_path), listed[0].path);
    EXPECT_TRUE(fs::exists(listed[0].path));
}

// name_text and name_bytes must undo each other for every case. The set of texts must be as large
// as the list of cases, so no two different byte names share a text.
TEST(NameText, WritesEachInvalidByteSoNoTwoNamesMeet) {
    struct Case {
        std::string bytes, text;
    };
    const std::vector<Case> cases{
        {"plain 中文", "plain 中文"},
        {"a\xC3", "a\uFFFDC3"},                                     // cut short
        {"\xE4\xB8x", "\uFFFDE4\uFFFDB8x"},                         // each byte of a broken sequence
        {"\xED\xA0\x80", "\uFFFDED\uFFFDA0\uFFFD80"},               // a surrogate
        {"\xB1\xA8\xB8\xE6.txt", "\uFFFDB1\uFFFDA8\uFFFDB8\uFFFDE6.txt"},  // 报告 in GBK
        {"\xB1\xA8\xB1\xED.txt", "\uFFFDB1\uFFFDA8\uFFFDB1\uFFFDED.txt"},  // 报表 in GBK
        // A name holding U+FFFD itself: doubled, so it never reads as a byte.
        {"\uFFFDB1", "\uFFFD\uFFFDB1"},
        {"\uFFFD\xB1", "\uFFFD\uFFFD\uFFFDB1"},
        {"\uFFFD", "\uFFFD\uFFFD"},
    };
    // The set gathers each text form, so the size check after the loop catches two byte names that
    // map to the same text.
    std::set<std::string> texts;
    for (const auto& c : cases) {
        EXPECT_EQ(indexer::name_text(c.bytes), c.text) << c.text;
        EXPECT_EQ(indexer::name_bytes(c.text), c.bytes) << c.text;
        texts.insert(c.text);
    }
    EXPECT_EQ(texts.size(), cases.size());
}

// ---- opening what was listed ------------------------------------------------------------------------------

// What the walk listed as `rel`.
indexer::ListedFile listed_as(const fs::path& folder, const std::string& rel) {
    for (auto& f : indexer::list_files(folder))
        if (f.rel_path == rel) return f;
    ADD_FAILURE() << rel << " was not listed";
    return {};
}

// Swaps two entries in one step, as the race tests do with a file and a link.
void exchange(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0)
        << a << ": " << std::strerror(errno);
}

// open_listed opens a listed file relative to the folder's descriptor. The cases expect it to
// answer "changed", with no descriptor, whenever any step of the path is now a link, another
// inode, a non-regular file or missing. A write in place keeps the same inode, so that case still
// opens.
TEST(OpenListed, OpensOnlyTheListedFileWithoutFollowingLinks) {
    using State = indexer::OpenedFile::State;
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& outside)> change;
        State expected;
    };
    const Case cases[] = {
        {"unchanged", [](const fs::path&, const fs::path&) {}, State::opened},
        {"written to in place", [](const fs::path& f, const fs::path&) { write_file(f / "sub" / "a.txt", "more"); },
         State::opened},
        // A link to the very same file, so only the link itself gives it away.
        {"file swapped for a link to itself",
         [](const fs::path& f, const fs::path&) {
             fs::rename(f / "sub" / "a.txt", f / "sub" / "moved.txt");
             fs::create_symlink("moved.txt", f / "sub" / "a.txt");
         },
         State::changed},
        {"file swapped for a link outside",
         [](const fs::path& f, const fs::path& out) {
             fs::remove(f / "sub" / "a.txt");
             fs::create_symlink(out / "a.txt", f / "sub" / "a.txt");
         },
         State::changed},
        {"folder swapped for a link to itself",
         [](const fs::path& f, const fs::path&) {
             fs::rename(f / "sub", f / "moved");
             fs::create_directory_symlink("moved", f / "sub");
         },
         State::changed},
        {"folder swapped for a link outside",
         [](const fs::path& f, const fs::path& out) {
             fs::rename(f / "sub", f / "moved");
             fs::create_directory_symlink(out, f / "sub");
         },
         State::changed},
        // Made before the listed one goes, so it cannot take over its inode number.
        {"file replaced by another with the same text",
         [](const fs::path& f, const fs::path&) {
             // The new file exists before the rename replaces a.txt, so it has its own inode even
             // though its text equals the listed one.
             write_file(f / "sub" / "new.txt", "listed");
             fs::rename(f / "sub" / "new.txt", f / "sub" / "a.txt");
         },
         State::changed},
        {"file replaced by a FIFO",
         [](const fs::path& f, const fs::path&) {
             // A FIFO under the listed name must count as changed, not be opened as if it were the
             // file.
             ASSERT_EQ(mkfifo((f / "sub" / "fifo").c_str(), 0600), 0);
             fs::rename(f / "sub" / "fifo", f / "sub" / "a.txt");
         },
         State::changed},
        {"folder replaced by a file",
         [](const fs::path& f, const fs::path&) {
             fs::remove_all(f / "sub");
             write_file(f / "sub", "x");
         },
         State::changed},
        {"file gone", [](const fs::path& f, const fs::path&) { fs::remove(f / "sub" / "a.txt"); }, State::changed},
    };
    // Each case gets a fresh folder, because the changes are destructive. The file is listed
    // before the change, so the entry holds the inode from before.
    for (const auto& c : cases) {
        auto root = fresh_dir("open_listed");
        auto folder = root / "deal", outside = root / "outside";
        write_file(folder / "sub" / "a.txt", "listed");
        write_file(outside / "a.txt", "outside");
        const auto file = listed_as(folder, "sub/a.txt");
        c.change(folder, outside);
        // O_DIRECTORY makes the open fail unless the folder is a directory, and open_listed then
        // walks down from this descriptor.
        const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder_fd, 0);
        const auto opened = indexer::open_listed(folder_fd, file);
        close(folder_fd);
        EXPECT_EQ(opened.state(), c.expected) << c.what;
        // Any state other than opened must come with a descriptor of -1.
        if (opened.state() != State::opened) {
            EXPECT_EQ(opened.fd(), -1) << c.what;
            continue;
        }
        struct stat st {};
        ASSERT_EQ(fstat(opened.fd(), &st), 0);
        // The opened descriptor must refer to the very inode recorded by the listing.
        EXPECT_EQ(st.st_ino, file.inode) << c.what;
    }
}

TEST(OpenListed, AFileThatCannotBeOpenedFailsWithTheReason) {
    // root passes file permission checks, so the open would succeed and the case could not fail.
    if (geteuid() == 0) GTEST_SKIP() << "root opens a file without read permission";
    auto folder = fresh_dir("open_listed_denied");
    write_file(folder / "locked.txt", "x");
    const auto file = listed_as(folder, "locked.txt");
    // Permissions are removed only after the listing, so the file is listed but cannot be opened,
    // and the reason must carry the system's error text.
    fs::permissions(folder / "locked.txt", fs::perms::none);
    const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto opened = indexer::open_listed(folder_fd, file);
    close(folder_fd);
    EXPECT_EQ(opened.state(), indexer::OpenedFile::State::failed);
    EXPECT_EQ(opened.reason(), "could not open the file: Permission denied");
}

// ---- the scan ------------------------------------------------------------------------------------------

// Answers by file name: "fail*" fails, "empty*" has no text, else one section
// holding the file's name. Records every path it was asked to read (from the
// scan's reading threads).
struct FakeReader {
    // The scan calls the reader from several threads, so each addition to asked is made under the
    // mutex.
    std::mutex mutex;
    std::vector<fs::path> asked;
    // The second argument, the descriptor the scan opened, is ignored here. Every readable file
    // yields two sections, so it gets two passages.
    Reader reader() {
        return [this](const fs::path& p, int) {
            {
                std::lock_guard lock(mutex);
                asked.push_back(p);
            }
            auto name = p.filename().string();
            if (name.starts_with("fail")) return Outcome::failed("the file could not be read");
            if (name.starts_with("empty")) return Outcome::no_text();
            return Outcome::read({Section{UnitKind::page, 1, std::nullopt, "text of " + name},
                                  Section{UnitKind::page, 2, std::nullopt, "second page"}});
        };
    }
    // Returns the file names asked for since the last call and clears the record, so each check
    // sees only the reads of one scan.
    std::vector<std::string> asked_names() {
        std::vector<std::string> out;
        for (auto& p : asked) out.push_back(p.filename().string());
        asked.clear();
        return out;
    }
};

class Scan : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, so the tests never share files. The database
        // lies outside the deal folder, so it is never listed.
        root = fresh_dir("scan_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        folder = root / "deal";
        fs::create_directories(folder);
        db = store::open(root / "index.sqlite3");
        db.prepare("INSERT INTO folders (id, path, name, added_at) VALUES (1, ?1, 'deal', 0)")
            .bind(1, folder.string())
            .run();
    }
    // Scans folder 1 with the default number of reading slots.
    std::vector<fs::path> scan() { return indexer::scan_folder(db, 1, progress, fake.reader()); }
    std::string status_of(const std::string& rel) {
        // Gives "status/kind/passages/detail", with "-" for a null kind or detail, and "missing"
        // when the file has no row.
        auto stmt = db.prepare("SELECT status || '/' || coalesce(kind, '-') || '/' || passages || '/' || "
                               "coalesce(detail, '-') FROM files WHERE rel_path = ?1");
        stmt.bind(1, rel);
        return stmt.step() ? stmt.text(0) : "missing";
    }
    // Every file's passage count matches its rows, and every passage has its full-text row.
    void expect_consistent() {
        // The files' passage counts must match their passage rows, and the full-text table must
        // have exactly one row per passage, joined on rowid = passage id.
        EXPECT_EQ(number(db, "SELECT count(*) FROM files f WHERE f.passages != "
                             "(SELECT count(*) FROM passages p WHERE p.file_id = f.id)"),
                  0);
        EXPECT_EQ(number(db, "SELECT count(*) FROM passages"), number(db, "SELECT count(*) FROM passages_fts"));
        EXPECT_EQ(number(db, "SELECT count(*) FROM passages p JOIN passages_fts t ON t.rowid = p.id"),
                  number(db, "SELECT count(*) FROM passages"));
    }

    fs::path root, folder;
    store::Db db;
    ScanProgress progress;
    FakeReader fake;
};

TEST_F(Scan, StoresEachFileWithItsStatusAndPassages) {
    // huge.pdf is 209,715,201 bytes, one more than 200 MiB, and is stored as too_large without
    // being read. limit.txt, at exactly 209,715,200, is read, so the limit includes its own size.
    // notes.bin is unsupported and never asked for. The kind comes from the extension, for example
    // pptx gives powerpoint.
    write_file(folder / "deck.pptx", "x");
    write_file(folder / "fail.pdf", "x");
    write_file(folder / "empty.pdf", "x");
    write_file(folder / "notes.bin", "x");
    write_file(folder / "huge.pdf", "");
    fs::resize_file(folder / "huge.pdf", 209'715'201);  // sparse: takes no room
    write_file(folder / "limit.txt", "");
    fs::resize_file(folder / "limit.txt", 209'715'200);

    EXPECT_TRUE(scan().empty());  // a first scan reports nothing
    auto asked = fake.asked_names();
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"deck.pptx", "empty.pdf", "fail.pdf", "limit.txt"}));
    EXPECT_EQ(status_of("deck.pptx"), "read/powerpoint/2/-");
    EXPECT_EQ(status_of("fail.pdf"), "failed/pdf/0/the file could not be read");
    EXPECT_EQ(status_of("empty.pdf"), "no_text/pdf/0/-");
    EXPECT_EQ(status_of("notes.bin"), "unsupported/-/0/-");
    EXPECT_EQ(status_of("huge.pdf"), "too_large/pdf/0/-");
    EXPECT_EQ(status_of("limit.txt"), "read/text/2/-");
    EXPECT_EQ(number(db, "SELECT first_scan_done FROM folders WHERE id = 1"), 1);
    // The passage text "text of deck.pptx" is split into terms, so the phrase "deck pptx" finds
    // exactly the one passage.
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages_fts WHERE passages_fts MATCH '\"deck pptx\"'"), 1);
    expect_consistent();

    // Nothing changed: nothing is read, whatever the earlier outcome was.
    EXPECT_TRUE(scan().empty());
    EXPECT_TRUE(fake.asked_names().empty());
    EXPECT_EQ(progress.get(1), (ScanProgress::Entry{5, 6}));  // the worker clears it, not the scan
}

TEST_F(Scan, ReportsOnlyNewReadableFilesAfterTheFirstScan) {
    write_file(folder / "old.pdf", "old");
    write_file(folder / "keep.pdf", "k");
    set_mtime(folder / "old.pdf", 1'600'000'000);
    EXPECT_TRUE(scan().empty());

    write_file(folder / "a.pdf", "aa");
    write_file(folder / "sub/b.pptx", "bbb");
    write_file(folder / "fail.pdf", "f");
    write_file(folder / "empty.txt", "e");
    // Renamed (same size and time): read again under its new name, but not new.
    fs::rename(folder / "old.pdf", folder / "renamed.pdf");
    auto fresh = scan();
    std::sort(fresh.begin(), fresh.end());
    // Reported paths are full paths under the folder, including the one in the sub-folder.
    EXPECT_EQ(fresh, (std::vector<fs::path>{folder / "a.pdf", folder / "sub/b.pptx"}));
    EXPECT_EQ(status_of("old.pdf"), "missing");
    EXPECT_EQ(status_of("renamed.pdf"), "read/pdf/2/-");
    expect_consistent();
}

// a.pdf gets a new time with the same size and b.pdf a new size, and either change alone must
// cause a second reading.
TEST_F(Scan, ReadsAgainWhenSizeOrTimeChanges) {
    write_file(folder / "a.pdf", "one");
    set_mtime(folder / "a.pdf", 1'600'000'000);
    write_file(folder / "b.pdf", "two");
    scan();
    fake.asked_names();

    set_mtime(folder / "a.pdf", 1'600'000'100);  // only the time changed
    write_file(folder / "b.pdf", "twelve");       // the size changed
    auto asked = fake.asked_names();
    scan();
    asked = fake.asked_names();
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"a.pdf", "b.pdf"}));

    // Restored with the same size and time as stored: not read.
    write_file(folder / "a.pdf", "one");
    set_mtime(folder / "a.pdf", 1'600'000'100);
    scan();
    EXPECT_TRUE(fake.asked_names().empty());
    // Two files of two passages each give 4, so a second reading replaces the old passages instead
    // of adding to them.
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages"), 4);  // not doubled by the second reading
    expect_consistent();
}

// Removing the sub-folder must drop the file's row, its two passages and their full-text rows,
// leaving only the 2 passages of a.pdf. Only b.pdf's text held the term "b".
TEST_F(Scan, ForgetsVanishedFilesWithTheirPassages) {
    write_file(folder / "a.pdf", "a");
    write_file(folder / "sub/b.pdf", "b");
    scan();
    fs::remove_all(folder / "sub");
    scan();
    EXPECT_EQ(status_of("sub/b.pdf"), "missing");
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages"), 2);
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages_fts WHERE passages_fts MATCH 'b'"), 0);
    expect_consistent();
}

// A folder that has been moved away yields no rows to delete, so its files keep their rows and
// nothing is reported. An id with no folder row likewise gives an empty result.
TEST_F(Scan, MissingFolderOrUnknownIdChangesNothing) {
    write_file(folder / "a.pdf", "a");
    scan();
    fs::rename(folder, root / "unplugged");
    EXPECT_TRUE(scan().empty());
    EXPECT_EQ(status_of("a.pdf"), "read/pdf/2/-");
    EXPECT_TRUE(indexer::scan_folder(db, 42, progress, fake.reader()).empty());
}

// Three names: two that are invalid UTF-8 and differ in two bytes, and a valid name whose text
// matches the escaped form of one of them. Each must keep its own row, and the valid name's U+FFFD
// characters are doubled in its stored path.
TEST_F(Scan, NamesThatDifferOnlyInInvalidBytesKeepARowEach) {
    const std::string report = "\xB1\xA8\xB8\xE6.pdf", table = "\xB1\xA8\xB1\xED.pdf";  // 报告, 报表 in GBK
    write_file(folder / report, "x");
    write_file(folder / table, "y");
    write_file(folder / "\uFFFDB1\uFFFDA8\uFFFDB8\uFFFDE6.pdf", "z");  // valid text that looks like an escape
    scan();
    // The paths are sorted as raw bytes, which fixes the order in the expected list.
    auto asked = fake.asked;
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<fs::path>{folder / table, folder / report,
                                             folder / "\uFFFDB1\uFFFDA8\uFFFDB8\uFFFDE6.pdf"}));
    EXPECT_EQ(number(db, "SELECT count(*) FROM files"), 3);
    EXPECT_EQ(status_of("\uFFFDB1\uFFFDA8\uFFFDB8\uFFFDE6.pdf"), "read/pdf/2/-");
    EXPECT_EQ(status_of("\uFFFDB1\uFFFDA8\uFFFDB1\uFFFDED.pdf"), "read/pdf/2/-");
    EXPECT_EQ(status_of("\uFFFD\uFFFDB1\uFFFD\uFFFDA8\uFFFD\uFFFDB8\uFFFD\uFFFDE6.pdf"), "read/pdf/2/-");
    // Each row keeps its own file's text, and a second scan reads nothing again.
    auto text_of = db.prepare("SELECT p.text FROM passages p JOIN files f ON f.id = p.file_id "
                              "WHERE f.rel_path = ?1 AND p.ordinal = 0");
    text_of.bind(1, "\uFFFDB1\uFFFDA8\uFFFDB1\uFFFDED.pdf");
    ASSERT_TRUE(text_of.step());
    EXPECT_EQ(text_of.text(0), "text of " + table);
    // asked is cleared directly, and the second scan must then ask for nothing.
    fake.asked.clear();
    scan();
    EXPECT_TRUE(fake.asked.empty());
    expect_consistent();
}

// A second connection holds the write lock while a file is being read. The scan must wait until it
// is released, not throw, and then store the file.
TEST_F(Scan, WaitsForAnotherWriterInsteadOfFailing) {
    write_file(folder / "a.pdf", "a");
    auto other = store::open(root / "index.sqlite3");
    std::thread release;
    Reader reader = [&](const fs::path&, int) {
        // Another connection takes the write lock while the file is being read,
        // and lets go of it a little later.
        other.exec("BEGIN IMMEDIATE; INSERT INTO sent (sent_at, question, file, locator, text) "
                   "VALUES (1, 'q', 'f', 'l', 't');");
        // The commit comes 300 ms later from another thread. The thread is joined only after the
        // scan has returned.
        release = std::thread([&] {
            std::this_thread::sleep_for(300ms);
            other.exec("COMMIT");
        });
        return Outcome::read({Section{UnitKind::page, 1, std::nullopt, "text"}});
    };
    EXPECT_NO_THROW(indexer::scan_folder(db, 1, progress, reader));
    release.join();
    // The single section gives one passage.
    EXPECT_EQ(status_of("a.pdf"), "read/pdf/1/-");
}

TEST_F(Scan, DatabaseErrorEndsTheScanKeepingWhatWasStored) {
    // This reader makes each passage's text equal to its file's name, so the trigger can aim at
    // one file by its top-level relative path.
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"}) write_file(folder / name, name);
    // The second file in listing order cannot be stored.
    auto listed = indexer::list_files(folder);
    // The insert of the passage of the second listed file is aborted with an error.
    db.exec(("CREATE TRIGGER no_more BEFORE INSERT ON passages WHEN NEW.text = '" + listed[1].rel_path +
            "' BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
                .c_str());
    Reader reader = [](const fs::path& p, int) {
        return Outcome::read({Section{UnitKind::page, 1, std::nullopt, p.filename().string()}});
    };
    // With four slots, later files may already be read when the error comes, but the store::Error
    // must reach the caller.
    EXPECT_THROW(indexer::scan_folder(db, 1, progress, reader, 4), store::Error);
    EXPECT_EQ(status_of(listed[0].rel_path), "read/pdf/1/-");
    EXPECT_EQ(number(db, "SELECT count(*) FROM files"), 1);  // nothing after it either
    // The folder's first scan stays unfinished, so the next start scans it again.
    EXPECT_EQ(number(db, "SELECT first_scan_done FROM folders"), 0);
    expect_consistent();
    // The next scan picks up the rest.
    db.exec("DROP TRIGGER no_more");
    // With the trigger gone the same scan stores all five files, and the first file is not stored
    // twice.
    indexer::scan_folder(db, 1, progress, reader, 4);
    EXPECT_EQ(number(db, "SELECT count(*) FROM files"), 5);
    expect_consistent();
}

// ---- reading several files at once ------------------------------------------------------------------

// Reads documents in the real reader child, and stands in a misbehaving child
// for the files named after what it does: hangs past the limit, crashes, or
// answers nonsense. Notes the most reads that were under way at once.
struct ChildReader {
    // now counts the reads under way and most keeps the highest count seen. The compare-exchange
    // loop raises most only while n is larger, and a failed exchange reloads m, so concurrent
    // readers never lower it.
    std::atomic<int> now{0}, most{0};
    Reader reader() {
        return [this](const fs::path& p, int opened) {
            int n = ++now;
            for (int m = most; n > m && !most.compare_exchange_weak(m, n);) {
            }
            // Real files go to the reader program with the descriptor the scan opened. The stems
            // hang, crash and garbage are sent to the misbehaving program by name, with a limit of
            // 1 s.
            extract::ReaderLaunch launch;
            launch.program = EXTRACT_CHILD;
            auto stem = p.stem().string();
            Outcome outcome;
            if (stem == "hang" || stem == "crash" || stem == "garbage") {
                launch.program = FAKE_READER;
                launch.limit = 1s;
                outcome = extract::run_reader(stem, launch);
            } else {
                outcome = extract::run_reader(p, launch, opened);
            }
            // The count drops only after the outcome is in, so most includes reads still waiting
            // on their child.
            --now;
            return outcome;
        };
    }
};

// Everything a scan stored, row by row in the order it was stored (ids grow
// with every insert), leaving out only the time of storing.
std::vector<std::string> stored_rows(store::Db& db) {
    // Rows are ordered by id, so two stores match only if they stored the same things in the same
    // order.
    std::vector<std::string> rows;
    auto files = db.prepare(
        "SELECT rel_path || '|' || coalesce(kind, '-') || '|' || size || '|' || modified || '|' || status || '|' || "
        "coalesce(detail, '-') || '|' || passages FROM files ORDER BY id");
    while (files.step()) rows.push_back(files.text(0));
    // Each passage is joined with its full-text terms, so the terms written are compared as well.
    auto passages = db.prepare(
        "SELECT f.rel_path || '|' || p.unit || '|' || p.number || '|' || coalesce(p.name, '-') || '|' || p.ordinal || "
        "'|' || p.text || '|' || t.terms FROM passages p JOIN files f ON f.id = p.file_id "
        "JOIN passages_fts t ON t.rowid = p.id ORDER BY p.id");
    while (passages.step()) rows.push_back(passages.text(0));
    return rows;
}

// Memo i has 40 + 13i lines, so the files differ in length and in passage count. Each line also
// holds CJK text, which gives bigram terms.
std::string memo(int i) {
    std::string text;
    for (int line = 0; line < 40 + 13 * i; ++line)
        text += "Memo " + std::to_string(i) + " line " + std::to_string(line) + ": 首付款 and milestones of the licence.\n";
    return text;
}

// Scanning the same folder with one slot and with eight must give the same reported files and the
// same rows in the same id order. Reading in parallel must not change what is stored or the order
// of storing.
TEST(SeveralChildren, StoreExactlyWhatOneChildStores) {
    auto root = fresh_dir("several");
    auto folder = root / "deal";
    // When i is divisible by 3 (0, 3, 6 and 9) the memo goes into "sub", and the others into the
    // folder itself.
    for (int i = 0; i < 12; ++i) write_file(folder / (i % 3 ? "" : "sub") / ("memo" + std::to_string(i) + ".txt"), memo(i));
    fixtures::write_docx(folder / "terms.docx", fixtures::para("Upfront payment of $40M") + fixtures::para("Royalties"));
    write_file(folder / "deck.pdf", fixtures::make_pdf({{"Phase 2 readout"}, {"Peak sales"}}));
    write_file(folder / "broken.pdf", "not a PDF at all");
    write_file(folder / "blank.txt", " \n\n ");
    write_file(folder / "hang.pdf", "x");
    write_file(folder / "crash.docx", "x");
    write_file(folder / "garbage.xlsx", "x");
    write_file(folder / "photo.jpg", "x");
    write_file(folder / "huge.pdf", "");
    fs::resize_file(folder / "huge.pdf", 209'715'201);

    std::vector<store::Db> dbs;
    for (const char* name : {"one.sqlite3", "eight.sqlite3"}) {
        dbs.push_back(store::open(root / name));
        dbs.back().prepare("INSERT INTO folders (id, path, name, added_at) VALUES (1, ?1, 'deal', 0)")
            .bind(1, folder.string())
            .run();
    }
    ScanProgress progress;
    // Each scan gets fresh readers, so most counts only that scan. One slot allows one read at a
    // time, and eight must overlap reads without going past eight.
    auto scan_both = [&] {
        ChildReader one, eight;
        auto fresh_one = indexer::scan_folder(dbs[0], 1, progress, one.reader(), 1);
        auto fresh_eight = indexer::scan_folder(dbs[1], 1, progress, eight.reader(), 8);
        EXPECT_EQ(one.most, 1);
        EXPECT_GT(eight.most, 1);
        EXPECT_LE(eight.most, 8);
        EXPECT_EQ(fresh_one, fresh_eight);
        EXPECT_EQ(stored_rows(dbs[0]), stored_rows(dbs[1]));
        return fresh_eight;
    };

    scan_both();
    auto rows = stored_rows(dbs[1]);
    auto has_row = [&](const std::string& start) {
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.starts_with(start); });
    };
    EXPECT_TRUE(has_row("hang.pdf|pdf|1|"));
    EXPECT_TRUE(has_row("crash.docx|word|1|"));
    // Each failure text, no text, unsupported and too large must each appear on at least one row.
    for (const char* ending : {"|failed|took too long to read|0", "|failed|the file could not be read|0",
                               "|failed|the file reader gave no answer|0", "|no_text|-|0", "|unsupported|-|0",
                               "|too_large|-|0"})
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.ends_with(ending); }))
            << ending;
    // The first paragraph of the docx becomes passage 0 of section 1, with no name.
    EXPECT_TRUE(has_row("terms.docx|section|1|-|0|Upfront payment of $40M"));

    // New files after the first scan, a changed one and a moved one.
    for (int i = 12; i < 20; ++i) write_file(folder / ("new" + std::to_string(i) + ".txt"), memo(i));
    write_file(folder / "memo1.txt", memo(30));
    fs::rename(folder / "memo2.txt", folder / "sub" / "moved.txt");
    write_file(folder / "fail.pdf", "still not a PDF");
    auto fresh = scan_both();
    EXPECT_EQ(fresh.size(), 8u);
}

// With four slots, the first listed file sleeps 300 ms. When it wakes, only four reads may have
// started, itself and three more, so reading cannot run further ahead of the oldest unfinished
// file. All 20 are read in the end.
TEST(SeveralChildren, ASlowFileHoldsTheReadingBack) {
    auto root = fresh_dir("slow");
    auto folder = root / "deal";
    for (int i = 0; i < 20; ++i) write_file(folder / ("f" + std::to_string(i) + ".txt"), "x");
    auto db = store::open(root / "index.sqlite3");
    db.prepare("INSERT INTO folders (id, path, name, added_at) VALUES (1, ?1, 'deal', 0)").bind(1, folder.string()).run();
    const auto first = indexer::list_files(folder).front().path;
    std::atomic<int> started{0};
    int started_while_slow = 0;
    Reader reader = [&](const fs::path& p, int) {
        ++started;
        if (p == first) {
            // The scan waits for this file: the other readers may run ahead of
            // it only as far as the slots allow.
            std::this_thread::sleep_for(300ms);
            started_while_slow = started;
        }
        return Outcome::read({Section{UnitKind::section, 1, std::nullopt, "text"}});
    };
    ScanProgress progress;
    indexer::scan_folder(db, 1, progress, reader, 4);
    EXPECT_EQ(started_while_slow, 4);
    EXPECT_EQ(started, 20);
    EXPECT_EQ(number(db, "SELECT count(*) FROM files"), 20);
}

// The reader servers of `program` that are children of this process.
std::vector<pid_t> reader_servers(const std::string& program) {
    // Collects the direct children of this process whose process identity shows the reader-server
    // name with the given program.
    std::vector<pid_t> found;
    for (pid_t child : support::children_of(getpid()))
        if (support::runs_as(child, "vexa-readers", program)) found.push_back(child);
    return found;
}

// The reader server is killed during a second scan of a fresh index. The rows must equal those of
// a scan that was not disturbed, all 32 files (30 memos, the docx and the pdf) must be read, and a
// different server process must remain.
TEST(SeveralChildren, AReaderServerKilledMidScanIsReplaced) {
    auto root = fresh_dir("server_killed");
    auto folder = root / "deal";
    for (int i = 0; i < 30; ++i) write_file(folder / ("memo" + std::to_string(i) + ".txt"), memo(i));
    fixtures::write_docx(folder / "terms.docx", fixtures::para("Upfront payment of $40M"));
    write_file(folder / "deck.pdf", fixtures::make_pdf({{"Phase 2 readout"}}));
    std::vector<store::Db> dbs;
    for (const char* name : {"clean.sqlite3", "killed.sqlite3"}) {
        dbs.push_back(store::open(root / name));
        dbs.back().prepare("INSERT INTO folders (id, path, name, added_at) VALUES (1, ?1, 'deal', 0)")
            .bind(1, folder.string())
            .run();
    }
    ScanProgress progress;
    ChildReader clean;
    indexer::scan_folder(dbs[0], 1, progress, clean.reader(), 4);
    // The clean scan leaves exactly one server running, and that is the one killed below.
    const auto before = reader_servers(EXTRACT_CHILD);
    ASSERT_EQ(before.size(), 1u);

    // The server is killed while the scan reads the tenth file, with other
    // reads under way.
    ChildReader reading;
    std::atomic<int> asked{0};
    // The kill comes from inside the tenth call, so with four slots other reads are under way when
    // the server dies.
    Reader reader = [&, inner = reading.reader()](const fs::path& p, int opened) {
        if (++asked == 10) kill(before[0], SIGKILL);
        return inner(p, opened);
    };
    indexer::scan_folder(dbs[1], 1, progress, reader, 4);
    EXPECT_EQ(stored_rows(dbs[0]), stored_rows(dbs[1]));
    EXPECT_EQ(number(dbs[1], "SELECT count(*) FROM files WHERE status = 'read'"), 32);
    const auto after = reader_servers(EXTRACT_CHILD);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
}

// ---- files swapped for links while the folder is read -----------------------------------------------------

store::Db index_of(const fs::path& root, const fs::path& folder) {
    // Opens a fresh index beside the deal folder and adds the folder with id 1.
    auto db = store::open(root / "index.sqlite3");
    db.prepare("INSERT INTO folders (id, path, name, added_at) VALUES (1, ?1, 'deal', 0)").bind(1, folder.string()).run();
    return db;
}

// One slot makes the reads happen one after another. During the first read the other file is
// exchanged with its link to a file outside, so a file that was listed is a link by the time it is
// opened.
TEST(SwappedFiles, AFileSwappedBeforeItIsReadIsLeftForTheNextScan) {
    auto root = fresh_dir("swapped_once");
    auto folder = root / "deal";
    write_file(root / "secret.txt", "Outside secret");
    for (const char* name : {"a.txt", "b.txt"}) {
        write_file(folder / name, std::string("Listed memo ") + name);
        // The links have dot names, so the walk never lists them.
        fs::create_symlink(root / "secret.txt", folder / (std::string(".link-") + name));
    }
    auto db = index_of(root, folder);
    ScanProgress progress;
    ChildReader children;
    // Read in turn: while the first file is read, the other one becomes a link
    // to the secret. It was listed as a file, so the scan tries to read it.
    std::string swapped;
    Reader reader = [&, inner = children.reader()](const fs::path& p, int opened) {
        if (swapped.empty()) {
            swapped = p.filename() == "a.txt" ? "b.txt" : "a.txt";
            exchange(folder / swapped, folder / (".link-" + swapped));
        }
        return inner(p, opened);
    };
    indexer::scan_folder(db, 1, progress, reader, 1);
    // No outside text may be stored, and the swapped file must get no row at all rather than a
    // failed one, so a later scan still reads it.
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages WHERE text LIKE '%Outside%'"), 0);
    EXPECT_EQ(number(db, "SELECT count(*) FROM files"), 1);
    auto stmt = db.prepare("SELECT count(*) FROM files WHERE rel_path = ?1");
    stmt.bind(1, swapped);
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.int64(0), 0) << "the swapped file has no row";

    // Once it is a file again, the next scan reads it.
    exchange(folder / swapped, folder / (".link-" + swapped));
    indexer::scan_folder(db, 1, progress, reader, 1);
    EXPECT_EQ(number(db, "SELECT count(*) FROM files WHERE status = 'read'"), 2);
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages WHERE text LIKE 'Listed memo %'"), 2);
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages WHERE text LIKE '%Outside%'"), 0);
}

// A thread keeps exchanging eight files and the "sub" folder with links that point outside while
// 30 scans run. Not one passage may come from outside, yet listed text must be stored, and the
// flipping must have gone on throughout.
TEST(SwappedFiles, NoOutsideTextIsIndexedWhileFilesAndAFolderFlipToLinks) {
    auto root = fresh_dir("swap_race");
    auto folder = root / "deal", outside = root / "outside";
    write_file(root / "secret.txt", "Outside secret");
    std::vector<std::pair<fs::path, fs::path>> flips;  // each entry and the link it changes places with
    for (int i = 0; i < 8; ++i) {
        const std::string name = "memo" + std::to_string(i) + ".txt";
        write_file(folder / name, "Listed memo " + name);
        fs::create_symlink(root / "secret.txt", folder / (".link-" + name));
        flips.emplace_back(folder / name, folder / (".link-" + name));
        // The folder outside holds files of the same names as the sub-folder.
        write_file(folder / "sub" / name, "Listed sub memo " + name);
        write_file(outside / name, "Outside folder " + name);
    }
    fs::create_directory_symlink(outside, folder / ".link-sub");
    flips.emplace_back(folder / "sub", folder / ".link-sub");

    std::atomic<bool> stop{false};
    std::atomic<long> turns{0};
    std::thread flipper([&] {
        while (!stop) {
            for (const auto& [entry, link] : flips)
                renameat2(AT_FDCWD, entry.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
            ++turns;
        }
    });

    auto db = index_of(root, folder);
    ScanProgress progress;
    ChildReader children;
    std::int64_t outside_texts = 0, listed_texts = 0;
    for (int scan = 0; scan < 30; ++scan) {
        indexer::scan_folder(db, 1, progress, children.reader(), 4);
        outside_texts += number(db, "SELECT count(*) FROM passages WHERE text LIKE '%Outside%'");
        listed_texts += number(db, "SELECT count(*) FROM passages WHERE text LIKE 'Listed%'");
        // Every file is read again by the next scan.
        db.exec("UPDATE files SET size = -1");
    }
    stop = true;
    flipper.join();
    EXPECT_EQ(outside_texts, 0);
    // The scans did read the folder, and the flipping went on meanwhile.
    EXPECT_GT(listed_texts, 0);
    // More than 30 full rounds of flips ensure that the flipping overlapped the scans.
    EXPECT_GT(turns.load(), 30);
}

// ---- the indexer thread ----------------------------------------------------------------------------------

TEST(TakeBatch, TakesEverythingQueuedOnceInFirstComeOrder) {
    // Queued ids 3, 1, 3, 3, 2, 1 come out as 3, 1, 2, each id once in the order it first came.
    // After the only sender is replaced the channel is closed and a batch is empty.
    auto ch = make_id_channel();
    for (std::int64_t id : {3, 1, 3, 3, 2, 1}) ch.sender.send(id);
    EXPECT_EQ(indexer::take_batch(ch.receiver), (std::vector<std::int64_t>{3, 1, 2}));
    ch.sender.send(3);
    EXPECT_EQ(indexer::take_batch(ch.receiver), (std::vector<std::int64_t>{3}));
    ch.sender = IdSender();
    EXPECT_TRUE(indexer::take_batch(ch.receiver).empty());
}

// The earlier first scan makes new.pdf count as new. Of the queued ids 1, 99 and 1, the handler is
// called only once, for folder 1 with new.pdf. The worker must also clear the folder's progress
// entry.
TEST(Worker, ScansEachQueuedFolderAndHandsOnNewFiles) {
    auto root = fresh_dir("worker");
    auto folder = root / "deal";
    write_file(folder / "old.pdf", "x");
    {
        auto db = store::open(root / "index.sqlite3");
        db.prepare("INSERT INTO folders (id, path, name, added_at) VALUES (1, ?1, 'deal', 0)")
            .bind(1, folder.string())
            .run();
        ScanProgress p;
        FakeReader f;
        indexer::scan_folder(db, 1, p, f.reader());  // the first scan
    }
    write_file(folder / "new.pdf", "x");
    auto progress = std::make_shared<ScanProgress>();
    std::vector<std::pair<std::int64_t, std::vector<fs::path>>> calls;
    FakeReader fake;
    auto ch = make_id_channel();
    for (std::int64_t id : {1, 99, 1}) ch.sender.send(id);
    ch.sender = IdSender();  // the worker ends once the queue is drained
    indexer::worker(std::move(ch.receiver), store::open(root / "index.sqlite3"), progress,
                    [&](std::int64_t id, const std::vector<fs::path>& paths) { calls.emplace_back(id, paths); },
                    fake.reader());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 1);
    EXPECT_EQ(calls[0].second, std::vector<fs::path>{folder / "new.pdf"});
    EXPECT_EQ(progress->get(1), std::nullopt);
}

// ---- watching a real folder --------------------------------------------------------------------------------

TEST(Watching, FilesCopiedIntoAWatchedFolderGiveExactlyOneScan) {
    auto root = fresh_dir("watched");
    auto folder = root / "deal";
    auto own = folder / "appdata";  // the program's data folder, inside the deal folder
    fs::create_directories(own);
    auto db = store::open(own / "index.sqlite3");
    // first_scan_done is already 1, so the scan that follows reports the copied files as new.
    db.prepare("INSERT INTO folders (id, path, name, added_at, first_scan_done) VALUES (1, ?1, 'deal', 0, 1)")
        .bind(1, folder.string())
        .run();
    auto source = root / "source";
    // Twenty files of 5,000 bytes each are copied in at once, producing a burst of change events.
    for (int i = 0; i < 20; ++i) write_file(source / ("doc" + std::to_string(i) + ".txt"), chars(5000, "x"));

    auto changes = make_id_channel();
    auto work = make_id_channel();
    // The watcher is given the program's own folder inside the deal folder, so writes to the index
    // there do not count.
    auto watcher = std::make_unique<platform::FileWatcher>(indexer::make_watcher(1, folder, changes.sender, own));
    // The debounce thread turns the burst of changes into a single id on the work channel.
    std::thread quiet(debounce_changes, std::move(changes.receiver), work.sender, SteadyClock(std::chrono::steady_clock::now));

    fs::copy(source, folder / "copied", fs::copy_options::recursive);
    auto first = work.receiver.recv_for(30s);
    ASSERT_EQ(first.status, IdReceiver::Status::id);
    EXPECT_EQ(first.id, 1);

    // The scan reads every file and writes the index inside the folder; neither
    // may wake the folder again.
    ScanProgress progress;
    Reader reading = [](const fs::path& p, int) {
        return Outcome::read({Section{UnitKind::section, 1, std::nullopt, support::read_file(p)}});
    };
    EXPECT_EQ(indexer::scan_folder(db, 1, progress, reading).size(), 20u);
    // Reading the files and writing the index must not wake the folder again within 5 s.
    EXPECT_EQ(work.receiver.recv_for(5s).status, IdReceiver::Status::timeout);

    // The watcher goes first, then the last sender is dropped so the debounce thread's receiver
    // closes and the thread ends before the join.
    watcher.reset();
    changes.sender = IdSender();
    quiet.join();
}

// ---- a scan killed half-way ------------------------------------------------------------------------------------

pid_t spawn_probe(const fs::path& folder) {
    // Starts the probe on the folder with four reading slots, passing this process's environment.
    std::string program = INDEX_PROBE;
    std::string arg = folder.string();
    std::string slots = "4";
    char* argv[] = {program.data(), arg.data(), slots.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
}

// How many processes have `parent` as their parent now.
int children_of(pid_t parent) { return static_cast<int>(support::children_of(parent).size()); }

// Waits for the process and gives its exit code, or -1 when it ended by a signal.
int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the probe on `folder` under a cap on its address space (so that a probe
// that grows without bound fails instead of taking the machine's memory) and
// gives its printed peaks in KiB: probe, largest reader child, reader server.
std::vector<long> probe_peaks(const fs::path& folder) {
    // Both ends of the pipe close on exec. dup2 makes a copy of the write end as standard output
    // without that flag, so only standard output stays open in the probe.
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::string program = INDEX_PROBE, arg = folder.string(), slots = "1", flag = "--peak-memory";
    char* argv[] = {program.data(), arg.data(), slots.data(), flag.data(), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // 2 << 30 is 2 GiB, the cap on address space.
        const rlimit cap{rlim_t{2} << 30, rlim_t{2} << 30};
        setrlimit(RLIMIT_AS, &cap);
        dup2(out[1], STDOUT_FILENO);
        execv(program.c_str(), argv);
        // Reached only if execv fails, and reported as 127.
        _exit(127);
    }
    // The parent closes its write end, so read_to_end sees the end of the file once the probe
    // exits.
    close(out[1]);
    std::string printed;
    platform::child_process::read_to_end(out[0], printed);
    close(out[0]);
    EXPECT_EQ(wait_exit(pid), 0);
    std::istringstream in(printed);
    std::vector<long> peaks;
    for (long kib; in >> kib;) peaks.push_back(kib);
    return peaks;
}

// A subject of at least 10,000,000 bytes must be read within 200 MiB for the probe, its reader
// child and the reader server together, and every passage must carry the subject cut to
// extract::name_limit characters.
TEST(HugeHeader, AnEmailWithATenMegabyteSubjectIsIndexedInLittleMemory) {
    auto root = fresh_dir("huge_subject");
    auto folder = root / "deal";
    // XDG_DATA_HOME points the probe's data folder under this test's root, which is where the
    // index file is opened below.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // Seven characters a turn, so the cut at 300 falls inside a three-byte one.
    std::string subject;
    while (subject.size() < 10'000'000) subject += "Deal 条款";
    write_file(folder / "huge.eml", "From: Ana Lima <ana@example.com>\r\nTo: bo@example.com\r\nSubject: " + subject +
                                        "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlease see the terms.\r\n");

    const auto peaks = probe_peaks(folder);
    ASSERT_EQ(peaks.size(), 3u);
    // 200 × 1024 KiB is 200 MiB, the limit for the three peaks added together.
    const long together = peaks[0] + peaks[1] + peaks[2];
    EXPECT_LT(together, 200 * 1024) << "probe " << peaks[0] << " KiB, reader child " << peaks[1]
                                    << " KiB, reader server " << peaks[2] << " KiB";

    auto db = store::open(root / "data" / "com.vexadeals.app" / "deal-folders.sqlite3");
    EXPECT_EQ(number(db, "SELECT count(*) FROM files WHERE status = 'read'"), 1);
    EXPECT_GT(number(db, "SELECT count(*) FROM passages"), 1);
    auto names = db.prepare("SELECT DISTINCT name FROM passages");
    ASSERT_TRUE(names.step());
    EXPECT_EQ(names.text(0), std::string(platform::text::first_chars(subject, extract::name_limit)));
    EXPECT_FALSE(names.step()) << "every passage carries the same name";
}

// Kills a probe while it is scanning 100 files of 2,000 lines each with several reader children
// running. The index left behind must be consistent, and a second run must finish it with every
// file complete.
TEST(KilledScan, LeavesAConsistentIndexThatTheNextStartCompletes) {
    auto root = fresh_dir("killed");
    auto folder = root / "deal";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    constexpr int files = 100;
    std::string body;
    for (int line = 0; line < 2000; ++line)
        body += "Line " + std::to_string(line) + " of the licence terms: upfront, milestones and royalties.\n";
    for (int i = 0; i < files; ++i) write_file(folder / ("terms" + std::to_string(i) + ".txt"), body);
    auto index_file = root / "data" / "com.vexadeals.app" / "deal-folders.sqlite3";

    pid_t probe = spawn_probe(folder);
    // Kill it once some files are stored, with the rest still to read and
    // several reader children at work.
    std::int64_t stored = 0;
    int readers = 0;
    auto deadline = std::chrono::steady_clock::now() + 120s;  // a guard against hanging
    // Polls every 5 ms until at least 10 files are stored and at least two children run, or until
    // 120 s have passed.
    while ((stored < 10 || readers < 2) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        readers = children_of(probe);
        if (!fs::exists(index_file)) continue;
        // The index may not be openable yet while the probe is creating it, so a store::Error
        // means "try again".
        try {
            auto db = store::open(index_file);
            stored = number(db, "SELECT count(*) FROM files");
        } catch (const store::Error&) {
        }
    }
    ASSERT_EQ(kill(probe, SIGKILL), 0);
    waitpid(probe, nullptr, 0);
    {
        auto db = store::open(index_file);
        auto count = number(db, "SELECT count(*) FROM files");
        ASSERT_GE(count, 10);
        ASSERT_GE(readers, 2);
        // The scan must still be unfinished at the kill, so the second run has work left.
        ASSERT_LT(count, files) << "the scan ended before it was killed";
        EXPECT_EQ(number(db, "SELECT first_scan_done FROM folders"), 0);
    }

    ASSERT_EQ(wait_exit(spawn_probe(folder)), 0);
    auto db = store::open(index_file);
    auto check = db.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
    // Writing the special 'integrity-check' value of the FTS5 table makes SQLite check the
    // full-text index against its content, and it raises an error if they disagree.
    EXPECT_NO_THROW(db.exec("INSERT INTO passages_fts (passages_fts) VALUES ('integrity-check')"));
    EXPECT_EQ(number(db, "SELECT count(*) FROM files WHERE status = 'read'"), files);
    EXPECT_EQ(number(db, "SELECT first_scan_done FROM folders"), 1);
    // Every file holds all its passages: the same text gives the same count.
    EXPECT_EQ(number(db, "SELECT count(DISTINCT passages) FROM files"), 1);
    EXPECT_GT(number(db, "SELECT min(passages) FROM files"), 1);
    EXPECT_EQ(number(db, "SELECT count(*) FROM files f WHERE f.passages != "
                         "(SELECT count(*) FROM passages p WHERE p.file_id = f.id)"),
              0);
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages"), number(db, "SELECT count(*) FROM passages_fts"));
    // Every line of the text names royalties, so every passage must be found by that term.
    EXPECT_EQ(number(db, "SELECT count(*) FROM passages_fts WHERE passages_fts MATCH 'royalties'"),
              number(db, "SELECT count(*) FROM passages"));
}

}  // namespace
