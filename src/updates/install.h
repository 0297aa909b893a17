// install.h — putting a verified release in place of the running
// program, and starting it.
//
// The release is an archive (tar, gzip-compressed) of the whole program folder.
// It is unpacked into a new folder beside the running one, which is then swapped
// with the program folder in one step (renameat2 with RENAME_EXCHANGE): at every
// moment the program folder holds one whole version. The old version is removed
// afterwards; the running process keeps the files it has open.
#pragma once

#include "platform/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace updates {

// Unpacks the archive open on `fd` (read from its current position) beside
// `program_folder` and swaps it in. Files get mode 0755 when the owner's execute
// bit was packed, else 0644; folders 0755; every other packed bit is dropped. Fails, leaving the program folder as it was,
// when the archive cannot be read, holds an entry that would land outside its
// folder, lacks the program file `program_name`, or the swap fails.
Result<void> install_release(int fd, const std::filesystem::path& program_folder, std::string_view program_name);

// Lets go of the single-instance lock and runs `program` with `arguments`
// (the program's path first) in this process's place. Returns only when the
// program could not be started.
Failure replace_process(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace updates
