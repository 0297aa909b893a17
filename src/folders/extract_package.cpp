// extract_package.cpp — Office packages: the ZIP container, its XML parts read
// with a pull reader, and the relationship parts that tie them together.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <libxml/parser.h>
#include <zip.h>

#include "folders/extract_readers.h"
#include "platform/child_process.h"
#include "utf8.h"

namespace folders::extract {

// ---- ZIP ----------------------------------------------------------------------

void PackageClose::operator()(zip* package) const {
    // zip_discard closes the archive without writing anything back, which suits a package opened
    // read-only.
    if (package) zip_discard(package);
}

// The variant holds either the open package or a message for the user.
std::variant<Package, std::string> open_package(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "could not open the file: " + child_process::error_text(errno);
    int error = 0;
    // On success libzip takes over the descriptor and closes it with the archive. On failure the
    // descriptor stays open, so it is closed here.
    zip_t* package = zip_fdopen(fd, ZIP_RDONLY, &error);
    if (!package) {
        ::close(fd);
        return std::string("the file is damaged, or password-protected (Office encrypts protected files)");
    }
    return Package(package);
}

// Reads one part whole, up to largest_part bytes. Returns none when the part is missing, a read
// fails or the bytes are not valid UTF-8.
std::optional<std::string> zip_text(zip* package, std::string_view part) {
    const std::string name(part);
    zip_file_t* file = zip_fopen(package, name.c_str(), 0);
    if (!file) return std::nullopt;
    std::string bytes;
    zip_stat_t st;
    // The stored size serves only to reserve memory, capped at largest_part, so the reservation
    // never exceeds that cap whatever size the entry claims.
    if (zip_stat(package, name.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        bytes.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, largest_part)));
    char buf[1 << 16];
    bool failed = false;
    // Each read asks for at most 64 KiB and never more than is left under largest_part, so a
    // longer part stops at that size.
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
    if (failed || !is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
}

// ---- XML ------------------------------------------------------------------------

std::string_view local_name(std::string_view name) {
    // Drops a namespace prefix: 'w:t' gives 't', and a name without a colon is returned whole.
    auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Appends the text a reference's name stands for. '#65' and '#x41' both give 'A', and 'amp' gives
// '&'. Malformed digits, unknown names and values out of range append nothing.
void unescape_xml(std::string_view name, std::string& out) {
    if (!name.empty() && name.front() == '#') {
        std::string_view digits = name.substr(1);
        int base = 10;
        if (!digits.empty() && digits.front() == 'x') {
            base = 16;
            digits.remove_prefix(1);
        }
        if (digits.empty()) return;
        std::uint32_t value = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return;
            value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
            // Stopping once the value passes U+10FFFF keeps the next multiplication within 32
            // bits, since it is at most 0x10FFFF * 16 + 15.
            if (value > 0x10FFFF) return;
        }
        // XML allows neither NUL nor the surrogates as characters.
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return;
        utf8::append(out, value);
        return;
    }
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
}

namespace {

// libxml2 passes null for absent names and prefixes, and they read as empty here.
std::string_view view_of(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// user is the XmlPull that was given to the push parser as its context.
XmlPull& pull_of(void* user) { return *static_cast<XmlPull*>(user); }

// 'r' and 'id' give 'r:id'; with no prefix the result is just the local name.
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
    // For example, a raw value 'R&#38;D' becomes 'R&D'. The value runs from begin to end and has
    // no terminating NUL.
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
    // Element names keep only their local part, while attribute names keep their prefix so rel_id
    // can tell 'r:id' from 'id'.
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
        // For example, '<w:br/>' yields a single empty event and no end event.
        pull.drop_next_end = true;
    }
    pull.push(std::move(item));
}

void on_end(void* user, const xmlChar* local, const xmlChar*, const xmlChar*) {
    auto& pull = pull_of(user);
    // Swallows the end event libxml2 sends for a self-closing element that on_start flagged.
    if (pull.drop_next_end) {
        pull.drop_next_end = false;
        return;
    }
    pull.push({XmlPull::Event::end, std::string(local_name(view_of(local))), {}, {}});
}

void on_text(void* user, const xmlChar* text, int length) {
    // Text arrives in pieces of given length without a NUL, and one element's text may become
    // several text events.
    pull_of(user).push(
        {XmlPull::Event::text, {}, std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)), {}});
}

// References the parser leaves unresolved become text through unescape_xml. An unknown name gives
// an empty text event.
void on_reference(void* user, const xmlChar* name) {
    std::string text;
    unescape_xml(view_of(name), text);
    pull_of(user).push({XmlPull::Event::text, {}, std::move(text), {}});
}

void on_error(void* user, xmlErrorPtr error) {
    // Warnings and namespace errors, such as an undeclared prefix, are ignored. Only errors and
    // fatal errors are kept, with trailing newlines and spaces removed.
    if (!error || error->level < XML_ERR_ERROR || error->domain == XML_FROM_NAMESPACE) return;
    std::string message = error->message ? error->message : "XML error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    pull_of(user).keep_error(std::move(message));
}

