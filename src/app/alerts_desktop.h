// alerts_desktop.h — the alerts meet the desktop: notifications through the
// notification service, clicks from it, screens of the main window and the
// system's opener.
#pragma once

namespace alerts_desktop {

// Installs the hooks of alerts::Desktop and listens for clicks. Once, on the UI
// thread, after the main window is made.
void start();

}  // namespace alerts_desktop
