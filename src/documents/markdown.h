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

namespace documents::markdown {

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
// Returns the writer's own NUL-terminated buffer, which saves a copy.
Html write_html(cmark_node* document);

// Node kinds that the table and strikethrough extensions add.
bool is_table(cmark_node* node);
bool is_table_row(cmark_node* node);   // header row included
bool is_table_cell(cmark_node* node);


}  // namespace documents::markdown
