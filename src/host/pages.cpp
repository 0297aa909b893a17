// pages.cpp — path fallbacks, content types and the served policy.
#include "host/pages.h"

#include "platform/log.h"
#include "platform/text.h"

#include <sstream>
#include <vector>

namespace pages {
namespace {

bool ends_with(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

// Empty pieces are kept: "a;;b" gives "a", "", "b", a trailing separator gives a trailing "", and
// an empty input gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char at) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto end = s.find(at, start);
        out.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::string_view trim(std::string_view s) {
    const auto blank = " \t\r\n";
    auto first = s.find_first_not_of(blank);
    // A string that is all blanks trims to an empty view.
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(blank);
    return s.substr(first, last - first + 1);
}

// Position just after the opening tag `<name ...>` (case-blind), or npos.
std::size_t after_tag(std::string_view html, std::string_view name) {
    // Each '<' is tried in turn, and the tag name is compared case-blind against `name`, which
    // must be given in lower case.
    for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
        std::size_t j = 0;
        while (j < name.size() && i + 1 + j < html.size() && platform::text::lower_ascii(html[i + 1 + j]) == name[j]) ++j;
        if (j != name.size() || i + 1 + j >= html.size()) continue;
        const char next = html[i + 1 + j];
        // The character after the name must end it, so asking for "head" does not match
        // "<header>".
        if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r' && next != '/') continue;
        // The end is the first '>' after the '<', so "<HEAD lang=x>" yields the position just past
        // that '>'.
        auto close = html.find('>', i);
        return close == std::string_view::npos ? std::string_view::npos : close + 1;
    }
    return std::string_view::npos;
}

std::string attribute_text(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        // Escaping goes character by character, so an '&' produced by an earlier replacement is
        // never escaped twice.
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string page_url(std::string_view page) {
    return std::string(scheme) + "://" + std::string(host) + "/" + std::string(page);
}

bool is_own_origin(std::string_view scheme_part, std::string_view host_part) {
    return scheme_part == scheme && host_part == host;
}

std::optional<std::string> resolve(std::string_view path,
                                   const std::function<bool(std::string_view key)>& exists) {
    std::string_view bare = path;
    while (bare.starts_with('/')) bare.remove_prefix(1);
    if (bare.empty()) bare = "index.html";
    const std::string key = "/" + std::string(bare);
    // For "about", the tries are "/about", "/about.html", "/about/index.html" and "/index.html".
    // Any unknown path therefore ends at the index page when it exists.
    const std::string tries[] = {key, key + ".html", key + "/index.html", "/index.html"};
    for (std::size_t i = 0; i < std::size(tries); ++i) {
        if (exists(tries[i])) return tries[i];
        if (i + 1 < std::size(tries)) {
            platform::logging::get("host::pages")->debug("Asset `{}` not found; fallback to {}", tries[i], tries[i + 1]);
        }
    }
    return std::nullopt;
}

// The extension match is case-sensitive, so "/A.HTML" is served as bytes.
std::string_view content_type(std::string_view key) {
    if (ends_with(key, ".html")) return "text/html";
    if (ends_with(key, ".js")) return "text/javascript";
    if (ends_with(key, ".css")) return "text/css";
    return "application/octet-stream";
}

std::string policy(std::string_view configured, std::span<const std::string_view> hashes) {
    struct Directive {
        std::string name;
        std::vector<std::string> sources;
    };
    std::vector<Directive> directives;
    for (auto part : split(configured, ';')) {
        part = trim(part);
        if (part.empty()) continue;
        // Runs of spaces give empty words, which are skipped. A trimmed part never starts with a
        // blank, so words.front() is its non-empty name.
        auto words = split(part, ' ');
        Directive d{std::string(words.front()), {}};
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!words[i].empty()) d.sources.emplace_back(words[i]);
        }
        directives.push_back(std::move(d));
    }
    if (!hashes.empty()) {
        Directive* script = nullptr;
        for (auto& d : directives) {
            // When script-src is repeated, the last one gets the hashes.
            if (d.name == "script-src") script = &d;
        }
        if (script == nullptr) {
            directives.push_back({"script-src", {}});
            // The pointer is taken after push_back, so it is not left dangling by that
            // reallocation.
            script = &directives.back();
        }
        bool has_self = false;
        for (const auto& s : script->sources) has_self = has_self || s == "'self'";
        // For example, with "script-src 'none'" and one hash H, the result is "script-src 'self'
        // 'none' H".
        if (!has_self) script->sources.insert(script->sources.begin(), "'self'");
        for (auto h : hashes) script->sources.emplace_back(h);
    }
    std::string out;
    for (const auto& d : directives) {
        // Spacing is normalised on output: "a  b;c" comes out as "a b; c".
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) out += " " + s;
    }
    return out;
}

std::string served_policy() {
    std::vector<std::string_view> hashes;
    for (const auto& h : script_hashes()) hashes.push_back(h.source);
    return policy(configured_policy, hashes);
}

std::string with_values(std::string_view html, std::span<const PageValue> values) {
    std::string out(html);
    for (const auto& v : values) {
        const std::string mark = "@" + v.name + "@";
        const std::string text = attribute_text(v.value);
        // The search resumes after the inserted text, so a value containing its own mark is not
        // expanded again. "@X@@X@" with X = "1" gives "11".
        for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark, at + text.size()))
            out.replace(at, mark.size(), text);
    }
    return out;
}

std::string with_policy(std::string_view html, std::string_view policy_text) {
    const std::string meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + attribute_text(policy_text) + "\">";
    auto at = after_tag(html, "head");
    // The fallback order is after <head>, then after <html>, then the very start of the page.
    if (at == std::string_view::npos) at = after_tag(html, "html");
    if (at == std::string_view::npos) at = 0;
    std::string out;
    out.reserve(html.size() + meta.size());
    out.append(html.substr(0, at));
    out.append(meta);
    out.append(html.substr(at));
    return out;
}

}  // namespace pages
