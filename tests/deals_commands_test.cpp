// The deal-folder commands over a running index: adding and removing folders,
// the overview, files, opening files inside their folder only, the Sent log,
// the side panel, links in answers and dropped files.
#include "folders/commands.h"

#include "deals_support.h"
#include "folders/desktop.h"
#include "folders/drop.h"
#include "folders/review.h"
#include "app/folders_desktop.h"
#include "platform/paths.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using nlohmann::json;
using namespace deals_test;
using namespace std::string_literals;
namespace desktop = folders::desktop;

// Short wrappers over the support helpers, used to plant files and then to check that a command
// left their contents untouched.
void write(const fs::path& path, const std::string& text) { support::write_file(path, text); }
std::string read(const fs::path& path) { return support::read_file(path); }

class Commands : public ::testing::Test {
protected:
    // Each test starts from an empty index and its own empty folder. It installs desktop services
    // that only record what they were asked, and the fields below are what the tests check
    // afterward.
    void SetUp() override {
        start_index();
        clear_index();
        root_ = fresh_dir("commands");
        desktop::Services s;
        // Opening a file and showing a folder both append to opened_, so a test sees the sequence
        // of paths but not which of the two services was called.
        s.open_file = [this](const fs::path& p) {
            opened_.push_back(p);
            return Result<void>();
        };
        s.show_folder = [this](const fs::path& p) {
            opened_.push_back(p);
            return Result<void>();
        };
        // The picker records each dialog title and answers with whatever picked_ holds at that
        // moment. A test therefore chooses a folder, cancels with nullopt, or offers a too-broad
        // folder by setting picked_ before the command.
        s.pick_folder = [this](const std::string& title) {
            titles_.push_back(title);
            return picked_;
        };
        // Only the first query pair is recorded, written as page name=value; the chat cases pass
        // exactly the session pair.
        s.open_screen = [this](std::string_view page, const desktop::Query& q) {
            events_.push_back("screen " + std::string(page) + " " + q.at(0).first + "=" + q.at(0).second);
        };
        // The fake web window records the path before checking it, so a refused path with a
        // backslash still leaves its event. The failure text is the one the link test expects for
        // /a\b.
        s.open_site_path = [this](std::string_view path) -> Result<void> {
            events_.push_back("site " + std::string(path));
            if (path.find('\\') != std::string_view::npos) return Failure::say("not a VEXA page: " + std::string(path));
            return {};
        };
        // Only paths under /companies/ are taken as records; any other path returns false and
        // records nothing.
        s.open_record = [this](std::string_view path) {
            if (!path.starts_with("/companies/")) return false;
            events_.push_back("record " + std::string(path));
            return true;
        };
        s.open_browser = [this](const desktop::Link& l) { events_.push_back("browser " + l.text); };
        // The program's own reader of addresses; the site is the build's (vexa.ai).
        s.parse_link = folders_desktop::parse_link;
        // Installed for the whole process, so every folders:: command in these tests reaches these
        // fakes and not the real desktop.
        desktop::install(s);
    }
    // Installing an empty set drops the fakes, which capture this, before the fixture goes away.
    void TearDown() override { desktop::install({}); }

    fs::path root_;
    std::vector<fs::path> opened_;
    std::vector<std::string> titles_;
    std::vector<std::string> events_;
    // Empty by default, which the picker reports as a cancelled choice.
    std::optional<fs::path> picked_;
};

// Root, the profile folder and every folder holding it are refused, with or without a trailing
// slash. /home/anna only shares a prefix with /home/ann and is accepted, so the test requires a
// comparison by path parts. With no profile known, only / is refused.
TEST(TooBroad, RootsTheProfileAndWhatHoldsItAreRefused) {
    const fs::path profile = "/home/ann";
    const struct {
        const char* chosen;
        bool broad;
    } cases[] = {
        {"/", true},        {"/home", true},        {"/home/ann", true}, {"/home/ann/", true},
        {"/home/ann/Documents/Deal X", false},     {"/srv/deals", false}, {"/home/anna", false},
    };
    for (const auto& c : cases) EXPECT_EQ(folders::too_broad(c.chosen, profile), c.broad) << c.chosen;
    EXPECT_TRUE(folders::too_broad("/", std::nullopt));
    EXPECT_FALSE(folders::too_broad("/home", std::nullopt));
}

