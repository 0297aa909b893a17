// markdown.cpp — parser set-up shared by the answer renderer and the block converter.
#include "folders/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace folders::markdown {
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

// Decodes the code point starting at text[i]; a malformed byte decodes as
// itself with length 1, which is never white space.
std::uint32_t decode(std::string_view text, std::size_t i, std::size_t& len) {
    auto b = static_cast<unsigned char>(text[i]);
    len = 1;
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + extra >= text.size()) return 0xFFFFFFFF;
    std::uint32_t cp = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0xFFFFFFFF;
        cp = (cp << 6) | (c & 0x3F);
    }
    len = extra + 1;
    return cp;
}

bool is_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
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

std::string_view trim_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len;
        if (!is_space(decode(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t len;
        std::uint32_t cp = decode(text, start, len);
        if (start + len != end || !is_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t count_chars(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len;
        decode(text, i, len);
        i += len;
        ++n;
    }
    return n;
}

}  // namespace folders::markdown
