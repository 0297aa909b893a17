// opener.h — handing an address to the system's default program for it: the
// browser for web addresses, the mail or telephone program for mailto: and tel:.
// Call from the UI thread.
#pragma once

#include "platform/result.h"

#include <filesystem>
#include <string>

namespace platform::opener {

// Starts the system's handler for `address` (a whole, encoded URL) without
// waiting for it; fails when the system has none or it could not be started.
Result<void> open_url(const std::string& address);

// Opens a file with its default program, or a folder in the file manager; fails
// when the system has no program for it.
Result<void> open_path(const std::filesystem::path& path);

// Shows the file selected in its folder in the file manager (its D-Bus request),
// else opens the folder; fails when neither could be done.
Result<void> show_in_folder(const std::filesystem::path& file);

// Shows the folder in the file manager (its D-Bus request), else opens it.
Result<void> show_folder(const std::filesystem::path& folder);

}  // namespace platform::opener
