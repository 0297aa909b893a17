// menu_desktop.cpp — the application menu on Qt: a menu bar on the main
// window, its accelerators reaching every window of the program, and the hooks
// its actions use.
#include "app/menu_desktop.h"

#include "build_config.h"
#include "service/links_url.h"
#include "frame/lookup.h"
#include "frame/menu.h"
#include "platform/log.h"
#include "shell/screens.h"
#include "core/texts.h"
#include "updates/updates.h"
#include "shell/window_registry.h"
#include "shell/windows.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QWebEnginePage>

namespace menu_desktop {
namespace {

QPointer<QMenuBar> bar;

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The web-view window with the keyboard focus, else the main window.
windows::WebWindow* focused_window() {
    if (auto* active = dynamic_cast<windows::WebWindow*>(QApplication::activeWindow())) return active;
    return windows::find("main");
}

void on_page(QWebEnginePage::WebAction action) {
    if (auto* w = focused_window(); w != nullptr && w->page() != nullptr) w->page()->triggerAction(action);
}

void on_active_window(void (*act)(QWidget&)) {
    if (QWidget* w = QApplication::activeWindow()) act(*w);
}

void about() {
    const QString version = q(build_config::version);
    QMessageBox::about(QApplication::activeWindow(), QStringLiteral("VEXA"), QStringLiteral("VEXA ") + version);
}

// The toolkit's label, keys and behaviour for one of the desktop's own items;
// its key taken only with `bind_keys`.
void add_standard(QMenu& menu, menu::Standard which, bool bind_keys) {
    const auto bind = [bind_keys](QAction* a, const QKeySequence& keys) {
        if (bind_keys) a->setShortcut(keys);
    };
    using S = menu::Standard;
    using W = QWebEnginePage;
    QAction* a = nullptr;
    switch (which) {
    case S::about: a = menu.addAction(QStringLiteral("About VEXA"), about); break;
    case S::quit:
        // Not quit(): that first asks the windows to close, and the main window only hides.
        a = menu.addAction(QStringLiteral("Quit"), [] { QCoreApplication::exit(0); });
        bind(a, QKeySequence::Quit);
        break;
    case S::undo: a = menu.addAction(QStringLiteral("Undo"), [] { on_page(W::Undo); }); bind(a, QKeySequence::Undo); break;
    case S::redo: a = menu.addAction(QStringLiteral("Redo"), [] { on_page(W::Redo); }); bind(a, QKeySequence::Redo); break;
    case S::cut: a = menu.addAction(QStringLiteral("Cut"), [] { on_page(W::Cut); }); bind(a, QKeySequence::Cut); break;
    case S::copy: a = menu.addAction(QStringLiteral("Copy"), [] { on_page(W::Copy); }); bind(a, QKeySequence::Copy); break;
    case S::paste: a = menu.addAction(QStringLiteral("Paste"), [] { on_page(W::Paste); }); bind(a, QKeySequence::Paste); break;
    case S::select_all:
        a = menu.addAction(QStringLiteral("Select All"), [] { on_page(W::SelectAll); });
        bind(a, QKeySequence::SelectAll);
        break;
    case S::toggle_full_screen:
        a = menu.addAction(QStringLiteral("Toggle Full Screen"), [] {
            on_active_window([](QWidget& w) { w.setWindowState(w.windowState() ^ Qt::WindowFullScreen); });
        });
        bind(a, QKeySequence::FullScreen);
        break;
    case S::minimize:
        a = menu.addAction(QStringLiteral("Minimize"), [] { on_active_window([](QWidget& w) { w.showMinimized(); }); });
        break;
    case S::maximize:
        a = menu.addAction(QStringLiteral("Maximize"), [] { on_active_window([](QWidget& w) { w.showMaximized(); }); });
        break;
    case S::close_window:
        a = menu.addAction(QStringLiteral("Close Window"), [] { on_active_window([](QWidget& w) { w.close(); }); });
        bind(a, QKeySequence::Close);
        break;
    case S::none: break;
    }
}

void add_item(QMenu& menu, const menu::Item& item, bool bind_keys) {
    if ((!bind_keys || !item.bound) && !item.accelerator.empty()) {
        // Shown in the accelerator column, but the key is not taken.
        menu.addAction(q(item.label + "\t" + item.accelerator), [id = item.id] { menu::on_menu_event(id); });
        return;
    }
    QAction* a = menu.addAction(q(item.label), [id = item.id] { menu::on_menu_event(id); });
    if (!item.accelerator.empty()) {
        a->setShortcut(QKeySequence(q(item.accelerator), QKeySequence::PortableText));
        // The menu is the whole program's: its keys work in every window.
        a->setShortcutContext(Qt::ApplicationShortcut);
    }
}

std::optional<Result<void>> in_focused(const std::function<void(windows::WebWindow&)>& act) {
    windows::WebWindow* w = focused_window();
    if (w == nullptr) return std::nullopt;
    if (w->page() == nullptr) return Result<void>(Failure::say("the window has no page"));
    act(*w);
    return Result<void>();
}

// The web window when it is in front, else the main window.
std::optional<links::Address> current_address() {
    windows::WebWindow* w = windows::find("web");
    if (w == nullptr || !w->isActiveWindow()) w = windows::find("main");
    if (w == nullptr) return std::nullopt;
    const QUrl url = w->url();
    if (!url.isValid()) return std::nullopt;
    return links::address_of(url);
}

// The menu bar made from the menu's data. Only the main window's bar takes the
// keys (they reach every window from there): a second action on the same key
// would make both ambiguous, and neither would act.
Result<QMenuBar*> make_bar(bool bind_keys) {
    auto* made = new QMenuBar;
    for (const auto& sub : menu::application_menu(texts::table())) {
        QMenu* m = made->addMenu(q(sub.label));
        if (m == nullptr) {
            delete made;
            return Failure::say("could not make the menu " + sub.label);
        }
        for (const auto& item : sub.items) {
            switch (item.kind) {
            case menu::Item::Kind::separator: m->addSeparator(); break;
            case menu::Item::Kind::standard: add_standard(*m, item.standard, bind_keys); break;
            case menu::Item::Kind::item: add_item(*m, item, bind_keys); break;
            }
        }
    }
    return made;
}

// The `web` window gets a menu bar of its own: the items that act on the
// window in front (Reload, Back, Forward, Open This Page in Browser) are
// reached there with the mouse while the site is in front.
void give_menu_bar(windows::WebWindow& w) {
    if (w.layout() == nullptr || w.layout()->menuBar() != nullptr) return;
    if (auto made = make_bar(false)) w.layout()->setMenuBar(*made);
    else platform::logging::get("menu")->warn("could not give the web window its menu: {}", made.error().text);
}

// Gives each web-view window the menu's keys as it is shown, and the `web`
// window its menu bar.
class KeysInEveryWindow final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || bar.isNull()) return false;
        if (auto* w = dynamic_cast<windows::WebWindow*>(watched)) {
            for (QAction* a : bar->findChildren<QAction*>()) {
                if (a->shortcutContext() == Qt::ApplicationShortcut) w->addAction(a);
            }
            if (w->label() == "web") give_menu_bar(*w);
        }
        return false;
    }
};

