// markdown.cpp — parser set-up shared by the answer renderer and the block converter.
#include "documents/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace documents::markdown {
namespace {

struct Extensions {
    cmark_syntax_extension* table = nullptr;
    cmark_syntax_extension* strikethrough = nullptr;
};

// Registering the core extensions touches a global registry that is not
// guarded, so it happens exactly once; afterwards lookups only read it.
const Extensions& extensions() {
    static const Extensions ext = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return Extensions{cmark_find_syntax_extension("table"),
                          cmark_find_syntax_extension("strikethrough")};
    }();
    return ext;
}

bool type_is(cmark_node* node, const char* name) {
    if (cmark_node_get_syntax_extension(node) == nullptr) return false;
    const char* type = cmark_node_get_type_string(node);
    return type != nullptr && std::strcmp(type, name) == 0;
}

}  // namespace

Document parse(std::string_view markdown) {
    const Extensions& ext = extensions();
    // Only "~~" strikes through: answers write "~5%" for "about 5%".
    cmark_parser* parser =
        cmark_parser_new(CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE);
    cmark_parser_attach_syntax_extension(parser, ext.table);
    cmark_parser_attach_syntax_extension(parser, ext.strikethrough);
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    Document doc(cmark_parser_finish(parser));
    cmark_parser_free(parser);
    return doc;
}

void CharsFree::operator()(char* text) const { std::free(text); }

Html write_html(cmark_node* document) {
    // CMARK_OPT_UNSAFE stays off: whatever raw HTML or script address the
    // renderer's edits might have missed is still left out by the writer.
    return Html(cmark_render_html(document, CMARK_OPT_HARDBREAKS, nullptr));
}

bool is_table(cmark_node* node) { return type_is(node, "table"); }

bool is_table_row(cmark_node* node) {
    return type_is(node, "table_row") || type_is(node, "table_header");
}

bool is_table_cell(cmark_node* node) { return type_is(node, "table_cell"); }

}  // namespace documents::markdown
