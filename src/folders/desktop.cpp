// desktop.cpp — the installed desktop services and their stand-ins.
#include "folders/desktop.h"

#include "platform/log.h"

#include <mutex>

namespace folders::desktop {
namespace {

Result<void> not_available() { return Failure::say("not available here"); }

Services stand_ins() {
    Services s;
    s.pick_folder = [](const std::string&) { return std::optional<std::filesystem::path>(); };
    s.open_file = [](const std::filesystem::path&) { return not_available(); };
    s.show_folder = [](const std::filesystem::path&) { return not_available(); };
    s.notify = [](const std::string& title, const std::string&, const AlertAction&) {
        platform::logging::get("folders")->info("notification: {}", title);
    };
    s.open_screen = [](std::string_view, const Query&) {};
    s.open_site_path = [](std::string_view) -> Result<void> { return Failure::say("choose a region first"); };
    s.open_record = [](std::string_view) { return false; };
    s.open_browser = [](const Link&) {};
    s.parse_link = [](std::string_view) { return std::optional<Link>(); };
    return s;
}

// Guards `installed`. services() returns a copy, so callers use it without holding the lock.
std::mutex mutex;
Services installed = stand_ins();

template <class F>
void keep(F& target, F& given) {
    if (given) target = std::move(given);
}

}  // namespace

void install(Services s) {
    std::lock_guard lock(mutex);
    Services next = stand_ins();
    keep(next.pick_folder, s.pick_folder);
    keep(next.open_file, s.open_file);
    keep(next.show_folder, s.show_folder);
    keep(next.notify, s.notify);
    keep(next.open_screen, s.open_screen);
    keep(next.open_site_path, s.open_site_path);
    keep(next.open_record, s.open_record);
    keep(next.open_browser, s.open_browser);
    keep(next.parse_link, s.parse_link);
    installed = std::move(next);
}

Services services() {
    std::lock_guard lock(mutex);
    return installed;
}

}  // namespace folders::desktop
