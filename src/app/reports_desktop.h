// reports_desktop.h — the reports module meets the desktop: the hooks by which
// the watcher and the report commands announce reports, refresh the tray and
// open screens, files and folders, and the start of the watcher.
#pragma once

#include "reports/reports.h"

#include <chrono>

namespace reports_desktop {

// Installs the hooks and starts the report watcher, whose first pass comes
// after `first_wait`. Once, on the UI thread, by the set-up step.
void start(std::chrono::seconds first_wait = reports::first_pass_after);

}  // namespace reports_desktop
