// Tests of answer Markdown as document blocks and the text helpers the Office
// writers share. The writers themselves are read back in office_readback_test.
#include "documents/office.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace documents::office;

// A run as flags and quoted text: b"bold " bi"both" c"code"; "\n" shows as \n.
std::string dump_runs(const std::vector<DocRun>& runs) {
    std::string out;
    for (const DocRun& run : runs) {
        if (!out.empty()) out += ' ';
        if (run.bold) out += 'b';
        if (run.italic) out += 'i';
        if (run.code) out += 'c';
        out += '"';
        // Newlines print as a backslash and n, so each block's dump stays on one line.
        for (char ch : run.text) out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        out += '"';
    }
    return out;
}

// One line per block: "P [style] [marker] L<level>: runs" or "T h<n>: cells | cells / next row".
std::string dump(const std::vector<DocBlock>& blocks) {
    std::string out;
    for (const DocBlock& block : blocks) {
        // A DocBlock holds either a DocParagraph or a DocTable. Anything that is not a paragraph
        // is read as a table.
        if (const auto* p = std::get_if<DocParagraph>(&block)) {
            out += "P";
            // An empty style or marker is left out, so a plain paragraph dumps as "P L0: …".
            if (!p->style.empty()) out += " " + p->style;
            if (!p->marker.empty()) out += " " + p->marker;
            out += " L" + std::to_string(p->level) + ": " + dump_runs(p->runs) + "\n";
        } else {
            const auto& t = std::get<DocTable>(block);
            out += "T h" + std::to_string(t.header_rows) + ":";
            for (std::size_t r = 0; r < t.rows.size(); ++r) {
                // Rows are joined by " /" and cells by " | ". An empty cell prints nothing after
                // its bar, as the table case's final "\"2\" | " shows.
                out += r ? " /" : "";
                for (std::size_t c = 0; c < t.rows[r].size(); ++c) out += (c ? " | " : " ") + dump_runs(t.rows[r][c]);
            }
            out += "\n";
        }
    }
    return out;
}

// name labels a failing case, markdown is the input, and blocks is the expected dump.
struct BlockCase {
    const char* name;
    std::string markdown;
    std::string blocks;
};

TEST(OfficeBlocks, ConvertsEachCase) {
    // Headings below level 3 all become Heading3. Ordered items keep their source numbers as
    // markers. A quote or a nested list raises the level. Empty items yield nothing. Code blocks
    // give one code paragraph per non-blank line. A link whose text differs from its address gets
    // " (address)" appended, except mailto and relative links. Table header cells turn bold, and a
    // short row is padded with empty cells.
    const std::vector<BlockCase> cases = {
        {"empty", "", ""},
        {"only blanks", "   \n\n  \n", ""},
        {"headings", "# Deal\n\nText\n\n## Terms\n\n### Risks\n\n#### Small\n\n###### Tiny",
         "P Heading1 L0: \"Deal\"\nP L0: \"Text\"\nP Heading2 L0: \"Terms\"\nP Heading3 L0: \"Risks\"\n"
         "P Heading3 L0: \"Small\"\nP Heading3 L0: \"Tiny\"\n"},
        {"blank line between headings", "# A\n   \n# B", "P Heading1 L0: \"A\"\nP Heading1 L0: \"B\"\n"},
        {"emphasis", "**bold _both_** *it* `code` plain",
         "P L0: b\"bold \" bi\"both\" \" \" i\"it\" \" \" c\"code\" \" plain\"\n"},
        {"bullets in a quote", "> - a\n> - b\n> - c",
         "P \xE2\x80\xA2 L2: \"a\"\nP \xE2\x80\xA2 L2: \"b\"\nP \xE2\x80\xA2 L2: \"c\"\n"},
        {"numbered from 4 with a nested list", "4. a\n5. b\n   - x\n   - y\n6. c",
         "P 4. L1: \"a\"\nP 5. L1: \"b\"\nP \xE2\x80\xA2 L2: \"x\"\nP \xE2\x80\xA2 L2: \"y\"\nP 6. L1: \"c\"\n"},
        {"item holding only a list", "1. - a\n   - b\n2. c",
         "P \xE2\x80\xA2 L2: \"a\"\nP \xE2\x80\xA2 L2: \"b\"\nP 2. L1: \"c\"\n"},
        {"item of two paragraphs", "1. first\n\n   second\n2. third",
         "P 1. L1: \"first\"\nP L1: \"second\"\nP 2. L1: \"third\"\n"},
        // An empty last item must not lend its marker to the paragraph after the list.
        {"empty last item", "1. a\n2.\n\nAfter", "P 1. L1: \"a\"\nP L0: \"After\"\n"},
        {"empty bullet item", "- \n\nAfter", "P L0: \"After\"\n"},
        {"code block lines", "```\n  a\n\n  b\n```", "P L0: c\"  a\"\nP L0: c\"  b\"\n"},
        {"code block in a list", "- item\n\n  ```\n  x = 1\n  ```",
         "P \xE2\x80\xA2 L1: \"item\"\nP L1: c\"x = 1\"\n"},
        {"line breaks", "one\ntwo  \nthree", "P L0: \"one\" \"\\n\" \"two\" \"\\n\" \"three\"\n"},
        {"links", "<https://a.com> and [word](https://b.com/x) and [m](mailto:a@b.c) and [p](/chat)",
         "P L0: \"https://a.com\" \" and \" \"word\" \" (https://b.com/x)\" \" and \" \"m\" \" and \" \"p\"\n"},
        {"link whose text is its address", "see [https://a.com](https://a.com)", "P L0: \"see \" \"https://a.com\"\n"},
        {"bold link", "**[x](https://a.com)**", "P L0: b\"x\" b\" (https://a.com)\"\n"},
        {"image and strikethrough as text", "![alt text](i.png) ~~old~~", "P L0: \"alt text\" \" \" \"old\"\n"},
        {"inline html stays text", "<b>x</b>", "P L0: \"<b>\" \"x\" \"</b>\"\n"},
        {"html block joins the next paragraph", "<div>x</div>\n\nText", "P L0: \"<div>x</div>\\n\" \"Text\"\n"},
        {"rule splits paragraphs", "a\n\n---\n\nb", "P L0: \"a\"\nP L0: \"b\"\n"},
        {"table", "Before\n\n| A | *B* |\n|---|---|\n| 1 | `x` |\n| 2 |\n\nAfter",
         "P L0: \"Before\"\nT h1: b\"A\" | bi\"B\" / \"1\" | c\"x\" / \"2\" | \nP L0: \"After\"\n"},
    };
    // On a mismatch the case's name is printed beside the two dumps.
    for (const BlockCase& c : cases) EXPECT_EQ(dump(markdown_blocks(c.markdown)), c.blocks) << c.name;
}

