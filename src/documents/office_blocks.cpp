// office_blocks.cpp — answer Markdown as the flat paragraphs and tables that the
// Office writers lay out, and the small text helpers that all writers share.
#include "documents/markdown.h"
#include "documents/office.h"
#include "platform/text.h"

#include <cmark-gfm-core-extensions.h>

#include <cstdint>
#include <optional>

namespace documents::office {
namespace {


// The list being read and the number its next item will show. `next` starts at the list's start
// number and is advanced by each item, so a list opening with "3." numbers its items 3., 4., 5.
struct ListState {
    bool ordered = false;
    std::uint64_t next = 1;
};

// The converter's state while it reads one answer.
class Converter {
public:
    // Finished blocks in document order. markdown_blocks moves them out after finish().
    std::vector<DocBlock> blocks;

    // Handles a node's enter event. Block nodes first flush() the runs gathered so far, so text
    // never carries across a block border. Inline nodes only raise a formatting counter or append
    // runs.
    void enter(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_HEADING: {
            flush();
            int level = cmark_node_get_heading_level(node);
            // Heading levels 3 to 6 all map to Heading3. The style stays set for every paragraph
            // flushed until the heading is left.
            style_ = level == 1 ? "Heading1" : level == 2 ? "Heading2" : "Heading3";
            break;
        }
        case CMARK_NODE_BLOCK_QUOTE:
            flush();
            ++quotes_;
            break;
        case CMARK_NODE_CODE_BLOCK:
            flush();
            code_block(cmark_node_get_literal(node));
            flush();
            break;
        case CMARK_NODE_LIST: {
            flush();
            bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            int start = cmark_node_get_list_start(node);
            // A negative start number is clamped to 0 before it is stored as unsigned.
            lists_.push_back({ordered, static_cast<std::uint64_t>(start < 0 ? 0 : start)});
            break;
        }
        case CMARK_NODE_ITEM:
            flush();
            // The item takes the list's current number and advances it. Outside an ordered list,
            // including when no list is on the stack, the marker is a bullet.
            if (!lists_.empty() && lists_.back().ordered) marker_ = std::to_string(lists_.back().next++) + ".";
            else marker_ = "\xE2\x80\xA2";  // •
            break;
        case CMARK_NODE_EMPH:
            ++italic_;
            break;
        case CMARK_NODE_STRONG:
            ++bold_;
            break;
        case CMARK_NODE_LINK: {
            const char* url = cmark_node_get_url(node);
            link_url_ = url ? url : "";
            break;
        }
        case CMARK_NODE_TEXT:
            add(cmark_node_get_literal(node));
            break;
        case CMARK_NODE_CODE:
            add(cmark_node_get_literal(node), true);
            break;
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK:
            // Markup stays literal text; a block's markup joins the runs of
            // whatever paragraph is flushed next.
            add(cmark_node_get_literal(node));
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            add("\n");
            break;
        case CMARK_NODE_THEMATIC_BREAK:
            flush();
            break;
        default:
            // Table nodes come from the GFM extension rather than the core switch, so they are
            // recognised through the markdown helpers. Entering a table starts an empty DocTable.
            // Entering a row records whether it is the header row, which makes every run added
            // inside it bold.
            if (markdown::is_table(node)) {
                flush();
                table_ = DocTable{};
            } else if (markdown::is_table_row(node)) {
                in_head_ = cmark_gfm_extensions_get_table_row_is_header(node) != 0;
            }
            break;
        }
    }

    // Handles a node's exit event. It undoes the counters raised in enter() and closes paragraphs,
    // cells, rows and tables.
    void leave(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
            flush();
            break;
        case CMARK_NODE_ITEM:
            flush();
            // An item left without text must not hand its marker to the
            // paragraph after the list.
            marker_.clear();
            break;
        case CMARK_NODE_HEADING:
            flush();
            style_.clear();
            break;
        case CMARK_NODE_BLOCK_QUOTE:
            flush();
            // Counters are floored at zero so an unmatched exit cannot wrap them.
            if (quotes_ > 0) --quotes_;
            break;
        case CMARK_NODE_LIST:
            flush();
            if (!lists_.empty()) lists_.pop_back();
            break;
        case CMARK_NODE_EMPH:
            if (italic_ > 0) --italic_;
            break;
        case CMARK_NODE_STRONG:
            if (bold_ > 0) --bold_;
            break;
        case CMARK_NODE_LINK:
            end_link();
            break;
        default:
            if (markdown::is_table(node)) {
                // The table is appended only when it is left, after all its rows. It therefore
                // follows any paragraph flushed when it was entered.
                if (table_) blocks.emplace_back(std::move(*table_));
                table_.reset();
            } else if (markdown::is_table_row(node)) {
                bool head = cmark_gfm_extensions_get_table_row_is_header(node) != 0;
                in_head_ = false;
                if (table_) {
                    // header_rows counts the header rows seen. GFM tables have one header row, so
                    // it ends at 1.
                    table_->rows.push_back(std::move(row_));
                    if (head) ++table_->header_rows;
                }
                row_.clear();
            } else if (markdown::is_table_cell(node)) {
                // The cell takes the runs added since the previous cell ended. A cell without text
                // becomes an empty DocCell, which keeps the later cells in their columns.
                row_.push_back(std::move(runs_));
                runs_.clear();
            }
            break;
        }
    }

