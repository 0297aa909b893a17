// menu_desktop.h — the application menu on the menu bars of the main window
// and of the `web` window.
#pragma once

#include "platform/result.h"

namespace menu_desktop {

// Makes the menu bar with the labels of the current language and installs the
// menu's hooks; fails when the menu cannot be made.
Result<void> build();

// Puts the menu bar made by build() on the main window; fails without one.
Result<void> attach_to_main();

}  // namespace menu_desktop
