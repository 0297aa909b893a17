// links.cpp — the link rules of the program's windows and the gate to the system.
#include "service/links.h"

#include "service/links_url.h"
#include "platform/log.h"
#include "platform/opener.h"
#include "service/region.h"
#include "links_script.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace links {
namespace {

auto log() { return platform::logging::get("links"); }

std::mutex opener_lock;
Opener custom_opener;  // guarded by opener_lock; empty: the system's

}  // namespace

std::optional<Target> parse_address(std::string_view text) {
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative() || url.scheme().isEmpty()) return std::nullopt;
    Target target;
    target.address = address_of(url);
    target.path = url.path(QUrl::FullyEncoded).toStdString();
    if (target.path.empty()) target.path = "/";
    target.query = url.query(QUrl::FullyEncoded).toStdString();
    target.from_path = target.path;
    if (url.hasQuery()) target.from_path += "?" + target.query;
    if (url.hasFragment()) target.from_path += "#" + url.fragment(QUrl::FullyEncoded).toStdString();
    return target;
}

bool is_own_host(std::string_view host, std::span<const std::string> domains) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    for (const std::string& domain : domains)
        if (platform::text::is_host_under(host, domain)) return true;
    return false;
}

bool is_own_site(const Address& address) {
    // Only https counts, so an http address on the service's own domain is not its own site.
    if (address.scheme != "https" || !address.host) return false;
    // Both regions' domains are read afresh on each call, whichever region is chosen.
    const auto domains = region::site_domains();
    return is_own_host(*address.host, domains);
}

bool is_bundled(const Address& address) { return address.scheme == "vexa"; }

bool may_leave(std::string_view scheme) {
    return scheme == "tel" || scheme == "http" || scheme == "https" || scheme == "mailto";
}

void set_opener(Opener opener) {
    std::lock_guard guard(opener_lock);
    custom_opener = std::move(opener);
}

void open(const Address& address) {
    if (!may_leave(address.scheme)) {
        log()->warn("refused to open a {}: link outside the app", address.scheme);
        return;
    }
    // The opener is copied under the lock and called outside it, so a slow opener never holds the
    // lock and set_opener can run meanwhile.
    Opener chosen;
    {
        std::lock_guard guard(opener_lock);
        chosen = custom_opener;
    }
    const Result<void> opened = chosen ? chosen(address.text) : platform::opener::open_url(address.text);
    if (!opened) {
        // The whole address may carry personal data; its host says enough.
        const std::string& where = address.host && !address.host->empty() ? *address.host : address.scheme;
        log()->error("could not open {} in the browser: {}", where, opened.error().text);
    }
}

bool allow_navigation(const Address& address) {
    const std::string& s = address.scheme;
    if (s == "http" || s == "https" || s == "blob" || s == "data" || s == "about" || s == "vexa") return true;
    // tel and mailto go to the system's handler, and the navigation is cancelled so the window
    // keeps its page.
    if (s == "tel" || s == "mailto") {
        open(address);
        return false;
    }
    log()->warn("blocked navigation to a {}: link", s);
    return false;
}

NewWindow new_window_rule(const Address& address, bool sized) {
    const std::string& s = address.scheme;
    // http always goes to the system browser, even on the service's own domains.
    if (s == "tel" || s == "mailto" || s == "http") return NewWindow::system;
    // A sized https request, such as window.open with dimensions, becomes a pop-up; an unsized one
    // stays in the app only on the service's own site.
    if (s == "https") return sized || is_own_site(address) ? NewWindow::popup : NewWindow::system;
    if (s == "blob" || s == "about") return NewWindow::popup;
    // Every other scheme is refused, including data and vexa.
    return NewWindow::refuse;
}

std::string link_script(std::span<const std::string> own_domains) {
    nlohmann::json list = nlohmann::json::array();
    // Domains are lowered and JSON-encoded, so the dump is a valid script array literal.
    for (const std::string& d : own_domains) list.push_back(platform::text::lower_ascii(d));
    std::string script(links::script_template);
    const std::string_view mark = "/*own-domains*/ []";
    // Only the first mark is replaced. The template must contain it, because replace at npos
    // throws std::out_of_range.
    script.replace(script.find(mark), mark.size(), list.dump());
    return script;
}

}  // namespace links
