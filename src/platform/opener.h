// opener.h — handing an address to the system's default program for it: the
// browser for web addresses, the mail or telephone program for mailto: and tel:.
// Call from the UI thread.
#pragma once

#include <optional>
#include <string>

namespace opener {

// Starts the system's handler for `address` (a whole, encoded URL) without
// waiting for it; the failure text when the system has none or it could not
// be started.
std::optional<std::string> open_url(const std::string& address);

}  // namespace opener
