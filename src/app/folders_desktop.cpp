// folders_desktop.cpp — the desktop services of the deal-folder modules, on Qt:
// the folder dialog, the opener and the file manager, notifications with a
// click action through the alerts module, the screens, the service's site and the browser.
#include "app/folders_desktop.h"

#include "host/alerts.h"
#include "shell/entity.h"
#include "folders/desktop.h"
#include "folders/drop.h"
#include "host/runtime.h"
#include "service/links.h"
#include "service/links_url.h"
#include "platform/log.h"
#include "host/dialogs.h"
#include "platform/opener.h"
#include "shell/screens.h"
#include "shell/windows.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include <future>

namespace folders_desktop {
namespace {

namespace fs = std::filesystem;
using folders::desktop::AlertAction;

QUrl local_url(const fs::path& path) { return QUrl::fromLocalFile(QFile::decodeName(path.native().c_str())); }

// The deal folders' notifications go through the program's one notification
// list, so a click runs their action like any other.
void notify(const std::string& title, const std::string& body, const AlertAction& action) {
    switch (action.kind) {
    case AlertAction::Kind::open_file: alerts::notify(title, body, alerts::OpenFile{action.file}); break;
    case AlertAction::Kind::open_deals: alerts::notify(title, body, alerts::DealFolders{}); break;
    case AlertAction::Kind::none: alerts::notify(title, body); break;
    }
}

std::optional<fs::path> pick_folder(const std::string& title) {
    auto chosen = std::make_shared<std::promise<std::optional<fs::path>>>();
    auto answer = chosen->get_future();
    dialogs::choose_folder(title, std::nullopt, [chosen](std::optional<fs::path> folder) {
        chosen->set_value(std::move(folder));
    });
    return answer.get();  // a dropped job breaks the promise: the command fails
}

Result<void> open_file(const fs::path& path) {
    if (QDesktopServices::openUrl(local_url(path))) return {};
    return Failure::say("the system has no program for this file");
}

// The file manager's own request first; the folder opened as a file otherwise.
Result<void> show_folder(const fs::path& path) { return platform::opener::show_folder(path); }

}  // namespace

void install() {
    folders::desktop::Services s;
    s.pick_folder = pick_folder;
    s.open_file = open_file;
    s.show_folder = show_folder;
    s.notify = notify;
    s.open_screen = [](std::string_view page, const folders::desktop::Query& query) { windows::open_screen(page, query); };
    s.open_site_path = [](std::string_view path) { return region::open_site_path(path); };
    s.open_record = [](std::string_view path) { return entity::open_in_app(path); };
    s.open_browser = [](const folders::desktop::Link& link) {
        links::Address address;
        address.scheme = link.scheme;
        address.text = link.text;
        links::open(address);
    };
    s.parse_link = parse_link;
    folders::desktop::install(std::move(s));

    windows::set_drop_handler({
        [](bool over) {
            if (auto told = windows::run_script("main", folders::drop::drag_hook(over)); !told)
                windows::log_failure(over ? "show the drop area" : "hide the drop area", told.error().text);
        },
        [](std::vector<fs::path> paths) {
            const std::size_t count = paths.size();
            folders::drop::remember(std::move(paths));
            if (auto told = windows::run_script("main", folders::drop::dropped_hook(count)); !told)
                windows::log_failure("add dropped files", told.error().text);
        },
    });
}

}  // namespace folders_desktop