TEST(OfficeBlocks, AnswerTablesAsPlainText) {
    // A "|" inside a list item is not a table: a table needs a delimiter row.
    EXPECT_TRUE(answer_tables("No table here.\n\n- a | b").empty());
    // Cells come back as plain strings, so "**AB-1**" loses its markers. A table of only a header
    // and a delimiter still counts, with one row.
    auto tables = answer_tables("| Asset | Phase |\n|---|---|\n| **AB-1** | 2b |\n\ntext\n\n| x |\n|---|");
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].header_rows, 1u);
    EXPECT_EQ(tables[0].rows, (std::vector<std::vector<std::string>>{{"Asset", "Phase"}, {"AB-1", "2b"}}));
    EXPECT_EQ(tables[1].rows, (std::vector<std::vector<std::string>>{{"x"}}));
}

TEST(OfficeText, RunsTextJoinsAndTrims) {
    // Run texts are joined and then trimmed at both ends. The multibyte characters at the start
    // and end are trimmed along with spaces and the newline, leaving "ab".
    EXPECT_EQ(runs_text({DocRun{" \xE3\x80\x80 a"}, DocRun{"b\n"}, DocRun{"\xC2\xA0"}}), "ab");
    EXPECT_EQ(runs_text({}), "");
}

// Escapes &, <, > and the double quote but not the apostrophe. Tab, LF and CR are kept. Other
// control characters and U+FFFE/U+FFFF are dropped, being outside what XML 1.0 allows. Bytes that
// are not valid UTF-8 become U+FFFD.
TEST(OfficeText, XmlEscaping) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"a<b&c", "a&lt;b&amp;c"},
        {"\"q\" 'a' >", "&quot;q&quot; 'a' &gt;"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"form\ffeed\x01\x1F", "formfeed"},
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},                    // U+FFFE, U+FFFF
        {"\xE4\xB8\xAD\xF0\x9F\x93\x88", "\xE4\xB8\xAD\xF0\x9F\x93\x88"},  // 中 and an emoji
        {"bad\xFF" "byte\xC3", "bad\xEF\xBF\xBD" "byte\xEF\xBF\xBD"},  // not UTF-8: U+FFFD
    };
    // The input is printed on a mismatch, so a failing case can be found.
    for (const Case& c : cases) EXPECT_EQ(xml_text(c.in), c.out) << c.in;
}

}  // namespace
