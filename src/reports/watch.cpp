// watch.cpp — the report watcher: one pass over the newest tasks,
// announcing and saving the reports that became ready or need attention, the
// handled keys, the tray's recent reports, and the loop that paces the passes.
#include "service/api.h"
#include "host/runtime.h"
#include "platform/log.h"
#include "reports/reports.h"
#include "core/texts.h"

#include <pthread.h>

#include <mutex>
#include <set>
#include <thread>

namespace reports {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// update_recent stops once it holds six entries.
constexpr std::size_t recent_kept = 6;
// Limits only the settings list to its newest 300 keys; the in-memory set in Handled is not
// trimmed here.
constexpr std::size_t handled_kept = 300;
// With three or more ready reports a single combined notification is sent; with one or two, each
// report gets its own.
constexpr std::size_t few_enough_to_name = 2;  // more ready reports share one notification
// 86,400,000 ms is 24 hours. Older ready or attention tasks are not announced but are still marked
// handled.
constexpr std::chrono::milliseconds recent_enough{86'400'000};

std::shared_ptr<spdlog::logger> log() { return platform::logging::get("reports"); }

// ---- Desktop hooks ----

struct DesktopSlot {
    // Guards hooks; set_desktop replaces them and desktop_hooks copies them out under this lock,
    // so a hook is called on a copy without holding it.
    std::mutex lock;
    Desktop hooks;
};
// Function-local static, created on first use.
DesktopSlot& desktop_slot() {
    static DesktopSlot slot;
    return slot;
}
// Without a notify hook, the announcement only goes to the log.
void notify(const std::string& title, const std::string& body, const Action& action) {
    if (auto hook = desktop_hooks().notify) hook(title, body, action);
    else log()->info("notification: {} / {}", title, body);
}

// Does nothing when no tray hook is set.
void refresh_tray() {
    if (auto hook = desktop_hooks().refresh_tray) hook();
}

// ---- Process-wide state of the watcher ----

struct Recent {
    // recent() hands out copies of the list taken under this lock.
    std::mutex lock;
    std::vector<RecentReport> list;
};
Recent& recent_slot() {
    static Recent slot;
    return slot;
}

// Handled keys kept in memory as well as in the settings, so a settings file
// that cannot be written never makes the same report fresh again.
struct Handled {
    std::mutex lock;
    // The transparent comparator lets contains take a string_view without building a string.
    std::set<std::string, std::less<>> keys;
    // Set once a first pass has recorded its tasks in this process.
    bool baseline = false;
};
Handled& handled_slot() {
    static Handled slot;
    return slot;
}

bool handled_in_memory(std::string_view key) {
    auto& h = handled_slot();
    std::lock_guard guard(h.lock);
    return h.keys.contains(key);
}

bool baseline_in_memory() {
    auto& h = handled_slot();
    std::lock_guard guard(h.lock);
    return h.baseline;
}

using SavedInPass = std::vector<std::pair<std::string, fs::path>>;

// Linear search. The returned pointer stays valid only while saved is alive and unchanged.
const fs::path* saved_in(const SavedInPass& saved, std::string_view task_id) {
    for (const auto& [id, path] : saved)
        if (id == task_id) return &path;
    return nullptr;
}

// Records the keys of the tasks that are not running; with `baseline` also the
// fact that the first pass has run.
void remember_handled(const std::vector<TaskSummary>& tasks, bool baseline) {
    // Running tasks are left out so they are examined again once they finish.
    std::vector<std::string> keys;
    for (const auto& t : tasks)
        if (phase_of(t) != Phase::running) keys.push_back(handled_key(t));
    // With nothing to record and no baseline, the settings are not rewritten.
    if (keys.empty() && !baseline) return;
    {
        auto& h = handled_slot();
        std::lock_guard guard(h.lock);
        // Memory is updated before the settings, so a failed settings write still stops this
        // process from announcing the key again.
        h.keys.insert(keys.begin(), keys.end());
        h.baseline = h.baseline || baseline;
    }
    // Duplicates are skipped with a linear find, and then the oldest keys are trimmed.
    auto saved_settings = settings::update([&](Settings& s) {
        for (const auto& k : keys)
            if (std::find(s.handled_reports.begin(), s.handled_reports.end(), k) == s.handled_reports.end())
                s.handled_reports.push_back(k);
        if (s.handled_reports.size() > handled_kept)
            s.handled_reports.erase(s.handled_reports.begin(), s.handled_reports.end() - handled_kept);
        if (baseline) s.reports_baseline = true;
    });
    if (!saved_settings) log()->warn("could not remember handled reports: {}", saved_settings.error().text);
}

// Rebuilds the recent reports from the tasks and refreshes the tray when they changed.
void update_recent(const std::vector<TaskSummary>& tasks, const ServiceNames& names, const SavedInPass& saved) {
    bool changed = false;
    {
        auto& slot = recent_slot();
        std::lock_guard guard(slot.lock);
        // The old list is moved out so that saved paths of tasks not saved in this pass can carry
        // over.
        std::vector<RecentReport> old = std::move(slot.list);
        std::vector<RecentReport> fresh;
        for (const auto& t : tasks) {
            if (fresh.size() == recent_kept) break;
            const Phase p = phase_of(t);
            // Stopped tasks never appear in the recent list.
            if (p == Phase::stopped) continue;
            RecentReport entry{t.task_id, title(t, names), std::nullopt, p};
            // A path saved in this pass takes precedence over a path from the previous list.
            if (const fs::path* path = saved_in(saved, t.task_id)) {
                entry.saved = *path;
            } else {
                for (const auto& o : old) {
                    if (o.task_id == t.task_id) {
                        entry.saved = o.saved;
                        break;
                    }
                }
            }
            fresh.push_back(std::move(entry));
        }
        // The tray is refreshed only when the rebuilt list differs, and that happens outside the
        // lock.
        changed = fresh != old;
        slot.list = std::move(fresh);
    }
    if (changed) refresh_tray();
}

void announce_ready(const std::vector<const TaskSummary*>& ready, const ServiceNames& names,
                    const SavedInPass& saved) {
    const auto& t = texts::table();
    if (ready.size() > few_enough_to_name) {
        std::string body;
        // Titles are joined with " · ", for example "A · B · C".
        for (const auto* task : ready) body += (body.empty() ? "" : " · ") + title(*task, names);
        // The plural text is chosen by the count, and the action opens the reports.html screen.
        notify(texts::plural(t[texts::reports_ready_count], ready.size()), body,
               Action{Action::Kind::screen, "reports.html", {}, {}});
        return;
    }
    for (const auto* task : ready) {
        const std::string name = title(*task, names);
        if (const fs::path* path = saved_in(saved, task->task_id)) {
            // Names only the folder that holds the file: ".../Reports/x.docx" gives "Reports".
            const std::string where = path->parent_path().filename().string();
            notify(std::string(t[texts::report_ready]),
                   name + "\n" + texts::fill(t[texts::saved_in], "{name}", where),
                   Action{Action::Kind::file, {}, {}, *path});
        } else {
            // A report that was not saved opens its report page instead of a file.
            notify(std::string(t[texts::report_ready]), name, report_url(task->task_id));
        }
    }
}

}  // namespace

