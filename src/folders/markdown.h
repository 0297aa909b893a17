// markdown.h — the one place where answer Markdown is parsed.
//
// Answers are CommonMark with pipe tables and "~~" strikethrough and nothing
// else: the answer renderer (answer.h) edits the parsed tree and writes HTML,
// the Office block converter (office.h) walks the same kind of tree unedited.
// Keeping the parser options here means both always read an answer the same way.
#pragma once

#include <cmark-gfm.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace folders::markdown {

struct NodeFree {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using Document = std::unique_ptr<cmark_node, NodeFree>;

// Parses answer Markdown. Invalid UTF-8 is replaced by U+FFFD; never fails.
Document parse(std::string_view markdown);

struct CharsFree {
    void operator()(char* text) const;
};
using Html = std::unique_ptr<char, CharsFree>;

// The HTML writer in its safe mode: raw HTML left in the tree is dropped and
// dangerous link schemes lose their address. Soft line breaks become <br />.
// Answers the writer's own NUL-terminated buffer, which saves a copy.
Html write_html(cmark_node* document);

// Node kinds that the table and strikethrough extensions add.
bool is_table(cmark_node* node);
bool is_table_row(cmark_node* node);   // header row included
bool is_table_cell(cmark_node* node);

// Trims Unicode White_Space from both ends of UTF-8 text.
std::string_view trim_space(std::string_view text);

// Number of Unicode scalar values in UTF-8 text (a stray byte counts as one).
std::size_t count_chars(std::string_view text);

}  // namespace folders::markdown
