// Tests of folders::extract: file kinds, the answer on the wire, the guard around
// the readers, plain text and PDF reading, and running the reader child.
#include "reader/reader.h"

#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "extract_fixtures.h"
#include "reader/formats.h"
#include "platform/log.h"
#include "platform/child_process.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/processes.h"

using namespace folders::extract;
namespace fs = std::filesystem;

namespace {

Section sec(UnitKind u, std::uint32_t n, std::optional<std::string> name, std::string text) {
    return Section{u, n, std::move(name), std::move(text)};
}

}  // namespace

// ---- kinds ------------------------------------------------------------------

TEST(KindOf, ByExtension) {
    const std::vector<std::pair<std::string, std::optional<FileKind>>> cases = {
        {"Report.PDF", FileKind::pdf},
        {"notes.Markdown", FileKind::text},
        {"deck.pptm", FileKind::powerpoint},
        {"memo.DocX", FileKind::word},
        {"model.xlsm", FileKind::excel},
        {"table.tsv", FileKind::text},
        {"mail.eml", FileKind::email},
        {"dir.v2/plain.md", FileKind::text},
        {"..eml", FileKind::email},
        {"archive.tar.gz", std::nullopt},
        {"README", std::nullopt},
        {".eml", std::nullopt},
        {"trailing.", std::nullopt},
        {"folder.pdf/", std::nullopt},
        {"old.doc", std::nullopt},
        {"x.p\xC3\x84" "f", std::nullopt},  // non-ASCII letters are not folded
        {"bad.\xFFpdf", std::nullopt},      // not UTF-8
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(kind_of(fs::path(name)), kind) << name;
}

TEST(KindOf, WordsRoundTrip) {
    for (auto k : {FileKind::pdf, FileKind::word, FileKind::powerpoint, FileKind::excel, FileKind::text,
                   FileKind::email})
        EXPECT_EQ(kind_from_word(kind_word(k)), k);
    EXPECT_EQ(kind_word(FileKind::powerpoint), "powerpoint");
    for (auto u : {UnitKind::page, UnitKind::slide, UnitKind::sheet, UnitKind::section})
        EXPECT_EQ(unit_from_word(unit_word(u)), u);
    EXPECT_FALSE(unit_from_word("Page"));
}

// ---- the answer on the wire -------------------------------------------------------

TEST(Answer, WrittenCompactInFixedKeyOrder) {
    EXPECT_EQ(answer_text(Outcome::no_text()), R"({"result":"no_text"})");
    EXPECT_EQ(answer_text(Outcome::failed("not a supported file type")),
              R"({"result":"failed","reason":"not a supported file type"})");
    EXPECT_EQ(answer_text(Outcome::read({})), R"({"result":"read","sections":[]})");
    EXPECT_EQ(answer_text(Outcome::read({sec(UnitKind::sheet, 4294967295u, "Q1 · 1–40", "a\"b\\c\td\ne 中文"),
                                         sec(UnitKind::page, 2, std::nullopt, "x")})),
              "{\"result\":\"read\",\"sections\":["
              "{\"unit\":\"sheet\",\"number\":4294967295,\"name\":\"Q1 · 1–40\",\"text\":\"a\\\"b\\\\c\\td\\ne 中文\"},"
              "{\"unit\":\"page\",\"number\":2,\"name\":null,\"text\":\"x\"}]}");
    EXPECT_EQ(answer_text(Outcome::failed("größe")), "{\"result\":\"failed\",\"reason\":\"größe\"}");
}

TEST(Answer, UnwritableTextGivesEmptyObject) {
    // Invalid UTF-8 cannot be put in JSON; the parent reads "{}" as no answer.
    EXPECT_EQ(answer_text(Outcome::failed("bad \xFF")), "{}");
    EXPECT_FALSE(read_outcome("{}"));
}

TEST(Answer, WriteUnit) {
    nlohmann::json plain = nlohmann::json::object();
    write_unit(plain, UnitKind::slide);
    EXPECT_EQ(plain.dump(), R"({"unit":"slide"})");
    EXPECT_EQ(unit_visitor(nlohmann::json("section")), UnitKind::section);
    EXPECT_FALSE(unit_visitor(nlohmann::json(3)));
}

TEST(Answer, RoundTrip) {
    Outcome cut = Outcome::read({sec(UnitKind::page, 1, std::nullopt, "t")});
    cut.cut_short = {"XML error in word/document.xml: oops", "only the first 3,000,000 characters are kept"};
    const Outcome outcomes[] = {
        cut,
        Outcome::no_text(),
        Outcome::failed("could not open the file: No such file or directory"),
        Outcome::read({sec(UnitKind::section, 1, "Subject ✓", "line\r\n\u0001ctl"),
                       sec(UnitKind::slide, 0, std::nullopt, "")}),
    };
    for (const auto& o : outcomes) EXPECT_EQ(read_outcome(answer_text(o)), o) << answer_text(o);
}

TEST(Answer, ReadingAcceptsAndRefuses) {
    struct Case {
        const char* bytes;
        std::optional<Outcome> expected;
    };
    const Outcome no_text = Outcome::no_text();
    const Outcome one = Outcome::read({sec(UnitKind::page, 3, std::nullopt, "t")});
    const Case cases[] = {
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {R"({"result":"no_text"})" "\n", no_text},
        {" \r\n\t{\"result\":\"no_text\"} \n", no_text},
        {R"({"result":"no_text","sections":5,"extra":[1]})", no_text},
        {R"({"result":"no_text"}{"result":"no_text"})", std::nullopt},
        {R"({"result":"no_text"}x)", std::nullopt},
        {"\xEF\xBB\xBF{\"result\":\"no_text\"}", std::nullopt},
        {R"(["result","no_text"])", std::nullopt},
        {R"({"result":"done"})", std::nullopt},
        {R"({"result":null})", std::nullopt},
        {R"({"sections":[],"result":"read"})", Outcome::read({})},
        {R"({"result":"read"})", std::nullopt},
        {R"({"result":"read","sections":{}})", std::nullopt},
        {R"({"result":"read","sections":[],"sections":[]})", std::nullopt},
        {R"({"result":"failed","reason":"x"})", Outcome::failed("x")},
        {R"({"result":"failed"})", std::nullopt},
        {R"({"result":"failed","reason":7})", std::nullopt},
        {R"({"result":"read","sections":[{"text":"t","number":3,"unit":"page","more":1}]})", one},
        {R"({"result":"read","sections":[{"unit":"page","number":3,"name":null,"text":"t"}]})", one},
        {R"({"result":"read","sections":[{"unit":"page","number":3,"name":"n","text":"t"}]})",
         Outcome::read({sec(UnitKind::page, 3, "n", "t")})},
        {R"({"result":"read","sections":[{"unit":"page","number":3,"name":5,"text":"t"}]})", std::nullopt},
        {R"({"result":"read","sections":[{"unit":"page","number":3}]})", std::nullopt},
        {R"({"result":"read","sections":[{"unit":"Page","number":3,"text":"t"}]})", std::nullopt},
        {R"({"result":"read","sections":[{"unit":"page","number":-1,"text":"t"}]})", std::nullopt},
        {R"({"result":"read","sections":[{"unit":"page","number":1.5,"text":"t"}]})", std::nullopt},
        {R"({"result":"read","sections":[{"unit":"page","number":1.0,"text":"t"}]})", std::nullopt},
        {R"({"result":"read","sections":[{"unit":"page","number":4294967296,"text":"t"}]})", std::nullopt},
        {R"({"result":"read","sections":[{"unit":"page","number":4294967295,"text":"t"}]})",
         Outcome::read({sec(UnitKind::page, 4294967295u, std::nullopt, "t")})},
        {R"({"result":"read","sections":[{"unit":"page","number":3,"text":"t","text":"u"}]})", std::nullopt},
        {R"({"result":"read","sections":[{"unit":"page","number":3,"text":"t","x":1,"x":2}]})", std::nullopt},
        {R"({"result":"read","sections":[{"unit":"page","number":3,"text":"t","more":{"text":1,"text":2}}]})",
         one},
        {R"({"result":"read","sections":["page"]})", std::nullopt},
        // What was cut short is only for the log: anything but texts is passed over.
        {R"({"result":"no_text","cut_short":{"a":1}})", no_text},
        {R"({"result":"no_text","cut_short":"x"})", no_text},
    };
    for (const auto& c : cases) EXPECT_EQ(read_outcome(c.bytes), c.expected) << c.bytes;
}

// ---- the guard around the readers ---------------------------------------------

TEST(ReadDocument, CapKeepsOrderCutsAndDropsBlank) {
    const std::string two_million(2'000'000, 'a');
    auto kept = cap_sections({sec(UnitKind::page, 1, std::nullopt, two_million),
                              sec(UnitKind::page, 2, std::nullopt, two_million),
                              sec(UnitKind::page, 3, std::nullopt, two_million)},
                             text_budget);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].text.size(), 2'000'000u);
    EXPECT_EQ(kept[1].number, 2u);
    EXPECT_EQ(kept[1].text.size(), 1'000'000u);

    // Characters, not bytes; a blank section still spends its characters.
    kept = cap_sections({sec(UnitKind::slide, 1, std::nullopt, "中文字"), sec(UnitKind::slide, 2, std::nullopt, " \n "),
                         sec(UnitKind::slide, 3, "n", "abcdef"), sec(UnitKind::slide, 4, std::nullopt, "z")},
                        8);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].text, "中文字");
    EXPECT_EQ(kept[1].text, "ab");
    EXPECT_EQ(kept[1].name, "n");

    // A section cut to nothing but white space is left out.
    kept = cap_sections({sec(UnitKind::page, 1, std::nullopt, "  x"), sec(UnitKind::page, 2, std::nullopt, "y")}, 2);
    EXPECT_TRUE(kept.empty());
}

