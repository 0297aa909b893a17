// email.cpp — text of an e-mail file: the main header lines, the first
// text body (HTML rendered to text when there is no plain one) and the names of
// its attachments.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>

#include <gmime/gmime.h>
#include <libxml/HTMLparser.h>

#include "reader/formats.h"
#include "platform/child_process.h"

namespace folders::extract {

namespace {

template <typename T>
struct GUnref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

void mime_init() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

void add_address(InternetAddress* address, std::vector<std::string>& out) {
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
        auto* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
        std::string joined = join_addresses(members);
        if (!joined.empty()) out.push_back(std::move(joined));
        return;
    }
    const char* n = internet_address_get_name(address);
    std::string name = n ? std::string(trim(platform::text::lossy(n))) : std::string();
    std::string addr;
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
        const char* a = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        if (a) addr = std::string(trim(platform::text::lossy(a)));
    }
    if (!name.empty() && !addr.empty()) out.push_back(name + " <" + addr + ">");
    else if (!name.empty()) out.push_back(name);
    else if (!addr.empty()) out.push_back(addr);
}

std::string rfc3339(GDateTime* date) {
    if (!date) return {};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", g_date_time_get_year(date),
                  g_date_time_get_month(date), g_date_time_get_day_of_month(date), g_date_time_get_hour(date),
                  g_date_time_get_minute(date), g_date_time_get_second(date));
    std::string out = stamp;
    long long offset_minutes = g_date_time_get_utc_offset(date) / G_TIME_SPAN_MINUTE;
    if (offset_minutes == 0) return out + "Z";
    char zone[16];
    long long m = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
    return out + zone;
}

// ---- the body's text, gathered up to the budget -----------------------------------

// Gathers a body's text as the e-mail's tidying leaves it (ends of lines
// trimmed, runs of blank lines folded to one, leading blanks gone) and stops
// once it holds `budget` characters and more text is known to follow. With
// `trim_starts`, lines also lose their leading blanks (HTML lines start where
// blocks start; those blanks carry nothing).
class BodyText {
public:
    BodyText(std::size_t budget, bool trim_starts) : budget_(budget), trim_starts_(trim_starts) {}

    // False once enough is gathered.
    bool take(char32_t c) {
        if (c == '\n') {
            end_line();
            return true;
        }
        const bool white = is_white_space(c);
        if (white && (out_chars_ == 0 && line_chars_ == 0)) return true;  // leading blanks
        if (white && trim_starts_ && line_chars_ == 0) return true;
        if (out_chars_ + (any_ ? 1 : 0) + line_chars_ >= budget_) {
            // Full: white space might still be trimmed away, anything else is cut off.
            if (white) return true;
            cut_ = true;
            return false;
        }
        platform::text::append(line_, c);
        ++line_chars_;
        return true;
    }

    bool cut() const { return cut_; }

    std::string finish() && {
        if (!cut_) end_line();
        else add(std::move(line_));
        return std::move(out_);
    }

private:
    void end_line() {
        std::string line(trim_end(line_));
        line_.clear();
        line_chars_ = 0;
        if (line.empty() && (!any_ || last_empty_)) return;
        add(std::move(line));
    }

    void add(std::string line) {
        if (any_) {
            out_ += '\n';
            ++out_chars_;
        }
        out_chars_ += char_count(line);
        last_empty_ = line.empty();
        out_ += line;
        any_ = true;
    }

    std::size_t budget_;
    bool trim_starts_;
    std::string out_, line_;
    std::size_t out_chars_ = 0, line_chars_ = 0;
    bool any_ = false, last_empty_ = false, cut_ = false;
};

bool is_block(std::string_view tag) {
    static constexpr std::string_view blocks[] = {
        "p",  "div", "li", "ul",    "ol", "tr",         "table", "h1", "h2", "h3",      "h4",
        "h5", "h6",  "hr", "pre", "title", "dd", "dt", "blockquote", "section", "article", "header", "footer"};
    for (auto b : blocks)
        if (b == tag) return true;
    return false;
}

