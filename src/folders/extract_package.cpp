// extract_package.cpp — Office packages: the ZIP container, its XML parts read
// with a pull reader, and the relationship parts that tie them together.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include "folders/extract_readers.h"
#include "platform/child_process.h"

namespace folders::extract {

// ---- ZIP ----------------------------------------------------------------------

void PackageClose::operator()(zip* package) const {
    if (package) zip_discard(package);
}

std::variant<Package, std::string> open_package(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "could not open the file: " + child_process::error_text(errno);
    int error = 0;
    zip_t* package = zip_fdopen(fd, ZIP_RDONLY, &error);
    if (!package) {
        ::close(fd);
        return std::string("the file is damaged, or password-protected (Office encrypts protected files)");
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
    if (failed || !is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
}

// ---- XML ------------------------------------------------------------------------

std::string_view local_name(std::string_view name) {
    auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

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
            if (value > 0x10FFFF) return;
        }
        // XML allows neither NUL nor the surrogates as characters.
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return;
        append_utf8(out, value);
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

void keep_error(void* user, xmlErrorPtr error) {
    if (!error || error->level < XML_ERR_ERROR) return;
    auto* text = static_cast<std::string*>(user);
    *text = error->message ? error->message : "XML error";
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
}

}  // namespace

XmlPull::XmlPull(std::string_view document) {
    xmlInitParser();
    // Only what the part holds is read: no network, no external DTD or entity,
    // and entities are left as references rather than expanded.
    const int options = XML_PARSE_NONET;
    reader_ = xmlReaderForMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8", options);
    if (reader_) xmlTextReaderSetStructuredErrorHandler(reader_, keep_error, &error_);
}

XmlPull::~XmlPull() {
    if (reader_) xmlFreeTextReader(reader_);
}

XmlPull::Event XmlPull::next() {
    if (!reader_) {
        if (error_.empty()) error_ = "the XML reader could not be made";
        return Event::error;
    }
    for (;;) {
        int rc = xmlTextReaderRead(reader_);
        if (rc == 0) return Event::done;
        if (rc < 0) {
            if (error_.empty()) error_ = "the XML could not be read";
            return Event::error;
        }
        switch (xmlTextReaderNodeType(reader_)) {
            case XML_READER_TYPE_ELEMENT:
                name_ = local_name(view_of(xmlTextReaderConstName(reader_)));
                return xmlTextReaderIsEmptyElement(reader_) == 1 ? Event::empty : Event::start;
            case XML_READER_TYPE_END_ELEMENT:
                name_ = local_name(view_of(xmlTextReaderConstName(reader_)));
                return Event::end;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                text_ = view_of(xmlTextReaderConstValue(reader_));
                return Event::text;
            case XML_READER_TYPE_ENTITY_REFERENCE:
                text_.clear();
                unescape_xml(view_of(xmlTextReaderConstName(reader_)), text_);
                return Event::text;
            default: break;
        }
    }
}

std::optional<std::string> attr(XmlPull& element, std::string_view local) {
    xmlTextReaderPtr r = element.raw();
    std::optional<std::string> found;
    if (!r || xmlTextReaderMoveToFirstAttribute(r) != 1) return found;
    do {
        if (local_name(view_of(xmlTextReaderConstName(r))) == local) {
            const xmlChar* value = xmlTextReaderConstValue(r);
            if (value) {
                found = std::string(view_of(value));
                break;
            }
        }
    } while (xmlTextReaderMoveToNextAttribute(r) == 1);
    xmlTextReaderMoveToElement(r);
    return found;
}

std::optional<std::string> rel_id(XmlPull& element) {
    xmlTextReaderPtr r = element.raw();
    std::optional<std::string> found;
    if (!r || xmlTextReaderMoveToFirstAttribute(r) != 1) return found;
    do {
        std::string_view name = view_of(xmlTextReaderConstName(r));
        if (local_name(name) == "id" && name != "id") {
            const xmlChar* value = xmlTextReaderConstValue(r);
            if (value) {
                found = std::string(view_of(value));
                break;
            }
        }
    } while (xmlTextReaderMoveToNextAttribute(r) == 1);
    xmlTextReaderMoveToElement(r);
    return found;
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

std::map<std::string, std::string> read_rels(zip* package, std::string_view part, std::string_view folder) {
    std::map<std::string, std::string> rels;
    auto text = zip_text(package, part);
    if (!text) return rels;
    XmlPull xml(*text);
    for (;;) {
        auto event = xml.next();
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
