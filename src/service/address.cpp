// address.cpp — forming the address of a service call.
//
// The path is joined to the base the way a browser joins an absolute path to an
// https address (backslashes count as slashes, dot segments, also percent-encoded
// ones, are resolved), so the address that is checked is the address that is sent.
#include "service/api.h"
#include "platform/text.h"

#include <string>
#include <vector>

namespace api {
namespace {

bool is_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The bytes a path segment or the query of an https address may not hold as they are.
bool escape_in_path(unsigned char c) {
    return c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
           c == '?' || c == '`' || c == '{' || c == '}' || c == '^';
}
bool escape_in_query(unsigned char c) {
    return c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
           c == '\'';
}

std::string escaped(std::string_view s, bool (*needs)(unsigned char)) {
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (needs(c)) platform::text::append_percent(out, c);
        else out += ch;
    }
    return out;
}

bool single_dot(std::string_view seg) {
    const std::string s = platform::text::lower_ascii(seg);
    return s == "." || s == "%2e";
}
bool double_dot(std::string_view seg) {
    const std::string s = platform::text::lower_ascii(seg);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// The path with backslashes as slashes and its dot segments resolved; every
// segment escaped where an address needs it.
std::string resolve(std::string_view raw) {
    std::string path(raw);
    for (char& c : path)
        if (c == '\\') c = '/';
    std::vector<std::string> out;
    std::size_t start = 1;  // the path begins with "/"
    while (true) {
        const std::size_t slash = path.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string_view seg =
            std::string_view(path).substr(start, last ? std::string::npos : slash - start);
        if (double_dot(seg)) {
            if (!out.empty()) out.pop_back();
            if (last) out.emplace_back();
        } else if (single_dot(seg)) {
            if (last) out.emplace_back();
        } else {
            out.push_back(escaped(seg, escape_in_path));
        }
        if (last) break;
        start = slash + 1;
    }
    std::string joined;
    for (const auto& seg : out) joined += "/" + seg;
    return joined.empty() ? "/" : joined;
}

// "https://" and the authority of the base, without its path.
std::optional<std::string> origin(std::string_view base) {
    constexpr std::string_view scheme = "https://";
    if (platform::text::lower_ascii(base.substr(0, scheme.size())) != scheme) return std::nullopt;
    const std::string_view rest = base.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    for (const char ch : authority) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) return std::nullopt;
    }
    return "https://" + std::string(authority);
}

}  // namespace

std::optional<std::string> segment(std::string_view value) {
    if (value.empty() || value == "." || value == "..") return std::nullopt;
    std::string out;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += ch;
        else platform::text::append_percent(out, c);
    }
    return out;
}

std::string path(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    auto next = values.begin();
    std::size_t pos = 0;
    while (true) {
        const std::size_t hole = pattern.find("{}", pos);
        if (hole == std::string_view::npos) break;
        out += pattern.substr(pos, hole - pos);
        if (next == values.end()) return {};
        const auto seg = segment(*next++);
        if (!seg) return {};
        out += *seg;
        pos = hole + 2;
    }
    if (next != values.end()) return {};
    out += pattern.substr(pos);
    return out;
}

std::optional<std::string> address(std::string_view base, std::string_view path,
                                   const Query& query) {
    static constexpr std::string_view prefix = "/api/";
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    const auto root = origin(base);
    if (!root) return std::nullopt;

    std::string_view rest = path.substr(0, path.find('#'));
    std::optional<std::string_view> own_query;
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        own_query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    const std::string resolved = resolve(rest);
    if (resolved.substr(0, prefix.size()) != prefix) return std::nullopt;

    std::string q = own_query ? escaped(*own_query, escape_in_query) : std::string();
    if (!q.empty() && !query.empty()) q += '&';
    q += platform::text::form_encode(query);
    std::string url = *root + resolved;
    if (own_query || !query.empty()) url += "?" + q;
    return url;
}

}  // namespace api
