// commands.cpp — the page commands of the reports and report screens.
#include "service/api.h"
#include "documents/answer.h"
#include "platform/log.h"
#include "platform/text.h"
#include "reports/reports.h"

#include <algorithm>

namespace reports {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Longest format word that is_format_word accepts.
constexpr std::size_t max_format_chars = 8;

Failure api_failure(const api::ApiError& e) { return Failure::coded(api::error_code(e), api::describe(e)); }

// File name of a saved copy of the task, or JSON null when there is none.
json saved_name(const std::vector<RecentReport>& recent_list, const Settings& settings, std::string_view task_id) {
    if (auto path = saved_file(recent_list, settings.saved_reports, task_id)) return path->filename().string();
    return nullptr;
}

// Index in the preferred order; any other format gets 4 and sorts after these, keeping its order
// because the sort is stable.
int format_rank(std::string_view format) {
    static constexpr std::string_view order[] = {"docx", "pptx", "xlsx", "pdf"};
    const auto it = std::find(std::begin(order), std::end(order), format);
    return static_cast<int>(it - std::begin(order));
}

// One to eight ASCII letters or digits, so the ending built from it holds no dot, slash or space.
bool is_format_word(std::string_view format) {
    return !format.empty() && format.size() <= max_format_chars &&
           std::all_of(format.begin(), format.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// Without a desktop hook the action is only logged.
void run(const Action& action) {
    if (auto hook = desktop_hooks().run) hook(action);
    else platform::logging::get("reports")->info("would open {}", action.kind == Action::Kind::file ? action.file.string() : action.page);
}

// A saved copy of the report in this format that still exists.
std::optional<fs::path> saved_copy(std::string_view task_id, std::string_view format) {
    // First tries the file the recent list names, accepted when its lowercased path ends in "." +
    // format; then the newest settings entry for this task and format.
    const Settings settings = settings::load();
    const std::string ending = "." + std::string(format);
    if (auto path = saved_file(recent(), settings.saved_reports, task_id)) {
        const std::string text = platform::text::lower_ascii(path->string());
        if (text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0)
            return path;
    }
    const auto& saved = settings.saved_reports;
    // Walks from the back, so the last remembered entry comes first; only that one is checked, and
    // if it no longer exists no older entry is tried.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->task_id != task_id || extension(it->path) != format) continue;
        std::error_code e;
        if (fs::exists(it->path, e)) return it->path;
        break;
    }
    return std::nullopt;
}

}  // namespace

// One row for each of up to 40 tasks. "kind" is set only for a task with its own title and a
// non-blank slug, and "at" and "saved" are null when there is no time or no saved copy.
Result<json> app_reports(std::stop_token stop) {
    const auto list = api::get<TaskList>("/api/reports/tasks", {{"limit", "40"}}, stop);
    if (!list) return api_failure(list.error());
    const ServiceNames names = services();
    const std::vector<RecentReport> recent_list = recent();
    const Settings settings = settings::load();
    json rows = json::array();
    for (const auto& t : list->items) {
        json kind = nullptr;
        if (own_title(t) && !platform::text::is_blank(t.slug)) kind = service_name(t.slug, names);
        const auto at = time_ms(t);
        rows.push_back({{"task_id", t.task_id},
                        {"title", title(t, names)},
                        {"kind", kind},
                        {"phase", word(phase_of(t))},
                        {"at", at ? json(*at) : json(nullptr)},
                        {"saved", saved_name(recent_list, settings, t.task_id)}});
    }
    return rows;
}

// Files with blank names are dropped and formats lowercased, then listed as docx, pptx, xlsx, pdf
// and then the rest; a missing result gives empty markdown, and "message" is set only for a
// non-blank error.
Result<json> app_report(std::string_view task_id, std::stop_token stop) {
    const auto detail =
        api::get<ReportDetailIn>(api::path("/api/reports/status/{}", {task_id}), {{"view", "card"}}, stop);
    if (!detail) return api_failure(detail.error());

    std::vector<ReportFile> files;
    if (detail->result) {
        for (const auto& f : detail->result->files)
            if (!platform::text::is_blank(f.filename)) files.push_back({f.filename, platform::text::lower_ascii(f.format)});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const ReportFile& a, const ReportFile& b) { return format_rank(a.format) < format_rank(b.format); });
    json listed = json::array();
    for (const auto& f : files) listed.push_back({{"format", f.format}, {"filename", f.filename}});

