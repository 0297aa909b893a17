// lookup_window.cpp — the look-up panel's window, its shortcut and its toggle.
#include "frame/lookup.h"

#include "host/host.h"
#include "host/runtime.h"
#include "platform/log.h"
#include "platform/selection.h"
#include "platform/window_hints.h"
#include "core/texts.h"
#include "shell/web_window.h"
#include "shell/window_registry.h"
#include "shell/windows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWindow>

#include <asio/post.hpp>

namespace lookup {
namespace {

auto log() { return platform::logging::get("lookup"); }

constexpr int panel_width = 640;
constexpr int panel_height = 460;
constexpr int focus_settle_ms = 250;

// Clicking into another program dismisses the panel. Only a loss of focus that
// lasts does: while the panel is being shown, the window manager can take the
// focus away and give it back within a few milliseconds, and a panel hidden on
// that first loss would flash and vanish.
class HideOnFocusLoss final : public QObject {
public:
    explicit HideOnFocusLoss(QWidget* panel) : QObject(panel) {
        settle_.setSingleShot(true);
        settle_.setInterval(focus_settle_ms);
        connect(&settle_, &QTimer::timeout, this, [panel] {
            if (panel->isVisible() && !panel->isActiveWindow()) hide();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::WindowDeactivate:
            settle_.start();
            break;
        case QEvent::WindowActivate:
            settle_.stop();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            settle_.stop();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTimer settle_;
};

windows::WebWindow* create() {
    auto* w = new windows::WebWindow("lookup");
    w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w->setWindowTitle(QString::fromUtf8(texts::table()[texts::lookup_title]));
    w->setFixedSize(panel_width, panel_height);
    auto* page = new QWebEnginePage(host::profile(), w);
    host::install_bridge(page, "lookup");
    // Only the program's pages load here; links go where they belong, as from the main window.
    windows::attach_main_rules(page);
    w->setPage(page);
    w->installEventFilter(new HideOnFocusLoss(w));
    windows::keep(w);
    w->load(QUrl(QString::fromStdString(windows::page_url("lookup.html"))));
    return w;
}

bool shown_with_focus() {
    const windows::WebWindow* w = windows::find("lookup");
    return w != nullptr && w->isVisible() && w->isActiveWindow();
}

// Whether a window of the program other than the panel has the keyboard focus.
bool own_window_focused() {
    const QWindow* focused = QGuiApplication::focusWindow();
    if (focused == nullptr) return false;
    const windows::WebWindow* panel = windows::find("lookup");
    return panel == nullptr || focused != panel->windowHandle();
}

// On the blocking pool: the selection, then the panel on the UI thread.
void open_from_selection(bool own_focused) {
    record_opening(own_focused, [] { return platform::selection::capture(platform::selection::live()); });
    runtime::post_ui([] { show(); });
}

}  // namespace

void start_shortcut() {
    if (auto grabbed = platform::global_shortcut::grab(shortcut, on_shortcut); !grabbed)
        log()->warn("could not register the look-up shortcut: {}", grabbed.error().text);
}

void on_shortcut(const platform::global_shortcut::Chord& chord, platform::global_shortcut::State state) {
    if (state == platform::global_shortcut::State::pressed && chord == shortcut) toggle();
}

void toggle() {
    if (shown_with_focus()) {
        hide();
        return;
    }
    const bool own_focused = own_window_focused();
    asio::post(runtime::blocking(), [own_focused] { open_from_selection(own_focused); });
}

void show() {
    windows::WebWindow* w = windows::find("lookup");
    if (w == nullptr) w = create();
    // A page still loading refreshes itself once loaded.
    if (auto told = windows::run_script("lookup", "window.vexaLookupOpened && window.vexaLookupOpened()"); !told)
        windows::log_failure("refresh the look-up panel", told.error().text);
    windows::centre(*w);
    w->winId();  // the native window, made now if need be
    if (QWindow* native = w->windowHandle()) platform::window_hints::out_of_taskbar_on_every_workspace(*native);
    w->show();
    w->raise();
    w->activateWindow();
}

void hide() {
    if (windows::WebWindow* w = windows::find("lookup"); w != nullptr && w->isVisible()) w->hide();
}

}  // namespace lookup