void install_hooks() {
    menu::install(menu::Desktop{
        [](std::string_view page) { windows::open_screen(page); },
        windows::reopen_main,
        [](const std::string& script) { return windows::run_script("main", script); },
        [](const std::string& script) {
            return in_focused([&script](windows::WebWindow& w) { w.page()->runJavaScript(QString::fromStdString(script)); });
        },
        [] { return in_focused([](windows::WebWindow& w) { w.reload(); }); },
        lookup::toggle,
        region::open_site_home,
        updates::check_now,
        windows::open_region_picker,
        current_address,
    });
}

}  // namespace

Result<void> build() {
    auto made = make_bar(true);
    if (!made) return made.error();
    bar = *made;
    install_hooks();
    return {};
}

Result<void> attach_to_main() {
    windows::WebWindow* w = windows::find("main");
    if (w == nullptr || bar.isNull()) return Failure::say("there is no main window for the menu");
    if (w->layout() == nullptr) return Failure::say("the main window has no room for a menu bar");
    w->layout()->setMenuBar(bar);
    // A key works only while a widget that holds its action is shown, and the
    // main window is often hidden: every window of the program holds them.
    static KeysInEveryWindow keys;
    qApp->installEventFilter(&keys);
    return {};
}

}  // namespace menu_desktop
