// window_hints.h — what the window manager is asked about a window beyond what
// Qt offers: kept out of the taskbar and the pager, and shown on every
// workspace. X11 only (freedesktop window-manager hints); elsewhere nothing.
#pragma once

#include <QWindow>

namespace platform::window_hints {

// Asks for `window`, a top-level window about to be shown, to stay out of the
// taskbar and the pager and to appear on every workspace. Call before each
// showing: a window manager forgets the states of a window that it unmaps.
void out_of_taskbar_on_every_workspace(QWindow& window);

}  // namespace platform::window_hints