// The first add asks the picker once with this title. A second add of the same path returns the
// same answer and leaves the row's changed values as they were, so the row is neither rewritten
// nor duplicated.
TEST_F(Commands, AddingTheSameFolderTwiceKeepsItsFirstRow) {
    picked_ = root_ / "Deal X";
    fs::create_directories(*picked_);
    auto first = folders::deals_add_folder();
    ASSERT_TRUE(first) << first.error().reply();
    EXPECT_EQ(titles_, (std::vector<std::string>{"Choose a deal folder for VEXA to read"}));
    auto d = db();
    // Altering added_at and auto_review makes a rewritten or second row visible to the count
    // below.
    d.exec("UPDATE folders SET added_at = 5, auto_review = 0");
    auto second = folders::deals_add_folder();
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE name = 'Deal X' AND added_at = 5 AND auto_review = 0"), 1);

    // Cancelling is a success with a null answer. Picking the home folder fails with too_broad and
    // adds nothing, so one row remains.
    picked_.reset();
    auto cancelled = folders::deals_add_folder();
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->is_null());
    picked_ = platform::paths::home_dir();
    EXPECT_EQ(folders::deals_add_folder().error().reply(), "too_broad");
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 1);
}

// The beta folder exists on disk and Alpha does not; Alpha is inserted second yet listed first.
TEST_F(Commands, OverviewCountsProgressAndPresence) {
    auto present = add_folder(root_ / "b", "beta");
    fs::create_directories(root_ / "b");
    auto gone = add_folder(root_ / "unplugged", "Alpha");
    // Of these four rows, the overview counts files 3 and read 1. Problems is 2, the failed and
    // the no_text file. The unsupported d.bin is left out of every count.
    add_file(present, "a.pdf", "pdf", "read");
    add_file(present, "b.pdf", "pdf", "failed");
    add_file(present, "c.docx", "word", "no_text");
    add_file(present, "d.bin", std::nullopt, "unsupported");
    add_file(gone, "x.pdf", "pdf", "read");
    // Progress of 0 of 3 is reported under reading.
    folders::folder_index()->progress->set(present, 0, 3);

    auto overview = folders::deals_overview();
    // Removed before the asserts, so a failing assert cannot leave progress set for later tests.
    folders::folder_index()->progress->remove(present);
    ASSERT_TRUE(overview);
    ASSERT_EQ(overview->size(), 2u);
    EXPECT_EQ((*overview)[0]["name"], "Alpha");  // by name, case-blind
    EXPECT_EQ((*overview)[0]["present"], false);
    EXPECT_EQ((*overview)[0]["counts"], (json{{"files", 1}, {"read", 1}, {"problems", 0}}));
    EXPECT_EQ((*overview)[0]["reading"], nullptr);
    const auto& b = (*overview)[1];
    EXPECT_EQ(b["present"], true);
    EXPECT_EQ(b["counts"], (json{{"files", 3}, {"read", 1}, {"problems", 2}}));
    EXPECT_EQ(b["reading"], (json{{"done", 0}, {"total", 3}}));
    EXPECT_EQ(b["reviewing"], json::array());
    EXPECT_EQ(b["auto_review"], true);

    // The file list still holds all four rows, including the unsupported one, with the size 10
    // that add_file writes. An unknown folder id gives an empty list, not a failure.
    auto files = folders::deals_files(present);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 4u);
    EXPECT_EQ((*files)[3], (json{{"path", "d.bin"}, {"kind", nullptr}, {"status", "unsupported"}, {"detail", nullptr},
                                 {"passages", 0}, {"size", 10}}));
    EXPECT_EQ(folders::deals_files(present + 99)->size(), 0u);
}

