// tray_desktop.cpp — the tray icon on Qt: its image, its menu made from the
// tray's data, its clicks, and the hooks the tray's items use.
#include "app/tray_desktop.h"

#include "frame/lookup.h"
#include "frame/menu.h"
#include "frame/panel.h"
#include "app/panel_desktop.h"
#include "platform/log.h"
#include "platform/opener.h"
#include "shell/screens.h"
#include "frame/tray.h"
#include "shell/windows.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

namespace tray_desktop {
namespace {

auto log() { return platform::logging::get("tray"); }

// The tray's picture, drawn for this program and made at build time from its SVG.
constexpr const char* image_file = ":/icons/tray-32.png";

QSystemTrayIcon* icon = nullptr;  // made once, gone when the event loop ends
QPointer<QMenu> shown_menu;

QString q(const std::string& s) { return QString::fromStdString(s); }

void fill(QMenu& menu, const std::vector<tray::Entry>& entries) {
    for (const auto& e : entries) {
        switch (e.kind) {
        case tray::Entry::Kind::separator:
            menu.addSeparator();
            break;
        case tray::Entry::Kind::submenu:
            fill(*menu.addMenu(q(e.label)), e.entries);
            break;
        case tray::Entry::Kind::item:
        case tray::Entry::Kind::check: {
            QAction* action = menu.addAction(q(e.label));
            action->setEnabled(e.enabled);
            if (e.kind == tray::Entry::Kind::check) {
                action->setCheckable(true);
                action->setChecked(e.checked);
            }
            if (!e.id.empty()) {
                QObject::connect(action, &QAction::triggered, [id = e.id] { menu::on_menu_event(id); });
            }
            break;
        }
        }
    }
}

// A new menu, built whole, in place of the old one.
void replace_menu() {
    if (icon == nullptr) return;
    auto* fresh = new QMenu;
    fill(*fresh, tray::build_menu());
    icon->setContextMenu(fresh);
    if (shown_menu) shown_menu->deleteLater();
    shown_menu = fresh;
}

// Every event of the icon goes to the panel, which answers the left click; the
// right click opens the menu by itself.
void on_activated(QSystemTrayIcon::ActivationReason reason) {
    if (icon != nullptr) panel::toggle(panel_desktop::tray_event(*icon, reason));
}

// The folder dialog runs without blocking the event loop; its answer arrives later.
void ask_folder(const std::optional<std::filesystem::path>& start, const std::string& title) {
    auto* dialog = new QFileDialog(nullptr, q(title));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (start) dialog->setDirectory(q(start->string()));
    // The choice is read as the dialog is accepted: Qt's own dialog, used where
    // the desktop offers none, never announces it by urlSelected.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog] {
        const QList<QUrl> chosen = dialog->selectedUrls();
        if (chosen.isEmpty()) return;
        const QUrl& url = chosen.first();
        if (!url.isLocalFile()) return tray::choose_folder(Failure::say("not a folder on this computer: " + url.toString().toStdString()));
        tray::choose_folder(std::optional<std::filesystem::path>(url.toLocalFile().toStdString()));
    });
    dialog->open();
}

}  // namespace

Result<void> start() {
    QImage image;
    if (!image.load(QString::fromLatin1(image_file))) return Failure::say("could not decode the tray image");
    tray::install(tray::Desktop{
        replace_menu,
        lookup::toggle,
        [](std::string_view page) { windows::open_screen(page); },
        windows::reopen_main,
        platform::opener::open_path,
        ask_folder,
        // Not quit(): that first asks the windows to close, and the main window only hides.
        [] { QCoreApplication::exit(0); },
    });
    icon = new QSystemTrayIcon(QIcon(QPixmap::fromImage(image)));
    // The icon leaves the tray with the event loop, while the application it
    // belongs to is still whole.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        delete icon;
        icon = nullptr;
    });
    icon->setObjectName(QStringLiteral("vexa"));
    icon->setToolTip(QStringLiteral("VEXA"));
    QObject::connect(icon, &QSystemTrayIcon::activated, on_activated);
    replace_menu();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        log()->warn("this desktop shows no tray; VEXA goes on without its tray icon");
    }
    icon->show();
    return {};
}

}  // namespace tray_desktop
