// atomic_file.h — replacing a file whole, so that a crash or a full disk leaves
// either the old file or the new one, never a mix.
#pragma once

#include "platform/result.h"

#include <filesystem>
#include <string_view>

namespace platform::atomic_file {

// Writes `bytes` to `file` + ".tmp", flushes them to the disk, renames the
// temporary file over `file` and flushes the folder. The folder must exist. On
// failure (the system's error text) the temporary file is removed and `file` is
// as it was.
Result<void> write(const std::filesystem::path& file, std::string_view bytes);

// Removes the temporary file that a write of `file` cut short by a crash or a
// kill left behind (`file` + ".tmp", whole or partial), if there is one: such a
// write never finished, so `file` still holds what it held before. Call it only
// while no write of `file` runs. Nothing there is no failure; a folder of that
// name is left alone, and that is one.
Result<void> remove_leftover(const std::filesystem::path& file);

// As write(), for a file that holds a secret: the new file is readable and
// writable by its owner alone (mode 0600) from the moment it exists, whatever
// the umask.
Result<void> write_private(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform::atomic_file