// Removing a folder empties its files and search passages but leaves the file on disk. The Sent
// row survives and still carries the removed folder's id, and removing the same id again still
// succeeds.
TEST_F(Commands, RemovingAFolderKeepsItsSentLogAndItsFiles) {
    fs::create_directories(root_ / "r");
    write(root_ / "r" / "a.txt", "kept");
    auto id = add_folder(root_ / "r", "r");
    auto file = add_file(id, "a.txt", "text");
    add_passage(file, "section", 1, "royalty terms");
    // The Sent row is written directly, tied to the folder only by its id.
    db().exec(("INSERT INTO sent (sent_at, folder_id, question, file, locator, text) VALUES (1, " +
               std::to_string(id) + ", 'q', 'a.txt', 'part 1', 'royalty terms')").c_str());
    ASSERT_TRUE(folders::deals_remove_folder(id));
    EXPECT_EQ(count("SELECT count(*) FROM passages_fts"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM files"), 0);
    EXPECT_EQ(read(root_ / "r" / "a.txt"), "kept");
    auto sent = folders::deals_sent(std::nullopt);
    ASSERT_EQ(sent->size(), 1u);
    EXPECT_EQ((*sent)[0]["folder_id"], id);
    EXPECT_TRUE(folders::deals_remove_folder(id));  // an unknown id changes nothing
}

// The 310 rows come in pairs sharing a sent_at: i/2 gives 0,0,1,1,…,154,154. The folder's log
// returns only the 300 newest.
TEST_F(Commands, SentLogIsNewestFirstAndCapped) {
    auto id = add_folder(root_, "s");
    auto d = db();
    auto insert = d.prepare("INSERT INTO sent (sent_at, folder_id, question, file, locator, text) "
                            "VALUES (?1, ?2, 'q', 'f', 'p. 1', ?3)");
    for (int i = 0; i < 310; ++i) insert.bind(1, std::int64_t{i / 2}).bind(2, id).bind(3, std::to_string(i)).run();
    // A newer row of another folder, id + 1, must stay out of this folder's log but lead the log
    // of all folders.
    insert.bind(1, std::int64_t{1000}).bind(2, id + 1).bind(3, "other").run();
    auto mine = folders::deals_sent(id);
    ASSERT_EQ(mine->size(), 300u);
    EXPECT_EQ((*mine)[0]["text"], "309");  // equal times: the later row first
    EXPECT_EQ((*mine)[1]["text"], "308");
    EXPECT_EQ((*folders::deals_sent(std::nullopt))[0]["text"], "other");
}

TEST_F(Commands, FilesOpenOnlyInsideTheirFolder) {
    fs::create_directories(root_ / "deal" / "docs");
    write(root_ / "deal" / "docs" / "a.pdf", "x");
    write(root_ / "secret.txt", "x");
    // link.txt lies inside the deal folder but points at secret.txt outside it, so a check on the
    // written path alone would let it through.
    fs::create_symlink(root_ / "secret.txt", root_ / "deal" / "link.txt");
    auto id = add_folder(root_ / "deal", "deal");
    const struct {
        std::string path;
        const char* failure;  // empty: opened
    } cases[] = {
        {"docs/a.pdf", ""},
        {"docs/../docs/a.pdf", ""},
        {"../secret.txt", "not a file of this folder"},
        {"link.txt", "not a file of this folder"},  // a link is followed before the test
        {"../missing.txt", "the file is no longer there"},
        {"docs/gone.pdf", "the file is no longer there"},
        {"", "not a file of this folder"},  // the folder itself
        {".", "not a file of this folder"},
        {"docs", "not a file of this folder"},
        // The system would read these only up to the NUL, and open docs/a.pdf.
        {"docs/a.pdf\0../../secret.txt"s, "not a file of this folder"},
        {"docs/a.pdf\uFFFD00../../secret.txt", "not a file of this folder"},  // a NUL by its escape
    };
    // Success and failure are compared as one string: empty for a success, otherwise the failure's
    // reply.
    for (const auto& c : cases) {
        auto opened = folders::deals_open_file(id, c.path);
        EXPECT_EQ(opened ? "" : opened.error().reply(), c.failure) << c.path;
    }
    // Only the two a.pdf cases opened, both at the same path with docs/.. collapsed.
    EXPECT_EQ(opened_, (std::vector<fs::path>{root_ / "deal" / "docs" / "a.pdf", root_ / "deal" / "docs" / "a.pdf"}));
    // An unknown id and a known folder whose path is missing on disk both fail before any file is
    // looked at, each with its own reply.
    EXPECT_EQ(folders::deals_open_file(id + 99, "a").error().reply(), "unknown folder");
    auto gone = add_folder(root_ / "unplugged", "gone");
    EXPECT_EQ(folders::deals_open_file(gone, "a.pdf").error().reply(), "the folder is not available");
    // A name that is not UTF-8 is opened by its real bytes.
    write(root_ / "deal" / "odd\xB1.pdf", "x");
    // name_text gives the text form of the byte name; opening by that text must reach the file
    // with the raw byte.
    ASSERT_TRUE(folders::deals_open_file(id, folders::indexer::name_text("odd\xB1") + ".pdf"));
    EXPECT_EQ(opened_.back(), root_ / "deal" / "odd\xB1.pdf");
    // Showing the folder goes through show_folder, which also records into opened_.
    ASSERT_TRUE(folders::deals_show_folder(id));
    EXPECT_EQ(opened_.back(), root_ / "deal");
}

// A lowercase query finds "Royalty", and each hit reports its file, unit and number; a query
// sharing no terms with any passage gives an empty list.
TEST_F(Commands, FindAndAutoReview) {
    auto id = add_folder(root_, "f");
    add_passage(add_file(id, "a.pdf", "pdf"), "page", 2, "Royalty of 8%.");
    auto hits = folders::deals_find(id, "royalty");
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0]["file"], "a.pdf");
    EXPECT_EQ((*hits)[0]["unit"], "page");
    EXPECT_EQ((*hits)[0]["number"], 2);
    EXPECT_TRUE(folders::deals_find(id, "what is this")->empty());
    // The change shows in the overview, where this only folder is entry 0.
    ASSERT_TRUE(folders::deals_set_auto_review(id, false));
    EXPECT_EQ((*folders::deals_overview())[0]["auto_review"], false);
}

