// extract_email.cpp — text of an e-mail file: the main header lines, the first
// text body (HTML rendered to text when there is no plain one) and the names of
// its attachments.
#include <cstdio>
#include <mutex>

#include <gmime/gmime.h>
#include <libxml/HTMLparser.h>

#include "folders/extract_readers.h"

namespace folders::extract {

namespace {

// Deleter for GObject pointers: drops the one reference the owner holds, and does nothing on null.
template <typename T>
struct GUnref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

// Frees strings that GLib allocated for the caller, such as the text g_mime_text_part_get_text
// returns.
struct GFreeText {
    void operator()(char* p) const { g_free(p); }
};

// g_mime_init runs once per process, even when several threads read e-mail files at the same time.
void mime_init() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Appends one display entry per address. A group becomes a single entry of its members joined by
// ", " through join_addresses, which calls back here. A mailbox becomes 'Name <addr>', or
// whichever part is not empty after trimming. An address with neither adds nothing.
void add_address(InternetAddress* address, std::vector<std::string>& out) {
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
        auto* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
        std::string joined = join_addresses(members);
        if (!joined.empty()) out.push_back(std::move(joined));
        return;
    }
    const char* n = internet_address_get_name(address);
    std::string name = n ? std::string(trim(text::lossy(n))) : std::string();
    std::string addr;
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
        const char* a = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        if (a) addr = std::string(trim(text::lossy(a)));
    }
    if (!name.empty() && !addr.empty()) out.push_back(name + " <" + addr + ">");
    else if (!name.empty()) out.push_back(name);
    else if (!addr.empty()) out.push_back(addr);
}

// Formats the date's own local fields as YYYY-MM-DDThh:mm:ss followed by its UTC offset. A missing
// date gives an empty string, which read_email then leaves out.
std::string rfc3339(GDateTime* date) {
    if (!date) return {};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", g_date_time_get_year(date),
                  g_date_time_get_month(date), g_date_time_get_day_of_month(date), g_date_time_get_hour(date),
                  g_date_time_get_minute(date), g_date_time_get_second(date));
    std::string out = stamp;
    // The offset comes in microseconds, and dividing by G_TIME_SPAN_MINUTE gives minutes. For
    // example, -330 becomes '-05:30', and 0 becomes 'Z'.
    long long offset_minutes = g_date_time_get_utc_offset(date) / G_TIME_SPAN_MINUTE;
    if (offset_minutes == 0) return out + "Z";
    char zone[16];
    long long m = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
    return out + zone;
}

// ---- HTML to text ---------------------------------------------------------------

bool is_block(std::string_view tag) {
    // These tags' content starts and ends on a line of its own. Table cells are not listed here
    // and get a leading space in render_node instead.
    static constexpr std::string_view blocks[] = {
        "p",  "div", "li", "ul",    "ol", "tr",         "table", "h1", "h2", "h3",      "h4",
        "h5", "h6",  "hr", "pre", "title", "dd", "dt", "blockquote", "section", "article", "header", "footer"};
    for (auto b : blocks)
        if (b == tag) return true;
    return false;
}

// Walks a sibling list depth-first and appends its text. Block elements go on their own lines, br
// gives a newline, td and th are preceded by a space, and script, style and head are skipped with
// everything inside them.
void render_node(xmlNode* node, std::string& out) {
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (!node->content) continue;
            const std::string text = text::lossy(reinterpret_cast<const char*>(node->content));
            const std::string_view inner = trim(text);
            // Whitespace at a text node's ends becomes at most one space. For example, '  net '
            // after 'Total' gives 'Total net '. A text node of only whitespace adds one space and
            // nothing else.
            const bool space_before = inner.data() != text.data() || inner.empty();
            const bool space_after = inner.data() + inner.size() != text.data() + text.size();
            // No space is added at the start of the output or after a newline or a space, so runs
            // of blanks never pile up.
            if (!text.empty() && space_before && !out.empty() && out.back() != '\n' && out.back() != ' ')
                out += ' ';
            if (inner.empty()) continue;
            out += squeeze_spaces(inner);
            if (space_after) out += ' ';
        } else if (node->type == XML_ELEMENT_NODE) {
            std::string_view tag(reinterpret_cast<const char*>(node->name));
            if (tag == "script" || tag == "style" || tag == "head") continue;
            if (tag == "br") {
                out += '\n';
                continue;
            }
            const bool block = is_block(tag);
            if (block && !out.empty() && out.back() != '\n') out += '\n';
            if (tag == "td" || tag == "th") out += ' ';
            render_node(node->children, out);
            if (block && !out.empty() && out.back() != '\n') out += '\n';
        }
    }
}

std::string html_to_text(std::string_view html) {
    // NONET keeps the parser off the network and RECOVER accepts broken HTML. NOERROR and
    // NOWARNING silence its reports, and NOIMPLIED stops it adding html and body elements the text
    // does not have.
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_RECOVER | HTML_PARSE_NOIMPLIED);
    if (!doc) return {};
    std::string out;
    // Rendering starts from the document's first top-level node, so nodes beside the root element
    // are walked too. The tree is freed only after rendering because its nodes belong to doc.
    render_node(xmlDocGetRootElement(doc) ? doc->children : nullptr, out);
    xmlFreeDoc(doc);
    // Lines start where blocks start; their leading blanks carry nothing.
    std::string lines;
    std::string_view rest(out);
    // Trims each line, so ' a \n b' becomes 'a\nb'. Empty lines are kept here and folded later by
    // tidy.
    for (;;) {
        auto lf = rest.find('\n');
        lines += trim(rest.substr(0, lf));
        if (lf == std::string_view::npos) break;
        lines += '\n';
        rest.remove_prefix(lf + 1);
    }
    return lines;
}

