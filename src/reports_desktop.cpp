// reports_desktop.cpp — the desktop side of the reports hooks.
//
// Notifications and the tray menu come with their own modules; until they are
// part of the program, an announcement is written to the log and a tray
// refresh does nothing.
#include "reports_desktop.h"

#include "host/runtime.h"
#include "platform/log.h"
#include "platform/opener.h"
#include "reports.h"
#include "screens.h"

namespace reports_desktop {
namespace {

void run(const reports::Action& action) {
    if (action.kind == reports::Action::Kind::screen) {
        windows::open_screen(action.page, action.query);
        return;
    }
    runtime::post_ui([file = action.file] {
        if (auto opened = opener::open_path(file); !opened)
            logging::get("reports")->warn("could not open a saved report: {}", opened.error().text);
    });
}

}  // namespace

void start() {
    reports::set_desktop(reports::Desktop{
        [](const std::string& title, const std::string& body, const reports::Action&) {
            logging::get("reports")->info("announced: {} / {}", title, body);
        },
        [] {},
        run,
        opener::open_path,
    });
    reports::start_watcher();
}

}  // namespace reports_desktop
