// pages.h — serving the embedded pages: which file answers a request, with what
// content type, and the content security policy written into every HTML page.
//
// Pages live under vexa://app/ and come from the program's own resources. The
// web engine cannot add response headers to our scheme, so the policy travels
// in the page itself, as the first element of its head. Plain C++, so the rules
// are tested without a display.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pages {

inline constexpr std::string_view scheme = "vexa";
inline constexpr std::string_view host = "app";

// "vexa://app/" followed by the page's name (and any query the caller appends).
std::string page_url(std::string_view page);

// True exactly for an address on the program's own origin, vexa://app.
bool is_own_origin(std::string_view scheme_part, std::string_view host_part);

// The file (a key with a leading "/", as "/index.html") that answers a request
// for `path` (decoded, without query or fragment). An empty path, or "/", stands
// for "/index.html". A miss tries the path with ".html", then with
// "/index.html", then "/index.html"; none when even that is missing.
std::optional<std::string> resolve(std::string_view path,
                                   const std::function<bool(std::string_view key)>& exists);

// "text/html", "text/javascript", "text/css" by extension; other files are bytes.
std::string_view content_type(std::string_view key);

// The configured policy, before script hashes are added.
inline constexpr std::string_view configured_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'none'";

// `configured` with every hash source appended to its script-src (which gets
// 'self' first when it lacks it). Directives are written "name src src", joined by "; ".
std::string policy(std::string_view configured, std::span<const std::string_view> hashes);

// The policy every HTML page is served with: the configured one and the hashes
// of the embedded scripts.
std::string served_policy();

// `html` with a <meta http-equiv="Content-Security-Policy"> carrying `policy`
// as the first element of its head (after the html tag when it has no head, at
// the very start when it has neither).
std::string with_policy(std::string_view html, std::string_view policy);

// A value the program fills into its pages as they are served: every
// "@name@" in an HTML page becomes `value`, escaped for HTML. So a page can show
// what is known only when the program runs, such as the site domains in use.
struct PageValue {
    std::string name;   // "SITE_DOMAIN_CHINA"
    std::string value;
};

// `html` with each value's "@name@" replaced everywhere; any other "@" stays.
std::string with_values(std::string_view html, std::span<const PageValue> values);

// One embedded script's hash source, "'sha256-" + Base64 + "'", made when the
// program is built from the file's text with CR LF turned into LF.
struct ScriptHash {
    std::string_view file;    // "/picker.js"
    std::string_view source;  // "'sha256-...='"
};
std::span<const ScriptHash> script_hashes();

}  // namespace pages
