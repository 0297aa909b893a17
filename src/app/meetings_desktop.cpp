// meetings_desktop.cpp — the desktop side of the meeting-preparation hooks.
//
// No calendar source is installed on this desktop.
#include "app/meetings_desktop.h"

#include "today/meetings.h"
#include "platform/opener.h"
#include "frame/tray.h"

namespace meetings_desktop {

void start() {
    meetings::install(meetings::Desktop{platform::opener::open_path, tray::refresh});
    meetings::start_prep();
}

}  // namespace meetings_desktop
