// panel_desktop.h — the menu-bar panel's window on Qt: a frameless 360 by 600
// window, always on top and out of the taskbar, showing "panel.html" with the
// command bridge of the window `panel`; it hides when it loses the focus and
// goes next to the tray icon, or to the pointer when the tray host gives no
// rectangle for its icon.
#pragma once

#include "frame/panel.h"

#include <QSystemTrayIcon>

namespace panel_desktop {

// Installs the panel's hooks (panel::install). Once, on the UI thread, after
// the host is set up.
void install();

// The tray icon's event as the panel takes it: `toggle` it with
//   panel::toggle(panel_desktop::tray_event(icon, reason));
panel::TrayEvent tray_event(const QSystemTrayIcon& icon, QSystemTrayIcon::ActivationReason reason);

}  // namespace panel_desktop