// Renders HTML to text as the parser reads it, element by element, so that no
// document tree is built and markup nested however deep is read like any other.
class HtmlText {
public:
    explicit HtmlText(std::size_t budget) : body_(budget, true) {
        xmlInitParser();
        htmlSAXHandler h{};
        h.startElement = on_start;
        h.endElement = on_end;
        h.characters = on_text;
        h.cdataBlock = on_text;
        h.ignorableWhitespace = on_text;
        ctxt_ = htmlCreatePushParserCtxt(&h, this, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
        if (ctxt_)
            htmlCtxtUseOptions(ctxt_, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                          HTML_PARSE_RECOVER | HTML_PARSE_NOIMPLIED | HTML_PARSE_IGNORE_ENC);
    }
    ~HtmlText() {
        if (ctxt_) htmlFreeParserCtxt(ctxt_);
    }
    HtmlText(const HtmlText&) = delete;
    HtmlText& operator=(const HtmlText&) = delete;

    // Takes the next UTF-8 bytes of the document; false once enough text is gathered.
    bool feed(std::string_view html) {
        if (ctxt_ && going_ && !html.empty()) htmlParseChunk(ctxt_, html.data(), static_cast<int>(html.size()), 0);
        return going_;
    }

    std::string finish() && {
        if (ctxt_ && going_) htmlParseChunk(ctxt_, nullptr, 0, 1);
        flush_text();
        return std::move(body_).finish();
    }

    bool cut() const { return body_.cut(); }

private:
    static HtmlText& of(void* user) { return *static_cast<HtmlText*>(user); }

    static void on_start(void* user, const xmlChar* name, const xmlChar**) {
        auto& h = of(user);
        if (!h.going_) return;
        if (h.skipping_) {
            ++h.skipping_;
            return;
        }
        h.flush_text();
        const std::string_view tag(reinterpret_cast<const char*>(name));
        if (tag == "script" || tag == "style" || tag == "head") {
            h.skipping_ = 1;
        } else if (tag == "br") {
            h.emit('\n');
        } else {
            if (is_block(tag)) h.new_line();
            if (tag == "td" || tag == "th") h.emit(' ');
        }
    }

    static void on_end(void* user, const xmlChar* name) {
        auto& h = of(user);
        if (!h.going_) return;
        if (h.skipping_) {
            --h.skipping_;
            return;
        }
        h.flush_text();
        if (is_block(reinterpret_cast<const char*>(name))) h.new_line();
    }

    static void on_text(void* user, const xmlChar* text, int length) {
        auto& h = of(user);
        if (h.going_ && !h.skipping_) h.pending_.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    }

    // One run of text between two tags: inner blanks squeezed to one space, a
    // blank at either end kept as one space.
    void flush_text() {
        if (pending_.empty()) return;
        const std::string run = platform::text::lossy(pending_);
        pending_.clear();
        const std::string_view inner = trim(run);
        const bool space_before = inner.data() != run.data() || inner.empty();
        const bool space_after = inner.data() + inner.size() != run.data() + run.size();
        if (space_before && any_ && last_ != '\n' && last_ != ' ') emit(' ');
        if (inner.empty()) return;
        for (std::size_t i = 0; i < inner.size() && going_;) {
            const char32_t c = platform::text::next(inner, i);
            if (is_white_space(c)) {
                if (last_ != ' ') emit(' ');
            } else {
                emit(c);
            }
        }
        if (space_after) emit(' ');
    }

    void new_line() {
        if (any_ && last_ != '\n') emit('\n');
    }

    void emit(char32_t c) {
        if (!going_) return;
        any_ = true;
        last_ = c;
        if (!body_.take(c)) {
            going_ = false;
            if (ctxt_) xmlStopParser(ctxt_);
        }
    }

    BodyText body_;
    htmlParserCtxtPtr ctxt_ = nullptr;
    std::string pending_;
    int skipping_ = 0;  // depth inside script, style or head
    bool any_ = false, going_ = true;
    char32_t last_ = 0;
};

// ---- the MIME tree ----------------------------------------------------------------

struct Parts {
    GMimeObject* plain = nullptr;  // the first of each, owned by the message
    GMimeObject* html = nullptr;
    std::vector<std::string> attachments;
};

// Hands on the text of a body part, its transfer encoding undone and its
// charset decoded, until `take` returns false. Read from the file piece by piece.
void read_body(GMimeObject* object, const std::function<bool(char32_t)>& take, std::vector<std::string>& cut) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (!content) return;
    GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
    if (!raw) return;
    g_mime_stream_reset(raw);
    GPtr<GMimeStream> decoded(g_mime_stream_filter_new(raw));
    GPtr<GMimeFilter> undo(g_mime_filter_basic_new(g_mime_data_wrapper_get_encoding(content), FALSE));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), undo.get());
    bool broke_off = false;
    ReadBytes read = [&](char* into, std::size_t most) -> Result<std::size_t> {
        // The decoding filter may take a piece and give nothing for it (a run of
        // line ends in base64): only the end of the stream is the end.
        while (!g_mime_stream_eos(decoded.get())) {
            const ssize_t n = g_mime_stream_read(decoded.get(), into, most);
            if (n > 0) return static_cast<std::size_t>(n);
            if (n < 0) {
                broke_off = true;
                break;
            }
        }
        return std::size_t{0};
    };
    const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
    decode_text(read, charset ? charset : "", take);
    if (broke_off) cut.emplace_back("the body could not be read to its end");
}

// A file name is far shorter than a section's name may be; one that is not
// is cut like a name.
void add_attachment(const char* name, Parts& parts) {
    parts.attachments.emplace_back(bounded_name(platform::text::lossy(name)));
}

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
        if (name && *name) add_attachment(name, parts);
        return;
    }
    if (!GMIME_IS_PART(object)) return;
    auto* part = GMIME_PART(object);
    const char* filename = g_mime_part_get_filename(part);
    bool attachment = g_mime_part_is_attachment(part) || (filename && *filename);
    if (!attachment && GMIME_IS_TEXT_PART(object)) {
        GMimeContentType* type = g_mime_object_get_content_type(object);
        if (g_mime_content_type_is_type(type, "text", "plain") && !parts.plain) parts.plain = object;
        else if (g_mime_content_type_is_type(type, "text", "html") && !parts.html) parts.html = object;
        return;
    }
    if (filename && *filename) add_attachment(filename, parts);
}

