// answer.cpp — the answer renderer: parse, edit the tree, write, add citation buttons.
#include "documents/answer.h"

#include "documents/markdown.h"
#include "platform/text.h"

#include <cmark-gfm.h>

#include <charconv>
#include <cstring>

namespace documents::answer {
namespace {


// Depth-first step to the node after `node`, not descending into it. Leaving a
// link on the way up lowers `links`.
cmark_node* next_after(cmark_node* node, cmark_node* root, int& links) {
    while (node != root) {
        if (cmark_node* next = cmark_node_next(node)) return next;
        node = cmark_node_parent(node);
        if (node != root && cmark_node_get_type(node) == CMARK_NODE_LINK) --links;
    }
    return nullptr;
}

cmark_node* new_text(std::string_view text) {
    cmark_node* node = cmark_node_new(CMARK_NODE_TEXT);
    cmark_node_set_literal(node, std::string(text).c_str());
    return node;
}

// Raw HTML shows as typed: an HTML block becomes a paragraph of its text, inline
// HTML becomes text. Images give way to their description. Links keep only
// allowed destinations. Returns the node that the walk continues from.
cmark_node* neutralize(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_HTML_BLOCK: {
        std::string_view literal = cmark_node_get_literal(node);
        while (!literal.empty() && (literal.back() == '\n' || literal.back() == '\r'))
            literal.remove_suffix(1);
        cmark_node* para = cmark_node_new(CMARK_NODE_PARAGRAPH);
        cmark_node_append_child(para, new_text(literal));
        cmark_node_replace(node, para);
        cmark_node_free(node);
        return para;
    }
    case CMARK_NODE_HTML_INLINE: {
        cmark_node* text = new_text(cmark_node_get_literal(node));
        cmark_node_replace(node, text);
        cmark_node_free(node);
        return text;
    }
    case CMARK_NODE_IMAGE: {
        cmark_node* first = cmark_node_first_child(node);
        while (cmark_node* child = cmark_node_first_child(node)) cmark_node_insert_before(node, child);
        cmark_node* after = first ? first : new_text("");
        if (!first) cmark_node_insert_before(node, after);
        cmark_node_free(node);
        return neutralize(after);
    }
    case CMARK_NODE_LINK: {
        const char* url = cmark_node_get_url(node);
        if (!link_allowed(url ? url : "")) cmark_node_set_url(node, "#");
        return node;
    }
    default:
        return node;
    }
}

bool in_address(char c) {
    return c >= '!' && c <= '~' && c != '"' && c != '<' && c != '>' && c != '`';
}

// Finds the next "https://" or "http://" from `from`; sets the prefix length.
std::size_t find_address(std::string_view text, std::size_t from, std::size_t& prefix) {
    for (std::size_t at = text.find("http", from); at != std::string_view::npos;
         at = text.find("http", at + 1)) {
        std::string_view rest = text.substr(at + 4);
        if (rest.substr(0, 4) == "s://") { prefix = 8; return at; }
        if (rest.substr(0, 3) == "://") { prefix = 7; return at; }
    }
    return std::string_view::npos;
}

// End of the bare address that starts at `at`, trailing punctuation trimmed.
std::size_t address_end(std::string_view text, std::size_t at) {
    std::size_t end = at, open = 0, close = 0;
    while (end < text.size() && in_address(text[end])) {
        open += text[end] == '(';
        close += text[end] == ')';
        ++end;
    }
    while (end > at) {
        char last = text[end - 1];
        if (std::strchr("!'*,.:;?]}", last)) {
            --end;
        } else if (last == ')' && close > open) {
            --end;
            --close;
        } else {
            break;
        }
    }
    return end;
}

// Turns the bare addresses of one text node into links. Returns the last node
// that now stands where the text was.
cmark_node* link_addresses(cmark_node* node) {
    std::string_view text = cmark_node_get_literal(node);
    std::size_t emitted = 0, from = 0, prefix = 0;
    bool linked = false;
    // `text` stays valid: this node's literal changes only at the very end.
    for (std::size_t at; (at = find_address(text, from, prefix)) != std::string_view::npos;) {
        std::size_t end = address_end(text, at);
        if (end - at <= prefix) {
            from = at + prefix;
            continue;
        }
        if (at > emitted) cmark_node_insert_before(node, new_text(text.substr(emitted, at - emitted)));
        std::string address(text.substr(at, end - at));
        cmark_node* link = cmark_node_new(CMARK_NODE_LINK);
        cmark_node_set_url(link, address.c_str());
        cmark_node_set_title(link, "");
        cmark_node_append_child(link, new_text(address));
        cmark_node_insert_before(node, link);
        emitted = from = end;
        linked = true;
    }
    if (!linked) return node;
    if (emitted < text.size()) {
        cmark_node_set_literal(node, std::string(text.substr(emitted)).c_str());
        return node;
    }
    cmark_node* last = cmark_node_previous(node);
    cmark_node_free(node);
    return last;
}

// Merges a text node with the text nodes that follow it.
void merge_texts(cmark_node* node) {
    cmark_node* next = cmark_node_next(node);
    if (!next || cmark_node_get_type(next) != CMARK_NODE_TEXT) return;
    std::string merged = cmark_node_get_literal(node);
    while (next && cmark_node_get_type(next) == CMARK_NODE_TEXT) {
        merged += cmark_node_get_literal(next);
        cmark_node* after = cmark_node_next(next);
        cmark_node_free(next);
        next = after;
    }
    cmark_node_set_literal(node, merged.c_str());
}

void edit_tree(cmark_node* doc) {
    int links = 0;
    // First pass: what the parser produced that may not pass as it is.
    for (cmark_node* node = cmark_node_first_child(doc); node;) {
        node = neutralize(node);
        if (cmark_node* child = cmark_node_first_child(node)) node = child;
        else node = next_after(node, doc, links);
    }
    // Second pass: whole texts, and the bare addresses in those outside links.
    // Code blocks hold no text nodes, and inline code is a node of its own.
    links = 0;
    for (cmark_node* node = cmark_node_first_child(doc); node;) {
        cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_TEXT) {
            merge_texts(node);
            // What stands in the text's place now, links included, is finished.
            if (links == 0) node = link_addresses(node);
            node = next_after(node, doc, links);
            continue;
        }
        if (type == CMARK_NODE_LINK) ++links;
        if (cmark_node* child = cmark_node_first_child(node)) {
            node = child;
        } else {
            if (type == CMARK_NODE_LINK) --links;  // a link without text
            node = next_after(node, doc, links);
        }
    }
}

