// package.cpp — Office packages: the ZIP container, its XML parts read
// with a pull reader, and the relationship parts that tie them together.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <libxml/parser.h>
#include <zip.h>

#include "reader/formats.h"
#include "platform/child_process.h"
#include "platform/text.h"

namespace folders::extract {

// ---- ZIP ----------------------------------------------------------------------

void PackageClose::operator()(zip* package) const {
    if (package) zip_discard(package);
}

Result<Package> open_package(const std::filesystem::path& path) {
    auto opened = open_regular(path);
    if (!opened) return opened.error();
    const int fd = *opened;
    int error = 0;
    zip_t* package = zip_fdopen(fd, ZIP_RDONLY, &error);
    if (!package) {
        ::close(fd);
        return Failure::say("the file is damaged, or password-protected (Office encrypts protected files)");
    }
    return Package(package);
}

std::optional<std::string> zip_text(zip* package, std::string_view part) {
    const std::string name(part);
    zip_file_t* file = zip_fopen(package, name.c_str(), 0);
    if (!file) return std::nullopt;
    std::string bytes;
    zip_stat_t st;
    if (zip_stat(package, name.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        bytes.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, largest_part)));
    char buf[1 << 16];
    bool failed = false;
    while (bytes.size() < largest_part) {
        zip_uint64_t want = std::min<zip_uint64_t>(sizeof buf, largest_part - bytes.size());
        zip_int64_t n = zip_fread(file, buf, want);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    if (failed || !platform::text::is_valid(bytes)) return std::nullopt;
    return bytes;
}

// ---- XML ------------------------------------------------------------------------

std::string_view local_name(std::string_view name) {
    auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

namespace {

// The character of a character reference's name ("#65", "#x4e2d"), or nothing
// when it is malformed or names no character.
std::optional<char32_t> character_reference(std::string_view name) {
    if (name.empty() || name.front() != '#') return std::nullopt;
    std::string_view digits = name.substr(1);
    int base = 10;
    if (!digits.empty() && digits.front() == 'x') {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        if (value > 0x10FFFF) return std::nullopt;
    }
    // XML allows neither NUL nor the surrogates as characters.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

bool is_predefined_entity(std::string_view name) {
    return name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos";
}

}  // namespace

void unescape_xml(std::string_view name, std::string& out) {
    if (!name.empty() && name.front() == '#') {
        if (auto c = character_reference(name)) platform::text::append(out, *c);
        return;
    }
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
}

namespace {

std::string_view view_of(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

XmlPull& pull_of(void* user) { return *static_cast<XmlPull*>(user); }

std::string qualified(const xmlChar* prefix, const xmlChar* local) {
    std::string name;
    if (prefix) {
        name = view_of(prefix);
        name += ':';
    }
    name += view_of(local);
    return name;
}

// Attribute values come with "&" kept as the reference "&#38;" while the parser
// leaves entities alone; everything else is already resolved.
std::string attribute_value(const xmlChar* begin, const xmlChar* end) {
    std::string_view raw(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
    std::string out;
    out.reserve(raw.size());
    for (;;) {
        auto at = raw.find("&#38;");
        out += raw.substr(0, at);
        if (at == std::string_view::npos) break;
        out += '&';
        raw.remove_prefix(at + 5);
    }
    return out;
}

void on_start(void* user, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
              int attribute_count, int, const xmlChar** attributes) {
    auto& pull = pull_of(user);
    XmlPull::Item item{XmlPull::Event::start, std::string(local_name(view_of(local))), {}, {}};
    for (int i = 0; i < attribute_count; ++i) {
        const xmlChar** a = attributes + 5 * i;  // local, prefix, URI, value, end
        item.attributes.push_back({qualified(a[1], a[0]), attribute_value(a[3], a[4])});
    }
    // The parser stands on the start tag's end: "/>" means written self-closing,
    // and the end event it sends next is not one of the document's.
    const xmlParserCtxtPtr ctxt = pull.context();
    if (ctxt && ctxt->input && ctxt->input->cur && ctxt->input->cur < ctxt->input->end &&
        ctxt->input->cur[0] == '/') {
        item.event = XmlPull::Event::empty;
        pull.drop_next_end = true;
    }
    pull.push(std::move(item));
}

void on_end(void* user, const xmlChar* local, const xmlChar*, const xmlChar*) {
    auto& pull = pull_of(user);
    if (pull.drop_next_end) {
        pull.drop_next_end = false;
        return;
    }
    pull.push({XmlPull::Event::end, std::string(local_name(view_of(local))), {}, {}});
}

void on_text(void* user, const xmlChar* text, int length) {
    pull_of(user).push(
        {XmlPull::Event::text, {}, std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)), {}});
}

void on_reference(void* user, const xmlChar* name) {
    std::string text;
    unescape_xml(view_of(name), text);
    pull_of(user).push({XmlPull::Event::text, {}, std::move(text), {}});
}

void on_error(void* user, xmlErrorPtr error) {
    if (!error || error->level < XML_ERR_ERROR || error->domain == XML_FROM_NAMESPACE) return;
    std::string message = error->message ? error->message : "XML error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    pull_of(user).keep_error(std::move(message));
}

xmlSAXHandler handler() {
    // Only these callbacks: no DTD, entity or external-subset handling exists,
    // so nothing can be loaded or expanded.
    xmlSAXHandler h{};
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = on_start;
    h.endElementNs = on_end;
    h.characters = on_text;
    h.ignorableWhitespace = on_text;
    h.cdataBlock = on_text;
    h.reference = on_reference;
    h.serror = on_error;
    return h;
}

constexpr std::size_t piece = 64 * 1024;

// ---- references, before the parser sees them ----
//
// The parser treats an undefined entity (&nbsp;) or a reference to a character
// XML does not allow (&#0;, &#xD800;) as a fatal error and would end the walk
// there, losing the rest of the part. So references are settled here: the five
// predefined entities and references to characters that XML allows reach the
// parser; every other reference is left out, which is what it stands for.
// Comments, CDATA sections and processing instructions pass unchanged: a "&"
// inside them is no reference.

enum Lexical : int { markup_or_text = 0, in_comment, in_cdata, in_instruction };

// Longest entity name looked for; a longer one is left to the parser.
constexpr std::size_t longest_reference = 64;

bool is_xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void settle_reference(std::string_view name, std::string& out) {
    if (is_predefined_entity(name)) {
        out += '&';
        out += name;
        out += ';';
    } else if (auto c = character_reference(name); c && is_xml_char(*c)) {
        out += "&#";
        out += std::to_string(static_cast<std::uint32_t>(*c));
        out += ';';
    }
}

// Copies the document from `from` to `out` with references settled, stopping
// at the first token boundary at or after `from + most`. Returns where it
// stopped; `mode` carries the lexical state to the next call.
// No search looks further than the piece, or than a reference's or a closing
// mark's length past it: a run of text, a comment or a section longer than a
// piece would otherwise be searched to its end again for every piece, in a time
// that grows with the square of its length.
std::size_t settle_piece(std::string_view doc, std::size_t from, std::size_t most, int& mode, std::string& out) {
    const std::size_t stop = std::min(doc.size(), from + most);
    const std::string_view upto_stop = doc.substr(0, stop);
    std::size_t i = from;
    while (i < stop) {
        if (mode != markup_or_text) {
            const std::string_view close = mode == in_comment ? "-->" : mode == in_cdata ? "]]>" : "?>";
            // A close that begins inside the piece is found whole.
            const auto at = doc.substr(0, std::min(doc.size(), stop + close.size() - 1)).find(close, i);
            if (at != std::string_view::npos) {
                out.append(doc.substr(i, at + close.size() - i));
                i = at + close.size();
                mode = markup_or_text;
            } else {
                out.append(doc.substr(i, stop - i));
                i = stop;
            }
            continue;
        }
        const auto at = upto_stop.find_first_of("&<", i);
        if (at == std::string_view::npos) {
            out.append(doc.substr(i, stop - i));
            i = stop;
            continue;
        }
        out.append(doc.substr(i, at - i));
        i = at;
        const std::string_view rest = doc.substr(i);
        if (rest.front() == '<') {
            for (auto [open, next] : {std::pair<std::string_view, int>{"<!--", in_comment},
                                      {"<![CDATA[", in_cdata},
                                      {"<?", in_instruction}})
                if (rest.substr(0, open.size()) == open) {
                    out.append(open);
                    i += open.size();
                    mode = next;
                    break;
                }
            if (mode == markup_or_text) {
                out += '<';
                ++i;
            }
            continue;
        }
        const auto end = rest.substr(0, longest_reference + 2).find_first_of(";&<>\"' \t\r\n", 1);
        if (end != std::string_view::npos && end <= longest_reference + 1 && rest[end] == ';') {
            settle_reference(rest.substr(1, end - 1), out);
            i += end + 1;
        } else {
            // Not a reference at all: the parser reports the stray "&".
            out += '&';
            ++i;
        }
    }
    return i;
}

}  // namespace

XmlPull::XmlPull(std::string_view document) : document_(document) {
    xmlInitParser();
    xmlSAXHandler h = handler();
    ctxt_ = xmlCreatePushParserCtxt(&h, this, nullptr, 0, nullptr);
    if (ctxt_) xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET);
}

XmlPull::~XmlPull() {
    if (ctxt_) xmlFreeParserCtxt(ctxt_);
}

bool XmlPull::feed() {
    if (finished_ || failed_) return false;
    if (!ctxt_) {
        failed_ = true;
        if (error_.empty()) error_ = "the XML parser could not be made";
        return false;
    }
    std::string settled;
    fed_ = settle_piece(document_, fed_, piece, lexical_, settled);
    const bool last = fed_ == document_.size();
    int rc = xmlParseChunk(ctxt_, settled.data(), static_cast<int>(settled.size()), last ? 1 : 0);
    if (rc != 0 || !ctxt_->wellFormed) {
        failed_ = true;
        if (error_.empty()) error_ = "the XML is not well-formed";
    } else if (last) {
        finished_ = true;
    }
    return true;
}

XmlPull::Event XmlPull::next() {
    while (next_ == queue_.size()) {
        queue_.clear();
        next_ = 0;
        if (!feed()) return failed_ ? Event::error : Event::done;
    }
    current_ = std::move(queue_[next_++]);
    return current_.event;
}

std::optional<std::string> attr(XmlPull& element, std::string_view local) {
    for (const auto& a : element.attributes())
        if (local_name(a.name) == local) return a.value;
    return std::nullopt;
}

std::optional<std::string> rel_id(XmlPull& element) {
    for (const auto& a : element.attributes())
        if (local_name(a.name) == "id" && a.name != "id") return a.value;
    return std::nullopt;
}

// ---- relationships ------------------------------------------------------------------

std::string resolve_target(std::string_view folder, std::string_view target) {
    if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
    std::vector<std::string_view> pieces;
    auto split = [](std::string_view text, auto&& each) {
        while (true) {
            auto slash = text.find('/');
            each(text.substr(0, slash));
            if (slash == std::string_view::npos) break;
            text.remove_prefix(slash + 1);
        }
    };
    split(folder, [&](std::string_view p) {
        if (!p.empty()) pieces.push_back(p);
    });
    split(target, [&](std::string_view p) {
        if (p.empty() || p == ".") return;
        if (p == "..") {
            if (!pieces.empty()) pieces.pop_back();
            return;
        }
        pieces.push_back(p);
    });
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += '/';
        out += pieces[i];
    }
    return out;
}

std::map<std::string, std::string> read_rels(zip* package, std::string_view part, std::string_view folder,
                                             std::vector<std::string>& cut) {
    std::map<std::string, std::string> rels;
    auto text = zip_text(package, part);
    if (!text) return rels;
    XmlPull xml(*text);
    for (;;) {
        auto event = xml.next();
        if (event == XmlPull::Event::error) cut.push_back("XML error in " + std::string(part) + ": " + xml.error());
        if (event == XmlPull::Event::done || event == XmlPull::Event::error) break;
        if ((event == XmlPull::Event::start || event == XmlPull::Event::empty) && xml.name() == "Relationship") {
            auto id = attr(xml, "Id");
            auto target = attr(xml, "Target");
            if (id && target) rels[*id] = resolve_target(folder, *target);
        }
    }
    return rels;
}

}  // namespace folders::extract
