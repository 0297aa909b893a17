// The Office writers, checked by reading every written file back: python-docx
// and openpyxl as third-party readers, the package XML where a detail matters,
// and LibreOffice headless as a real office program that must open all three.
#include "documents/office.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace documents::office;
using nlohmann::json;

// The source labels the Word and PowerPoint writers place after the sources heading. The tests
// expect them back verbatim.
const std::vector<std::string> kLabels = {"[L1] Term sheet.docx \xC2\xB7 p. 3", "[L2] Deck.pdf \xC2\xB7 slide 4"};
const char* const kSourcesHeading = "Sources from your files";
const char* const kSubtitle = "VEXA \xC2\xB7 Acme \xC2\xB7 2026-03-04";

// An answer that uses every kind of block the writers lay out.
const char* const kAnswer =
    "# Overview\n\n"
    "The deal is **$40m** upfront [L1]. See [terms](https://a.com/t).\n\n"
    "## Terms\n\n"
    "- Upfront\n"
    "- Milestones\n\n"
    "  3. Phase 2\n"
    "  4. Phase 3\n\n"
    "> Quoted *note*\n\n"
    "### Risks\n\n"
    "Line one\nline two with `code` and a form\ffeed\n\n"
    "```\nlet x = 1;\n```\n\n"
    "| Asset | Phase | Value |\n|---|---|---|\n| AB-1 | 2b | 1,234.5 |\n| CD-2 |\n\n"
    "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD\xE3\x80\x82\n";  // 中文段落。

// Each call returns a new folder from support::fresh_folder, so files from different tests never
// overwrite each other.
std::string temp_dir() { return support::fresh_folder("office").string(); }

// A failed package still writes an empty file after recording the failure. The reader then reports
// nothing instead of the test dereferencing an error.
std::string save(const std::string& dir, const std::string& name, const PackageBytes& package) {
    EXPECT_TRUE(package.ok()) << package.error().text;
    std::string path = dir + "/" + name;
    support::write_file(path, package ? *package : std::string());
    return path;
}

// Runs a shell command and returns its standard output; fails the test on a
// non-zero exit.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "could not run " << command;
        return out;
    }
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return out;
}

// Runs the Python reader at the path given by VEXA_OFFICE_READBACK, with `kind` choosing zip,
// docx, pptx or xlsx and the file path single-quoted for the shell. Empty output parses as JSON
// null instead of throwing, so lookups on it simply fail their expectations.
json read_back(const std::string& kind, const std::string& path) {
    std::string out = run(std::string("/usr/bin/python3 ") + VEXA_OFFICE_READBACK + " " + kind + " '" + path + "'");
    return json::parse(out.empty() ? "null" : out);
}

// One part of a package, read with libzip.
std::string part(const PackageBytes& package, const std::string& name) {
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0, libzip does not take the package's buffer. The buffer stays owned by `package`
    // and must outlive the archive.
    zip_source_t* src = zip_source_buffer_create(package->data(), package->size(), 0, &error);
    zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        // No archive took ownership of the source, so it is freed here. Once zip_open_from_source
        // succeeds, zip_close releases it instead.
        if (src) zip_source_free(src);
        ADD_FAILURE() << "not a ZIP archive";
        return {};
    }
    std::string content;
    zip_stat_t st;
    if (zip_stat(archive, name.c_str(), 0, &st) == 0) {
        zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
        // `st.size` is the uncompressed size, so exactly one decompressed part is read into
        // `content`.
        content.resize(st.size);
        zip_fread(file, content.data(), st.size);
        zip_fclose(file);
    } else {
        ADD_FAILURE() << "no part " << name;
    }
    zip_close(archive);
    return content;
}

// Counts non-overlapping occurrences by resuming each search after the previous match. For
// example, "aaaa" holds "aa" twice, not three times.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// ---------------------------------------------------------------- package

