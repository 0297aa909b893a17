// web_window.cpp — the `web` window, the pop-ups and their link handling.
#include "shell/web_window.h"

#include "frame/downloads.h"
#include "service/extra_ca.h"
#include "host/host.h"
#include "host/window_geometry.h"
#include "host/window_state.h"
#include "service/links.h"
#include "service/links_url.h"
#include "platform/log.h"
#include "service/region.h"
#include "shell/screens.h"
#include "shell/window_registry.h"
#include "shell/windows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QWebEngineCertificateError>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace windows {
namespace {

auto log() { return platform::logging::get("windows"); }

constexpr int web_width = 1280;
constexpr int web_height = 840;
constexpr int min_width = 960;
constexpr int min_height = 640;
constexpr int popup_width = 1200;
constexpr int popup_height = 820;

// A number is used once, even when its pop-up could not be built.
std::atomic<std::uint32_t> popup_count{0};

// The zoom levels the user steps through, as a browser offers them.
constexpr std::array<double, 17> zoom_levels = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};

// A page of the `web` window or a pop-up: web addresses load, mail and telephone go to the
// system, everything else is blocked. No command bridge, ever.
class SitePage final : public QWebEnginePage {
public:
    explicit SitePage(QObject* parent) : QWebEnginePage(host::profile(), parent) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return links::allow_navigation(links::address_of(url));
    }
};

// Puts the window where it was last time; false when nothing was remembered.
bool restore(WebWindow& w) { return window_geometry::restore(w, w.label(), QSize(min_width, min_height)); }

void step_zoom(QWebEnginePage* page, int direction) {
    const double now = page->zoomFactor();
    double next = now;
    if (direction > 0) {
        auto it = std::upper_bound(zoom_levels.begin(), zoom_levels.end(), now + 1e-6);
        if (it != zoom_levels.end()) next = *it;
    } else {
        auto it = std::lower_bound(zoom_levels.begin(), zoom_levels.end(), now - 1e-6);
        if (it != zoom_levels.begin()) next = *std::prev(it);
    }
    page->setZoomFactor(next);
}

// Test and demo builds trust one more CA for the local stand-in of the service,
// as the API client does; release builds have none.
bool trusted_by_extra_ca(const QWebEngineCertificateError& error) {
    std::vector<std::string> chain;
    for (const QSslCertificate& c : error.certificateChain()) chain.push_back(c.toDer().toStdString());
    return extra_ca::trusts(chain, error.url().host().toStdString());
}

void on_new_window(QWebEngineNewWindowRequest& request);

// What the `web` window and every pop-up get: zoom, the link script, the navigation rule of
// SitePage, the new-window rule and the download handling.
void add_link_handlers(WebWindow* w, SitePage* page) {
    auto* zoom_in = new QShortcut(QKeySequence::ZoomIn, w);
    QObject::connect(zoom_in, &QShortcut::activated, page, [page] { step_zoom(page, +1); });
    auto* zoom_in_plain = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), w);
    QObject::connect(zoom_in_plain, &QShortcut::activated, page, [page] { step_zoom(page, +1); });
    auto* zoom_out = new QShortcut(QKeySequence::ZoomOut, w);
    QObject::connect(zoom_out, &QShortcut::activated, page, [page] { step_zoom(page, -1); });

    static const QString script_text = QString::fromStdString(links::link_script(region::site_domains()));
    QWebEngineScript script;
    script.setName(QStringLiteral("vexa-links"));
    script.setSourceCode(script_text);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // A world of its own: the page can neither see nor replace the script.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);

    QObject::connect(page, &QWebEnginePage::newWindowRequested, page,
                     [](QWebEngineNewWindowRequest& request) { on_new_window(request); });
    downloads::attach(page);
    QObject::connect(page, &QWebEnginePage::certificateError, page, [](const QWebEngineCertificateError& error) {
        QWebEngineCertificateError decision = error;
        if (trusted_by_extra_ca(error)) decision.acceptCertificate();
    });
}

// Builds a window with its page and link handling; not yet shown.
std::pair<WebWindow*, SitePage*> make_window(std::string label) {
    auto* w = new WebWindow(std::move(label));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QStringLiteral("VEXA"));
    auto* page = new SitePage(w);
    add_link_handlers(w, page);
    w->setPage(page);
    keep(w);
    return {w, page};
}

void open_popup(QWebEngineNewWindowRequest& request, const QRect& asked, bool sized) {
    const std::uint32_t number = popup_count.fetch_add(1) + 1;
    auto [w, page] = make_window("popup-" + std::to_string(number));
    if (sized) w->resize(asked.size());
    else w->resize(popup_width, popup_height);
    // The engine gives no position as 0,0; the system then places the window.
    if (asked.x() != 0 || asked.y() != 0) w->move(asked.topLeft());
    QPointer<WebWindow> guarded(w);
    // A pop-up's title follows its page, an empty title included.
    QObject::connect(page, &QWebEnginePage::titleChanged, w, [guarded](const QString& title) {
        if (guarded) guarded->setWindowTitle(title);
    });
    // A sign-in provider's window closes itself when it is done.
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, w, [guarded] {
        if (guarded) guarded->close();
    });
    request.openIn(page);
    w->bring_forward();
}

void on_new_window(QWebEngineNewWindowRequest& request) {
    const links::Address address = links::address_of(request.requestedUrl());
    const QRect asked = request.requestedGeometry();
    const bool sized = asked.width() > 0 && asked.height() > 0;
    switch (links::new_window_rule(address, sized)) {
    case links::NewWindow::popup: open_popup(request, asked, sized); return;
    case links::NewWindow::system: links::open(address); return;
    case links::NewWindow::refuse: log()->warn("refused a pop-up to a {}: link", address.scheme); return;
    }
}

QUrl site_url(const std::string& address) {
    return QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode);
}

void load(WebWindow& w, const std::string& address) {
    const QUrl url = site_url(address);
    if (!url.isValid()) {
        log_failure("open the VEXA page", "not an address: " + url.errorString().toStdString());
        return;
    }
    w.load(url);
}

}  // namespace

void centre(QWidget& w) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame(QPoint(0, 0), w.size());
    frame.moveCenter(screen->availableGeometry().center());
    w.move(frame.topLeft());
}

bool show_site_window(const std::string& address) {
    WebWindow* w = find("web");
    if (w == nullptr) return false;
    load(*w, address);
    w->bring_forward();
    return true;
}

Result<void> build_site_window(const std::string& address) {
    const QUrl url = site_url(address);
    if (!url.isValid()) return Failure::say("not an address: " + url.errorString().toStdString());
    auto [w, page] = make_window("web");
    w->resize(web_width, web_height);
    w->setMinimumSize(min_width, min_height);
    if (!restore(*w)) centre(*w);
    w->load(url);
    w->show();
    w->raise();
    w->activateWindow();
    return {};
}

void navigate_site_window(const std::string& address) {
    if (WebWindow* w = find("web")) load(*w, address);
    else log_failure("open the VEXA page", "the VEXA website window is gone");
}

void attach_main_rules(QWebEnginePage* page) {
    QObject::connect(page, &QWebEnginePage::navigationRequested, page, [](QWebEngineNavigationRequest& request) {
        if (!main_navigation(links::address_of(request.url()))) request.reject();
    });
    // Not opening the request in a page denies it: no window is made.
    QObject::connect(page, &QWebEnginePage::newWindowRequested, page, [](QWebEngineNewWindowRequest& request) {
        main_new_window(links::address_of(request.requestedUrl()));
    });
}

}  // namespace windows