void set_desktop(Desktop hooks) {
    auto& slot = desktop_slot();
    std::lock_guard guard(slot.lock);
    slot.hooks = std::move(hooks);
}

Desktop desktop_hooks() {
    auto& slot = desktop_slot();
    std::lock_guard guard(slot.lock);
    return slot.hooks;
}

std::vector<RecentReport> recent() {
    auto& slot = recent_slot();
    std::lock_guard guard(slot.lock);
    return slot.list;
}

// A ready task "abc" gives the key "abc", and any other phase gives "abc#attention". A task first
// handled for attention is therefore announced again when it becomes ready.
std::string handled_key(const TaskSummary& task) {
    return phase_of(task) == Phase::ready ? task.task_id : task.task_id + "#attention";
}

// A recent entry with a saved path wins. Otherwise the settings are scanned newest first and the
// first non-PDF is preferred. For [a.pdf, b.docx, c.pdf] the scan takes c.pdf, then replaces it
// with b.docx and stops.
std::optional<fs::path> saved_file(const std::vector<RecentReport>& recent_list,
                                   const std::vector<SavedReport>& saved, std::string_view task_id) {
    std::optional<fs::path> candidate;
    bool listed = false;
    for (const auto& r : recent_list) {
        if (r.task_id != task_id) continue;
        // An entry without a path falls through to the settings scan.
        listed = r.saved.has_value();
        candidate = r.saved;
        break;
    }
    if (!listed) {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->task_id != task_id) continue;
            if (extension(it->path) != "pdf") {
                candidate = it->path;
                break;
            }
            if (!candidate) candidate = it->path;
        }
    }
    std::error_code e;
    // A filesystem error counts the same as a missing file.
    if (candidate && fs::exists(*candidate, e)) return candidate;
    return std::nullopt;
}

Action report_url(std::string_view task_id) {
    return Action{Action::Kind::screen, "report.html", {{"task", std::string(task_id)}}, {}};
}