xmlSAXHandler handler() {
    // Only these callbacks: no DTD, entity or external-subset handling exists,
    // so nothing can be loaded or expanded.
    xmlSAXHandler h{};
    // XML_SAX2_MAGIC makes libxml2 call the namespace-aware startElementNs and endElementNs
    // callbacks.
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = on_start;
    h.endElementNs = on_end;
    h.characters = on_text;
    // Whitespace and CDATA reach the reader as ordinary text.
    h.ignorableWhitespace = on_text;
    h.cdataBlock = on_text;
    h.reference = on_reference;
    h.serror = on_error;
    return h;
}

// The size of each chunk fed to the push parser.
constexpr std::size_t piece = 64 * 1024;

}  // namespace

XmlPull::XmlPull(std::string_view document) : document_(document) {
    // The parser gets this object as its context so the callbacks can queue events on it.
    // XML_PARSE_NONET keeps it off the network.
    xmlInitParser();
    xmlSAXHandler h = handler();
    ctxt_ = xmlCreatePushParserCtxt(&h, this, nullptr, 0, nullptr);
    if (ctxt_) xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET);
}

XmlPull::~XmlPull() {
    if (ctxt_) xmlFreeParserCtxt(ctxt_);
}

// Feeds the next chunk of up to 64 KiB and marks the last one as the end of input. For example,
// 150 KiB go in as 64, 64 and 22 KiB, and an empty document gets one empty, final chunk.
bool XmlPull::feed() {
    if (finished_ || failed_) return false;
    if (!ctxt_) {
        failed_ = true;
        if (error_.empty()) error_ = "the XML parser could not be made";
        return false;
    }
    const std::size_t n = std::min(piece, document_.size() - fed_);
    const bool last = fed_ + n == document_.size();
    int rc = xmlParseChunk(ctxt_, document_.data() + fed_, static_cast<int>(n), last ? 1 : 0);
    fed_ += n;
    // The first error message is kept. A failing chunk still returns true so next can hand out the
    // events it queued, and only the call after that returns false.
    if (rc != 0 || !ctxt_->wellFormed) {
        failed_ = true;
        if (error_.empty()) error_ = "the XML is not well-formed";
    } else if (last) {
        finished_ = true;
    }
    return true;
}

XmlPull::Event XmlPull::next() {
    // Loops because a chunk may queue no events at all. The queue is cleared only once every event
    // in it has been handed out.
    while (next_ == queue_.size()) {
        queue_.clear();
        next_ = 0;
        // Error or done is reported only after all queued events were consumed.
        if (!feed()) return failed_ ? Event::error : Event::done;
    }
    current_ = std::move(queue_[next_++]);
    return current_.event;
}

// Returns the first attribute whose local name matches, so 'id' finds 'r:id' as well as a plain
// 'id'.
std::optional<std::string> attr(XmlPull& element, std::string_view local) {
    for (const auto& a : element.attributes())
        if (local_name(a.name) == local) return a.value;
    return std::nullopt;
}

// Accepts only a prefixed id such as 'r:id', the form that points into a relationship part. A
// plain 'id' is skipped.
std::optional<std::string> rel_id(XmlPull& element) {
    for (const auto& a : element.attributes())
        if (local_name(a.name) == "id" && a.name != "id") return a.value;
    return std::nullopt;
}

// ---- relationships ------------------------------------------------------------------

std::string resolve_target(std::string_view folder, std::string_view target) {
    // A leading slash means a path from the package root, so '/word/media/a.png' gives
    // 'word/media/a.png'.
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
    // Otherwise the target is resolved against folder. Folder 'word' with 'media/i.png' gives
    // 'word/media/i.png', and with '../customXml/item1.xml' gives 'customXml/item1.xml'. A '..' at
    // the root stays at the root, and '.' and empty pieces are dropped.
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

// Maps each Relationship's Id to its resolved target. A missing or unreadable part gives an empty
// map, a parse error keeps the entries read before it, and a repeated Id keeps the last target.
std::map<std::string, std::string> read_rels(zip* package, std::string_view part, std::string_view folder) {
    std::map<std::string, std::string> rels;
    auto text = zip_text(package, part);
    if (!text) return rels;
    XmlPull xml(*text);
    for (;;) {
        auto event = xml.next();
        if (event == XmlPull::Event::done || event == XmlPull::Event::error) break;
        // Both start and empty events are accepted, so written-out and self-closing Relationship
        // elements both count.
        if ((event == XmlPull::Event::start || event == XmlPull::Event::empty) && xml.name() == "Relationship") {
            auto id = attr(xml, "Id");
            auto target = attr(xml, "Target");
            if (id && target) rels[*id] = resolve_target(folder, *target);
        }
    }
    return rels;
}

}  // namespace folders::extract
