// panel_test_hook.h — test builds only: SIGUSR1 acts as a left click on a tray
// icon that gives no rectangle, so the page tests open and close the menu-bar
// panel where no tray host runs. Not in the release program.
#pragma once

namespace panel_test_hook {

// Once, on the UI thread, after the panel's hooks are installed.
void install();

}  // namespace panel_test_hook
