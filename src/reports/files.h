// files.h — local names and unique writes for files the program saves:
// finished reports, saved deal-folder answers and meeting briefs.
#pragma once

#include "platform/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace reports {

// The local file name for a service's (or a title's) file name and a format
// word: its last path part, reserved and control characters as "_", the
// bidirectional controls (platform/text.h) left out, trimmed of blanks and
// dots, cut to 120 characters and to what a Linux name can hold with a numbered
// suffix, "VEXA report" when nothing is left, then "." and the format in lower
// case.
std::string file_name(std::string_view name, std::string_view format);

// Writes `bytes` into a new file in `folder` (which must exist) under `name` or
// the first free numbered name, and gives its path. The bytes go to a hidden
// temporary file first, which takes the free name (unique_files) only once it
// is whole: a failed write leaves nothing behind, and no file is ever replaced.
// The file gets the mode any new document gets (0666 less the umask), not the
// temporary file's private one, so whoever shares the folder can open it.
Result<std::filesystem::path> write_file(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view bytes);

}  // namespace reports