// ---- the message's header, held to a size --------------------------------------------

// Most bytes kept of one field of the message's header. Real fields, a long
// list of recipients included, are far shorter. The MIME parser holds many
// times a field's size while it decodes it (a subject of 10 MB of words took
// 300 MB), so a longer field is cut before the parser sees it.
constexpr std::size_t header_field_limit = 64 * 1024;

struct Header {
    std::string kept;       // the header, each field cut to the limit, with the blank line that ends it
    std::int64_t body = 0;  // where the rest of the message begins in the file
};

// Reads the message's header from the start of `fd`. A field is its first
// line and the continuation lines that follow it (those that begin with a
// blank or a tab). Past the limit, the rest of its line and its further lines
// are left out; every line kept keeps its line end, so the parser still finds
// each field and the blank line that ends the header.
Result<Header> read_header(int fd) {
    Header header;
    std::size_t field = 0;  // bytes kept of the current field
    std::size_t line = 0;   // bytes of the current line before its line feed
    char first = 0;         // the current line's first byte
    bool keeping = false;   // the current line is kept, in part at least
    std::int64_t at = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure::say("could not open the file: " + platform::child_process::error_text(errno));
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                const bool blank = line == 0 || (line == 1 && first == '\r');
                if (blank || keeping) header.kept += '\n';
                line = 0;
                if (blank) {
                    header.body = at + i + 1;
                    return header;
                }
                continue;
            }
            if (line++ == 0) {
                first = c;
                if (c != ' ' && c != '\t') field = 0;  // a new field
                keeping = field < header_field_limit;
            }
            if (field < header_field_limit) {
                header.kept += c;
                ++field;
            }
        }
        at += n;
    }
    header.body = at;  // a message without a body
    return header;
}

// Ends of lines trimmed, runs of blank lines folded to one, the whole trimmed.
std::string tidy(std::string_view text) {
    std::string out;
    bool last_empty = false, any = false;
    for (;;) {
        auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_end(line);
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

Result<Extracted> read_email(const std::filesystem::path& path, std::size_t budget) {
    auto opened = open_regular(path);
    if (!opened) return Failure::say(opened.error().text);
    const int fd = *opened;
    auto header = read_header(fd);
    if (!header || lseek(fd, header->body, SEEK_SET) < 0) {
        const int err = errno;
        ::close(fd);
        if (!header) return header.error();
        return Failure::say("could not open the file: " + platform::child_process::error_text(err));
    }

    mime_init();
    // The parser reads the header held to its size, then the rest of the file.
    // The file's stream starts where the body does and owns the descriptor.
    // Parts are read from the file when their text is asked for, not held in
    // memory.
    GPtr<GMimeStream> head(g_mime_stream_mem_new_with_buffer(header->kept.data(), header->kept.size()));
    header->kept = std::string();
    GPtr<GMimeStream> rest(g_mime_stream_fs_new(fd));
    GPtr<GMimeStream> stream(g_mime_stream_cat_new());
    g_mime_stream_cat_add_source(GMIME_STREAM_CAT(stream.get()), head.get());
    g_mime_stream_cat_add_source(GMIME_STREAM_CAT(stream.get()), rest.get());
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) return Failure::say("the email could not be read");

    const char* subject_raw = g_mime_message_get_subject(message.get());
    const std::string subject(trim(platform::text::lossy(subject_raw ? subject_raw : "")));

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
        text += platform::text::lossy(value);
    }

    Extracted out;
    Parts parts;
    walk(g_mime_message_get_mime_part(message.get()), parts);
    std::string body;
    bool cut = false;
    if (parts.plain) {
        BodyText gathered(budget, false);
        read_body(parts.plain, [&](char32_t c) { return gathered.take(c); }, out.cut_short);
        cut = gathered.cut();
        body = std::move(gathered).finish();
    } else if (parts.html) {
        HtmlText rendered(budget);
        std::string piece;
        auto flush = [&] {
            const bool going = rendered.feed(piece);
            piece.clear();
            return going;
        };
        read_body(
            parts.html,
            [&](char32_t c) {
                platform::text::append(piece, c);
                return piece.size() < 16 * 1024 || flush();
            },
            out.cut_short);
        flush();
        cut = rendered.cut();
        body = std::move(rendered).finish();
    }
    if (cut) out.cut_short.emplace_back(budget_reached);
    body = std::string(trim(body));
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

    Section s{UnitKind::section, 1, std::nullopt, tidy(text)};
    if (!subject.empty()) s.name = subject;
    out.sections.push_back(std::move(s));
    return out;
}

}  // namespace folders::extract

// The entry point of the e-mail reader's own library (LibraryEntry).
extern "C" __attribute__((visibility("default"))) void vexa_read_email(const std::filesystem::path& path,
                                                                       std::size_t budget,
                                                                       Result<folders::extract::Extracted>& out) {
    out = folders::extract::read_email(path, budget);
}
