// office_docx.cpp — answers as WordprocessingML documents.
#include "documents/office.h"

#include <algorithm>

namespace documents::office {
namespace {

// Hex RGB colour shared by the TableGrid style's borders and each table's own borders.
constexpr const char* kBorderColor = "BFC5D2";

// Part names overridden here must match the names that write_docx passes to zip_package. Every
// other .xml part falls back to the generic XML type.
const char* const kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "</Types>";

// The package root points at the main document part through rId1.
const char* const kPackageRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// Targets here are relative to word/, so "styles.xml" resolves to word/styles.xml.
const char* const kDocumentRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

// The outline value is zero-based, so Heading1 is outline level 0. Size is in half-points, so the
// 30 passed for Heading1 means 15 pt. keepNext keeps a heading on the same page as the paragraph
// after it.
std::string heading_style(const char* id, const char* name, int outline, int size) {
    return std::string("<w:style w:type=\"paragraph\" w:styleId=\"") + id + "\"><w:name w:val=\"" + name +
           "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
           "<w:spacing w:before=\"240\" w:after=\"80\"/><w:outlineLvl w:val=\"" + std::to_string(outline) +
           "\"/></w:pPr><w:rPr><w:b/><w:color w:val=\"1E3A8A\"/><w:sz w:val=\"" + std::to_string(size) +
           "\"/></w:rPr></w:style>";
}

std::string border(const char* side) {
    // w:sz is in eighths of a point, so 4 draws a half-point line.
    return std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"" + kBorderColor +
           "\"/>";
}

std::string all_borders() {
    std::string out;
    // The insideH and insideV edges rule the lines between cells, not just the table's outer edge.
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) out += border(side);
    return out;
}

// Builds the style IDs used by document.xml: Normal, Title, Subtitle, Heading1 to 3 and TableGrid.
// These must match the pStyle values from write_docx and markdown_blocks. Default text is 22
// half-points (11 pt), with 120 twips (6 pt) after each paragraph. Line spacing is 276/240, or
// 1.15 lines.
std::string styles_part() {
    std::string s = xml_declaration;
    s += "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:docDefaults><w:rPrDefault><w:rPr>"
         "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Microsoft YaHei\" w:cs=\"Calibri\"/>"
         "<w:sz w:val=\"22\"/><w:lang w:val=\"en-US\" w:eastAsia=\"zh-CN\"/>"
         "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
         "<w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/>"
         "</w:pPr></w:pPrDefault></w:docDefaults>"
         "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
         "<w:qFormat/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
         "<w:pPr><w:spacing w:after=\"60\"/></w:pPr>"
         "<w:rPr><w:b/><w:color w:val=\"1E3A8A\"/><w:sz w:val=\"36\"/></w:rPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Subtitle\"><w:name w:val=\"Subtitle\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/>"
         "<w:pPr><w:spacing w:after=\"240\"/></w:pPr>"
         "<w:rPr><w:color w:val=\"6B7280\"/><w:sz w:val=\"18\"/></w:rPr></w:style>";
    s += heading_style("Heading1", "heading 1", 0, 30);
    s += heading_style("Heading2", "heading 2", 1, 26);
    s += heading_style("Heading3", "heading 3", 2, 23);
    s += "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr><w:tblBorders>";
    s += all_borders();
    s += "</w:tblBorders><w:tblCellMar><w:left w:w=\"100\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/>"
         "</w:tblCellMar></w:tblPr></w:style></w:styles>";
    return s;
}

// Run properties follow the schema's element order (fonts before bold and
// italic, size last), which strict readers insist on.
void write_run(std::string& out, const DocRun& run) {
    out += "<w:r>";
    // A run with no formatting gets no rPr element at all.
    if (run.bold || run.italic || run.code) {
        out += "<w:rPr>";
        // Code runs use a monospace font at 19 half-points, or 9.5 pt.
        if (run.code) out += "<w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\"/>";
        if (run.bold) out += "<w:b/>";
        if (run.italic) out += "<w:i/>";
        if (run.code) out += "<w:sz w:val=\"19\"/>";
        out += "</w:rPr>";
    }
    std::string_view text = run.text;
    // Each "\n" splits the text into separate w:t elements with a w:br between them.
    // xml:space="preserve" keeps leading and trailing spaces, such as the one before a link's
    // appended address.
    for (std::size_t start = 0;;) {
        std::size_t nl = text.find('\n', start);
        std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        out += "<w:t xml:space=\"preserve\">";
        out += xml_text(piece);
        out += "</w:t>";
        if (nl == std::string_view::npos) break;
        out += "<w:br/>";
        start = nl + 1;
    }
    out += "</w:r>";
}

void write_paragraph(std::string& out, const std::vector<DocRun>& runs, std::string_view style,
                     std::uint32_t level, std::string_view marker) {
    std::string props;
    if (!style.empty()) props += "<w:pStyle w:val=\"" + std::string(style) + "\"/>";
    // Indentation is in twips, 360 per level, with at least one level when there is a marker. For
    // example, a level-2 bullet gets left 720 and hanging 280, so its first line starts at 440.
    if (level > 0 || !marker.empty()) {
        props += "<w:ind w:left=\"" + std::to_string(std::max<std::uint32_t>(level, 1) * 360) +
                 "\" w:hanging=\"" + (marker.empty() ? "0" : "280") + "\"/>";
    }
    out += "<w:p>";
    if (!props.empty()) out += "<w:pPr>" + props + "</w:pPr>";
    // The marker is written as an unformatted run followed by a tab, separating it from the
    // paragraph text.
    if (!marker.empty()) write_run(out, DocRun{std::string(marker) + "\t"});
    for (const DocRun& run : runs) write_run(out, run);
    out += "</w:p>";
}

void write_plain(std::string& out, std::string_view text, std::string_view style) {
    // A single plain run at level 0 with no marker. It is used for the title, the subtitle and the
    // sources section.
    write_paragraph(out, {DocRun{std::string(text)}}, style, 0, {});
}

void write_table(std::string& out, const DocTable& table) {
    // The grid has as many columns as the widest row, with at least one. Shorter rows are padded
    // with empty cells so every row fills the grid.
    std::size_t columns = 1;
    for (const DocRow& row : table.rows) columns = std::max(columns, row.size());
    // A width of 5000 with type pct is in fiftieths of a percent, so the table spans the full text
    // width.
    out += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>";
    out += all_borders();
    out += "</w:tblBorders></w:tblPr><w:tblGrid>";
    for (std::size_t c = 0; c < columns; ++c) out += "<w:gridCol/>";
    out += "</w:tblGrid>";
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const DocRow& row = table.rows[i];
        bool head = i < table.header_rows;
        out += "<w:tr>";
        for (std::size_t c = 0; c < columns; ++c) {
            // The cell's runs are copied, so header rows can be made bold without changing the
            // table.
            std::vector<DocRun> runs = c < row.size() ? row[c] : DocCell{};
            if (head)
                for (DocRun& run : runs) run.bold = true;
            out += "<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/>";
            if (head) out += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"E8EEFC\"/>";
            out += "</w:tcPr>";
            // write_paragraph always emits a w:p, so even an empty cell holds the paragraph a
            // table cell needs.
            write_paragraph(out, runs, {}, 0, {});
            out += "</w:tc>";
        }
        out += "</w:tr>";
    }
    // An empty paragraph follows every table, separating it from the next block.
    out += "</w:tbl><w:p/>";
}

}  // namespace

