// office.cpp — text of Word, PowerPoint and Excel packages. Only the main
// parts are read: the document body, the listed slides, the listed sheets and
// the shared strings; headers, footers, notes, comments and charts are not.
#include <charconv>
#include <limits>
#include <set>

#include <zip.h>

#include "reader/formats.h"

namespace folders::extract {

namespace {

// Joins the cells of one row into a line, both for the outermost Word table and for an Excel row;
// an empty cell keeps its place, so the cells "a", "" and "b" give "a |  | b".
constexpr std::string_view cell_separator = " | ";
// sheet_rows returns once this many rows with content are kept, and notes the cut only when
// another row follows.
constexpr std::size_t most_rows_per_sheet = 20'000;
constexpr std::size_t most_cells_per_row = 200;
// Excel rows go into sections of this many rows. sheet_rows also stops only on a multiple of it
// once the budget is spent, so the last group it returns is whole.
constexpr std::size_t rows_per_section = 40;
// An all-bold paragraph up to this many characters counts as a heading. paragraph_fills also uses
// it as a lower bound, so stopping inside a paragraph never touches that choice.
constexpr std::size_t longest_bold_heading = 80;

using Event = XmlPull::Event;

// Parses an unsigned decimal that may carry one leading "+".
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
    // A lone "+" becomes empty and fails. A sign other than the first "+", trailing text ("12a")
    // or a value too large for T fails because from_chars stops early or reports an error. "+42"
    // gives 42.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A part's text as zip_text reads it; a part larger than what is read of it is
// noted in `cut`.
std::optional<std::string> read_part(zip* package, const std::string& part, std::vector<std::string>& cut) {
    // zip_text reads at most largest_part bytes. The cut is noted only when some text was read and
    // zip_stat reports a larger size; when the stat fails, nothing is noted.
    auto text = zip_text(package, part);
    zip_stat_t st;
    if (text && zip_stat(package, part.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size > largest_part)
        cut.push_back(part + " is larger than 100 MiB: only its start is read");
    return text;
}

// Notes a walk that an XML error ended before the end of its part.
void note_walk_end(Event last, const XmlPull& xml, const std::string& part, std::vector<std::string>& cut) {
    // Only an error is noted. A walk that reached its end, or one the caller stopped for the
    // budget, adds nothing here.
    if (last == Event::error) cut.push_back("XML error in " + part + ": " + xml.error());
}

// ---- Word ---------------------------------------------------------------------

struct Block {
    std::string text;
    std::uint32_t page;
    bool heading;
};

// State of one walk over the Word body. Each paragraph outside any table becomes a Block, and so
// does each row of the outermost table. Paragraphs inside tables are joined into the current cell
// instead.
struct WordWalk {
    // Starts at 1 and goes up at each page-type break and each lastRenderedPageBreak.
    std::uint32_t page = 1;
    // Once any page break is seen, word_sections groups blocks by page and ignores headings.
    bool page_breaks = false;
    // Nesting depth. Rows and cells are tracked only at depth 1, but paragraphs at any depth join
    // the current cell.
    int table_depth = 0;
    std::vector<Block> blocks;
    std::size_t gathered = 0;  // characters in blocks

    bool in_paragraph = false;
    std::string paragraph;
    std::uint32_t paragraph_page = 1;
    // Starts true for each paragraph and falls to false at the first run that is not bold.
    // Together with runs > 0, it keeps a paragraph with no runs from counting as bold.
    bool all_bold = true;
    std::size_t runs = 0;
    bool heading_style = false;
    bool run_bold = false;
    // Text events count only inside a t element, so other text in the body is skipped.
    bool in_text = false;
    // Characters of the paragraph from its first one that is not white space,
    // and up to its last such one so far: what trimming it would keep.
    std::size_t from_first = 0;
    std::size_t kept = 0;

    bool in_row = false, in_cell = false;  // of the outermost table
    std::vector<std::string> row_cells;
    // The page where the row began, given to its block.
    std::uint32_t row_page = 1;
    std::string cell;

    // gathered counts characters, not bytes. This sum is what the walk compares against the
    // budget.
    void add_block(std::string text, std::uint32_t on_page, bool heading) {
        gathered += char_count(text);
        blocks.push_back({std::move(text), on_page, heading});
    }

    // paragraph_page takes the current page, so a block sits on the page where its paragraph
    // starts.
    void start_paragraph() {
        in_paragraph = true;
        paragraph.clear();
        all_bold = true;
        runs = 0;
        paragraph_page = page;
        heading_style = false;
        from_first = kept = 0;
    }

    // next advances i past one character. For "  Hi " in a new paragraph, the two spaces are
    // skipped, then from_first ends at 3 and kept at 2.
    void add_text(std::string_view text) {
        paragraph += text;
        for (std::size_t i = 0; i < text.size();) {
            const bool white = is_white_space(platform::text::next(text, i));
            if (white && from_first == 0) continue;
            ++from_first;
            if (!white) kept = from_first;
        }
    }

    // A paragraph so long that what is read of it fills the budget: no more of
    // it can be kept, so the walk stops inside it. It is longer than a bold
    // heading and than a section's name, so stopping changes neither.
    bool paragraph_fills(std::size_t budget) const {
        // budget - gathered cannot wrap because gathered < budget is checked first. The paragraph
        // must keep more than the room left, and more than both 80 and name_limit.
        return in_paragraph && gathered < budget &&
               kept > std::max(budget - gathered, std::max(longest_bold_heading, name_limit));
    }

    // `cut`: the walk stopped inside the paragraph, whose end is not known, so
    // only its start is trimmed (trimming its end could drop white space that
    // the whole paragraph keeps inside).
    void end_paragraph(bool cut) {
        in_paragraph = false;
        // For a cut paragraph, the text runs from its first non-white character to the very end of
        // what was read; empty text stays empty.
        std::string_view text = trim(paragraph);
        if (cut && !text.empty()) text = std::string_view(paragraph).substr(text.data() - paragraph.data());
        // A paragraph in a table adds nothing to gathered now; its text counts only when the row
        // ends as a block.
        if (table_depth > 0) {
            if (!text.empty()) {
                if (!cell.empty()) cell += ' ';
                cell += text;
            }
            return;
        }
        // A heading style always wins. Otherwise the paragraph needs at least one run, every run
        // bold, no cut and at most 80 characters: "Introduction" in one bold run qualifies.
        const bool heading =
            heading_style || (!cut && runs > 0 && all_bold && char_count(text) <= longest_bold_heading);
        // An empty paragraph is still added; word_sections skips empty blocks.
        add_block(std::string(text), paragraph_page, heading);
    }

    void end_cell(bool cut) {
        in_cell = false;
        // As with paragraphs, a cut cell keeps its trailing white space untrimmed.
        row_cells.emplace_back(cut ? cell : trim(cell));
    }

    // A row whose cells are all empty is dropped. Otherwise empty cells stay in the line to keep
    // the columns in place.
    void end_row() {
        in_row = false;
        bool any = false;
        for (const auto& c : row_cells) any = any || !c.empty();
        if (!any) return;
        std::string line;
        for (std::size_t i = 0; i < row_cells.size(); ++i) {
            if (i) line += cell_separator;
            line += row_cells[i];
        }
        add_block(std::move(line), row_page, false);
    }

    // Ends what the walk stopped inside of as its end would have.
    void end_cut() {
        // The order matters: the cut paragraph first joins its cell, then the cell joins its row,
        // then the row becomes a block.
        if (in_paragraph) end_paragraph(true);
        if (in_cell) end_cell(true);
        if (in_row) end_row();
    }
};

// With page breaks, a new section starts each time the page of a non-empty block changes. Without
// them, each heading starts a section named by its text and numbered by its position. Text before
// the first heading goes into an unnamed section 1. Example: a plain "Intro" then the heading
// "Scope" give section 1 "Intro" and section 2 "Scope", and the heading's text is also the first
// line of its section.
std::vector<Section> word_sections(const WordWalk& walk) {
    std::vector<Section> sections;
    for (const auto& block : walk.blocks) {
        if (block.text.empty()) continue;
        if (walk.page_breaks) {
            if (sections.empty() || sections.back().number != block.page)
                sections.push_back({UnitKind::page, block.page, std::nullopt, {}});
        } else if (block.heading) {
            auto number = static_cast<std::uint32_t>(sections.size() + 1);
            sections.push_back({UnitKind::section, number, block.text, {}});
        } else if (sections.empty()) {
            sections.push_back({UnitKind::section, 1, std::nullopt, {}});
        }
        auto& text = sections.back().text;
        if (!text.empty()) text += '\n';
        text += block.text;
    }
    return sections;
}

// Lower-cases the style, then looks for any of the three substrings, so "Heading1", "Title" and
// "Subtitle" all match.
bool is_heading_style(std::string_view style) {
    const std::string l = lower(style);
    return l.find("heading") != std::string::npos || l.find("title") != std::string::npos ||
           l.find("标题") != std::string::npos;
}

}  // namespace

Result<Extracted> read_word(const std::filesystem::path& path, std::size_t budget) {
    auto opened = open_package(path);
    if (!opened) return Failure::say(opened.error().text);
    auto& package = *opened;
    Extracted out;
    const std::string body_part = "word/document.xml";
    // A part that is too large is noted in out.cut_short before the walk starts.
    auto body = read_part(package.get(), body_part, out.cut_short);
    if (!body) return Failure::say("not a Word file (no document part)");

    WordWalk w;
    XmlPull xml(*body);
    // An XML error ends the walk; what was read so far stands.
    auto event = xml.next();
    // The walk stops at the end, at an XML error, once gathered reaches the budget, or as soon as
    // the open paragraph alone fills what is left.
    for (; event != Event::done && event != Event::error && w.gathered < budget && !w.paragraph_fills(budget);
         event = xml.next()) {
        const auto name = xml.name();
        if (event == Event::start) {
            // name() is the local name, so the w: prefix does not matter.
            if (name == "tbl") {
                ++w.table_depth;
            } else if (name == "tr" && w.table_depth == 1) {
                w.in_row = true;
                w.row_cells.clear();
                w.row_page = w.page;
            } else if (name == "tc" && w.table_depth == 1) {
                w.in_cell = true;
                w.cell.clear();
            } else if (name == "p") {
                w.start_paragraph();
            } else if (name == "r") {
                // Each run starts not bold; only a b element inside it sets run_bold.
                w.run_bold = false;
            } else if (name == "t") {
                w.in_text = true;
            }
        } else if (event == Event::end) {
            if (name == "t") {
                w.in_text = false;
            } else if (name == "r") {
                ++w.runs;
                // Runs are counted as they end, and one run that is not bold clears all_bold for
                // the paragraph.
                w.all_bold = w.all_bold && w.run_bold;
            } else if (name == "tc" && w.table_depth == 1) {
                w.end_cell(false);
            } else if (name == "tr" && w.table_depth == 1) {
                w.end_row();
            } else if (name == "p") {
                w.end_paragraph(false);
            } else if (name == "tbl") {
                if (w.table_depth > 0) --w.table_depth;
            }
        } else if (event == Event::empty) {
            if (name == "b") {
                auto val = attr(xml, "val");
                // A b element with no val, or with any val but "false" or "0" (such as "true" or
                // "1"), marks the run bold.
                w.run_bold = !(val && (*val == "false" || *val == "0"));
            } else if (name == "br") {
                auto type = attr(xml, "type");
                if (type && *type == "page") {
                    ++w.page;
                    w.page_breaks = true;
                } else {
                    w.add_text("\n");
                }
            } else if (name == "tab") {
                w.add_text("\t");
            } else if (name == "pStyle") {
                auto val = attr(xml, "val");
                if (val && is_heading_style(*val)) w.heading_style = true;
            } else if (name == "lastRenderedPageBreak") {
                ++w.page;
                // If the paragraph has kept no text yet, it moves to the new page along with the
                // break.
                if (w.kept == 0) w.paragraph_page = w.page;
                w.page_breaks = true;
            }
        } else if (event == Event::text && w.in_text) {
            w.add_text(xml.text());
        }
    }
    note_walk_end(event, xml, body_part, out.cut_short);
    // A paragraph still open when gathered alone reached the budget is not ended, so it is not
    // added; only a paragraph that fills the budget is ended as cut.
    const bool filled = w.paragraph_fills(budget);
    if (filled) w.end_cut();
    // The loop stopped for the budget when it ended on neither done nor error, or when the
    // paragraph filled what was left.
    if (filled || (event != Event::done && event != Event::error)) out.cut_short.emplace_back(budget_reached);
    out.sections = word_sections(w);
    return out;
}

// ---- PowerPoint ---------------------------------------------------------------

Result<Extracted> read_powerpoint(const std::filesystem::path& path, std::size_t budget) {
    auto opened = open_package(path);
    if (!opened) return Failure::say(opened.error().text);
    auto& package = *opened;
    auto presentation = zip_text(package.get(), "ppt/presentation.xml");
    if (!presentation) return Failure::say("not a PowerPoint file (no presentation part)");

    Extracted out;
    // Maps relationship ids to part names resolved against "ppt/"; a slide id with no entry is
    // dropped without a note.
    auto rels = read_rels(package.get(), "ppt/_rels/presentation.xml.rels", "ppt/", out.cut_short);
    std::vector<std::string> slides;
    {
        XmlPull xml(*presentation);
        for (;;) {
            auto event = xml.next();
            if (event == Event::done) break;
            // An error in the presentation part fails the whole read, unlike an error in a slide
            // part.
            if (event == Event::error) return Failure::say("the PowerPoint file is damaged: " + xml.error());
            if ((event == Event::start || event == Event::empty) && xml.name() == "sldId") {
                auto id = rel_id(xml);
                if (!id) continue;
                if (auto target = rels.find(*id); target != rels.end()) slides.push_back(target->second);
            }
        }
    }

    std::size_t gathered = 0;
    // The string_views point into slides, which outlives the set.
    std::set<std::string_view> read;
    std::size_t i = 0;
    // A slide's number is its position in the list, i + 1. Slides skipped as missing or repeated
    // leave gaps: a, b, a, c give slides 1, 2 and 4.
    for (; i < slides.size() && gathered < budget; ++i) {
        // A part listed again is not read again; its number stays taken.
        if (!read.insert(slides[i]).second) continue;
        auto part = read_part(package.get(), slides[i], out.cut_short);
        if (!part) continue;  // its number stays taken
        std::string text;
        bool in_text = false;
        XmlPull xml(*part);
        auto event = xml.next();
        for (; event != Event::done && event != Event::error; event = xml.next()) {
            if (event == Event::start && xml.name() == "t") in_text = true;
            else if (event == Event::end && xml.name() == "t") in_text = false;
            else if (event == Event::end && xml.name() == "p") text += '\n';
            // A line break may carry its run properties inside: <a:br><a:rPr/></a:br>.
            else if ((event == Event::empty || event == Event::start) && xml.name() == "br") text += '\n';
            else if (event == Event::text && in_text) text += xml.text();
        }
        note_walk_end(event, xml, slides[i], out.cut_short);
        // A slide is kept whole even when it goes past the budget; the loop condition stops before
        // the next slide. gathered counts the cleaned text.
        Section s{UnitKind::slide, static_cast<std::uint32_t>(i + 1), std::nullopt, clean_text(text)};
        gathered += char_count(s.text);
        out.sections.push_back(std::move(s));
    }
    // i stops short of the list only when gathered reached the budget.
    if (i < slides.size()) out.cut_short.emplace_back(budget_reached);
    return out;
}

// ---- Excel --------------------------------------------------------------------

namespace {

// Each si becomes one string, its t texts joined except those inside phonetic runs. The indexes
// follow si order. A missing part, or an XML error that ends the walk early, leaves some indexes
// out of range, and cells that point to them read as empty.
std::vector<std::string> shared_strings(zip* package, std::vector<std::string>& cut) {
    std::vector<std::string> strings;
    const std::string name_of_part = "xl/sharedStrings.xml";
    auto part = read_part(package, name_of_part, cut);
    if (!part) return strings;
    std::string current;
    bool in_text = false, phonetic = false;
    XmlPull xml(*part);
    auto event = xml.next();
    for (; event != Event::done && event != Event::error; event = xml.next()) {
        const auto name = xml.name();
        if (event == Event::start) {
            if (name == "si") current.clear();
            else if (name == "t" && !phonetic) in_text = true;
            else if (name == "rPh") phonetic = true;
        } else if (event == Event::end) {
            if (name == "si") strings.push_back(current);
            else if (name == "t") in_text = false;
            else if (name == "rPh") phonetic = false;
        } else if (event == Event::text && in_text) {
            current += xml.text();
        }
    }
    note_walk_end(event, xml, name_of_part, cut);
    return strings;
}

struct Row {
    std::uint32_t number;
    std::vector<std::string> cells;
};

// True when a row follows in the rest of the walk.
bool row_follows(XmlPull& xml) {
    for (auto event = xml.next(); event != Event::done && event != Event::error; event = xml.next())
        if ((event == Event::start || event == Event::empty) && xml.name() == "row") return true;
    return false;
}

// Walks one sheet part. `gathered` counts the characters of all cells kept so
// far in the workbook. Once it reaches `budget` no more cell text is kept: the
// walk only goes on to the end of the current group of rows, whose last row
// number names the section.
std::vector<Row> sheet_rows(std::string_view part, const std::string& part_name, const std::vector<std::string>& strings,
                            std::size_t& gathered, std::size_t budget, std::vector<std::string>& cut) {
    std::vector<Row> rows;
    // Taken from the r attribute, or else the previous number plus one, held at the uint32
    // maximum. Rows r="5" then a row with no r give 5 and 6.
    std::uint32_t row_number = 0;
    std::vector<std::string> cells;
    bool row_has_content = false;
    // Once spent, a cell with content still marks its row, but its text is not kept. Rows then
    // come back with no cells, only to finish the current group.
    bool spent = gathered >= budget;
    std::string type, value;
    bool in_value = false;
    XmlPull xml(part);
    auto event = xml.next();
    for (; event != Event::done && event != Event::error; event = xml.next()) {
        const auto name = xml.name();
        if (event == Event::start) {
            if (name == "row") {
                auto r = attr(xml, "r");
                auto n = r ? parse_unsigned<std::uint32_t>(*r) : std::nullopt;
                row_number = n ? *n : (row_number == std::numeric_limits<std::uint32_t>::max() ? row_number
                                                                                              : row_number + 1);
                cells.clear();
                row_has_content = false;
            } else if (name == "c") {
                // An empty type (no t attribute) is read as the raw value.
                type = attr(xml, "t").value_or("");
                value.clear();
            } else if (name == "v" || name == "t") {
                in_value = true;
            }
        } else if (event == Event::end) {
            if (name == "v" || name == "t") {
                in_value = false;
            } else if (name == "c") {
                std::string_view trimmed = trim(value);
                std::string text;
                // A boolean cell is TRUE only for "1". A shared-string index that cannot be parsed
                // or is out of range gives empty text. Any other type keeps its raw trimmed value.
                if (type == "b") {
                    text = trimmed == "1" ? "TRUE" : "FALSE";
                } else if (type == "s") {
                    auto index = parse_unsigned<std::size_t>(trimmed);
                    if (index && *index < strings.size()) text = strings[*index];
                } else {
                    text = trimmed;
                }
                // Blank cells are skipped entirely, so the kept cells close up and lose their
                // columns. Cells past the 200th are not kept.
                if (!trim(text).empty() && cells.size() < most_cells_per_row) {
                    row_has_content = true;
                    if (!spent) {
                        // squeeze_spaces folds line breaks and runs of white space into single
                        // spaces.
                        cells.push_back(squeeze_spaces(text));
                        gathered += char_count(cells.back());
                        spent = gathered >= budget;
                    }
                }
            } else if (name == "row") {
                if (row_has_content) {
                    rows.push_back({row_number, std::move(cells)});
                    cells.clear();
                    if (rows.size() == most_rows_per_sheet) {
                        if (row_follows(xml)) cut.push_back("only the first 20,000 rows of " + part_name + " are read");
                        return rows;
                    }
                    // Example: if the budget runs out at the 53rd kept row, the walk goes on until
                    // 80 rows are kept and then returns.
                    if (spent && rows.size() % rows_per_section == 0) {
                        if (row_follows(xml)) cut.emplace_back(budget_reached);
                        return rows;
                    }
                }
            }
        } else if (event == Event::text && in_value) {
            value += xml.text();
        }
    }
    note_walk_end(event, xml, part_name, cut);
    return rows;
}

// Gives lines such as "7: a | b", starting from the row number the sheet uses.
std::string row_line(const Row& row) {
    std::string line = std::to_string(row.number);
    line += ": ";
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        if (i) line += cell_separator;
        line += row.cells[i];
    }
    return line;
}

}  // namespace

Result<Extracted> read_excel(const std::filesystem::path& path, std::size_t budget) {
    auto opened = open_package(path);
    if (!opened) return Failure::say(opened.error().text);
    auto& package = *opened;
    auto workbook = zip_text(package.get(), "xl/workbook.xml");
    if (!workbook) return Failure::say("not an Excel file (no workbook part)");

    Extracted out;
    auto rels = read_rels(package.get(), "xl/_rels/workbook.xml.rels", "xl/", out.cut_short);
    // The shared strings are read once, before the sheets, and every sheet uses them.
    auto strings = shared_strings(package.get(), out.cut_short);

    // A sheet with no name attribute gets an empty name.
    std::vector<std::pair<std::string, std::string>> sheets;  // name, part
    {
        XmlPull xml(*workbook);
        for (;;) {
            auto event = xml.next();
            if (event == Event::done) break;
            if (event == Event::error) return Failure::say("the Excel file is damaged: " + xml.error());
            if ((event == Event::start || event == Event::empty) && xml.name() == "sheet") {
                auto name = attr(xml, "name").value_or("");
                auto id = rel_id(xml);
                if (!id) continue;
                if (auto target = rels.find(*id); target != rels.end()) sheets.emplace_back(name, target->second);
            }
        }
    }

    std::vector<Section>& sections = out.sections;
    std::size_t gathered = 0;
    std::set<std::string_view> read;
    std::size_t i = 0;
    // gathered is shared across sheets through sheet_rows, so the budget covers the whole
    // workbook.
    for (; i < sheets.size() && gathered < budget; ++i) {
        // A part listed again is not read again; its number stays taken.
        if (!read.insert(sheets[i].second).second) continue;
        auto part = read_part(package.get(), sheets[i].second, out.cut_short);
        if (!part) continue;  // its number stays taken
        auto rows = sheet_rows(*part, sheets[i].second, strings, gathered, budget, out.cut_short);
        // Frees the sheet's text before its sections are built.
        part.reset();
        if (rows.empty()) continue;
        // The first row is repeated at the top of each later group as context for the columns.
        const std::string first_line = row_line(rows.front());
        const std::string_view sheet_name = sheets[i].first;
        // 95 rows give the groups 0–39, 40–79 and 80–94, all with the sheet's number i + 1.
        for (std::size_t start = 0; start < rows.size(); start += rows_per_section) {
            std::size_t end = std::min(rows.size(), start + rows_per_section);
            Section s;
            s.unit = UnitKind::sheet;
            s.number = static_cast<std::uint32_t>(i + 1);
            // Each group of rows carries the sheet's name: a long one is cut so
            // that the name with the rows stays within the limit.
            const std::string rows_part =
                " · " + std::to_string(rows[start].number) + "–" + std::to_string(rows[end - 1].number);
            s.name = std::string(first_chars(sheet_name, name_limit - char_count(rows_part))) + rows_part;
            if (start > 0) s.text = first_line;
            for (std::size_t r = start; r < end; ++r) {
                if (!s.text.empty()) s.text += '\n';
                s.text += row_line(rows[r]);
            }
            sections.push_back(std::move(s));
        }
    }
    // Notes the budget when sheets remain unread, unless sheet_rows already added the same note
    // last.
    if (i < sheets.size() && (out.cut_short.empty() || out.cut_short.back() != budget_reached))
        out.cut_short.emplace_back(budget_reached);
    return out;
}

}  // namespace folders::extract