    // Flushes runs still pending when the walk ends, such as the markup of a trailing HTML block.
    void finish() { flush(); }

private:
    // Runs of the paragraph or table cell being built. They are emptied by flush() or when a cell
    // is left.
    std::vector<DocRun> runs_;
    // Nesting depths. A run is bold while any strong span is open, and italic likewise. quotes_
    // counts the enclosing block quotes.
    unsigned bold_ = 0, italic_ = 0, quotes_ = 0;
    bool in_code_ = false, in_head_ = false;
    std::vector<ListState> lists_;
    std::string marker_, style_;
    // Set while inside a link; end_link() reads it and resets it.
    std::optional<std::string> link_url_;
    // Present only while a table's rows are being read. row_ holds the cells of the current row.
    std::optional<DocTable> table_;
    DocRow row_;

    void add(std::string_view text, bool code = false) {
        // Formatting is read from the counters when the text is added. For example, "**a *b***"
        // yields run "a" bold, then "b" bold and italic.
        runs_.push_back(DocRun{std::string(text), bold_ > 0 || in_head_, italic_ > 0, code || in_code_});
    }

    // A paragraph is kept only if some run has non-blank text. Otherwise the runs are dropped, but
    // marker_ is kept, so an item's marker waits for the item's first real text.
    void flush() {
        bool has_text = false;
        for (const DocRun& run : runs_)
            if (!platform::text::trim(run.text).empty()) { has_text = true; break; }
        if (!has_text) {
            runs_.clear();
            return;
        }
        DocParagraph para;
        para.runs = std::move(runs_);
        // The marker is moved and then cleared, so only an item's first paragraph shows it. The
        // style is copied, not moved, because a heading keeps it until left.
        para.marker = std::move(marker_);
        para.style = style_;
        // Level counts enclosing quotes plus enclosing lists. An item of a nested list inside a
        // quote gets 1 + 2 = 3.
        para.level = quotes_ + static_cast<std::uint32_t>(lists_.size());
        blocks.emplace_back(std::move(para));
        runs_.clear();
        marker_.clear();
    }

    // Every line of a code block is a paragraph of its own; blank lines vanish.
    void code_block(std::string_view text) {
        in_code_ = true;
        // Each newline flushes the line before it. Text after the last newline, usually empty, is
        // added and left for the flush that follows the call.
        for (std::size_t start = 0;;) {
            std::size_t nl = text.find('\n', start);
            add(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
            if (nl == std::string_view::npos) break;
            flush();
            start = nl + 1;
        }
        in_code_ = false;
    }

    // A link with words of its own is followed by its address, so that the
    // address survives in a document without links.
    void end_link() {
        // Only addresses starting with "http" are appended. runs_text covers the whole paragraph
        // so far, not just the link's words. An autolink, whose text is its own address, therefore
        // ends with it and gets nothing added. For example, "[docs](URL)" ends as "docs (URL)".
        if (link_url_ && link_url_->size() >= 4 && link_url_->compare(0, 4, "http") == 0) {
            std::string text = runs_text(runs_);
            bool ends_with_url = text.size() >= link_url_->size() &&
                                 text.compare(text.size() - link_url_->size(), link_url_->size(), *link_url_) == 0;
            if (!ends_with_url) add(" (" + *link_url_ + ")");
        }
        link_url_.reset();
    }
};

}  // namespace

// Walks the parsed tree with cmark's iterator, handing each enter and exit event to the converter.
// The document node itself is skipped.
std::vector<DocBlock> markdown_blocks(std::string_view markdown) {
    Converter conv;
    markdown::Document doc = markdown::parse(markdown);
    cmark_iter* iter = cmark_iter_new(doc.get());
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (node == doc.get()) continue;
        if (ev == CMARK_EVENT_ENTER) conv.enter(node);
        else conv.leave(node);
    }
    // The iterator is freed while the tree it walks is still alive.
    cmark_iter_free(iter);
    conv.finish();
    return std::move(conv.blocks);
}

// Builds on markdown_blocks, keeping only the table blocks. Each cell is flattened to its trimmed
// text, so formatting is lost.
std::vector<TableText> answer_tables(std::string_view markdown) {
    std::vector<TableText> tables;
    for (const DocBlock& block : markdown_blocks(markdown)) {
        const auto* table = std::get_if<DocTable>(&block);
        if (!table) continue;
        TableText text;
        text.header_rows = table->header_rows;
        for (const DocRow& row : table->rows) {
            std::vector<std::string>& cells = text.rows.emplace_back();
            for (const DocCell& cell : row) cells.push_back(runs_text(cell));
        }
        tables.push_back(std::move(text));
    }
    return tables;
}

std::string runs_text(const std::vector<DocRun>& runs) {
    std::string text;
    for (const DocRun& run : runs) text += run.text;
    return std::string(platform::text::trim(text));
}

std::string xml_text(std::string_view text) {
    std::string out;
    // The extra sixteenth of capacity leaves room for entities to grow the output.
    out.reserve(text.size() + text.size() / 16);
    // Each pass consumes one ASCII byte directly, or one multi-byte sequence through
    // platform::text::next, which advances i itself.
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; ++i; continue;
        case '<': out += "&lt;"; ++i; continue;
        case '>': out += "&gt;"; ++i; continue;
        // The apostrophe is left as is. Results therefore belong in content or in double-quoted
        // attributes, which is how every writer here uses them.
        case '"': out += "&quot;"; ++i; continue;
        case '\t': case '\n': case '\r': out += c; ++i; continue;
        default: break;
        }
        // Other bytes below 0x20 are control characters and are dropped.
        if (static_cast<unsigned char>(c) < 0x20) { ++i; continue; }
        if (static_cast<unsigned char>(c) < 0x80) { out += c; ++i; continue; }
        const char32_t cp = platform::text::next(text, i);
        if (cp != 0xFFFE && cp != 0xFFFF) platform::text::append(out, cp);
    }
    return out;
}

}  // namespace documents::office
