// updates_desktop.h — the updater's desktop side: its dialogs, the restart
// into a newly installed version, and the automatic checker's start.
#pragma once

#include "updates/updates.h"

#include <chrono>

namespace updates_desktop {

// Installs the dialogs and the restart, and starts the automatic checker, which
// checks first after `first_wait`.
void start(std::chrono::seconds first_wait = updates::first_check_after);

// After the event loop has ended and the program let go of its windows: when
// an installed update asked for a restart, starts the new version in this
// process's place with the program's arguments (the single-instance lock
// released first). Returns when no restart was asked for or it failed.
void restart_if_asked();

}  // namespace updates_desktop