PackageBytes write_docx(std::string_view heading, std::string_view subtitle, std::string_view markdown,
                        const std::vector<std::string>& source_labels, std::string_view sources_heading) {
    std::string body = xml_declaration;
    body += "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
    // Body order: title, subtitle, the answer's blocks, then the sources section, which appears
    // only when there are labels.
    write_plain(body, heading, "Title");
    write_plain(body, subtitle, "Subtitle");
    for (const DocBlock& block : markdown_blocks(markdown)) {
        if (const auto* para = std::get_if<DocParagraph>(&block))
            write_paragraph(body, para->runs, para->style, para->level, para->marker);
        else
            write_table(body, std::get<DocTable>(block));
    }
    if (!source_labels.empty()) {
        write_plain(body, sources_heading, "Heading2");
        // Each source label is written as its own paragraph in the smaller grey Subtitle style.
        for (const std::string& label : source_labels) write_plain(body, label, "Subtitle");
    }
    // sectPr closes the body. It sets an 11906 × 16838 twip page, which is A4, and 1300-twip
    // margins.
    body += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
            "<w:pgMar w:top=\"1300\" w:right=\"1300\" w:bottom=\"1300\" w:left=\"1300\" w:header=\"708\" "
            "w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

    // The parts are archived in this order, with the content-types part first.
    return zip_package({
        {"[Content_Types].xml", std::string(xml_declaration) + kContentTypes},
        {"_rels/.rels", std::string(xml_declaration) + kPackageRels},
        {"word/_rels/document.xml.rels", std::string(xml_declaration) + kDocumentRels},
        {"word/styles.xml", styles_part()},
        {"word/document.xml", std::move(body)},
    });
}

}  // namespace documents::office
