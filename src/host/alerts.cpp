// alerts.cpp — the notification counter, the remembered actions and the clicks.
#include "host/alerts.h"

#include "core/guarded.h"
#include "host/runtime.h"
#include "platform/log.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace alerts {
namespace {

// Ids start at 1 and every notify takes the next one, with or without an action. fetch_add lets
// any thread raise notifications without a lock. reset() puts the counter back to 1.
std::atomic<std::uint32_t> next_id{1};

// The lock guards the list because notify, on_click and remembered may run on different threads.
// notify trims the list so it never holds more than `kept` entries.
struct Remembered {
    std::mutex lock;
    std::deque<std::pair<std::uint32_t, AlertAction>> list;  // oldest first
};

Remembered& remembered_actions() {
    static Remembered r;
    return r;
}

Guarded<Desktop>& hooks() {
    static Guarded<Desktop> installed;
    return installed;
}

Desktop desktop() { return hooks().get(); }

}  // namespace

void install(Desktop desktop) { hooks().set(std::move(desktop)); }

void notify(const std::string& title, const std::string& body, std::optional<AlertAction> action) {
    const std::uint32_t id = next_id.fetch_add(1);
    if (action) {
        auto& r = remembered_actions();
        std::scoped_lock guard(r.lock);
        // Trimming drops the oldest entry first. After ids 1 to 51 are raised with actions, id 1
        // is forgotten, and a click on it reopens the main window instead.
        r.list.emplace_back(id, std::move(*action));
        while (r.list.size() > kept) r.list.pop_front();
    }
    // The hook and copies of title and body go into the posted closure, because the caller's
    // strings may be gone before the UI thread runs it.
    if (auto show = desktop().show) {
        runtime::post_ui([show = std::move(show), id, title, body] { show(id, title, body); });
    }
}

void on_click(std::optional<std::uint32_t> id) {
    std::optional<AlertAction> action;
    if (id) {
        auto& r = remembered_actions();
        std::scoped_lock guard(r.lock);
        for (const auto& [entry_id, entry_action] : r.list) {
            if (entry_id == *id) {
                // The action is copied out, so it runs after the lock is released and a slow
                // action cannot hold up notify.
                action = entry_action;
                break;
            }
        }
    }
    if (action) {
        run_action(*action);
    } else if (auto reopen = desktop().reopen_main) {
        reopen();
    }
}

void run_action(const AlertAction& action) {
    const Desktop d = desktop();
    if (const auto* screen = std::get_if<Screen>(&action)) {
        if (d.hide_panel) d.hide_panel();
        if (d.open_screen) d.open_screen(screen->page, screen->query);
    } else if (const auto* file = std::get_if<OpenFile>(&action)) {
        if (!d.open_file) return;
        // open_file runs on the UI thread. A failed open is only logged, so the caller never sees
        // it.
        runtime::post_ui([open = d.open_file, path = file->path] {
            if (auto opened = open(path); !opened)
                platform::logging::get("alerts")->warn("could not open a saved report: {}", opened.error().text);
        });
    } else if (d.open_screen) {
        d.open_screen("deals.html", {});
    }
}

std::vector<std::pair<std::uint32_t, AlertAction>> remembered() {
    auto& r = remembered_actions();
    std::scoped_lock guard(r.lock);
    return {r.list.begin(), r.list.end()};
}

void reset() {
    next_id = 1;
    auto& r = remembered_actions();
    std::scoped_lock guard(r.lock);
    r.list.clear();
}

}  // namespace alerts
