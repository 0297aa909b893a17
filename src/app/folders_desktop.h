// folders_desktop.h — the deal-folder modules' desktop services, on Qt: the
// folder dialog, the opener and the file manager, notifications with a click
// action, the screens, the service's site and the browser (folders/desktop.h).
#pragma once

namespace folders_desktop {

// Installs the services and routes clicks on notifications to their actions.
// On the UI thread, once, after the main window's notification handler is set.
void install();

}  // namespace folders_desktop