TEST(OfficePackage, EntriesInOrderDeflatedWithFixedTimeAndMode) {
    // The names are not sorted, so the check proves insertion order is kept. The 5000-byte entry
    // gives deflate something to shrink, one name is non-ASCII, and one entry is empty.
    const std::vector<PackagePart> parts = {
        {"[Content_Types].xml", "<a/>"},
        {"b/second.xml", std::string(5000, 'x')},
        {"c/d\xC3\xA9j\xC3\xA0.xml", "caf\xC3\xA9"},
        {"a/last.xml", ""},
    };
    PackageBytes package = zip_package(parts);
    ASSERT_TRUE(package.ok()) << package.error().text;
    std::string dir = temp_dir();
    json zip = read_back("zip", save(dir, "p.zip", package));
    // A null `bad` from the reader is taken as no damaged entry.
    EXPECT_TRUE(zip["bad"].is_null());
    ASSERT_EQ(zip["entries"].size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const json& e = zip["entries"][i];
        EXPECT_EQ(e["name"], parts[i].first);
        EXPECT_EQ(e["content"], parts[i].second);
        EXPECT_TRUE(e["deflated"]) << parts[i].first;
        // Every entry carries the DOS minimum time 1980-01-01 00:00:00 and a regular-file mode of
        // 0644, so the bytes depend on neither build time nor machine.
        EXPECT_EQ(e["date_time"], json::parse("[1980,1,1,0,0,0]"));
        EXPECT_EQ(e["mode"], "0o100644");
        EXPECT_EQ(e["utf8_flag"], i == 2) << parts[i].first;  // only the non-ASCII name
    }
    // Writing the same parts twice must give byte-identical output.
    EXPECT_EQ(zip_package(parts).value(), package.value()) << "the same parts give the same bytes";
}

