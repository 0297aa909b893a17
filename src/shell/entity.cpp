// entity.cpp — record links and reading records.
#include "shell/entity.h"

#include "service/api.h"
#include "frame/panel.h"
#include "shell/screens.h"
#include "platform/text.h"

#include <algorithm>
#include <array>

namespace entity {
namespace {

// One row per record kind: the word used in both the link and the API path, how many segments
// follow that word, and which list names app_entity_list accepts for the kind.
struct KindInfo {
    Kind kind;
    std::string_view word;
    std::size_t segments;
    std::vector<std::string_view> lists;
};

// Built once on the first call. parse_link matches pieces[0] against `word` with case mattering,
// so "/Companies/Acme" is not a record link.
const std::array<KindInfo, 5>& kinds() {
    static const std::array<KindInfo, 5> table{{
        {Kind::companies, "companies", 1, {"assets", "deals", "trials"}},
        {Kind::assets, "assets", 2, {"trials"}},
        {Kind::deals, "deals", 1, {}},
        {Kind::clinical, "clinical", 1, {}},
        {Kind::ip, "ip", 1, {}},
    }};
    return table;
}

// Every Kind enumerator has a row in the table, so the search finds a match for each of the five
// kinds.
const KindInfo& info(Kind kind) {
    return *std::find_if(kinds().begin(), kinds().end(), [&](const KindInfo& k) { return k.kind == kind; });
}

// -1 marks a character that is not a hexadecimal digit, so callers test both digits after a '%'
// with ">= 0".
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True only for a '%' followed by two hex digits; "%4" at the end or "%zz" do not count.
bool has_escape(std::string_view s) {
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] == '%' && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) return true;
    }
    return false;
}

// Decodes one layer. Each valid "%XY" becomes one byte, and anything else, including a stray '%',
// is copied unchanged; "%41%zz" gives "A%zz".
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += char(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The checks are made on the trimmed text, but parse_link stores the untrimmed decoded segment.
bool acceptable(std::string_view segment) {
    const std::string_view t = platform::text::trim(segment);
    if (t.empty() || t == "." || t == "..") return false;
    if (platform::text::char_count(t) > 500) return false;
    // platform::text::next reads one character and moves i past it. is_control covers the C0
    // controls, DEL and the C1 controls.
    for (std::size_t i = 0; i < t.size();) {
        if (is_control(platform::text::next(t, i))) return false;
    }
    return true;
}

// The component percent-encode set: all but ASCII letters, digits and -_.!~*'().
std::string encode_component(std::string_view s) {
    std::string out;
    for (const unsigned char c : s) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos;
        if (keep) out += char(c);
        else platform::text::append_percent(out, c);
    }
    return out;
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// matched again.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

}  // namespace

// Each command reads its arguments by name. No stop token is passed, so these commands run with
// the default one.
void add_commands(dispatch::Bodies& bodies) {
    using A = const commands::Args&;
    using C = const dispatch::Caller&;
    bodies.emplace_back("app_entity", [](A a, C) { return app_entity(a.text("link")); });
    bodies.emplace_back("app_entity_list", [](A a, C) {
        return app_entity_list(a.text("link"), a.text("list"), a.count("page"));
    });
    bodies.emplace_back("app_open_site", [](A a, C) { return app_open_site(a.text("path")); });
    bodies.emplace_back("app_open_website", [](A a, C) { return app_open_website(a.text("path")); });
}

std::string_view word(Kind kind) { return info(kind).word; }

// Example: "%2541" decodes to "%41" on the first pass and to "A" on the second, then stops because
// fewer than three characters remain. A pass whose result fails platform::text::is_valid leaves
// the previous text in place.
std::string decode_segment(std::string_view segment) {
    std::string current(segment);
    for (int pass = 0; pass < 3; ++pass) {
        if (current.size() < 3 || !has_escape(current)) break;
        std::string decoded = percent_decode(current);
        if (!platform::text::is_valid(decoded)) break;
        current = std::move(decoded);
    }
    return current;
}