// ---- the MIME tree ----------------------------------------------------------------

struct Parts {
    // Holds the first inline text/plain and the first inline text/html body found, and the
    // attachment names in the order they were met.
    std::string plain, html;
    bool has_plain = false, has_html = false;
    std::vector<std::string> attachments;
};

// The returned text is allocated for the caller and freed here by GFreeText. A part with no text
// gives an empty string.
std::string part_text(GMimeTextPart* part) {
    std::unique_ptr<char, GFreeText> text(g_mime_text_part_get_text(part));
    return text ? text::lossy(text.get()) : std::string();
}

// Visits the MIME tree depth-first in part order, so "first" below means first in document order.
void walk(GMimeObject* object, Parts& parts) {
    if (!object) return;
    if (GMIME_IS_MULTIPART(object)) {
        auto* multipart = GMIME_MULTIPART(object);
        int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) walk(g_mime_multipart_get_part(multipart, i), parts);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        // An attached message counts as an attachment; its inside is not read.
        const char* name = g_mime_object_get_content_disposition_parameter(object, "filename");
        if (!name) name = g_mime_object_get_content_type_parameter(object, "name");
        if (name && *name) parts.attachments.push_back(text::lossy(name));
        return;
    }
    if (!GMIME_IS_PART(object)) return;
    auto* part = GMIME_PART(object);
    const char* filename = g_mime_part_get_filename(part);
    // A part counts as an attachment when its disposition says so or when it carries a file name,
    // even if it is inline.
    bool attachment = g_mime_part_is_attachment(part) || (filename && *filename);
    if (!attachment && GMIME_IS_TEXT_PART(object)) {
        GMimeContentType* type = g_mime_object_get_content_type(object);
        // Only the first inline body of each type is kept. Later alternatives or inline parts of
        // the same type are ignored.
        if (g_mime_content_type_is_type(type, "text", "plain") && !parts.has_plain) {
            parts.plain = part_text(GMIME_TEXT_PART(object));
            parts.has_plain = true;
        } else if (g_mime_content_type_is_type(type, "text", "html") && !parts.has_html) {
            parts.html = part_text(GMIME_TEXT_PART(object));
            parts.has_html = true;
        }
        return;
    }
    // Reached for attachments and for non-text parts, and only those with a file name are listed.
    if (filename && *filename) parts.attachments.push_back(text::lossy(filename));
}

// Ends of lines trimmed, runs of blank lines folded to one, the whole trimmed.
std::string tidy(std::string_view text) {
    // For example, 'a\r\n\r\n\r\nb  ' becomes 'a\n\nb'.
    std::string out;
    bool last_empty = false, any = false;
    for (;;) {
        auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A carriage return is dropped only when a newline follows it.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_end(line);
        // An empty line is written only when the line written before it was not empty, which folds
        // runs of blank lines to one. Leading blank lines are written but removed by the final
        // trim.
        if (!(line.empty() && any && last_empty)) {
            if (any) out += '\n';
            out += line;
            any = true;
            last_empty = line.empty();
        }
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return std::string(trim(out));
}

}  // namespace

std::string join_addresses(InternetAddressList* list) {
    std::vector<std::string> names;
    if (list) {
        int count = internet_address_list_length(list);
        for (int i = 0; i < count; ++i) add_address(internet_address_list_get_address(list, i), names);
    }
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    return out;
}

Extracted read_email(const std::filesystem::path& path, std::size_t) {
    std::string error;
    // bytes is declared before stream, parser and message, so it is destroyed after them; the
    // memory stream is made over its buffer.
    auto bytes = read_whole_file(path, error);
    if (!bytes) return Extracted::fail(error);

    mime_init();
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes->data(), bytes->size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) return Extracted::fail("the email could not be read");

    const char* subject_raw = g_mime_message_get_subject(message.get());
    const std::string subject(trim(text::lossy(subject_raw ? subject_raw : "")));

    // The header lines come in this fixed order. An empty value, such as a missing Cc or date,
    // drops its whole line.
    const std::pair<const char*, std::string> headers[] = {
        {"From", join_addresses(g_mime_message_get_from(message.get()))},
        {"To", join_addresses(g_mime_message_get_to(message.get()))},
        {"Cc", join_addresses(g_mime_message_get_cc(message.get()))},
        {"Date", rfc3339(g_mime_message_get_date(message.get()))},
        {"Subject", subject},
    };
    std::string text;
    for (const auto& [name, value] : headers) {
        if (value.empty()) continue;
        if (!text.empty()) text += '\n';
        text += name;
        text += ": ";
        text += text::lossy(value);
    }

    Parts parts;
    walk(g_mime_message_get_mime_part(message.get()), parts);
    // A plain body is preferred, and HTML is converted only when no inline text/plain part was
    // found.
    std::string body(trim(parts.has_plain ? parts.plain : parts.has_html ? html_to_text(parts.html) : ""));
    if (!body.empty()) {
        text += "\n\n";
        text += body;
    }
    if (!parts.attachments.empty()) {
        text += "\n\nAttachments: ";
        for (std::size_t i = 0; i < parts.attachments.size(); ++i) {
            if (i) text += ", ";
            text += parts.attachments[i];
        }
    }

    // The whole message becomes one section numbered 1, titled by the subject when there is one.
    // Its text looks like 'From: …\nSubject: Offer\n\nbody text\n\nAttachments: terms.pdf,
    // plan.xlsx', with runs of blank lines folded by tidy.
    Section s{UnitKind::section, 1, std::nullopt, tidy(text)};
    if (!subject.empty()) s.name = subject;
    return Extracted{{std::move(s)}, std::nullopt, {}};
}

}  // namespace folders::extract
