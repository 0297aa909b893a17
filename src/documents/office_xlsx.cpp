// office_xlsx.cpp — answer tables as SpreadsheetML workbooks, one sheet per table.
#include "documents/markdown.h"
#include "documents/office.h"
#include "platform/text.h"

#include <algorithm>

namespace documents::office {
namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

const char* const kStyles =
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFE8EEFC\"/><bgColor indexed=\"64\"/></patternFill></fill>"
    "</fills><borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\"/>"
    "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";

// A worksheet's last column is XFD; spreadsheet programs drop or refuse a
// workbook with cells past it, so the columns of a wider table beyond it are left out.
constexpr std::size_t max_columns = 16384;

std::string column_letters(std::size_t c) {
    std::string letters;
    for (;;) {
        letters.insert(letters.begin(), static_cast<char>('A' + c % 26));
        if (c < 26) break;
        c = c / 26 - 1;
    }
    return letters;
}

// Display width: 1 per character below U+0080, 2 for any other.
std::size_t cell_width(std::string_view text) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) length += platform::text::next(text, i) < 0x80 ? 1 : 2;
    return std::min<std::size_t>(2 + length, 60);
}

// Ordinary decimal notation: an optional "-", digits with at most one ".",
// at least one digit.
bool plain_decimal(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    bool digit = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') digit = true;
        else if (c == '.' && !point) point = true;
        else return false;
    }
    return digit;
}

// Thousands separators: before the decimal point only, in groups of exactly
// three digits after a first group of one to three. Anything else, such as
// "1.234,56" or ",123", is no number of ours.
bool valid_grouping(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of('-'), text.size()));
    std::size_t point = text.find('.');
    if (point != std::string_view::npos && text.find(',', point) != std::string_view::npos) return false;
    std::string_view whole = text.substr(0, point);
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        std::size_t comma = whole.find(',', start);
        std::size_t len = (comma == std::string_view::npos ? whole.size() : comma) - start;
        if (first ? (len < 1 || len > 3) : len != 3) return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// Whether a plain decimal reads the same once stored as a double and shown
// back. A double keeps 15 significant digits, so longer digit strings (account
// numbers, long identifiers) would come back rounded; a leading zero before
// another digit ("007", a code) would be dropped. Such cells stay text.
bool survives_as_number(std::string_view decimal) {
    if (!decimal.empty() && decimal[0] == '-') decimal.remove_prefix(1);
    if (decimal.size() > 1 && decimal[0] == '0' && decimal[1] != '.') return false;
    std::size_t first = decimal.find_first_of("123456789");
    if (first == std::string_view::npos) return true;
    std::size_t digits = 0;
    for (char c : decimal.substr(first))
        if (c != '.') ++digits;
    return digits <= 15;
}

// The number a body cell holds, written as it stands without its commas; or
// nothing when the cell stays text.
bool cell_number(std::string_view cell, std::string& value) {
    std::string_view text = platform::text::trim(cell);
    if (text.empty() || text.size() > 20) return false;
    if (text.find(',') != std::string_view::npos && !valid_grouping(text)) return false;
    value.clear();
    for (char c : text)
        if (c != ',') value += c;
    return plain_decimal(value) && survives_as_number(value);
}

std::string worksheet(const TableText& table) {
    std::size_t columns = 0;
    for (const auto& row : table.rows) columns = std::max(columns, row.size());
    columns = std::min(columns, max_columns);
    std::string s = std::string(xml_declaration) + "<worksheet xmlns=\"" + kMain + "\">";
    if (table.header_rows > 0) {
        s += "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"" + std::to_string(table.header_rows) +
             "\" topLeftCell=\"A" + std::to_string(table.header_rows + 1) +
             "\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>";
    }
    if (columns > 0) {
        s += "<cols>";
        for (std::size_t c = 0; c < columns; ++c) {
            std::size_t width = 8;
            for (const auto& row : table.rows)
                if (c < row.size()) width = std::max(width, cell_width(row[c]));
            std::string n = std::to_string(c + 1);
            s += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + std::to_string(width) + "\" customWidth=\"1\"/>";
        }
        s += "</cols>";
    }
    s += "<sheetData>";
    std::string value;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        std::string row_number = std::to_string(r + 1);
        bool head = r < table.header_rows;
        const char* style = head ? " s=\"1\"" : "";
        s += "<row r=\"" + row_number + "\">";
        for (std::size_t c = 0; c < std::min(table.rows[r].size(), max_columns); ++c) {
            const std::string& cell = table.rows[r][c];
            if (cell.empty()) continue;
            std::string ref = column_letters(c) + row_number;
            if (!head && cell_number(cell, value))
                s += "<c r=\"" + ref + "\"" + style + "><v>" + value + "</v></c>";
            else
                s += "<c r=\"" + ref + "\"" + style + " t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                     xml_text(cell) + "</t></is></c>";
        }
        s += "</row>";
    }
    return s + "</sheetData></worksheet>";
}

std::string sheet_name(std::string_view base, std::size_t index, std::size_t count) {
    std::string name(base);
    if (count > 1) name += " " + std::to_string(index + 1);
    // Cut to 31 characters, never inside a character.
    return xml_text(platform::text::first_chars(name, 31));
}

}  // namespace

PackageBytes write_xlsx(const std::vector<TableText>& tables, std::string_view sheet_base) {
    const std::size_t count = tables.size();
    std::string types = std::string(xml_declaration) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    std::string workbook = std::string(xml_declaration) + "<workbook xmlns=\"" + kMain +
                           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    std::string rels = std::string(xml_declaration) + relationships_open;
    for (std::size_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        workbook += "<sheet name=\"" + sheet_name(sheet_base, i, count) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + relationship_type +
                "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    types += "</Types>";
    workbook += "</sheets></workbook>";
    rels += "<Relationship Id=\"rId" + std::to_string(count + 1) + "\" Type=\"" + relationship_type +
            "styles\" Target=\"styles.xml\"/></Relationships>";

    std::vector<PackagePart> parts{
        {"[Content_Types].xml", std::move(types)},
        {"_rels/.rels", std::string(xml_declaration) + relationships_open +
                            "<Relationship Id=\"rId1\" Type=\"" + relationship_type +
                            "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", std::move(workbook)},
        {"xl/_rels/workbook.xml.rels", std::move(rels)},
        {"xl/styles.xml",
         std::string(xml_declaration) + "<styleSheet xmlns=\"" + kMain + "\">" + kStyles + "</styleSheet>"},
    };
    for (std::size_t i = 0; i < count; ++i)
        parts.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", worksheet(tables[i]));
    return zip_package(parts);
}

}  // namespace documents::office