// Besides the part order, every part must start with the same standalone UTF-8 XML declaration.
// `rfind(prefix, 0) == 0` is a prefix test.
TEST(OfficePackage, EachFormatListsItsPartsInOrder) {
    TableText table;
    table.header_rows = 1;
    table.rows = {{"h"}, {"1"}};
    struct Case {
        const char* file;
        PackageBytes package;
        std::vector<std::string> parts;
    };
    // With no labels, the deck has only slide1 and slide2, the title slide and one body slide. The
    // two tables become two worksheets.
    const std::vector<Case> cases = {
        {"a.docx", write_docx("H", "S", "Text", kLabels, kSourcesHeading),
         {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/styles.xml",
          "word/document.xml"}},
        {"a.pptx", write_pptx("H", "S", "Text", {}, kSourcesHeading),
         {"[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels",
          "ppt/slideMasters/slideMaster1.xml", "ppt/slideMasters/_rels/slideMaster1.xml.rels",
          "ppt/slideLayouts/slideLayout1.xml", "ppt/slideLayouts/_rels/slideLayout1.xml.rels", "ppt/theme/theme1.xml",
          "ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels", "ppt/slides/slide2.xml",
          "ppt/slides/_rels/slide2.xml.rels"}},
        {"a.xlsx", write_xlsx({table, table}, "VEXA table"),
         {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
          "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}},
    };
    std::string dir = temp_dir();
    for (const Case& c : cases) {
        json zip = read_back("zip", save(dir, c.file, c.package));
        std::vector<std::string> names;
        for (const json& e : zip["entries"]) {
            names.push_back(e["name"]);
            EXPECT_EQ(e["content"].get<std::string>().rfind(
                          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0),
                      0u)
                << c.file << " " << e["name"];
        }
        EXPECT_EQ(names, c.parts) << c.file;
        EXPECT_EQ(zip["malformed"], json::array()) << c.file;
    }
}

// ------------------------------------------------------------------- Word

std::vector<std::string> word_body(const json& doc) {
    std::vector<std::string> lines;
    for (const json& item : doc["body"]) {
        if (item.contains("table")) {
            std::string line = "table:";
            for (const json& row : item["table"]) {
                line += " [";
                for (const json& cell : row) line += cell.get<std::string>() + ";";
                line += "]";
            }
            lines.push_back(line);
        } else {
            lines.push_back(item["style"].get<std::string>() + ": " + item["text"].get<std::string>());
        }
    }
    return lines;
}

TEST(WordDocument, ReadsBackInOrder) {
    std::string dir = temp_dir();
    // The title carries &, < and > so the raw XML check below can see them escaped while the
    // reader returns them unchanged.
    PackageBytes docx = write_docx("R&D <pipeline> \xE2\x80\x93 deal?", kSubtitle, kAnswer, kLabels, kSourcesHeading);
    json doc = read_back("docx", save(dir, "answer.docx", docx));
    const std::vector<std::string> expected = {
        "Title: R&D <pipeline> \xE2\x80\x93 deal?",
        std::string("Subtitle: ") + kSubtitle,
        "Heading 1: Overview",
        "Normal: The deal is $40m upfront [L1]. See terms (https://a.com/t).",
        "Heading 2: Terms",
        "Normal: \xE2\x80\xA2\tUpfront",
        "Normal: \xE2\x80\xA2\tMilestones",
        "Normal: 3.\tPhase 2",
        "Normal: 4.\tPhase 3",
        "Normal: Quoted note",
        "Heading 3: Risks",
        "Normal: Line one\nline two with code and a formfeed",
        "Normal: let x = 1;",
        "table: [Asset;Phase;Value;] [AB-1;2b;1,234.5;] [CD-2;;;]",
        "Normal: ",  // the empty paragraph that follows every table
        "Normal: \xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD\xE3\x80\x82",
        std::string("Heading 2: ") + kSourcesHeading,
        "Subtitle: " + kLabels[0],
        "Subtitle: " + kLabels[1],
    };
    EXPECT_EQ(word_body(doc), expected);

    // Bold comes from strong emphasis and from the header row only.
    EXPECT_EQ(doc["body"][3]["bold"], json::parse("[false,true,false,false,false,false]"));
    // body[13] is the table, read as three rows of three cells. Only the header row is bold.
    EXPECT_EQ(doc["body"][13]["bold"], json::parse("[[true,true,true],[false,false,false],[false,false,false]]"));

    std::string xml = part(docx, "word/document.xml");
    // Indents are in twentieths of a point. A nested numbered item sits at 720 and a top-level
    // bullet at 360, and both hang their marker by 280.
    EXPECT_NE(xml.find("<w:p><w:pPr><w:ind w:left=\"720\" w:hanging=\"280\"/></w:pPr><w:r>"
                       "<w:t xml:space=\"preserve\">3.\t</w:t></w:r>"),
              std::string::npos)
        << "a nested numbered item hangs its marker";
    EXPECT_NE(xml.find("<w:ind w:left=\"360\" w:hanging=\"280\"/></w:pPr><w:r><w:t xml:space=\"preserve\">"
                       "\xE2\x80\xA2\t</w:t>"),
              std::string::npos);
    EXPECT_NE(xml.find("<w:p><w:pPr><w:ind w:left=\"360\" w:hanging=\"0\"/></w:pPr><w:r><w:t xml:space=\"preserve\">"
                       "Quoted "),
              std::string::npos)
        << "a quote is indented without a hanging marker";
    // Code runs use a monospace font at size 19 half-points, 9.5 pt.
    EXPECT_NE(xml.find("<w:r><w:rPr><w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\"/><w:sz w:val=\"19\"/></w:rPr>"
                       "<w:t xml:space=\"preserve\">let x = 1;</w:t></w:r>"),
              std::string::npos);
    EXPECT_NE(xml.find("<w:t xml:space=\"preserve\"></w:t><w:br/><w:t xml:space=\"preserve\"></w:t>"),
              std::string::npos)
        << "a line break is a break between two empty texts";
    // Three shaded cells, one for each header column.
    EXPECT_EQ(count(xml, "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"E8EEFC\"/>"), 3u);
    // 3 rows × 3 columns gives 9 cells, although the last row of the markdown had only one.
    EXPECT_EQ(count(xml, "<w:tc>"), 9u) << "the short row is filled up to the header's width";
    EXPECT_NE(xml.find("R&amp;D &lt;pipeline&gt;"), std::string::npos);
    // The form feed is dropped, since XML 1.0 does not allow that control character.
    EXPECT_EQ(xml.find('\f'), std::string::npos);
    // Each part is written without line breaks, which is what lets the exact substring checks
    // above match.
    EXPECT_EQ(xml.find('\n'), std::string::npos) << "parts have no line breaks";
}

// With no labels, no sources heading is written. A body of only white space adds no paragraphs,
// yet the sources still follow.
TEST(WordDocument, WithoutSourcesOrBody) {
    std::string dir = temp_dir();
    json brief = read_back("docx", save(dir, "brief.docx", write_docx("Brief", "Sub", "One paragraph.", {}, "Sources")));
    EXPECT_EQ(word_body(brief), (std::vector<std::string>{"Title: Brief", "Subtitle: Sub", "Normal: One paragraph."}));
    json blank = read_back("docx", save(dir, "blank.docx", write_docx("Q", "S", "  \n\n \t\n", kLabels, "Sources")));
    EXPECT_EQ(word_body(blank),
              (std::vector<std::string>{"Title: Q", "Subtitle: S", "Heading 2: Sources", "Subtitle: " + kLabels[0],
                                        "Subtitle: " + kLabels[1]}));
}

// ------------------------------------------------------------- PowerPoint

// Each slide after the title slide as "title: N" (body paragraphs) or
// "title: tN" (table rows).
std::vector<std::string> deck_plan(const json& deck) {
    std::vector<std::string> out;
    const json& slides = deck["slides"];
    for (std::size_t i = 1; i < slides.size(); ++i) {
        const json& s = slides[i];
        std::string line = s[0]["paragraphs"][0].get<std::string>() + ": ";
        line += s[1].contains("rows") ? "t" + std::to_string(s[1]["rows"].size())
                                      : std::to_string(s[1]["paragraphs"].size());
        out.push_back(line);
    }
    return out;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The splitting limits can be read off the cases below. A body slide holds at most 9 paragraphs
// and 750 characters, so three 300-character paragraphs split 2 + 1. A longer paragraph gets a
// slide of its own. Continuation slides add `more` to the title, except source slides.
TEST(PowerPointDeck, CutsTheAnswerIntoSlides) {
    const std::string more = " (\xE2\x80\xA6)";
    const std::string long300 = repeat("0123456789", 30);
    std::string table30 = "| A | B |\n|---|---|\n";
    for (int i = 0; i < 30; ++i) table30 += "| r" + std::to_string(i) + " | x |\n";
    std::vector<std::string> twenty_labels;
    for (int i = 1; i <= 20; ++i) twenty_labels.push_back("[L" + std::to_string(i) + "] f.pdf");

    struct Case {
        const char* name;
        std::string markdown;
        std::vector<std::string> labels;
        std::vector<std::string> slides;
    };
    const std::vector<Case> cases = {
        {"two short paragraphs", "First.\n\nSecond.", {}, {"Q: 2"}},
        {"twenty bullets under a heading", "## Terms\n\n" + repeat("- item\n", 20), {},
         {"Terms: 9", "Terms" + more + ": 9", "Terms" + more + ": 2"}},
        {"750 characters at most", repeat(long300 + "\n\n", 3), {}, {"Q: 2", "Q" + more + ": 1"}},
        {"a long paragraph is not cut", "short\n\n" + repeat("x", 2000) + "\n\nshort", {},
         {"Q: 1", "Q" + more + ": 1", "Q" + more + ": 1"}},
        {"level-3 heading stays on the slide", "## A\n\ntext\n\n### Risks\n\nmore", {}, {"A: 3"}},
        {"heading without body makes no slide", "# One\n\n# Two\n\ntext", {}, {"Two: 1"}},
        {"table of 30 rows", "Intro\n\n" + table30, {}, {"Q: 1", "Q: t13", "Q" + more + ": t13", "Q" + more + ": t7"}},
        {"table of only a header", "| A | B |\n|---|---|", {}, {"Q: t1"}},
        {"twenty sources", "", twenty_labels, {"Sources: 9", "Sources: 9", "Sources: 2"}},
    };
    std::string dir = temp_dir();
    for (const Case& c : cases) {
        json deck = read_back("pptx", save(dir, "plan.pptx", write_pptx("Q", "Sub", c.markdown, c.labels, "Sources")));
        ASSERT_FALSE(deck.is_null()) << c.name;
        EXPECT_EQ(deck["slides"][0][0]["paragraphs"], json::array({"Q"})) << c.name;
        EXPECT_EQ(deck["slides"][0][1]["paragraphs"], json::array({"Sub"})) << c.name;
        EXPECT_EQ(deck_plan(deck), c.slides) << c.name;
    }
}

// Slide 2 holds the list, the text and the level-3 heading. The table goes to slide 3.
TEST(PowerPointDeck, ParagraphAndTableDetails) {
    PackageBytes pptx = write_pptx("Q", "S",
                                   "- top\n  - nested\n\n1. one\n2. two\n\nline one\nline two\n\n### Risks\n\n"
                                   "| H1 | H2 |\n|---|---|\n| a | b |",
                                   {}, "Sources");
    std::string body = part(pptx, "ppt/slides/slide2.xml");
    // Offsets are in EMU. A level-2 bullet is indented 685800 and hung by 285750, while a numbered
    // item uses 342900 for both and shows its number as the bullet text.
    EXPECT_NE(body.find("<a:pPr marL=\"685800\" indent=\"-285750\"><a:buFont typeface=\"Arial\"/>"
                        "<a:buChar char=\"\xE2\x80\xA2\"/></a:pPr>"),
              std::string::npos)
        << "a nested bullet sits at level 2";
    EXPECT_NE(body.find("<a:pPr marL=\"342900\" indent=\"-342900\"><a:buFont typeface=\"Arial\"/>"
                        "<a:buChar char=\"2.\"/></a:pPr>"),
              std::string::npos);
    EXPECT_NE(body.find("<a:t>line one</a:t></a:r><a:r><a:rPr lang=\"en-US\" sz=\"1600\" dirty=\"0\">"
                        "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"Microsoft YaHei\"/></a:rPr><a:t> </a:t>"),
              std::string::npos)
        << "a line break becomes a blank";
    // sz is in hundredths of a point, so 1600 is 16 pt. A level-3 heading stays in the body as a
    // bold run, not a new slide.
    EXPECT_NE(body.find("<a:rPr lang=\"en-US\" sz=\"1600\" b=\"1\" dirty=\"0\"><a:latin typeface=\"Calibri\"/>"
                        "<a:ea typeface=\"Microsoft YaHei\"/></a:rPr><a:t>Risks</a:t>"),
              std::string::npos)
        << "a level-3 heading is bold body text";

    std::string table = part(pptx, "ppt/slides/slide3.xml");
    // The two columns share the width equally: 2 × 5638800 = 11277600. The height 741680 covers
    // both rows.
    EXPECT_EQ(count(table, "<a:gridCol w=\"5638800\"/>"), 2u);
    EXPECT_NE(table.find("<a:ext cx=\"11277600\" cy=\"741680\"/>"), std::string::npos);
    // The header row's two cells are filled, and the body row's two cells have no fill.
    EXPECT_EQ(count(table, "<a:solidFill><a:srgbClr val=\"E8EEFC\"/></a:solidFill></a:tcPr>"), 2u);
    EXPECT_EQ(count(table, "<a:noFill/></a:tcPr>"), 2u);
    EXPECT_NE(table.find("b=\"1\" dirty=\"0\"><a:latin typeface=\"Calibri\"/><a:ea typeface=\"Microsoft YaHei\"/>"
                         "</a:rPr><a:t>H1</a:t>"),
              std::string::npos);

    std::string presentation = part(pptx, "ppt/presentation.xml");
    // Three slides numbered from 256, with relationship ids from rId3, in slide order.
    EXPECT_NE(presentation.find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId3\"/><p:sldId id=\"257\" r:id=\"rId4\"/>"
                                "<p:sldId id=\"258\" r:id=\"rId5\"/></p:sldIdLst>"),
              std::string::npos);
}

// ------------------------------------------------------------------ Excel

json cell_at(const json& sheet, const std::string& ref) {
    for (const json& c : sheet["cells"])
        if (c["ref"] == ref) return c;
    return nullptr;
}

TEST(ExcelWorkbook, CellsThatReadAsNumbers) {
    struct Cell { const char* text; bool number; double value; };
    // These cases give the number rules. A number has an optional leading minus, comma groups of
    // exactly three, at most 15 significant digits, and no leading zero except a lone "0" before
    // the point. Percent, currency, exponent, plus sign, spaces and NaN or inf stay text.
    const std::vector<Cell> cells = {
        {"42", true, 42},           {"-3.5", true, -3.5},         {"1,234", true, 1234},
        {"12,345,678.9", true, 12345678.9}, {"0.50", true, 0.5},  {".5", true, 0.5},
        {"-0.25", true, -0.25},     {"0", true, 0},                {"123456789012345", true, 123456789012345.0},
        {"0.000123456789012", true, 0.000123456789012},           {"1,234,567,890,123.45", true, 1234567890123.45},
        // Digits a double would round, and leading zeros it would drop, stay as written.
        {"1234567890123456", false, 0},                           {"12345678901234567890", false, 0},
        {"0.1234567890123456", false, 0},                         {"1,234,567,890.123456", false, 0},
        {"007", false, 0},          {"-007", false, 0},            {"00.5", false, 0},
        {"00", false, 0},           {"0,123", false, 0},
        {"1,23", false, 0},         {"1234,5", false, 0},          {"12%", false, 0},
        {"$5", false, 0},           {"1e5", false, 0},             {"+7", false, 0},
        {"1 000", false, 0},        {"-", false, 0},               {"123456789012345678901", false, 0},
        {"1.234,56", false, 0},     {",123", false, 0},            {"1,234.5,6", false, 0},
        {"1,,234", false, 0},       {"--5", false, 0},             {"NaN", false, 0},
        {"inf", false, 0},          {"1.2.3", false, 0},           {"1,234,", false, 0},
    };
    TableText table;
    table.header_rows = 1;
    // The header row holds the same "42" to show that header cells are never turned into numbers.
    table.rows.push_back({"42"});  // a header cell stays text
    for (const Cell& c : cells) table.rows.push_back({c.text});
    std::string dir = temp_dir();
    PackageBytes xlsx = write_xlsx({table}, "VEXA table");
    json book = read_back("xlsx", save(dir, "numbers.xlsx", xlsx));
    const json& sheet = book["sheets"][0];
    EXPECT_EQ(cell_at(sheet, "A1")["value"], "42");
    EXPECT_EQ(cell_at(sheet, "A1")["bold"], true);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        json cell = cell_at(sheet, "A" + std::to_string(i + 2));
        if (cells[i].number) {
            EXPECT_EQ(cell["type"], "n") << cells[i].text;
            EXPECT_DOUBLE_EQ(cell["value"].get<double>(), cells[i].value) << cells[i].text;
        } else {
            EXPECT_EQ(cell["type"], "s") << cells[i].text;
            EXPECT_EQ(cell["value"], cells[i].text);
        }
        EXPECT_EQ(cell["bold"], false) << cells[i].text;
    }
    std::string xml = part(xlsx, "xl/worksheets/sheet1.xml");
    // A6 is "0.50", the fifth case, written as it stands. A4 is "1,234", written with its commas
    // removed.
    EXPECT_NE(xml.find("<c r=\"A6\"><v>0.50</v></c>"), std::string::npos) << "the value is written as it stands";
    EXPECT_NE(xml.find("<c r=\"A4\"><v>1234</v></c>"), std::string::npos);
    // Header cells carry style 1 and are inline strings, not shared strings.
    EXPECT_NE(xml.find("<c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">42</t></is></c>"),
              std::string::npos);
}

TEST(ExcelWorkbook, SheetLayout) {
    const std::string chinese40 = repeat("\xE4\xB8\xAD", 40);
    TableText wide;
    wide.header_rows = 1;
    wide.rows.push_back({"Name", "N", "Note"});
    wide.rows.push_back({"Phase 2b results", "1", chinese40});
    wide.rows.push_back({"x", "", "z"});
    // Twenty-seven cells reach column AA, so the column letters roll from Z to AA.
    std::vector<std::string> long_row(27, "v");
    wide.rows.push_back(long_row);
    TableText plain;  // no header row
    plain.rows = {{"a", "1"}, {"b", "2"}};
    TableText third;
    third.header_rows = 1;
    third.rows = {{"h"}};

    std::string dir = temp_dir();
    PackageBytes xlsx = write_xlsx({wide, plain, third}, "VEXA table");
    json book = read_back("xlsx", save(dir, "layout.xlsx", xlsx));
    ASSERT_EQ(book["sheets"].size(), 3u);
    EXPECT_EQ(book["sheets"][0]["name"], "VEXA table 1");
    EXPECT_EQ(book["sheets"][1]["name"], "VEXA table 2");
    EXPECT_EQ(book["sheets"][2]["name"], "VEXA table 3");

    const json& s1 = book["sheets"][0];
    EXPECT_EQ(s1["freeze"], "A2");
    // The expected widths follow from the longest text in each column. "Phase 2b results" gives A
    // 18, one-character cells give B 8, and forty wide characters give C 60.
    EXPECT_EQ(s1["widths"]["A"], 18);
    EXPECT_EQ(s1["widths"]["B"], 8);
    EXPECT_EQ(s1["widths"]["C"], 60);
    EXPECT_EQ(cell_at(s1, "B1")["fill"], "FFE8EEFC");
    EXPECT_TRUE(cell_at(s1, "B3").is_null()) << "an empty cell is not written";
    EXPECT_EQ(cell_at(s1, "C3")["value"], "z");
    EXPECT_EQ(cell_at(s1, "AA4")["value"], "v");
    EXPECT_EQ(cell_at(s1, "Z4")["value"], "v");

    const json& s2 = book["sheets"][1];
    EXPECT_TRUE(s2["freeze"].is_null());
    EXPECT_EQ(cell_at(s2, "A1")["bold"], false);
    // Without a header row, nothing is frozen or bold, the first row's numbers become numbers, and
    // no sheetViews element is written.
    EXPECT_EQ(cell_at(s2, "B1")["value"], 1) << "without a header row the first row holds numbers";
    EXPECT_EQ(part(xlsx, "xl/worksheets/sheet2.xml").find("<sheetViews>"), std::string::npos);

    std::string rels = part(xlsx, "xl/_rels/workbook.xml.rels");
    // In this three-sheet workbook, the styles relationship is expected at rId4.
    EXPECT_NE(rels.find("<Relationship Id=\"rId4\" "
                        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                        "Target=\"styles.xml\"/>"),
              std::string::npos);
}

// A worksheet ends at column XFD, the 16,384th; cells past it make spreadsheet
// programs drop or refuse the workbook.
TEST(ExcelWorkbook, AWiderTableKeepsTheFirst16384Columns) {
    TableText wide;
    wide.header_rows = 1;
    // The header is two columns too wide and the third row one too wide. Both are cut at XFD,
    // while the one-cell row is left as is.
    wide.rows.push_back(std::vector<std::string>(16386, "h"));
    wide.rows.push_back({"only one"});
    wide.rows.push_back(std::vector<std::string>(16385, "7"));
    const std::string xml = part(write_xlsx({wide}, "VEXA table"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(count(xml, "<col "), 16384u);
    EXPECT_NE(xml.find("<col min=\"16384\" max=\"16384\""), std::string::npos);
    EXPECT_NE(xml.find("<c r=\"XFD1\" s=\"1\" t=\"inlineStr\">"), std::string::npos);
    EXPECT_NE(xml.find("<c r=\"XFD3\"><v>7</v></c>"), std::string::npos);
    EXPECT_EQ(xml.find("XFE"), std::string::npos);
    // 16384 header cells, plus the single cell, plus 16384 cut cells, gives 16384 × 2 + 1.
    EXPECT_EQ(count(xml, "<c r="), 16384u * 2 + 1);
}

// Names are cut to 31 characters. The ASCII name makes bytes equal characters, and the short
// non-ASCII name is kept whole.
TEST(ExcelWorkbook, SheetNameCutTo31Characters) {
    TableText t;
    t.rows = {{"x"}};
    std::string dir = temp_dir();
    const std::string name = "A very long base name for sheets & more";
    json one = read_back("xlsx", save(dir, "long.xlsx", write_xlsx({t}, name)));
    EXPECT_EQ(one["sheets"][0]["name"], name.substr(0, 31));
    json zh = read_back("xlsx", save(dir, "zh.xlsx", write_xlsx({t}, "VEXA \xE8\xA1\xA8\xE6\xA0\xBC")));
    EXPECT_EQ(zh["sheets"][0]["name"], "VEXA \xE8\xA1\xA8\xE6\xA0\xBC");
}

// ------------------------------------------------------ a real office program

// Whether `needles` occur in `text` in this order, white space ignored.
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& needles) {
    auto squeeze = [](const std::string& s) {
        std::string out;
        for (char c : s)
            if (c != ' ' && c != '\n' && c != '\t' && c != '\f' && c != '\r') out += c;
        return out;
    };
    std::string hay = squeeze(text);
    std::size_t at = 0;
    for (const std::string& n : needles) {
        std::size_t found = hay.find(squeeze(n), at);
        if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << n;
        at = found + squeeze(n).size();
    }
    return ::testing::AssertionSuccess();
}

TEST(OfficeFiles, LibreOfficeOpensAllThree) {
    std::string dir = temp_dir();
    const std::string heading = "What is the deal size?";
    save(dir, "answer.docx", write_docx(heading, kSubtitle, kAnswer, kLabels, kSourcesHeading));
    save(dir, "deck.pptx", write_pptx(heading, kSubtitle, kAnswer, kLabels, kSourcesHeading));
    // answer_tables collects the tables in the markdown, and the appended one adds a second sheet.
    // In book.pdf, "1,234.5" is expected as "1234.5" because it was stored as a number.
    save(dir, "book.xlsx", write_xlsx(answer_tables(std::string(kAnswer) + "\n| a | b |\n|---|---|\n| 1 | 2 |\n"),
                                      "VEXA table"));
    // A profile folder inside the test folder keeps this headless run apart from any user profile.
    // Each input converts to a PDF with the same base name.
    run("cd '" + dir + "' && soffice --headless -env:UserInstallation=file://" + dir +
        "/profile --convert-to pdf --outdir '" + dir + "' answer.docx deck.pptx book.xlsx >/dev/null 2>&1");
    auto text = [&](const std::string& pdf) { return run("pdftotext -layout '" + dir + "/" + pdf + "' -"); };

    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD\xE3\x80\x82";
    EXPECT_TRUE(in_order(text("answer.pdf"),
                         {heading, kSubtitle, "Overview", "The deal is $40m upfront [L1]. See terms (https://a.com/t).",
                          "Terms", "Upfront", "Milestones", "3.", "Phase 2", "4.", "Phase 3", "Quoted note", "Risks",
                          "Line one", "line two with code and a formfeed", "let x = 1;", "Asset", "Phase", "Value",
                          "AB-1", "2b", "1,234.5", "CD-2", chinese, kSourcesHeading, kLabels[0], kLabels[1]}));
    // Slides: title slide, "Overview", "Terms" (bullets), the table, the rest, the sources.
    EXPECT_TRUE(in_order(text("deck.pdf"),
                         {heading, kSubtitle, "Overview", "The deal is $40m upfront [L1].", "Terms", "Upfront",
                          "Milestones", "Phase 2", "Phase 3", "Quoted note", "Risks", "Line one line two with code",
                          "let x = 1;", "Terms", "Asset", "Phase", "Value", "AB-1", "2b", "1,234.5", "CD-2", "Terms",
                          chinese, kSourcesHeading, kLabels[0], kLabels[1]}));
    EXPECT_TRUE(in_order(text("book.pdf"), {"Asset", "Phase", "Value", "AB-1", "2b", "1234.5", "CD-2", "a", "b", "1",
                                            "2"}));
}

}  // namespace
