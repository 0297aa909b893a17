// meetings_desktop.h — meeting preparation meets the desktop: the opener for
// saved briefs, and the start of the preparation task.
#pragma once

namespace meetings_desktop {

// Installs the hooks and starts the preparation task. Once, on the UI thread,
// by the set-up step.
void start();

}  // namespace meetings_desktop