// ---- the side panel ---------------------------------------------------------------

TEST_F(Commands, ContextNamesTheCompanyEventsAndNewestOutputs) {
    // The language decides which name of the answers folder is looked for.
    setenv("LANGUAGE", "en_US", 1);
    auto id = add_folder(root_, "c");
    // Name and link are trimmed, and the blank detail comes back as an empty string.
    ASSERT_TRUE(folders::deals_link_company(id, "  Acme Bio ", " ", " /companies/Acme%20Bio "));
    // Twenty read files are indexed at 100 to 119, and a failed one at 500. The events are the
    // review turn at 200, then read files newest first down to f13: eight in all. The failed
    // bad.pdf is left out though it is the newest.
    for (int i = 0; i < 20; ++i) add_file(id, "f" + std::to_string(i) + ".pdf", "pdf", "read", 100 + i);
    add_file(id, "bad.pdf", "pdf", "failed", 500);
    db().exec(("INSERT INTO turns (folder_id, asked_at, kind, question, answer, sources) VALUES (" +
               std::to_string(id) + ", 200, 'review', 'decks/a.pdf', '', '[]')").c_str());
    const auto answers = root_ / "VEXA answers";
    // Ten answers aged 10 hours down to 1 hour, so a9 is the newest of them.
    for (int i = 0; i < 10; ++i) {
        write(answers / ("a" + std::to_string(i) + ".docx"), "x");
        fs::last_write_time(answers / ("a" + std::to_string(i) + ".docx"),
                            fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    // These entries are newer than a9, yet the outputs still begin at a9, so the lock file, the
    // hidden file and the subfolder are not listed.
    write(answers / "~$lock.docx", "x");
    write(answers / ".hidden", "x");
    fs::create_directories(answers / "sub");

    auto context = folders::deals_context(id);
    ASSERT_TRUE(context) << context.error().reply();
    EXPECT_EQ((*context)["company"], (json{{"name", "Acme Bio"}, {"detail", ""}, {"link", "/companies/Acme%20Bio"}}));
    const auto& events = (*context)["events"];
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0], (json{{"at", 200}, {"kind", "review"}, {"text", "decks/a.pdf"}}));
    EXPECT_EQ(events[1], (json{{"at", 119}, {"kind", "file"}, {"text", "f19.pdf"}}));
    EXPECT_EQ(events[7], (json{{"at", 113}, {"kind", "file"}, {"text", "f13.pdf"}}));
    const auto& outputs = (*context)["outputs"];
    ASSERT_EQ(outputs.size(), 6u);
    EXPECT_EQ(outputs[0]["path"], "VEXA answers/a9.docx");
    EXPECT_EQ(outputs[5]["path"], "VEXA answers/a4.docx");

    // The Chinese folder name is looked up when the language changes.
    setenv("LANGUAGE", "zh_CN", 1);
    // Under zh_CN another folder name is looked for, and none exists here, so the outputs are
    // empty.
    EXPECT_EQ(folders::deals_context(id)->at("outputs"), json::array());
    // Restored so the later calls and tests see the English name again.
    setenv("LANGUAGE", "en_US", 1);

    // After unlinking, the company is null; an unknown id fails outright.
    ASSERT_TRUE(folders::deals_unlink_company(id));
    EXPECT_EQ(folders::deals_context(id)->at("company"), nullptr);
    EXPECT_EQ(folders::deals_context(id + 99).error().reply(), "unknown folder");
}