TEST(ReadDocument, SectionNamesAreCutOnAWholeCharacter) {
    auto dir = fixtures::temp_folder("long-names");
    std::string long_name;
    for (int i = 0; i < 1000; ++i) long_name += "条";
    const std::string kept(first_chars(long_name, name_limit));
    fixtures::write_docx(dir / "heading.docx",
                         "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>" + long_name +
                             "</w:t></w:r></w:p>" + fixtures::para("Terms"));
    fixtures::write_file(dir / "subject.eml", "Subject: " + long_name + "\n\nTerms\n");
    for (const char* name : {"heading.docx", "subject.eml"}) {
        auto got = read_document(dir / name);
        ASSERT_EQ(got.result, Outcome::Result::read) << name << ": " << got.reason;
        ASSERT_EQ(got.sections.size(), 1u) << name;
        EXPECT_EQ(got.sections[0].name, kept) << name;
        // The text keeps the whole of it.
        EXPECT_NE(got.sections[0].text.find(long_name), std::string::npos) << name;
    }
}

TEST(ReadDocument, RefusesBeforeReading) {
    auto dir = fixtures::temp_folder("guard");
    EXPECT_EQ(read_document(dir / "missing.xyz"), Outcome::failed("not a supported file type"));
    auto missing = read_document(dir / "missing.pdf");
    ASSERT_EQ(missing.result, Outcome::Result::failed);
    EXPECT_EQ(missing.reason.rfind("could not open the file: ", 0), 0u) << missing.reason;
}