std::optional<Link> parse_link(std::string_view input) {
    std::string_view s = platform::text::trim(input);
    // The earlier of '?' and '#' ends the path. When neither is present, both finds return npos
    // and the whole text is kept.
    s = s.substr(0, std::min(s.find('?'), s.find('#')));
    if (s.empty() || s.front() != '/') return std::nullopt;
    s.remove_prefix(1);
    std::vector<std::string_view> pieces;
    // Splitting keeps empty pieces, so pieces is never empty. "/companies/Acme/" gives three
    // pieces and then fails the segment count.
    for (std::size_t start = 0;;) {
        const auto slash = s.find('/', start);
        pieces.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    const auto kind = std::find_if(kinds().begin(), kinds().end(), [&](const KindInfo& k) { return k.word == pieces[0]; });
    // "/assets/Acme/AB-101" has two segments after the kind word, which matches the assets row.
    if (kind == kinds().end() || pieces.size() - 1 != kind->segments) return std::nullopt;
    Link link{kind->kind, {}};
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        std::string segment = decode_segment(pieces[i]);
        if (!acceptable(segment)) return std::nullopt;
        link.segments.push_back(std::move(segment));
    }
    return link;
}

std::string api_path(const Link& link) {
    std::string path = "/api/" + std::string(word(link.kind));
    // The segments were decoded by parse_link and are encoded again here, so a name such as "A/B"
    // stays inside one path segment instead of splitting the path.
    for (const auto& segment : link.segments) path += "/" + replace_all(encode_component(segment), "%2F", "%252F");
    return path;
}

Reply app_entity(std::string_view link_text, std::stop_token stop) {
    const auto link = parse_link(link_text);
    if (!link) return Reply::fail("not a record");
    auto record = api::get(api_path(*link), {}, stop);
    if (!record) return Reply::fail(api::error_code(record.error()));
    return Reply::result(std::move(record).value());
}

Reply app_entity_list(std::string_view link_text, std::string_view list, std::uint32_t page, std::stop_token stop) {
    const auto link = parse_link(link_text);
    if (!link) return Reply::fail("not a record");
    const auto& lists = info(link->kind).lists;
    // The deals, clinical and ip rows list no names, so every list request for those kinds fails
    // here.
    if (std::find(lists.begin(), lists.end(), list) == lists.end()) return Reply::fail("not a list of this record");
    // A page of 0 becomes 1, and a page of 5000 becomes 1000.
    const std::uint32_t number = std::clamp<std::uint32_t>(page, 1, 1000);
    // The list name is appended without encoding; the check above limits it to one of the table's
    // names.
    auto answer = api::get(api_path(*link) + "/" + std::string(list), {{"page", std::to_string(number)}}, stop);
    if (!answer) return Reply::fail(api::error_code(answer.error()));
    return Reply::result(std::move(answer).value());
}

bool open_in_app(std::string_view path) {
    // The link is parsed only to check it. The screen receives the trimmed text as given, still
    // encoded and with any query or fragment.
    if (!parse_link(path)) return false;
    panel::hide();
    // open_screen hands the work to the UI thread, so true is returned before the screen is shown.
    // If no region is chosen by then, the region picker opens instead.
    windows::open_screen("entity.html", {{"link", std::string(platform::text::trim(path))}});
    return true;
}

Reply app_open_site(std::string_view path) {
    // Anything that is not a record link, including a malformed one, goes to the site path, where
    // region::open_site_path may still refuse it.
    if (open_in_app(path)) return Reply::result(nullptr);
    return Reply::from(region::open_site_path(path));
}

// This skips the record check, so a record link opens on the site rather than on the record
// screen.
Reply app_open_website(std::string_view path) { return Reply::from(region::open_site_path(path)); }

}  // namespace entity
