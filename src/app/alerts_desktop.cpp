// alerts_desktop.cpp — the desktop side of the alerts hooks.
#include "app/alerts_desktop.h"

#include "host/alerts.h"
#include "frame/panel.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "shell/screens.h"
#include "shell/windows.h"

namespace alerts_desktop {

void start() {
    // The hooks are positional, so their order must match alerts::Desktop's fields: show a
    // notification, hide the panel, open a main-window screen, open a path, reopen the main
    // window.
    alerts::install(alerts::Desktop{
        platform::notifications::show,
        panel::hide,
        [](std::string_view page, const alerts::Query& query) { windows::open_screen(page, query); },
        platform::opener::open_path,
        windows::reopen_main,
    });
    // A click reaches alerts only as the notification's id; alerts::on_click finds the action from
    // it.
    platform::notifications::set_click_handler([](std::uint32_t id) { alerts::on_click(id); });
}

}  // namespace alerts_desktop