// One piece of a marker: "L", an optional "+", decimal digits; 1 <= n <= sources.
bool cite_number(std::string_view piece, std::uint64_t sources, std::uint64_t& n) {
    piece = platform::text::trim(piece);
    if (piece.size() < 2 || piece[0] != 'L') return false;
    piece.remove_prefix(1);
    if (piece[0] == '+') piece.remove_prefix(1);
    if (piece.empty()) return false;
    for (char c : piece)
        if (c < '0' || c > '9') return false;
    auto [end, err] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    return err == std::errc() && end == piece.data() + piece.size() && n >= 1 && n <= sources;
}

// Splits marker content at ",", "，", ";" and "；", empty pieces included.
template <class F>
bool each_piece(std::string_view content, F&& f) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= content.size();) {
        std::size_t sep = 0;
        if (i == content.size()) sep = 1;
        else if (content[i] == ',' || content[i] == ';') sep = 1;
        else if (content.compare(i, 3, "\xEF\xBC\x8C") == 0 || content.compare(i, 3, "\xEF\xBC\x9B") == 0) sep = 3;
        if (sep) {
            if (!f(content.substr(start, i - start))) return false;
            i += sep;
            start = i;
        } else {
            ++i;
        }
    }
    return true;
}

// Replaces the marker at html[at] ("[L...]") by buttons; returns the position
// after it, or 0 when it is no citation.
std::size_t cite(std::string_view html, std::size_t at, std::uint64_t sources, std::string& out) {
    constexpr std::size_t max_content = 60;
    std::size_t close = html.substr(at + 1, max_content + 1).find(']');
    if (close == std::string_view::npos) return 0;
    std::string_view content = html.substr(at + 1, close);
    std::uint64_t n = 0;
    bool ok = each_piece(content, [&](std::string_view piece) { return cite_number(piece, sources, n); });
    if (!ok) return 0;
    each_piece(content, [&](std::string_view piece) {
        cite_number(piece, sources, n);
        std::string num = std::to_string(n);
        out += "<button type=\"button\" class=\"cite\" data-ref=\"";
        out += num;
        out += "\">[L";
        out += num;
        out += "]</button>";
        return true;
    });
    return at + 1 + close + 1;
}

// Citation buttons go only into text: a marker inside a tag, such as in a link's
// title attribute, stays as it is so that the markup is never broken.
std::string add_citations(std::string_view html, std::uint64_t sources) {
    std::string out;
    out.reserve(html.size() + html.size() / 8);
    bool in_tag = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < html.size(); ++i) {
        char c = html[i];
        if (in_tag) {
            in_tag = c != '>';
        } else if (c == '<') {
            in_tag = true;
        } else if (c == '[' && sources > 0 && i + 1 < html.size() && html[i + 1] == 'L') {
            out.append(html, copied, i - copied);
            if (std::size_t after = cite(html, i, sources, out)) {
                copied = after;
                i = after - 1;
            } else {
                copied = i;
                ++i;  // "[L" stays; the scan goes on after it
            }
        }
    }
    out.append(html, copied, html.size() - copied);
    return out;
}

}  // namespace

bool link_allowed(std::string_view destination) {
    std::string_view d = platform::text::trim(destination);
    auto starts = [&](std::string_view prefix) {
        return d.size() >= prefix.size() && platform::text::equal_ascii_nocase(d.substr(0, prefix.size()), prefix);
    };
    if (starts("https://") || starts("http://")) return true;
    return !d.empty() && d[0] == '/' && (d.size() == 1 || d[1] != '/');
}

std::string to_html(std::string_view markdown, std::uint64_t sources) {
    if (markdown.empty()) return {};
    markdown::Document doc = markdown::parse(markdown);
    edit_tree(doc.get());
    markdown::Html html = markdown::write_html(doc.get());
    doc.reset();  // the tree is no longer needed; give its memory back first
    return add_citations(html.get(), sources);
}

}  // namespace documents::answer