// Only a site path without a backslash is accepted as a link. A protocol-relative link, a full
// address even on the site, a backslash and a blank link all fail, and so does a blank name.
TEST_F(Commands, CompanyLinksStayOnTheSite) {
    auto id = add_folder(root_, "c");
    const struct {
        std::string name;
        std::string link;
        const char* failure;
    } cases[] = {
        {"Acme", "//evil.example/x", "not a VEXA page"},
        {"Acme", "https://vexa.ai/companies/a", "not a VEXA page"},
        {"Acme", "/companies\\a", "not a VEXA page"},
        {"Acme", "   ", "not a VEXA page"},
        {" \t ", "/companies/a", "no company name"},
        {std::string(400, 'n'), "/companies/a", ""},
    };
    for (const auto& c : cases) {
        auto linked = folders::deals_link_company(id, c.name, "", c.link);
        EXPECT_EQ(linked ? "" : linked.error().reply(), c.failure) << c.link;
    }
    // The 400-character name was accepted and is kept as its first 300 characters.
    EXPECT_EQ(folders::deals_context(id)->at("company")["name"], std::string(300, 'n'));
    // A name without a link is no company.
    db().exec("UPDATE folders SET company_link = NULL");
    EXPECT_EQ(folders::deals_context(id)->at("company"), nullptr);
}

// ---- links in answers ----------------------------------------------------------------

TEST_F(Commands, LinksOpenWhereTheyBelong) {
    // A site path always goes to the web window. Full https links on the site go to the record if
    // under /companies/, and to the chat screen for a single session_id, decoded. Otherwise they
    // go to the web window by path and query. Other hosts and plain http go to the browser.
    const struct {
        const char* url;
        const char* event;    // what opened, empty for nothing
        const char* failure;  // empty: answered null
    } cases[] = {
        {"/reports", "site /reports", ""},
        {"/companies/acme", "site /companies/acme", ""},  // a site path always goes to the web window
        {"https://vexa.ai/companies/acme", "record /companies/acme", ""},
        {"https://vexa.ai/chat?session_id=abc%20d", "screen chat.html chat=abc d", ""},
        {"https://vexa.ai/chat?session_id=+&session_id=x", "site /chat?session_id=+&session_id=x", ""},
        {"https://www.vexa.ai/chat", "site /chat", ""},
        {"https://example.com/a", "browser https://example.com/a", ""},
        // Read as browsers read them: blanks and "|" are taken and encoded.
        {"https://vexa.ai/chat?session_id=a b", "screen chat.html chat=a b", ""},
        {"https://example.com/a?q=x|y z", "browser https://example.com/a?q=x%7Cy%20z", ""},
        {"https://vexa.ai/companies/acme corp?tab=deals#top", "record /companies/acme%20corp?tab=deals#top", ""},
        {"https://vexa.ai", "site /", ""},
        {"http:// example.com", "", "not a link"},
        {"http://vexa.ai/reports", "browser http://vexa.ai/reports", ""},  // not https: another site
        {"mailto:a@b.c", "", "not a link"},
        {"javascript:alert(1)", "", "not a link"},
        {"//example", "", "not a link"},
        {"", "", "not a link"},
        {"/a\\b", "site /a\\b", "not a VEXA page: /a\\b"},
    };
    // events_ is cleared per case, so the last event belongs to this link. For /a\b the web window
    // records the path and then refuses it, so both an event and a failure are expected.
    for (const auto& c : cases) {
        events_.clear();
        auto opened = folders::deals_open_link(c.url);
        EXPECT_EQ(opened ? "" : opened.error().reply(), c.failure) << c.url;
        EXPECT_EQ(events_.empty() ? "" : events_.back(), c.event) << c.url;
    }
}

// ---- dropped files --------------------------------------------------------------------

