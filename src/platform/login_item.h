// login_item.h — starting the program when the user logs in: an XDG autostart
// entry (<config>/autostart/<app id>.desktop) that runs the program with
// "--background", so it starts hidden in the tray.
#pragma once

#include "platform/result.h"

#include <filesystem>

namespace platform::login_item {

// The autostart entry's file.
std::filesystem::path file();

// True when the entry exists and is not hidden; false when it cannot be read.
bool is_on();

// Writes the entry for the running program, or removes it.
Result<void> set(bool on);

}  // namespace platform::login_item
