// paths.h — where the program keeps its files on this desktop, and which
// interface languages the user prefers.
//
// Folders follow the XDG base-directory rules, each joined with the application
// identifier: settings and window state in the config folder, the deal-folder
// index in the data folder, the log in the state folder, the single-instance
// lock in the runtime folder. Every function reads the environment afresh, so
// tests can point them elsewhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::paths {

// The reverse-domain name that names the program's per-user folders.
inline constexpr const char* app_id = "com.vexadeals.app";

std::filesystem::path home_dir();
std::filesystem::path config_dir();   // $XDG_CONFIG_HOME/<app_id>
std::filesystem::path data_dir();     // $XDG_DATA_HOME/<app_id>
std::filesystem::path state_dir();    // $XDG_STATE_HOME/<app_id>
std::filesystem::path log_dir();      // state_dir()/logs
std::filesystem::path runtime_dir();  // $XDG_RUNTIME_DIR/<app_id>, else a private folder under /tmp
std::filesystem::path documents_dir();  // XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents

// The user's preferred interface languages, most preferred first, as BCP 47
// tags ("zh-CN", "en-US"): LANGUAGE, then LC_ALL, LC_MESSAGES, LANG. Never empty.
std::vector<std::string> ui_languages();

}  // namespace platform::paths
