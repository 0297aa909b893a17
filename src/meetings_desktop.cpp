// meetings_desktop.cpp — the desktop side of the meeting-preparation hooks.
//
// No calendar source is installed on this desktop.
#include "meetings_desktop.h"

#include "meetings.h"
#include "platform/opener.h"
#include "tray.h"

namespace meetings_desktop {

void start() {
    meetings::install(meetings::Desktop{platform::opener::open_path, tray::refresh});
    meetings::start_prep();
}

}  // namespace meetings_desktop
