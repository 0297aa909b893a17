// desktop.h — what the deal-folder features ask of the desktop around them:
// the folder dialog, the system's opener and file manager, notifications, the
// program's screens and the service's site.
//
// The deal-folder modules are plain C++; the application installs the real
// services once at start (folders_desktop.cpp), tests install their own. Until
// then every service answers that it is not available and does nothing.
#pragma once

#include "platform/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folders::desktop {

// What a click on a notification does.
struct AlertAction {
    enum class Kind { none, open_file, open_deals };
    Kind kind = Kind::none;
    std::filesystem::path file;  // open_file: the full path
};

// An absolute address as the link rules read it.
struct Link {
    std::string scheme;        // lower case
    bool own_site = false;     // https on one of the service's site domains
    std::string path;          // "/chat"
    std::string query;         // without "?", still encoded
    std::string from_path;     // path, query and fragment
    std::string text;          // the whole address
};

using Query = std::vector<std::pair<std::string, std::string>>;

struct Services {
    // Shows the folder dialog with a title and waits for it; none when cancelled.
    // Called on a thread of its own.
    std::function<std::optional<std::filesystem::path>(const std::string& title)> pick_folder;
    // Opens a file with its default application.
    std::function<Result<void>(const std::filesystem::path&)> open_file;
    // Shows a folder in the file manager.
    std::function<Result<void>(const std::filesystem::path&)> show_folder;
    // Raises a desktop notification; callable from any thread.
    std::function<void(const std::string& title, const std::string& body, const AlertAction&)> notify;
    // Opens a screen of the main window with query values.
    std::function<void(std::string_view page, const Query& query)> open_screen;
    // Opens a path of the service's site in the `web` window.
    std::function<Result<void>(std::string_view path)> open_site_path;
    // Opens a site path on the record screen when it names a record.
    std::function<bool(std::string_view path)> open_record;
    // Hands a web address to the system's browser.
    std::function<void(const Link& link)> open_browser;
    // Reads an absolute address; none when it does not parse.
    std::function<std::optional<Link>(std::string_view text)> parse_link;
};

// Replaces the services; a service left empty keeps its stand-in.
void install(Services services);

// A copy of the installed services, every one of them callable.
Services services();

}  // namespace folders::desktop
