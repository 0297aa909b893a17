// reports_desktop.h — the reports module meets the desktop: the hooks by which
// the watcher and the report commands announce reports, refresh the tray and
// open screens, files and folders, and the start of the watcher.
#pragma once

namespace reports_desktop {

// Installs the hooks and starts the report watcher. Once, on the UI thread, by
// the set-up step.
void start();

}  // namespace reports_desktop