TEST_F(Commands, DroppedFilesAreCopiedUnderFreeNames) {
    const auto deal = root_ / "deal";
    fs::create_directories(deal);
    write(deal / "inside.pdf", "already here");
    write(root_ / "one" / "Deck.pdf", "first");
    write(root_ / "two" / "Deck.pdf", "second");
    fs::create_directories(root_ / "a folder");
    auto id = add_folder(deal, "deal");

    // The system would read this only up to the NUL, and copy one/Deck.pdf as Memo.pdf.
    const fs::path with_nul = (root_ / "one" / "Deck.pdf").native() + "\0/elsewhere/Memo.pdf"s;
    folders::drop::remember({root_ / "one" / "Deck.pdf", root_ / "two" / "Deck.pdf", deal / "inside.pdf",
                             root_ / "a folder", root_ / "missing.pdf", root_ / "one" / "..", "/", with_nul});
    auto result = folders::drop::deals_take_dropped(id);
    ASSERT_TRUE(result) << result.error().reply();
    EXPECT_EQ(*result, (json{{"copied", {"Deck.pdf", "Deck (2).pdf"}}, {"skipped", 6}}));
    // Each copy keeps the contents of its own source, so the second is not a rewrite of the first.
    EXPECT_EQ(read(deal / "Deck.pdf"), "first");
    EXPECT_EQ(read(deal / "Deck (2).pdf"), "second");

    // The drop is used up, also by a call that fails.
    EXPECT_EQ(*folders::drop::deals_take_dropped(id), (json{{"copied", json::array()}, {"skipped", 0}}));
    folders::drop::remember({root_ / "one" / "Deck.pdf"});
    EXPECT_EQ(folders::drop::deals_take_dropped(id + 99).error().reply(), "unknown folder");
    EXPECT_EQ(*folders::drop::deals_take_dropped(id), (json{{"copied", json::array()}, {"skipped", 0}}));
}

// Bidirectional controls are removed from the copy's name. A name that is left empty is skipped
// and counted.
TEST_F(Commands, DroppedCopiesAreNamedWithoutBidirectionalControlsAndSharedLikeNewFiles) {
    const auto deal = root_ / "deal";
    fs::create_directories(deal);
    auto id = add_folder(deal, "deal");
    const struct {
        const char* dropped;
        const char* copied;  // empty: skipped
    } cases[] = {
        {"\u202Eexcod.pdf", "excod.pdf"},
        {"Q3 \u2067memo\u2069 \u200Fv2.docx", "Q3 memo v2.docx"},
        {"\u202E\u2066", ""},  // nothing left to name it by
    };
    // With the umask at 022, a file made like any new file gets 0644, while the source is 0600.
    const support::Umask umask(022);
    for (const auto& c : cases) {
        const fs::path dropped = root_ / "from" / c.dropped;
        write(dropped, c.dropped);
        // The owner-only source makes a copy that keeps its permissions show as 0600.
        fs::permissions(dropped, fs::perms::owner_read | fs::perms::owner_write);
        folders::drop::remember({dropped});
        auto result = folders::drop::deals_take_dropped(id);
        ASSERT_TRUE(result) << result.error().reply();
        // An empty expected name marks a skipped drop, so only the skip count is checked.
        if (*c.copied == '\0') {
            EXPECT_EQ(*result, (json{{"copied", json::array()}, {"skipped", 1}})) << c.dropped;
            continue;
        }
        EXPECT_EQ(*result, (json{{"copied", {c.copied}}, {"skipped", 0}})) << c.dropped;
        EXPECT_EQ(read(deal / c.copied), c.dropped);
        // The copy is a new file of the folder, not a twin of the owner-only original.
        EXPECT_EQ(support::mode_of(deal / c.copied), 0644u) << c.copied;
    }
}

// Each script calls the page's function only when the page defines it, so a page without the hook
// gets no script error.
TEST(DropHooks, TellThePageGuardedByTheHooksPresence) {
    EXPECT_EQ(folders::drop::drag_hook(true), "window.vexaDrag && window.vexaDrag(true)");
    EXPECT_EQ(folders::drop::drag_hook(false), "window.vexaDrag && window.vexaDrag(false)");
    EXPECT_EQ(folders::drop::dropped_hook(0), "window.vexaDropped && window.vexaDropped(0)");
}

}  // namespace
