// meetings_desktop.cpp — the desktop side of the meeting-preparation hooks.
//
// The tray menu comes with its own module; until it is part of the program a
// tray refresh does nothing. No calendar source is installed on this desktop.
#include "meetings_desktop.h"

#include "meetings.h"
#include "platform/opener.h"

namespace meetings_desktop {

void start() {
    meetings::install(meetings::Desktop{platform::opener::open_path, [] {}});
    meetings::start_prep();
}

}  // namespace meetings_desktop
