// office_pptx.cpp — answers as PresentationML slide decks.
//
// A title slide, then the answer cut into slides at its top-level headings and
// wherever a slide would hold too much, each table on slides of its own, and the
// sources on closing slides. Every slide is plain text boxes and tables on one
// blank layout.
#include "documents/markdown.h"
#include "documents/office.h"
#include "platform/text.h"

#include <algorithm>

namespace documents::office {
namespace {

// Namespace declarations shared by the presentation, master, layout and slide roots.
constexpr const char* kNamespaces =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// The shape tree's own group properties, with shape id 1. Text boxes and tables on a slide use ids
// 2 and 3.
constexpr const char* kEmptyGroup =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
    "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
constexpr const char* kEastAsian = "Microsoft YaHei";

// Units are EMU, at 914400 per inch. kLeft is a half-inch margin, and kWidth is the slide width
// 12192000 minus two margins.
constexpr long kLeft = 457200;
constexpr long kWidth = 11277600;
constexpr long kRowHeight = 370840;
constexpr std::size_t kMaxParagraphs = 9;
constexpr std::size_t kMaxChars = 750;
constexpr std::size_t kRowsPerSlide = 12;
constexpr std::size_t kLabelsPerSlide = 9;

// A content slide uses title and paragraphs; a table slide sets is_table and uses table.
struct SlidePlan {
    std::string title;
    std::vector<DocParagraph> paragraphs;  // a content slide
    bool is_table = false;
    DocTable table;                        // a table slide
};

std::string relationship(int id, const char* type, const std::string& target) {
    // The Type is the shared prefix plus a short name, so "slide" becomes the full slide
    // relationship type. Ids run rId1, rId2, and so on.
    return "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + relationship_type + type + "\" Target=\"" +
           target + "\"/>";
}

// A relationships part holding the given relationships.
std::string relationships_part(const std::string& relationships) {
    return std::string(xml_declaration) + relationships_open + relationships + "</Relationships>";
}

std::string continued(const std::string& title) { return title + " (\xE2\x80\xA6)"; }  // (…)

// Title, subtitle and slide titles: always bold, in their own colour.
std::string title_paragraph(std::string_view text, int size, const char* colour) {
    // sz is in hundredths of a point, so the title slide's 4000 means 40 pt.
    return "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"" + std::to_string(size) +
           "\" b=\"1\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"" + colour +
           "\"/></a:solidFill><a:latin typeface=\"Calibri\"/><a:ea typeface=\"" + kEastAsian + "\"/></a:rPr><a:t>" +
           xml_text(text) + "</a:t></a:r></a:p>";
}

std::string text_box(int id, const char* name, long x, long y, long cx, long cy, const char* anchor,
                     const std::string& paragraphs) {
    // normAutofit lets the viewer shrink text that overflows the box. anchor "t" or "b" pins the
    // text to the box's top or bottom.
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + name +
           "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" + std::to_string(x) +
           "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr "
           "wrap=\"square\" anchor=\"" + anchor + "\"><a:normAutofit/></a:bodyPr><a:lstStyle/>" + paragraphs +
           "</p:txBody></p:sp>";
}

std::string run_xml(const DocRun& run, int size) {
    std::string text = run.text;
    // DrawingML run text cannot hold a break, so line breaks inside a run become spaces.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return "<a:r><a:rPr lang=\"en-US\" sz=\"" + std::to_string(size) + "\"" + (run.bold ? " b=\"1\"" : "") +
           (run.italic ? " i=\"1\"" : "") + " dirty=\"0\"><a:latin typeface=\"" + (run.code ? "Menlo" : "Calibri") +
           "\"/><a:ea typeface=\"" + kEastAsian + "\"/></a:rPr><a:t>" + xml_text(text) + "</a:t></a:r>";
}

std::string body_paragraph(const DocParagraph& para) {
    // Margins are 342900 EMU (0.375 inch) per level, with at least one level when there is a
    // marker. An unmarked paragraph gets buNone so the body shows no bullet. A numbered marker
    // such as "3." is written as the bullet character itself, with a wider hanging indent.
    long margin = static_cast<long>(std::max<std::uint32_t>(para.level, para.marker.empty() ? 0 : 1)) * 342900;
    std::string out = "<a:p><a:pPr marL=\"" + std::to_string(margin) + "\"";
    if (para.marker.empty())
        out += "><a:buNone/></a:pPr>";
    else if (para.marker == "\xE2\x80\xA2")
        out += " indent=\"-285750\"><a:buFont typeface=\"Arial\"/><a:buChar char=\"\xE2\x80\xA2\"/></a:pPr>";
    else
        out += " indent=\"-342900\"><a:buFont typeface=\"Arial\"/><a:buChar char=\"" + xml_text(para.marker) +
               "\"/></a:pPr>";
    for (const DocRun& run : para.runs) out += run_xml(run, 1600);
    return out + "</a:p>";
}

std::string table_cell(const DocCell* cell, bool head) {
    std::string runs;
    bool writes = false;
    if (cell) {
        // Each run is copied, so header rows can turn bold without touching the table.
        for (DocRun run : *cell) {
            run.bold = run.bold || head;
            writes = writes || !run.text.empty();
            runs += run_xml(run, 1400);
        }
    }
    std::string out = "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>";
    // A cell with no text gets an empty paragraph whose end mark still carries the 14 pt size.
    out += writes ? "<a:p>" + runs + "</a:p>" : "<a:p><a:endParaRPr lang=\"en-US\" sz=\"1400\" dirty=\"0\"/></a:p>";
    out += "</a:txBody><a:tcPr>";
    // Each edge is a 6350 EMU (half-point) line. The borders come before the fill element.
    for (const char* side : {"lnL", "lnR", "lnT", "lnB"})
        out += std::string("<a:") + side + " w=\"6350\"><a:solidFill><a:srgbClr val=\"BFC5D2\"/></a:solidFill></a:" +
               side + ">";
    out += head ? "<a:solidFill><a:srgbClr val=\"E8EEFC\"/></a:solidFill>" : "<a:noFill/>";
    return out + "</a:tcPr></a:tc>";
}

std::string table_frame(const DocTable& table) {
    std::size_t columns = 1;
    // Column width is kWidth divided by the widest row. For example, 3 columns give 3759200 each.
    // The frame height is rows × kRowHeight, so 13 rows give 4820920.
    for (const DocRow& row : table.rows) columns = std::max(columns, row.size());
    // The frame takes shape id 3, like the body box. plan_slide writes only one of the two, so ids
    // stay unique on a slide.
    std::string out =
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"3\" name=\"Table\"/><p:cNvGraphicFramePr>"
        "<a:graphicFrameLocks noGrp=\"1\"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"" +
        std::to_string(kLeft) + "\" y=\"1371600\"/><a:ext cx=\"" + std::to_string(kWidth) + "\" cy=\"" +
        std::to_string(static_cast<long>(table.rows.size()) * kRowHeight) +
        "\"/></p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\">"
        "<a:tbl><a:tblPr firstRow=\"1\"/><a:tblGrid>";
    std::string column = "<a:gridCol w=\"" + std::to_string(kWidth / static_cast<long>(columns)) + "\"/>";
    for (std::size_t c = 0; c < columns; ++c) out += column;
    out += "</a:tblGrid>";
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const DocRow& row = table.rows[i];
        out += "<a:tr h=\"" + std::to_string(kRowHeight) + "\">";
        for (std::size_t c = 0; c < columns; ++c)
            out += table_cell(c < row.size() ? &row[c] : nullptr, i < table.header_rows);
        out += "</a:tr>";
    }
    return out + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

std::string slide_xml(const std::string& shapes) {
    return std::string(xml_declaration) + "<p:sld " + kNamespaces + "><p:cSld><p:spTree>" + kEmptyGroup + shapes +
           "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

std::string title_slide(std::string_view heading, std::string_view subtitle) {
    return slide_xml(text_box(2, "Title", kLeft, 2286000, kWidth, 1371600, "b", title_paragraph(heading, 4000, "1E3A8A")) +
                     text_box(3, "Subtitle", kLeft, 3733800, kWidth, 685800, "t",
                              title_paragraph(subtitle, 1600, "6B7280")));
}

std::string plan_slide(const SlidePlan& plan) {
    std::string shapes =
        text_box(2, "Title", kLeft, 304800, kWidth, 914400, "b", title_paragraph(plan.title, 2800, "1E3A8A"));
    if (plan.is_table) {
        shapes += table_frame(plan.table);
    } else {
        std::string paragraphs;
        for (const DocParagraph& para : plan.paragraphs) paragraphs += body_paragraph(para);
        shapes += text_box(3, "Body", kLeft, 1371600, kWidth, 5029200, "t", paragraphs);
    }
    return slide_xml(shapes);
}

// Cuts paragraphs into content slides of at most 9 paragraphs and 750
// characters; a single longer paragraph gets a slide of its own.
void flush_paragraphs(std::vector<DocParagraph>& pending, const std::string& title, std::vector<SlidePlan>& slides) {
    // Paragraphs build up in group until the next one would make the group too long. The first
    // emitted slide carries the plain title, and later ones carry continued(title).
    std::vector<DocParagraph> group;
    std::size_t sum = 0;
    bool first = true;
    auto emit = [&] {
        slides.push_back(SlidePlan{first ? title : continued(title), std::move(group), false, {}});
        group.clear();
        sum = 0;
        first = false;
    };
    for (DocParagraph& para : pending) {
        std::size_t chars = platform::text::char_count(runs_text(para.runs));
        // A slide closes before the paragraph that would make it exceed 9 paragraphs or 750
        // characters. For example, paragraphs of 300, 300 and 200 characters give slides of 600
        // and 200. Because an empty group never closes, a 1000-character paragraph goes alone.
        if (!group.empty() && (group.size() >= kMaxParagraphs || sum + chars > kMaxChars)) emit();
        group.push_back(std::move(para));
        sum += chars;
    }
    if (!group.empty()) emit();
    // pending is emptied even if it held nothing, in which case no slide is made.
    pending.clear();
}

// A table's slides: at most 12 body rows each, the header rows repeated on all.
void plan_table(const DocTable& table, const std::string& title, std::vector<SlidePlan>& slides) {
    // Header rows are clamped to the rows present. A table with no body rows still gets one slide
    // holding only its header.
    std::size_t head = std::min<std::size_t>(table.header_rows, table.rows.size());
    std::size_t body = table.rows.size() - head;
    // For example, 1 header row and 30 body rows give 3 slides with 12, 12 and 6 body rows. Each
    // slide starts with the header row.
    std::size_t chunks = body == 0 ? 1 : (body + kRowsPerSlide - 1) / kRowsPerSlide;
    for (std::size_t k = 0; k < chunks; ++k) {
        SlidePlan plan{k == 0 ? title : continued(title), {}, true, {}};
        plan.table.header_rows = table.header_rows;
        plan.table.rows.assign(table.rows.begin(), table.rows.begin() + static_cast<long>(head));
        std::size_t from = head + k * kRowsPerSlide;
        std::size_t to = std::min(from + kRowsPerSlide, table.rows.size());
        plan.table.rows.insert(plan.table.rows.end(), table.rows.begin() + static_cast<long>(from),
                               table.rows.begin() + static_cast<long>(to));
        slides.push_back(std::move(plan));
    }
}

std::vector<SlidePlan> plan_slides(std::string_view heading, std::string_view markdown,
                                   const std::vector<std::string>& labels, std::string_view sources_heading) {
    std::vector<SlidePlan> slides;
    std::string title(heading);
    std::vector<DocParagraph> pending;
    // Heading1 and Heading2 do not become paragraphs. Each one closes the pending slides and
    // becomes the title of those that follow. Two headings in a row therefore leave no slide for
    // the first.
    for (DocBlock& block : markdown_blocks(markdown)) {
        if (auto* para = std::get_if<DocParagraph>(&block)) {
            if (para->style == "Heading1" || para->style == "Heading2") {
                flush_paragraphs(pending, title, slides);
                title = runs_text(para->runs);
            } else {
                // Heading3 stays in the body as a paragraph, with all its runs made bold.
                if (para->style == "Heading3")
                    for (DocRun& run : para->runs) run.bold = true;
                pending.push_back(std::move(*para));
            }
        } else {
            // Pending text is flushed before the table so slide order follows the answer. Text
            // after a table under the same title starts again with the plain title.
            flush_paragraphs(pending, title, slides);
            plan_table(std::get<DocTable>(block), title, slides);
        }
    }
    flush_paragraphs(pending, title, slides);
    // Labels fill slides 9 at a time. For example, 20 labels give slides of 9, 9 and 2, all titled
    // sources_heading without continuation.
    for (std::size_t i = 0; i < labels.size(); i += kLabelsPerSlide) {
        SlidePlan plan{std::string(sources_heading), {}, false, {}};
        for (std::size_t j = i; j < std::min(i + kLabelsPerSlide, labels.size()); ++j)
            plan.paragraphs.push_back(DocParagraph{{DocRun{labels[j]}}, {}, {}, 0});
        slides.push_back(std::move(plan));
    }
    return slides;
}

// %GROUP% is replaced by kEmptyGroup in master_part. The layout id 2147483649 sits one above the
// master id in presentation.xml, and rId1 points at the layout in the master's relationships part.
const char* const kMaster =
    "<p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg><p:spTree>%GROUP%</p:spTree>"
    "</p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
    "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
    "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
    "<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz=\"2800\"/></a:lvl1pPr></p:titleStyle>"
    "<p:bodyStyle><a:lvl1pPr><a:defRPr sz=\"1600\"/></a:lvl1pPr></p:bodyStyle>"
    "<p:otherStyle><a:lvl1pPr><a:defRPr sz=\"1400\"/></a:lvl1pPr></p:otherStyle></p:txStyles>";

std::string replace_group(std::string text) {
    // The placeholder is 7 characters long. kMaster holds exactly one, which find locates.
    return text.replace(text.find("%GROUP%"), 7, kEmptyGroup);
}

std::string master_part() {
    return std::string(xml_declaration) + "<p:sldMaster " + kNamespaces + ">" + replace_group(kMaster) +
           "</p:sldMaster>";
}

std::string layout_part() {
    return std::string(xml_declaration) + "<p:sldLayout " + kNamespaces +
           " type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\"><p:spTree>" + kEmptyGroup +
           "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
}

std::string theme_part() {
    // The fill, line, effect and background style lists each get three entries. The master's bgRef
    // idx="1001" selects the first background fill, coloured with bg1.
    std::string solid = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    std::string fills = solid + solid + solid;
    std::string s = std::string(xml_declaration) +
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"VEXA\"><a:themeElements>"
        "<a:clrScheme name=\"VEXA\">"
        "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
        "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
        "<a:dk2><a:srgbClr val=\"0B1A3A\"/></a:dk2><a:lt2><a:srgbClr val=\"E8EEFC\"/></a:lt2>"
        "<a:accent1><a:srgbClr val=\"1E3A8A\"/></a:accent1><a:accent2><a:srgbClr val=\"3B82F6\"/></a:accent2>"
        "<a:accent3><a:srgbClr val=\"10B981\"/></a:accent3><a:accent4><a:srgbClr val=\"F59E0B\"/></a:accent4>"
        "<a:accent5><a:srgbClr val=\"EF4444\"/></a:accent5><a:accent6><a:srgbClr val=\"8B5CF6\"/></a:accent6>"
        "<a:hlink><a:srgbClr val=\"2563EB\"/></a:hlink><a:folHlink><a:srgbClr val=\"7C3AED\"/></a:folHlink>"
        "</a:clrScheme><a:fontScheme name=\"VEXA\">"
        "<a:majorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
        "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
        "</a:fontScheme><a:fmtScheme name=\"VEXA\"><a:fillStyleLst>" + fills + "</a:fillStyleLst><a:lnStyleLst>";
    for (const char* width : {"6350", "12700", "19050"}) s += std::string("<a:ln w=\"") + width + "\">" + solid + "</a:ln>";
    s += "</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/>"
         "</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>" +
         fills + "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
    return s;
}

}  // namespace

PackageBytes write_pptx(std::string_view heading, std::string_view subtitle, std::string_view markdown,
                        const std::vector<std::string>& source_labels, std::string_view sources_heading) {
    // The title slide comes first, so slide i + 1 in the part names is slides[i].
    std::vector<std::string> slides{title_slide(heading, subtitle)};
    for (const SlidePlan& plan : plan_slides(heading, markdown, source_labels, sources_heading))
        slides.push_back(plan_slide(plan));

    std::string types = std::string(xml_declaration) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/ppt/presentation.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
        "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/>"
        "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/>"
        "<Override PartName=\"/ppt/theme/theme1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";
    std::string presentation = std::string(xml_declaration) + "<p:presentation " + kNamespaces +
        " saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
        "<p:sldIdLst>";
    std::string presentation_rels = std::string(xml_declaration) + relationships_open +
        relationship(1, "slideMaster", "slideMasters/slideMaster1.xml") + relationship(2, "theme", "theme/theme1.xml");
    for (std::size_t i = 0; i < slides.size(); ++i) {
        std::string n = std::to_string(i + 1);
        types += "<Override PartName=\"/ppt/slides/slide" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
        // Slide ids start at 256. Relationship ids start at rId3 because rId1 and rId2 are the
        // master and the theme. For example, i = 2 gives slide3.xml, id 258 and rId5.
        presentation += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(i + 3) + "\"/>";
        presentation_rels += relationship(static_cast<int>(i + 3), "slide", "slides/slide" + n + ".xml");
    }
    types += "</Types>";
    // The slide size 12192000 × 6858000 EMU is 13.333 × 7.5 inches. The slide geometry constants
    // above are laid out against it.
    presentation += "</p:sldIdLst><p:sldSz cx=\"12192000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
                    "</p:presentation>";
    presentation_rels += "</Relationships>";

    std::vector<PackagePart> parts{
        {"[Content_Types].xml", std::move(types)},
        {"_rels/.rels", relationships_part(relationship(1, "officeDocument", "ppt/presentation.xml"))},
        {"ppt/presentation.xml", std::move(presentation)},
        {"ppt/_rels/presentation.xml.rels", std::move(presentation_rels)},
        {"ppt/slideMasters/slideMaster1.xml", master_part()},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
         relationships_part(relationship(1, "slideLayout", "../slideLayouts/slideLayout1.xml") +
                            relationship(2, "theme", "../theme/theme1.xml"))},
        {"ppt/slideLayouts/slideLayout1.xml", layout_part()},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
         relationships_part(relationship(1, "slideMaster", "../slideMasters/slideMaster1.xml"))},
        {"ppt/theme/theme1.xml", theme_part()},
    };
    // Every slide relates only to the single blank layout, so one relationships part is copied for
    // all of them.
    const std::string slide_rels =
        relationships_part(relationship(1, "slideLayout", "../slideLayouts/slideLayout1.xml"));
    for (std::size_t i = 0; i < slides.size(); ++i) {
        std::string n = std::to_string(i + 1);
        parts.emplace_back("ppt/slides/slide" + n + ".xml", std::move(slides[i]));
        parts.emplace_back("ppt/slides/_rels/slide" + n + ".xml.rels", slide_rels);
    }
    return zip_package(parts);
}

}  // namespace documents::office
