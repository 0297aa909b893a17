// updates.h — keeping the program up to date from signed releases.
//
// The region's manifest ("/desktop/latest.json" on its API host) names the
// newest version, with the address and signature of the release of each
// platform. A version greater than the running one is offered in a prompt; on
// "Install and Restart" the release is downloaded into a folder only the user
// can read, checked against the update key (the signed version must be the one
// offered), put in place of the program folder and started.
//
// The automatic checker looks 30 seconds after start and then six hours after
// each check has ended; a version put off with "Later" is not offered again by
// it in this run. "Check for Updates…" checks at once and always offers.
// Only one prompt is ever open.
//
// Plain C++: dialogs and the restart are reached through the hooks of
// `Desktop`, which the application installs (updates_desktop.h) and tests replace.
#pragma once

#include "host/dialogs.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <string_view>

namespace updates {

struct Desktop {
    // Shows a one-button dialog and returns at once.
    std::function<void(const std::string& title, const std::string& text, dialogs::Kind kind)> show_message;
    // Shows the two-button prompt; true when the answer is the install button.
    // A broken promise counts as "Later".
    std::function<std::future<bool>(const std::string& title, const std::string& text, const std::string& install,
                                    const std::string& later)>
        ask;
    // Ends the program and starts `program` in its place.
    std::function<void(const std::filesystem::path& program)> restart;
};

// Installs the hooks; a hook left empty does nothing (ask: "Later").
void install(Desktop desktop);

// What checks work with. The defaults come from the build and the running program.
struct Setup {
    std::string running_version;
    std::string public_key;               // minisign public key text; empty: no release can be installed
    std::filesystem::path program_folder; // the folder the release replaces
    std::string program_name;             // the program file in it
    std::filesystem::path download_folder;  // made private (0700) before use
    std::string platform = "linux-x86_64";  // the manifest's name for this platform
    std::chrono::milliseconds manifest_timeout{30'000};
};
Setup default_setup();
void configure(Setup setup);  // tests

// One check; every outcome is a dialog or a log line. Blocks while a prompt is open.
void check(bool manual);

// "Check for Updates…": a manual check as a task of its own; returns at once.
void check_now();

// The automatic checker's wait before its first check.
inline constexpr std::chrono::seconds first_check_after{30};

// Starts the automatic checker on a thread of its own; once per run.
void start_checker(std::chrono::seconds first_wait = first_check_after);

// True when `offered` is a greater semantic version than `running`; false
// when either is not a semantic version.
bool is_newer(std::string_view offered, std::string_view running);

// The release the manifest names for `platform`: its own entry under
// "platforms", else the top-level "url" and "signature".
struct Release {
    std::string version;
    std::string url;
    std::string signature;
};
Result<Release> read_manifest(const nlohmann::json& manifest, std::string_view platform);

// Forgets the version put off with "Later" and clears the prompt flag (tests).
void reset();

}  // namespace updates
