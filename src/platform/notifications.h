// notifications.h — desktop notifications through the freedesktop notification
// service on the session bus (org.freedesktop.Notifications), with clicks.
//
// The service gives each notification an id of its own; this layer keeps which
// of our ids it stands for, so a click is reported with the id we chose.
// Call from the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::notifications {

// Shows one notification with a title and a body, both plain text: where the
// server reads markup in bodies, the body's "&", "<" and ">" are escaped. Never
// fails towards the caller: a failure is logged as "could not show a
// notification: {e}".
void show(std::uint32_t id, const std::string& title, const std::string& body);

// `on_click` runs on the UI thread with our id when the user clicks a
// notification shown by this process.
void set_click_handler(std::function<void(std::uint32_t id)> on_click);

}  // namespace platform::notifications