TEST(ReadDocument, SizeLimitIsInclusive) {
    // Sparse files: the limit is checked before anything is read, and a package
    // of exactly the limit gets as far as the ZIP reader.
    auto dir = fixtures::temp_folder("size");
    const auto at = dir / "at.docx", over = dir / "over.docx";
    fixtures::write_file(at, "");
    fixtures::write_file(over, "");
    fs::resize_file(at, largest_file);
    fs::resize_file(over, largest_file + 1);
    EXPECT_EQ(read_document(at),
              Outcome::failed("the file is damaged, or password-protected (Office encrypts protected files)"));
    EXPECT_EQ(read_document(over), Outcome::failed("file is too large"));
}

TEST(ReadDocument, PlainText) {
    auto dir = fixtures::temp_folder("text");
    struct Case {
        const char* name;
        std::string bytes;
        Outcome expected;
    };
    const Case cases[] = {
        {"a.txt", "\xEF\xBB\xBF\xEF\xBB\xBF  Deal  terms\r\n\r\n\tNext line \n\n",
         Outcome::read({sec(UnitKind::section, 1, std::nullopt, "Deal  terms\r\n\r\n\tNext line")})},
        {"bom.md", "\xEF\xBB\xBF\n \n\r\n", Outcome::no_text()},
        {"empty.csv", "", Outcome::no_text()},
        // Only a mark at the start is left out; blanks before a later one are trimmed.
        {"marks.txt", "\xEF\xBB\xBF \xEF\xBB\xBFx ", Outcome::read({sec(UnitKind::section, 1, std::nullopt, "\xEF\xBB\xBFx")})},
        {"nul.txt", std::string("a\0b\0", 4), Outcome::read({sec(UnitKind::section, 1, std::nullopt, "ab")})},
        // Bytes that no encoding explains: U+FFFD, as the last resort.
        {"mixed.tsv", "a\xE4" "b\xF0\x9F\x98",
         Outcome::read({sec(UnitKind::section, 1, std::nullopt, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD")})},
    };
    for (const auto& c : cases) {
        fixtures::write_file(dir / c.name, c.bytes);
        EXPECT_EQ(read_document(dir / c.name), c.expected) << c.name;
    }
}

TEST(ReadDocument, TextInOtherEncodings) {
    auto dir = fixtures::temp_folder("encodings");
    const std::string zh = "报告：本季度收入增长百分之十二，主要来自新产品的授权收入。我们预计明年继续增长。";
    const std::string tw = "報告：本季度收入增長百分之十二，主要來自新產品的授權收入。我們預計明年繼續增長。";
    const std::string ja = "報告書：今四半期の売上は十二パーセント増加しました。主に新製品のライセンス収入によるものです。";
    const std::string latin = "Café résumé – “quoted” naïve façade €100";
    const std::string mixed = "Deal terms 中文 here";
    // Encoded by Python, which knows these encodings.
    auto encode = [&](const std::string& text, const char* encoding) {
        const auto in = dir / "in.txt", out = dir / "out.bin";
        fixtures::write_file(in, text);
        const std::string command = "/usr/bin/python3 -c \"import sys; open(sys.argv[2], 'wb').write(open(sys.argv[1], "
                                    "encoding='utf-8').read().encode(sys.argv[3]))\" '" +
                                    in.string() + "' '" + out.string() + "' " + encoding;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return support::read_file(out);
    };
    const std::tuple<const char*, std::string, const char*> cases[] = {
        {"gbk.txt", zh, "gbk"},
        {"gbk.csv", zh, "gbk"},
        {"big5.txt", tw, "big5"},
        {"sjis.md", ja, "shift_jis"},
        {"cp1252.txt", latin, "cp1252"},
        {"utf16.txt", mixed, "utf-16"},        // little-endian with a byte-order mark
        {"utf16be.txt", mixed, "utf-16-be"},   // big-endian; the mark is put in front below
        {"utf16le.tsv", "Deal terms and more words here", "utf-16-le"},  // no mark: found by its NULs
        {"utf8sig.txt", mixed, "utf-8-sig"},
        {"utf32.txt", mixed, "utf-32"},
    };
    for (const auto& [name, text, encoding] : cases) {
        std::string bytes = encode(text, encoding);
        if (std::string(encoding) == "utf-16-be") bytes = "\xFE\xFF" + bytes;
        fixtures::write_file(dir / name, bytes);
        EXPECT_EQ(read_document(dir / name), Outcome::read({sec(UnitKind::section, 1, std::nullopt, text)})) << name;
    }
}

TEST(ReadDocument, TextStopsAtTheBudget) {
    // A text that never ends is read only as far as the budget needs.
    std::size_t handed = 0;
    ReadBytes endless = [&](char* into, std::size_t most) -> Result<std::size_t> {
        std::memset(into, 'a', most);
        handed += most;
        return most;
    };
    std::string kept;
    ASSERT_TRUE(decode_text(endless, {}, [&](char32_t c) {
        kept += static_cast<char>(c);
        return kept.size() < text_budget;
    }));
    EXPECT_EQ(kept.size(), text_budget);
    EXPECT_LT(handed, 5 * text_budget);

    // A file longer than the budget: the first 3,000,000 characters, and a note.
    auto dir = fixtures::temp_folder("long-text");
    std::string text = "  \n";
    for (int i = 0; text.size() < 2 * text_budget; ++i) text += "línea " + std::to_string(i) + "\n";
    fixtures::write_file(dir / "long.txt", text);
    auto got = read_text(dir / "long.txt");
    ASSERT_TRUE(got.ok()) << got.error().text;
    ASSERT_EQ(got->sections.size(), 1u);
    EXPECT_EQ(got->sections[0].text, std::string(first_chars(text.substr(3), text_budget)));
    EXPECT_EQ(got->cut_short, std::vector<std::string>{std::string(budget_reached)});

    // Only white space after the budget: trimmed as if all had been read, no note.
    fixtures::write_file(dir / "tail.txt", std::string(text_budget - 1, 'x') + " \n" + std::string(5'000'000, ' '));
    got = read_text(dir / "tail.txt");
    ASSERT_EQ(got->sections.size(), 1u);
    EXPECT_EQ(got->sections[0].text, std::string(text_budget - 1, 'x'));
    EXPECT_TRUE(got->cut_short.empty());
}

TEST(ReadDocument, OnlyRegularFiles) {
    auto dir = fixtures::temp_folder("not-regular");
    ASSERT_EQ(mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.txt");
    fs::create_directory(dir / "folder.eml");
    for (const char* name : {"pipe.txt", "zero.txt", "folder.eml"}) {
        EXPECT_EQ(read_document(dir / name), Outcome::failed("not a regular file")) << name;
        // Also where the readers open the file themselves.
        EXPECT_EQ(open_regular(dir / name).error().text, "not a regular file") << name;
    }
    auto got = read_text(dir / "pipe.txt");
    EXPECT_EQ(got.error().text, "not a regular file");
    // Through the child, as the scan reads it.
    ReaderLaunch launch;
    launch.program = EXTRACT_CHILD;
    launch.limit = std::chrono::seconds(20);
    EXPECT_EQ(run_reader(dir / "pipe.txt", launch), Outcome::failed("not a regular file"));
}

TEST(ChildMain, OutOfMemoryIsAFailedAnswer) {
    // A PDF is read whole: 200 MiB cannot be held under a 160 MiB address space.
    auto dir = fixtures::temp_folder("memory");
    const auto big = dir / "big.pdf";
    fixtures::write_file(big, "");
    fs::resize_file(big, largest_file);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit limit{rlim_t{160} << 20, rlim_t{160} << 20};
        setrlimit(RLIMIT_AS, &limit);
        dup2(fds[1], 1);
        execl(EXTRACT_CHILD, EXTRACT_CHILD, "--vexa-extract", big.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string answer;
    platform::child_process::read_to_end(fds[0], answer);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_outcome(answer), Outcome::failed("not enough memory to read the file")) << answer;
}

// ---- PDF ---------------------------------------------------------------------

TEST(ReadPdf, PagesInOrderEmptyOnesDropped) {
    auto dir = fixtures::temp_folder("pdf");
    fixtures::write_file(dir / "deck.pdf",
                         fixtures::make_pdf({{"Licensing terms", "Upfront payment"}, {}, {"Milestones (EUR)"}}));
    auto outcome = read_document(dir / "deck.pdf");
    ASSERT_EQ(outcome.result, Outcome::Result::read) << outcome.reason;
    ASSERT_EQ(outcome.sections.size(), 2u);
    EXPECT_EQ(outcome.sections[0], sec(UnitKind::page, 1, std::nullopt, "Licensing terms\nUpfront payment"));
    EXPECT_EQ(outcome.sections[1], sec(UnitKind::page, 3, std::nullopt, "Milestones (EUR)"));

    fixtures::write_file(dir / "blank.pdf", fixtures::make_pdf({{}, {}}));
    EXPECT_EQ(read_document(dir / "blank.pdf"), Outcome::no_text());
}

TEST(ReadPdf, DamagedAndEncrypted) {
    auto dir = fixtures::temp_folder("pdf-bad");
    fixtures::write_file(dir / "junk.pdf", "this is not a PDF at all");
    auto junk = read_document(dir / "junk.pdf");
    ASSERT_EQ(junk.result, Outcome::Result::failed);
    EXPECT_EQ(junk.reason.rfind("the PDF could not be read: ", 0), 0u) << junk.reason;
    EXPECT_GT(junk.reason.size(), std::string("the PDF could not be read: ").size());

    fixtures::write_file(dir / "plain.pdf", fixtures::make_pdf({{"Confidential"}}));
    const std::string command = "qpdf --encrypt secret owner 256 -- '" + (dir / "plain.pdf").string() + "' '" +
                                (dir / "locked.pdf").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "qpdf is needed for this test";
    EXPECT_EQ(read_document(dir / "locked.pdf"), Outcome::failed("the PDF is password-protected"));
}

// ---- the child's entry ------------------------------------------------------------

TEST(ChildMain, OnlyTheFlagWithAPathIsTheReader) {
    const std::vector<std::vector<std::string>> not_reader = {
        {"vexa-desktop"},
        {"vexa-desktop", "--vexa-extract"},
        {"vexa-desktop", "--vexa-extract-input"},
        {"vexa-desktop", "--background"},
        {"vexa-desktop", "--VEXA-extract", "a.txt"},
        {"vexa-desktop", "--vexa-extract=a.txt"},
        {"vexa-desktop", "--background", "--vexa-extract", "a.txt"},
    };
    for (auto args : not_reader) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(child_main(static_cast<int>(args.size()), argv.data()), -1) << args.back();
    }
}

namespace {

// Starts the reader child with standard output set up by `prepare` and returns
// its wait status.
int child_status(const std::string& document, bool close_stdout) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (close_stdout) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else {
        // The read end is closed before the child starts: every write fails.
        close(fds[0]);
        fds[0] = -1;
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    }
    std::string program = EXTRACT_CHILD;
    std::vector<char*> argv = {program.data(), const_cast<char*>("--vexa-extract"),
                               const_cast<char*>(document.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (fds[0] >= 0) close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(ChildMain, UnwritableOutputExitsWithOne) {
    for (bool closed : {false, true}) {
        int status = child_status("/nonexistent/a.xyz", closed);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
}

// ---- running the child --------------------------------------------------------------

namespace {

ReaderLaunch fake(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    ReaderLaunch launch;
    launch.program = FAKE_READER;
    launch.limit = limit;
    return launch;
}

ReaderLaunch real() {
    ReaderLaunch launch;
    launch.program = EXTRACT_CHILD;
    return launch;
}

}  // namespace

TEST(RunReader, ChildrenThatMisbehave) {
    struct Case {
        const char* behaviour;
        Outcome expected;
    };
    const Case cases[] = {
        {"answer", Outcome::read({sec(UnitKind::page, 1, std::nullopt, "p1")})},
        {"answer-newline", Outcome::read({sec(UnitKind::page, 1, std::nullopt, "p1")})},
        {"nothing", Outcome::failed("the file reader gave no answer")},
        {"two-objects", Outcome::failed("the file reader gave no answer")},
        {"garbage", Outcome::failed("the file reader gave no answer")},
        {"answer-exit-3", Outcome::failed("the file could not be read")},
        {"crash", Outcome::failed("the file could not be read")},
        {"big", Outcome::read({sec(UnitKind::section, 1, std::nullopt, std::string(3'000'000, 'x'))})},
    };
    for (const auto& c : cases) EXPECT_EQ(run_reader(c.behaviour, fake()), c.expected) << c.behaviour;
}

TEST(RunReader, SlowChildIsEndedEvenAfterAnswering) {
    for (const char* behaviour : {"hang", "answer-then-hang"})
        EXPECT_EQ(run_reader(behaviour, fake(std::chrono::milliseconds(300))), Outcome::failed("took too long to read"))
            << behaviour;
}

TEST(RunReader, ChildThatEndsCutsThePauseBetweenChecksShort) {
    // The checks are a day apart here, so these calls return only because the
    // child's end ends the pause. Without pidfds each pause is a plain sleep.
    const int probe = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    if (probe < 0) GTEST_SKIP() << "no pidfd: " << std::strerror(errno);
    close(probe);
    auto launch = fake(std::chrono::hours(48));
    launch.poll = std::chrono::hours(24);
    EXPECT_EQ(run_reader("answer", launch), Outcome::read({sec(UnitKind::page, 1, std::nullopt, "p1")}));
    EXPECT_EQ(run_reader("crash", launch), Outcome::failed("the file could not be read"));
}

TEST(RunReader, ProgramThatCannotStart) {
    ReaderLaunch launch;
    launch.program = "/nonexistent/vexa-reader";
    auto outcome = run_reader("a.txt", launch);
    ASSERT_EQ(outcome.result, Outcome::Result::failed);
    EXPECT_EQ(outcome.reason.rfind("could not start the file reader: ", 0), 0u) << outcome.reason;
}

TEST(RunReader, RealChildEndToEnd) {
    auto dir = fixtures::temp_folder("end-to-end");
    // A name that is not UTF-8 must reach the child byte for byte.
    const fs::path odd = dir / fs::path(std::string("caf\xE9 notes.txt"));
    fixtures::write_file(odd, "Term sheet: 中文 \"quoted\"\n");
    EXPECT_EQ(run_reader(odd, real()),
              Outcome::read({sec(UnitKind::section, 1, std::nullopt, "Term sheet: 中文 \"quoted\"")}));

    // Library messages about a broken PDF must not spoil the answer.
    fixtures::write_file(dir / "junk.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\ntrailer <<>>\n%%EOF\n");
    auto junk = run_reader(dir / "junk.pdf", real());
    ASSERT_EQ(junk.result, Outcome::Result::failed);
    EXPECT_EQ(junk.reason.rfind("the PDF could not be read: ", 0), 0u) << junk.reason;

    fixtures::write_file(dir / "deck.pdf", fixtures::make_pdf({{"Page one"}}));
    EXPECT_EQ(run_reader(dir / "deck.pdf", real()),
              Outcome::read({sec(UnitKind::page, 1, std::nullopt, "Page one")}));
    EXPECT_EQ(run_reader(dir / "missing.bin", real()), Outcome::failed("not a supported file type"));
}

TEST(RunReader, ReadsTheFileItIsGivenNotWhatItsPathNamesNow) {
    auto dir = fixtures::temp_folder("opened");
    fixtures::write_file(dir / "listed.txt", "Listed text");
    fixtures::write_file(dir / "secret.txt", "Outside text");
    const int fd = open((dir / "listed.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fs::remove(dir / "listed.txt");
    fs::create_symlink(dir / "secret.txt", dir / "listed.txt");
    const auto listed = Outcome::read({sec(UnitKind::section, 1, std::nullopt, "Listed text")});
    // In a child of the reader server, and in a started program: a path too
    // long to send to the server is read that way. The path is never opened,
    // so it need not exist; its name gives the kind.
    EXPECT_EQ(run_reader(dir / "listed.txt", real(), fd), listed);
    EXPECT_EQ(run_reader(dir / (std::string(70'000, 'n') + ".txt"), real(), fd), listed);
    EXPECT_EQ(run_reader(dir / "listed.bin", real(), fd), Outcome::failed("not a supported file type"));
    close(fd);
}

// ---- a child never outlives the program -------------------------------------------

namespace {

using support::children_of;
using support::proc_text;

// The soft CPU-time limit of a process in seconds, or -1 when there is none.
long cpu_limit_of(pid_t pid) {
    std::istringstream in(proc_text("/proc/" + std::to_string(pid) + "/limits"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Max cpu time", 0) == 0) {
            std::istringstream words(line.substr(12));
            std::string soft;
            words >> soft;
            return soft == "unlimited" ? -1 : std::stol(soft);
        }
    return -1;
}

// Waits at most `most` for our child `pid` to end and reaps it. One still
// running then is killed, so a failing test leaves nothing behind.
std::optional<int> reaped_within(pid_t pid, std::chrono::milliseconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

}  // namespace

TEST(ReaderChild, DiesWithAKilledScanner) {
    // Orphans come to this process, so it can see when one ends.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The real child reading 200 MiB of NULs (under a second of work, so it is
    // frozen once caught reading), and a stand-in that never stops.
    auto dir = fixtures::temp_folder("killed-scanner");
    const auto nuls = dir / "nuls.txt";
    fixtures::write_file(nuls, "");
    fs::resize_file(nuls, largest_file);
    const std::pair<std::string, std::string> readers[] = {{EXTRACT_CHILD, nuls.string()}, {FAKE_READER, "spin"}};
    for (const auto& [program, document] : readers) {
        auto started = platform::child_process::start(EXTRACT_SCANNER, {EXTRACT_SCANNER, "read", program, document});
        ASSERT_TRUE(started) << started.error().text;
        const auto scanner = *started;
        close(scanner.output);

        // The child is reading once it has set its limits.
        pid_t reader = -1;
        for (int i = 0; i < 5000 && reader < 0; ++i) {
            for (pid_t child : children_of(scanner.pid))
                if (cpu_limit_of(child) > 0) reader = child;
            if (reader < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_GT(reader, 0) << program << ": the reader child was not caught reading";
        if (reader > 0) {
            ::kill(reader, SIGSTOP);
            EXPECT_EQ(cpu_limit_of(reader), child_cpu_limit.count()) << program;
        }

        ::kill(scanner.pid, SIGKILL);
        platform::child_process::wait(scanner.pid);
        if (reader <= 0) continue;
        auto status = reaped_within(reader, std::chrono::seconds(1));
        ASSERT_TRUE(status) << program << ": the reader child outlived the scanner";
        EXPECT_TRUE(WIFSIGNALED(*status)) << program;
    }
}

TEST(ReaderChild, EndsWhenItsParentWasGoneBeforeItStarted) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The scanner starts the child and exits at once; the child looks for its
    // parent only 400 ms later.
    auto started = platform::child_process::start(EXTRACT_SCANNER, {EXTRACT_SCANNER, "leave", FAKE_READER, "late-spin"});
    ASSERT_TRUE(started) << started.error().text;
    const auto scanner = *started;
    std::string printed;
    platform::child_process::read_to_end(scanner.output, printed);
    close(scanner.output);
    platform::child_process::wait(scanner.pid);
    const pid_t reader = static_cast<pid_t>(std::stol(printed));
    ASSERT_GT(reader, 0);
    auto status = reaped_within(reader, std::chrono::seconds(2));
    ASSERT_TRUE(status) << "the reader child outlived the scanner";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
}

// ---- the reader server ---------------------------------------------------------------

namespace {

// Our children that run `program` under `name` (the reader server is
// "vexa-readers", each child it forks "vexa-reader").
std::vector<pid_t> our(const char* name, const std::string& program) {
    std::vector<pid_t> found;
    for (pid_t child : children_of(getpid()))
        if (support::runs_as(child, name, program)) found.push_back(child);
    return found;
}

}  // namespace

TEST(ReaderServer, ForkedChildrenKeepTheLimits) {
    // Each read below gets its child from the server: a child started from the
    // program file instead would be logged.
    support::LogCapture log("folders::extract");
    EXPECT_EQ(run_reader("hang", fake(std::chrono::milliseconds(300))), Outcome::failed("took too long to read"));
    EXPECT_EQ(run_reader("crash", fake()), Outcome::failed("the file could not be read"));
    EXPECT_EQ(run_reader("big", fake()),
              Outcome::read({sec(UnitKind::section, 1, std::nullopt, std::string(3'000'000, 'x'))}));
    EXPECT_EQ(our("vexa-readers", FAKE_READER).size(), 1u);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST(ReaderServer, AKilledServerEndsNoReadAndIsReplaced) {
    const auto answered = Outcome::read({sec(UnitKind::page, 1, std::nullopt, "p1")});
    ASSERT_EQ(run_reader("answer", fake()), answered);
    const auto servers = our("vexa-readers", FAKE_READER);
    ASSERT_EQ(servers.size(), 1u);

    // A child that spins until the read limit ends it; it is caught once it
    // has set its own CPU limit.
    std::thread reading([] {
        EXPECT_EQ(run_reader("spin", fake(std::chrono::seconds(3))), Outcome::failed("took too long to read"));
    });
    pid_t reader = -1;
    for (int i = 0; i < 5000 && reader < 0; ++i) {
        for (pid_t child : our("vexa-reader", FAKE_READER))
            if (cpu_limit_of(child) == child_cpu_limit.count()) reader = child;
        if (reader < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(reader, 0) << "no forked child was caught reading";
    ASSERT_EQ(::kill(servers[0], SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (reader > 0) {
        EXPECT_EQ(::kill(reader, 0), 0) << "the child ended with its server";
    }
    reading.join();

    // The next read gets its child from a new server.
    EXPECT_EQ(run_reader("answer", fake()), answered);
    const auto now = our("vexa-readers", FAKE_READER);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], servers[0]);
}

TEST(RunReader, ReadingCutShortIsLoggedNamingTheFile) {
    auto dir = fixtures::temp_folder("cut-short");
    const auto path = dir / "memo.docx";
    fixtures::write_docx(path, fixtures::para("kept") + "<w:p><w:r><w:t>lost</w:r></w:p>");
    support::LogCapture log("folders::extract");
    auto outcome = run_reader(path, real());

    ASSERT_EQ(outcome.result, Outcome::Result::read) << outcome.reason;
    EXPECT_EQ(outcome.sections, (std::vector<Section>{sec(UnitKind::section, 1, std::nullopt, "kept")}));
    ASSERT_EQ(outcome.cut_short.size(), 1u);
    EXPECT_EQ(outcome.cut_short[0].rfind("XML error in word/document.xml: ", 0), 0u) << outcome.cut_short[0];
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("warning could not read all of " + path.string() + ": XML error in word/document.xml: ", 0),
              0u)
        << lines[0];
}

TEST(RunReader, HostileWorkbookStopsAtTheTextBudget) {
    // One long shared string in every cell of 2,000 rows of 200 cells would be
    // 4,000,000,000 characters; the child must stop at the budget instead of
    // running out of memory.
    auto dir = fixtures::temp_folder("hostile");
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    std::string sheet = "<worksheet " + ns + "><sheetData>";
    for (int r = 0; r < 2000; ++r) {
        sheet += "<row>";
        for (int c = 0; c < 200; ++c) sheet += "<c t=\"s\"><v>0</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    fixtures::write_zip(dir / "bomb.xlsx",
                        {{"xl/workbook.xml", "<workbook " + ns + "><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
                         {"xl/_rels/workbook.xml.rels",
                          "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/s.xml\"/></Relationships>"},
                         {"xl/sharedStrings.xml", "<sst " + ns + "><si><t>" + std::string(10'000, 'w') + "</t></si></sst>"},
                         {"xl/worksheets/s.xml", sheet}});
    auto outcome = run_reader(dir / "bomb.xlsx", real());
    ASSERT_EQ(outcome.result, Outcome::Result::read) << outcome.reason;
    std::size_t total = 0;
    for (const auto& s : outcome.sections) total += char_count(s.text);
    EXPECT_EQ(total, text_budget);
    EXPECT_EQ(outcome.sections.front().name, "S · 1–40");
}

// ---- the readers in libraries of their own ------------------------------------------------

// Whether a shared library whose path holds `name` is loaded in this process.
bool loaded(const char* name) {
    struct Find {
        const char* name;
        bool found = false;
    } find{name};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* f = static_cast<Find*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, f->name)) f->found = true;
            return 0;
        },
        &find);
    return find.found;
}

TEST(ReaderLibraries, AreLoadedOnlyToReadTheirKindOfFile) {
    // In a fresh process, so that no earlier test has loaded them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto dir = fixtures::temp_folder("libraries");
    fixtures::write_docx(dir / "memo.docx", fixtures::para("terms"));
    fixtures::write_file(dir / "note.txt", "note");
    fixtures::write_file(dir / "deck.pdf", fixtures::make_pdf({{"Phase 2"}}));
    fixtures::write_file(dir / "mail.eml", "Subject: Terms\r\n\r\nUpfront\r\n");
    EXPECT_EXIT(
        {
            bool read_all = read_document(dir / "memo.docx").result == Outcome::Result::read &&
                            read_document(dir / "note.txt").result == Outcome::Result::read;
            if (!read_all || loaded("libpoppler") || loaded("libgmime")) std::_Exit(1);
            if (read_document(dir / "deck.pdf").result != Outcome::Result::read || !loaded("libpoppler") ||
                loaded("libgmime"))
                std::_Exit(2);
            if (read_document(dir / "mail.eml").result != Outcome::Result::read || !loaded("libgmime"))
                std::_Exit(3);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
