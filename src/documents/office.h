// office.h — answers as Word, PowerPoint and Excel files, built in memory.
//
// The writers do not read Markdown themselves: markdown_blocks() turns an answer
// into a flat list of paragraphs and tables (DocBlock), and each writer lays those
// out in its own format. All three packages go through zip_package(). Writing the
// bytes to disk, file names and the answers folder are the caller's business.
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace documents::office {

// One piece of text with one formatting. `text` may hold "\n" (a line break).
struct DocRun {
    std::string text;
    bool bold = false;    // strong emphasis, or a table's header row
    bool italic = false;  // emphasis
    bool code = false;    // inline code, or a line of a code block
};

using DocCell = std::vector<DocRun>;
using DocRow = std::vector<DocCell>;

// A paragraph: at least one run with non-blank text.
struct DocParagraph {
    std::vector<DocRun> runs;
    std::string marker;     // "" (none), "•" or a number with "." such as "3."
    std::string style;      // "" (none), "Heading1", "Heading2" or "Heading3"
    std::uint32_t level = 0;  // enclosing block quotes plus enclosing lists
};

// A table; rows may differ in length.
struct DocTable {
    std::vector<DocRow> rows;
    std::uint32_t header_rows = 0;  // 1 with a header row, else 0
};

using DocBlock = std::variant<DocParagraph, DocTable>;

// A table as plain cell texts, each the trimmed text of the cell's runs.
struct TableText {
    std::vector<std::vector<std::string>> rows;
    std::uint32_t header_rows = 0;
};

// The bytes of a package, or the archive writer's failure (its text says why).
using PackageBytes = Result<std::string>;

// One part of a package: its name inside the archive and its content.
using PackagePart = std::pair<std::string, std::string>;

// Answer Markdown as document blocks, in document order. Never fails.
std::vector<DocBlock> markdown_blocks(std::string_view markdown);

// The answer's tables, one per table block. Empty: the answer has no table.
std::vector<TableText> answer_tables(std::string_view markdown);

// The runs' texts joined, then trimmed of Unicode white space.
std::string runs_text(const std::vector<DocRun>& runs);

// Text escaped for XML content and attribute values. Control characters other
// than TAB, LF and CR, and U+FFFE/U+FFFF, are dropped; a byte that is not part
// of valid UTF-8 becomes U+FFFD, so the part stays well-formed.
std::string xml_text(std::string_view text);

// What the parts of every package share: the XML declaration each part starts
// with, the opening of a relationships part, and the prefix of the
// relationship types.
inline constexpr const char* xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
inline constexpr const char* relationships_open =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
inline constexpr const char* relationship_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Word: title, subtitle, the answer, then (with labels) the sources section.
PackageBytes write_docx(std::string_view heading, std::string_view subtitle,
                        std::string_view markdown, const std::vector<std::string>& source_labels,
                        std::string_view sources_heading);

// PowerPoint: a title slide, the answer cut into slides, the sources slides.
PackageBytes write_pptx(std::string_view heading, std::string_view subtitle,
                        std::string_view markdown, const std::vector<std::string>& source_labels,
                        std::string_view sources_heading);

// Excel: one worksheet per table. Callers pass at least one table.
PackageBytes write_xlsx(const std::vector<TableText>& tables, std::string_view sheet_name);

// A ZIP archive of the parts in the given order, each Deflate-compressed with
// mode 0644 and the format's earliest time (1980-01-01 00:00).
PackageBytes zip_package(const std::vector<PackagePart>& parts);

}  // namespace documents::office
