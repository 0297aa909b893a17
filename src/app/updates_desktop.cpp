// updates_desktop.cpp — dialogs and the restart for the updater, on Qt.
#include "app/updates_desktop.h"

#include "host/dialogs.h"
#include "host/runtime.h"
#include "shell/windows.h"
#include "updates/updates.h"
#include "updates/install.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace updates_desktop {
namespace {

std::mutex restart_lock;
std::optional<std::filesystem::path> restart_into;

}  // namespace

void start(std::chrono::seconds first_wait) {
    updates::Desktop d;
    d.show_message = dialogs::show_message;
    d.ask = dialogs::ask;
    d.restart = [](const std::filesystem::path& program) {
        {
            std::lock_guard guard(restart_lock);
            restart_into = program;
        }
        // The program ends as Quit ends it (windows' state saved, the web
        // profile written), and then starts again.
        runtime::post_ui([] { QCoreApplication::exit(0); });
    };
    updates::install(std::move(d));
    updates::start_checker(first_wait);
}

void restart_if_asked() {
    std::optional<std::filesystem::path> program;
    {
        std::lock_guard guard(restart_lock);
        program = restart_into;
    }
    if (!program) return;
    // The new version starts as this one was started (a start at login stays
    // in the background), from the new program file.
    std::vector<std::string> arguments = windows::arguments();
    if (arguments.empty()) arguments.emplace_back();
    arguments.front() = program->string();
    // The log is closed by now.
    const Failure failed = updates::replace_process(*program, arguments);
    std::fprintf(stderr, "VEXA could not restart after its update: %s\n", failed.text.c_str());
}

}  // namespace updates_desktop
