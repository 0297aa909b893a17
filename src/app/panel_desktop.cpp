// panel_desktop.cpp — the menu-bar panel's window and its place on the screen.
#include "app/panel_desktop.h"

#include "host/host.h"
#include "service/links_url.h"
#include "platform/window_hints.h"
#include "shell/screens.h"
#include "shell/window_registry.h"
#include "shell/windows.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>

#include <cmath>
#include <vector>

namespace panel_desktop {
namespace {

constexpr const char* label = "panel";

// Hides the panel when its window stops being the active one.
class FocusWatch final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowDeactivate) panel::on_focus_lost();
        return QObject::eventFilter(watched, event);
    }
};

Result<void> build() {
    // Closing it from the window manager only hides it: it lives until the program ends.
    auto* w = new windows::WebWindow(label, [] { panel::hide(); });
    w->setWindowTitle(QStringLiteral("VEXA"));
    w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w->setFixedSize(panel::width, panel::height);
    auto* page = new QWebEnginePage(host::profile(), w);
    host::install_bridge(page, label);
    // Only the program's own pages load; anything else is dropped without a word.
    QObject::connect(page, &QWebEnginePage::navigationRequested, page, [](QWebEngineNavigationRequest& request) {
        if (!windows::is_bundled_url(links::address_of(request.url()))) request.reject();
    });
    // Not opening the request in a page denies it: no window is made.
    QObject::connect(page, &QWebEnginePage::newWindowRequested, page, [](QWebEngineNewWindowRequest&) {});
    w->setPage(page);
    w->installEventFilter(new FocusWatch(w));
    windows::keep(w);
    const QUrl url(QString::fromStdString(windows::page_url("panel.html")));
    if (!url.isValid()) return Failure::say("not a page address: " + url.toString().toStdString());
    w->load(url);
    return {};
}

// Qt keeps each screen's top-left corner in device pixels and scales the rest
// of the screen by its factor; so do these conversions.
QPointF to_device(const QPointF& p, const QScreen& s) {
    const QPointF origin = s.geometry().topLeft();
    return origin + (p - origin) * s.devicePixelRatio();
}

QPointF from_device(const QPointF& p, const QScreen& s) {
    const QPointF origin = s.geometry().topLeft();
    return origin + (p - origin) / s.devicePixelRatio();
}

const QScreen* screen_at(const QPoint& p) {
    if (const QScreen* s = QGuiApplication::screenAt(p)) return s;
    return QGuiApplication::primaryScreen();
}

panel::Point device_point(const QPoint& p) {
    const QScreen* s = screen_at(p);
    const QPointF d = s ? to_device(p, *s) : QPointF(p);
    return {static_cast<int>(std::lround(d.x())), static_cast<int>(std::lround(d.y()))};
}

Result<void> move_next_to(const std::optional<panel::Rect>& icon) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<panel::Monitor> monitors;
    std::optional<std::size_t> primary;
    for (const QScreen* s : screens) {
        if (s == QGuiApplication::primaryScreen()) primary = monitors.size();
        const QRect g = s->geometry();
        const double f = s->devicePixelRatio();
        monitors.push_back({{g.x(), g.y(), static_cast<int>(std::lround(g.width() * f)),
                             static_cast<int>(std::lround(g.height() * f))},
                            f});
    }
    std::optional<panel::Rect> device_icon;
    if (icon) {
        const QPoint corner(icon->x, icon->y);
        const QScreen* s = screen_at(corner);
        const double f = s ? s->devicePixelRatio() : 1.0;
        const panel::Point at = device_point(corner);
        device_icon = panel::Rect{at.x, at.y, static_cast<int>(std::lround(icon->width * f)),
                                  static_cast<int>(std::lround(icon->height * f))};
    }
    const auto placed = panel::place(device_icon, device_point(QCursor::pos()), monitors, primary);
    if (!placed) return {};  // no monitor: it stays where it was
    windows::WebWindow* w = windows::find(label);
    if (w == nullptr) return Failure::say("the window is not open");
    const QPointF at = from_device(QPointF(placed->at.x, placed->at.y), *screens[static_cast<qsizetype>(placed->monitor)]);
    w->move(at.toPoint());
    return {};
}

Result<void> on_window(const std::function<void(windows::WebWindow&)>& act) {
    windows::WebWindow* w = windows::find(label);
    if (w == nullptr) return Failure::say("the window is not open");
    act(*w);
    return {};
}

}  // namespace

void install() {
    panel::install(panel::Desktop{
        .exists = [] { return windows::find(label) != nullptr; },
        .build = build,
        .visible = [] {
            const windows::WebWindow* w = windows::find(label);
            return w != nullptr && w->isVisible();
        },
        .move_next_to = move_next_to,
        .show = [] { return on_window([](windows::WebWindow& w) {
            w.winId();  // the native window, made now if need be
            if (QWindow* native = w.windowHandle()) platform::window_hints::out_of_taskbar_on_every_workspace(*native);
            w.show();
        }); },
        .focus = [] { return on_window([](windows::WebWindow& w) {
            w.raise();
            w.activateWindow();
        }); },
        .refresh = [] { return windows::run_script(label, "window.vexaPanel && window.vexaPanel.refresh()"); },
        .hide = [] { return on_window([](windows::WebWindow& w) { w.hide(); }); },
        // Not quit(): that first asks the windows to close, and the main window only hides.
        .quit = [] { QCoreApplication::exit(0); },
        .clock = {},
    });
}

panel::TrayEvent tray_event(const QSystemTrayIcon& icon, QSystemTrayIcon::ActivationReason reason) {
    panel::TrayEvent event;
    event.left_click = reason == QSystemTrayIcon::Trigger;
    const QRect g = icon.geometry();
    if (g.isValid() && !g.isEmpty()) event.icon = panel::Rect{g.x(), g.y(), g.width(), g.height()};
    return event;
}

}  // namespace panel_desktop
