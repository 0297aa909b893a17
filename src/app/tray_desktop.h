// tray_desktop.h — the tray icon in the desktop's notification area, with the
// menu of tray.h on its right click.
#pragma once

#include "platform/result.h"

namespace tray_desktop {

// Creates the icon with its first menu and installs the tray's hooks. Fails
// when the image cannot be decoded or the menu cannot be made. A desktop with
// no tray is logged, and the program carries on without an icon in sight.
Result<void> start();

}  // namespace tray_desktop