// Returns whether any listed task is running, which sets the pace in watch.
bool check(std::chrono::system_clock::time_point now) {
    const auto list = api::get<TaskList>("/api/reports/tasks", {{"limit", "20"}});
    if (!list) {
        const auto kind = list.error().kind;
        // When signed out or without a region the recent list is emptied, which refreshes the tray
        // if it held anything. Other errors are only logged. Returning false gives the 90-second
        // wait.
        if (kind == api::ApiError::Kind::no_region || kind == api::ApiError::Kind::signed_out)
            update_recent({}, {}, {});
        else
            log()->info("report check skipped: {}", api::describe(list.error()));
        return false;
    }
    const std::vector<TaskSummary>& tasks = list->items;
    const ServiceNames names = services();
    const bool running =
        std::any_of(tasks.begin(), tasks.end(), [](const auto& t) { return phase_of(t) == Phase::running; });
    const Settings settings = settings::load();

    // On the very first pass every finished task is recorded as handled without announcing, so an
    // existing history is not announced at start.
    if (!settings.reports_baseline && !baseline_in_memory()) {
        remember_handled(tasks, true);
        update_recent(tasks, names, {});
        return running;
    }

    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::vector<TaskSummary> fresh;
    std::vector<const TaskSummary*> ready, attention;
    for (const auto& t : tasks) {
        const Phase p = phase_of(t);
        if (p != Phase::ready && p != Phase::attention) continue;
        const std::string key = handled_key(t);
        const auto& listed = settings.handled_reports;
        // A key found either in the settings or in memory counts as handled.
        if (std::find(listed.begin(), listed.end(), key) != listed.end() || handled_in_memory(key)) continue;
        // Collected before the time checks, so tasks without a time or older than a day are still
        // marked handled.
        fresh.push_back(t);
        const auto at = time_ms(t);
        if (!at) continue;
        // A task finished 25 hours ago gives 90,000,000 ≥ 86,400,000 and is skipped.
        if (now_ms - *at >= recent_enough.count()) continue;  // a time ahead of now counts as recent
        (p == Phase::ready ? ready : attention).push_back(&t);
    }

    SavedInPass saved;
    // Saving comes before announcing so that the notification can point at the file. A failed save
    // leaves no entry, and the announcement falls back to the report page.
    if (settings::is_on(settings.save_reports)) {
        for (const auto* t : ready)
            if (auto path = save_finished(*t)) saved.emplace_back(t->task_id, *path);
    }

    if (!ready.empty()) announce_ready(ready, names, saved);
    for (const auto* t : attention)
        notify(std::string(texts::table()[texts::report_needs_attention]), title(*t, names),
               report_url(t->task_id));

    // All paths saved in this pass go into the settings in one update.
    if (!saved.empty()) {
        auto saved_settings = settings::update([&](Settings& s) {
            for (const auto& [id, path] : saved) remember_saved(s, id, path);
        });
        if (!saved_settings) log()->warn("could not remember saved report files: {}", saved_settings.error().text);
    }
    // Handled keys are recorded after the announcements, and the recent list is rebuilt with this
    // pass's saved paths.
    remember_handled(fresh, false);
    update_recent(tasks, names, saved);
    return running;
}

void watch(const Clock& clock, seconds first_wait) {
    // A false result from sleep ends the watcher, both before the first pass and between passes.
    if (!clock.sleep(first_wait)) return;
    while (true) {
        bool running = false;
        try {
            running = check(clock.now());
        } catch (const std::exception& e) {
            log()->error("report check failed: {}", e.what());
        }
        // After an exception running stays false, so the next pass waits 90 seconds.
        if (!clock.sleep(seconds(running ? 20 : 90))) return;
    }
}

void start_watcher(std::stop_token stop, seconds first_wait) {
    // The thread is named "reports", and its Clock pairs the system clock with runtime::pause
    // bound to the stop token.
    auto started = runtime::start_thread([stop, first_wait] {
        pthread_setname_np(pthread_self(), "reports");
        watch(Clock{[] { return std::chrono::system_clock::now(); },
                    [stop](seconds s) { return runtime::pause(stop, s); }},
              first_wait);
    });
    // A failure to start is only logged.
    if (!started) log()->warn("could not start the report watcher: {}", started.error().text);
}

// Clears the recent list and the in-memory handled keys and baseline. The settings are not
// changed, and the tray is not refreshed here.
void forget_watcher_state() {
    {
        auto& slot = recent_slot();
        std::lock_guard guard(slot.lock);
        slot.list.clear();
    }
    auto& h = handled_slot();
    std::lock_guard guard(h.lock);
    h.keys.clear();
    h.baseline = false;
}

}  // namespace reports
