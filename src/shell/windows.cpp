// windows.cpp — the main window and the window operations of the program.
#include "shell/windows.h"

#include "host/host.h"
#include "host/pages.h"
#include "host/window_geometry.h"
#include "host/window_state.h"
#include "platform/log.h"
#include "platform/notifications.h"
#include "service/region.h"
#include "shell/screens.h"
#include "core/settings.h"
#include "shell/shell.h"
#include "core/texts.h"
#include "shell/web_window.h"
#include "shell/window_registry.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace windows {
namespace {

auto log() { return platform::logging::get("windows"); }

constexpr int main_width = 1360;
constexpr int main_height = 860;
constexpr int min_width = 960;
constexpr int min_height = 640;
// How long a tracked window must be still before its geometry is written.
constexpr int remember_delay_ms = 500;

// Filled by set_arguments and read by arguments() and create_main; until set_arguments runs it is
// empty, so create_main then never starts hidden.
std::vector<std::string> command_line;

void on_main_close();

std::mutex drop_mutex;
// set_drop_handler and the drag and drop events reach this handler only through drop_mutex.
DropHandler drop_handler;  // guarded by drop_mutex

// Hands out a copy taken under the lock, so a handler runs with the lock released and a concurrent
// set_drop_handler cannot change it mid-call.
DropHandler current_drop_handler() {
    std::lock_guard lock(drop_mutex);
    return drop_handler;
}

// Guarded pointers: a window that is deleted leaves a null entry, which find treats as absent.
// std::less<> lets find look up a string_view without building a string.
std::map<std::string, QPointer<WebWindow>, std::less<>> open_windows;

// A remembered size may be below the minimum; the window is enlarged once.
void ensure_min_size(WebWindow& w) {
    // A remembered 800 by 700 becomes 960 by 700; a window already at least 960 by 640 is not
    // resized at all.
    const int width = std::max(w.width(), min_width);
    const int height = std::max(w.height(), min_height);
    if (width != w.width() || height != w.height()) w.resize(width, height);
}

void on_main_close() {
    // The geometry is written before hiding, while the window still stands where the user left it.
    if (auto* w = find("main")) {
        w->remember();
        w->hide();
    }
    // The tray tip appears only until the settings record it; after that, closing just hides.
    if (settings::load().tray_tip_shown) return;
    const auto& text = texts::table();
    // Shown at once, while the window is closing; id 0 is never an alert's, so a
    // click on the tip simply reopens the main window.
    platform::notifications::show(0, std::string(text[texts::still_running]), std::string(text[texts::still_running_detail]));
    // A failed save is only logged, so the tip may appear again on a later close.
    if (auto saved = settings::update([](Settings& s) { s.tray_tip_shown = true; }); !saved) {
        log()->warn("could not remember the tray tip: {}", saved.error().text);
    }
}

}  // namespace

WebWindow::WebWindow(std::string label, std::function<void()> instead_of_closing)
    : label_(std::move(label)), instead_of_closing_(std::move(instead_of_closing)) {
    // A drag or a resize by the mouse is many events: the window is written once
    // it has been still for a moment.
    remember_soon_.setSingleShot(true);
    // A single-shot timer whose start() restarts the countdown: a drag of many moves writes once,
    // 500 ms after the last one.
    remember_soon_.setInterval(remember_delay_ms);
    // The timer is a member of the window, so it cannot fire after the window that `this` points
    // to is gone.
    QObject::connect(&remember_soon_, &QTimer::timeout, this, [this] { remember(); });
}

void WebWindow::remember() const {
    // A window that was never shown writes nothing. For example, a main window started with
    // "--background" and not yet reopened leaves the remembered geometry as it was.
    if (window_state::tracks(label_) && was_shown_) window_geometry::save(*this, label_);
}

void WebWindow::bring_forward() {
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void WebWindow::showEvent(QShowEvent* event) {
    // Set before the base handler runs and never cleared, so a later hide does not stop remember()
    // from writing.
    was_shown_ = true;
    QWebEngineView::showEvent(event);
}

void WebWindow::geometry_changed() {
    if (window_state::tracks(label_)) remember_soon_.start();
}

void WebWindow::moveEvent(QMoveEvent* event) {
    geometry_changed();
    QWebEngineView::moveEvent(event);
}

void WebWindow::resizeEvent(QResizeEvent* event) {
    geometry_changed();
    QWebEngineView::resizeEvent(event);
}

void WebWindow::changeEvent(QEvent* event) {
    // Other change events pass straight to the base class without starting the timer.
    if (event->type() == QEvent::WindowStateChange) geometry_changed();
    QWebEngineView::changeEvent(event);
}

void WebWindow::closeEvent(QCloseEvent* event) {
    // The event is ignored so the window stays open; the callback does the rest (on_main_close
    // remembers and hides). No geometry is written on this path.
    if (instead_of_closing_) {
        event->ignore();
        instead_of_closing_();
        return;
    }
    // Written before the base handler, because the window may be deleted once it has closed.
    remember();
    QWebEngineView::closeEvent(event);
}

bool WebWindow::takes_drops(const QMimeData* data) const {
    // Only the main window takes drops, and only drags carrying URLs. Every other drag goes to the
    // base class and the page.
    return label_ == "main" && data != nullptr && data->hasUrls();
}

void WebWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!takes_drops(event->mimeData())) return QWebEngineView::dragEnterEvent(event);
    event->acceptProposedAction();
    // A missing drag callback is simply skipped; the drop is accepted either way.
    if (auto handler = current_drop_handler(); handler.drag) handler.drag(true);
}

void WebWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!takes_drops(event->mimeData())) return QWebEngineView::dragMoveEvent(event);
    event->acceptProposedAction();
}

void WebWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    // Only the label is checked, not the data, so any drag leaving the main window reports
    // drag(false).
    if (label_ != "main") return QWebEngineView::dragLeaveEvent(event);
    if (auto handler = current_drop_handler(); handler.drag) handler.drag(false);
}

void WebWindow::dropEvent(QDropEvent* event) {
    if (!takes_drops(event->mimeData())) return QWebEngineView::dropEvent(event);
    event->acceptProposedAction();
    // Only local files are kept and other URLs are dropped without a word. A drop holding none
    // still calls `dropped`, with an empty list. encodeName gives the path in the system's
    // file-name encoding.
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
    if (auto handler = current_drop_handler(); handler.dropped) handler.dropped(std::move(paths));
}

// Replaces the entry for an existing label without closing the old window; find no longer returns
// that window.
void keep(WebWindow* w) { open_windows.insert_or_assign(w->label(), QPointer<WebWindow>(w)); }

WebWindow* find(std::string_view label) {
    auto it = open_windows.find(label);
    if (it == open_windows.end() || it->second.isNull()) return nullptr;
    return it->second.data();
}

namespace {

// Saves the region, then takes the calling window on to the page that follows.
Reply choose_region(const commands::Args& args, const dispatch::Caller& caller) {
    // A failed save is returned unchanged, before any navigation.
    Reply saved = region::choose_region(args.region("region"));
    if (!saved.ok) return saved;
    // The window that sent the command is the one taken on, whichever window that is.
    if (auto shown = navigate(caller.window, region::page_after_choosing()); !shown) {
        return Reply::fail("could not open VEXA: " + shown.error().text);
    }
    return Reply::result(nullptr);
}

}  // namespace

void add_commands(dispatch::Bodies& bodies) {
    bodies.emplace_back("choose_region", choose_region);
    bodies.emplace_back("app_sign_in", [](const commands::Args&, const dispatch::Caller&) {
        // The lambda adapts region::open_site_home to shell::OpenSiteHome.
        return shell::app_sign_in([] { return region::open_site_home(); });
    });
}

void set_arguments(int argc, char** argv) {
    // argv[0] is kept too, so arguments() starts with the program's path.
    command_line.assign(argv, argv + argc);
}

const std::vector<std::string>& arguments() { return command_line; }

bool started_hidden(std::span<char* const> arguments) {
    for (const char* a : arguments) {
        if (a != nullptr && std::strcmp(a, "--background") == 0) return true;
    }
    return false;
}

std::string page_url(std::string_view page) { return pages::page_url(page); }

std::string start_page() {
    const Settings s = settings::load();
    if (!s.region) return "index.html";
    return s.setup_done ? "app.html" : "setup.html";
}

Result<void> create_main() {
    // The stored strings lend their pointers to started_hidden; `args` lives only for this call.
    std::vector<char*> args;
    for (auto& a : command_line) args.push_back(a.data());
    const bool hidden = started_hidden(args);

    // The main window only hides: the program keeps working from the tray.
    auto* w = new WebWindow("main", on_main_close);
    w->setWindowTitle(QStringLiteral("VEXA"));
    w->resize(main_width, main_height);
    w->setMinimumSize(min_width, min_height);
    // The page is a child of the window, so it is deleted with it. It uses the profile shared by
    // every window.
    auto* page = new QWebEnginePage(host::profile(), w);
    // Only the main window's page gets the command bridge.
    host::install_bridge(page, "main");
    // Anything but our own pages leaves the main window: the site for the web window, the rest for the system.
    attach_main_rules(page);
    w->setPage(page);
    // The minimum size is set before restoring, but a remembered geometry can still be smaller;
    // ensure_min_size corrects that afterwards.
    if (window_state::tracks(w->label())) window_geometry::restore(*w, w->label());
    ensure_min_size(*w);
    // Kept before loading, so find("main") works while the first page loads.
    keep(w);
    w->load(QUrl(QString::fromStdString(page_url(start_page()))));
    // A hidden start never shows the window; reopen_main shows it later through bring_forward.
    if (!hidden) w->show();
    return {};
}

Result<void> run_script(std::string_view label, const std::string& script) {
    WebWindow* w = find(label);
    // The script's result is not awaited: success only means the script was handed to the page.
    if (w == nullptr || w->page() == nullptr) return Failure::say("the window is not open");
    w->page()->runJavaScript(QString::fromStdString(script));
    return {};
}

void set_drop_handler(DropHandler handler) {
    std::lock_guard lock(drop_mutex);
    drop_handler = std::move(handler);
}

void reopen_main() {
    WebWindow* w = find("main");
    if (w == nullptr) {
        // Building a new main window may fail; that is only logged, as the header promises.
        if (auto made = create_main(); !made) log()->error("could not reopen the VEXA window: {}", made.error().text);
        return;
    }
    w->bring_forward();
}

Result<void> navigate(std::string_view label, std::string_view page) {
    WebWindow* w = find(label);
    if (w == nullptr) return Failure::say("no window is labelled " + std::string(label));
    const QUrl url(QString::fromStdString(page_url(page)));
    // A page name that makes no valid address fails here; nothing is loaded.
    if (!url.isValid()) return Failure::say("not a page address: " + url.toString().toStdString());
    w->load(url);
    return {};
}

void log_failure(std::string_view what, std::string_view error) { log()->warn("could not {}: {}", what, error); }

void save_states() {
    // remember() skips untracked and never-shown windows, so only those it tracks are written.
    for (auto& [label, w] : open_windows) {
        if (!w.isNull()) w->remember();
    }
}

void close_all() {
    // Deleting a window also lets go of its page, before the shared profile goes.
    for (auto& [label, w] : open_windows) delete w.data();
    open_windows.clear();
}

}  // namespace windows
