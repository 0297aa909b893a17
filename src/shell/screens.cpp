// screens.cpp — screens of the main window, the service's site at a path, and
// where addresses that a screen must not load go.
//
// The window work itself (web_window.cpp, windows.cpp) is reached only through
// the functions of their headers and always on the UI thread.
#include "shell/screens.h"

#include "host/runtime.h"
#include "platform/log.h"
#include "service/region.h"
#include "core/settings.h"
#include "shell/web_window.h"
#include "shell/windows.h"
#include "platform/text.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <mutex>

namespace windows {
namespace {

auto log() { return platform::logging::get("windows"); }

// The newest site address asked for while the `web` window is being built.
// Holding an address also means a build is under way, so no second one starts.
std::mutex pending_lock;
std::optional<std::string> pending_site_url;  // guarded by pending_lock

}  // namespace

bool is_screen(std::string_view page) {
    return std::find(screen_pages.begin(), screen_pages.end(), page) != screen_pages.end();
}

void open_screen(std::string_view page, const Query& query) {
    if (!is_screen(page)) {
        log()->warn("not an app screen: {}", page);
        return;
    }
    std::string target(page);
    if (!query.empty()) target += "?" + platform::text::form_encode(query);
    runtime::post_ui([target] {
        if (!settings::load().region) {
            // The screen and its query are dropped: nothing works before a region is chosen.
            open_region_picker();
            return;
        }
        reopen_main();
        if (auto shown = navigate("main", target); !shown) log_failure("open the screen", shown.error().text);
    });
}

void open_region_picker() {
    runtime::post_ui([] {
        reopen_main();
        std::string target = "index.html";
        if (const auto chosen = settings::load().region) {
            target += "?" + platform::text::form_encode({{"current", std::string(region::word(*chosen))}});
        }
        if (auto shown = navigate("main", target); !shown)
            log()->error("could not open the region picker: {}", shown.error().text);
    });
}

void open_site_url(const std::string& address) {
    runtime::post_ui([address] {
        if (show_site_window(address)) return;
        std::optional<std::string> before;
        {
            std::lock_guard guard(pending_lock);
            before = std::exchange(pending_site_url, address);
        }
        // A build under way takes the newest address when it is done.
        if (before) return;
        runtime::post_ui([address] { create_web_window(address); });
    });
}

void create_web_window(const std::string& address) {
    const Result<void> built = build_site_window(address);
    std::optional<std::string> newest;
    {
        std::lock_guard guard(pending_lock);
        newest = std::exchange(pending_site_url, std::nullopt);
    }
    if (!built) {
        log()->error("could not open the VEXA website: {}", built.error().text);
        return;
    }
    if (newest && *newest != address) navigate_site_window(*newest);
}

void open_outside(const links::Address& address) {
    if (links::is_own_site(address)) {
        open_site_url(address.text);
    } else if (links::may_leave(address.scheme)) {
        links::open(address);
    } else {
        log()->warn("blocked a link to a {}: address from an app screen", address.scheme);
    }
}

bool main_navigation(const links::Address& address) {
    if (is_bundled_url(address)) return true;
    open_outside(address);
    return false;
}

void main_new_window(const links::Address& address) { open_outside(address); }

bool is_bundled_url(const links::Address& address) { return links::is_bundled(address); }

}  // namespace windows

namespace region {

std::optional<std::string> site_address(std::string_view root, std::string_view path) {
    if (path.empty() || path.front() != '/' || path.substr(0, 2) == "//" ||
        path.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    const QUrl base(QString::fromUtf8(root.data(), qsizetype(root.size())), QUrl::StrictMode);
    const QUrl relative(QString::fromUtf8(path.data(), qsizetype(path.size())));
    if (!base.isValid() || !relative.isValid()) return std::nullopt;
    const QUrl result = base.resolved(relative);
    if (!result.isValid() || result.scheme() != base.scheme() || result.host() != base.host() ||
        result.port() != base.port()) {
        return std::nullopt;
    }
    return result.toEncoded().toStdString();
}

Result<void> open_site_home() {
    const auto chosen = settings::load().region;
    if (!chosen) return Failure::say("choose a region first");
    windows::open_site_url(hosts(*chosen).site_root + "/chat");
    return {};
}

Result<void> open_site_path(std::string_view path) {
    const auto chosen = settings::load().region;
    if (!chosen) return Failure::say("choose a region first");
    const auto address = site_address(hosts(*chosen).site_root, path);
    if (!address) return Failure::say("not a VEXA page: " + std::string(path));
    windows::open_site_url(*address);
    return {};
}

}  // namespace region
