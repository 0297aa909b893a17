// reports_desktop.cpp — the desktop side of the reports hooks.
#include "app/reports_desktop.h"

#include "host/alerts.h"
#include "platform/opener.h"
#include "reports/reports.h"
#include "frame/tray.h"

namespace reports_desktop {
namespace {

// Turns a report's action into an alert's: a file action becomes an OpenFile of its file, and any
// other kind becomes a Screen with the action's page and query.
alerts::AlertAction alert_action(const reports::Action& action) {
    if (action.kind == reports::Action::Kind::file) return alerts::OpenFile{action.file};
    return alerts::Screen{action.page, action.query};
}

}  // namespace

void start(std::chrono::seconds first_wait) {
    reports::set_desktop(reports::Desktop{
        [](const std::string& title, const std::string& body, const reports::Action& action) {
            // The alert holds the same converted action that the third hook runs directly through
            // run_action.
            alerts::notify(title, body, alert_action(action));
        },
        tray::refresh,
        [](const reports::Action& action) { alerts::run_action(alert_action(action)); },
        platform::opener::open_path,
    });
    reports::start_watcher({}, first_wait);
}

}  // namespace reports_desktop
