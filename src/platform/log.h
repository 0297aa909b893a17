// log.h — the program's log: one line per record on standard output and in a
// size-capped file, every module under its own target "vexa_desktop::<module>".
//
//   logging::get("folders::indexer")->warn("could not {}: {}", step, error);
//
// Until logging::start runs (tests, the document reader child) records of level
// warning and above go to standard error only; the child never writes to stdout.
#pragma once

#include <spdlog/spdlog.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace platform::logging {

// Largest size the log file may reach; a write that would pass it starts a new file.
inline constexpr std::uintmax_t max_file_bytes = 2'000'000;

// The logger of one module; `module` is the path after "vexa_desktop::".
std::shared_ptr<spdlog::logger> get(std::string_view module);

// Sends every record of level info and above to standard output and to `file`
// (created with its folder when missing). Loggers made before and after share it.
void start(const std::filesystem::path& file, bool to_stdout = true);

// One log line as written: "[2026-01-31][23:59:59][target][INFO] message\n" (UTC).
std::string format_line(std::int64_t unix_seconds, std::string_view target,
                        spdlog::level::level_enum level, std::string_view message);

}  // namespace platform::logging