    const std::string markdown =
        detail->result && detail->result->markdown ? *detail->result->markdown : std::string();
    json message = nullptr;
    if (detail->error && !platform::text::is_blank(*detail->error)) message = *detail->error;

    return json{{"phase", word(phase_of(*detail))},
                {"html", documents::answer::to_html(markdown, 0)},
                {"files", listed},
                {"saved", saved_name(recent(), settings::load(), task_id)},
                {"message", message}};
}

// An existing copy in this format is opened and named without any download. Otherwise the file is
// downloaded, the folder created, the file written under a unique name, remembered in the
// settings, and opened.
Result<std::string> app_report_file(std::string_view task_id, std::string_view format_given,
                                    std::string_view filename, std::stop_token stop) {
    const std::string format = platform::text::lower_ascii(format_given);
    if (!is_format_word(format)) return Failure::say("invalid format");

    if (auto copy = saved_copy(task_id, format)) {
        run(Action{Action::Kind::file, {}, {}, *copy});
        return copy->filename().string();
    }

    auto bytes = download(task_id, filename, stop);
    if (!bytes) return bytes.error();
    const auto dir = folder();
    if (!dir) return Failure::say("no reports folder");
    std::error_code e;
    fs::create_directories(*dir, e);
    if (e) return Failure::say(e.message());
    auto written = write_file(*dir, file_name(filename, format), *bytes);
    if (!written) return written.error();

    // A failure to remember the file is only logged, since the file itself is already written.
    if (auto saved = settings::update([&](Settings& s) { remember_saved(s, task_id, *written); }); !saved)
        platform::logging::get("reports")->warn("could not remember a saved report file: {}", saved.error().text);
    run(Action{Action::Kind::file, {}, {}, *written});
    return written->filename().string();
}

void open_report(std::string_view task_id) { run(report_url(task_id)); }

// The folder is created first so that the file manager opens a folder that exists.
Result<void> app_open_reports_folder() {
    const auto dir = folder();
    if (!dir) return Failure::say("no reports folder");
    std::error_code e;
    fs::create_directories(*dir, e);
    if (e) return Failure::say(e.message());
    const auto open = desktop_hooks().open_folder;
    if (!open) return Failure::say("could not open the folder: no file manager");
    if (auto opened = open(*dir); !opened) return Failure::say("could not open the folder: " + opened.error().text);
    return {};
}

// Registers each body under its command name; the bodies read "taskId", "format" and "filename",
// and app_open_report always answers null.
void add_commands(dispatch::Bodies& bodies) {
    using commands::Args;
    using dispatch::Caller;
    bodies.emplace_back("app_reports", [](const Args&, const Caller&) { return Reply::from(app_reports()); });
    bodies.emplace_back("app_report", [](const Args& a, const Caller&) {
        return Reply::from(app_report(a.text("taskId")));
    });
    bodies.emplace_back("app_report_file", [](const Args& a, const Caller&) {
        return Reply::from(app_report_file(a.text("taskId"), a.text("format"), a.text("filename")));
    });
    bodies.emplace_back("app_open_report", [](const Args& a, const Caller&) {
        open_report(a.text("taskId"));
        return Reply::result(nullptr);
    });
    bodies.emplace_back("app_open_reports_folder", [](const Args&, const Caller&) {
        return Reply::from(app_open_reports_folder());
    });
}

}  // namespace reports
