// saving.cpp — finished reports saved on this computer: the reports
// folder, the list of saved files, downloads, and saving what a newly ready
// report offers.
#include "service/api.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "reports/reports.h"
#include "core/texts.h"

namespace reports {
namespace {

namespace fs = std::filesystem;

// remember_saved keeps only the newest 100 entries of settings.saved_reports, dropping the oldest
// from the front.
constexpr std::size_t saved_kept = 100;

}  // namespace

// A folder stored in the settings always wins. Otherwise the folder is the documents folder joined
// with the localized folder name, and there is none when the platform reports no documents folder.
std::optional<fs::path> folder(const Settings& settings) {
    if (settings.reports_folder) return *settings.reports_folder;
    const fs::path documents = platform::paths::documents_dir();
    if (documents.empty()) return std::nullopt;
    return documents / std::string(texts::table()[texts::reports_folder_name]);
}

// Loads the settings afresh on every call, so a folder stored moments earlier is picked up.
std::optional<fs::path> folder() { return folder(settings::load()); }

// Keeps input order and compares the format without regard to ASCII case, so "DOCX" is kept and
// "pdf" is dropped.
std::vector<ReportFile> office_files(const std::vector<ReportFile>& files) {
    std::vector<ReportFile> out;
    for (const auto& f : files) {
        const std::string format = platform::text::lower_ascii(f.format);
        if (format == "docx" || format == "pptx" || format == "xlsx") out.push_back(f);
    }
    return out;
}

// Returns the lower-cased extension without its dot, for example "pdf" for "Report.PDF", and an
// empty string when there is no extension.
std::string extension(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext.empty() ? std::string() : platform::text::lower_ascii(std::string_view(ext).substr(1));
}

// Keeps one entry per task and extension. An older entry for the same pair is removed before the
// new one is appended, so the newest entry is always last, which saved_file relies on when it
// scans from the back.
void remember_saved(Settings& settings, std::string_view task_id, const fs::path& path) {
    const std::string ext = extension(path);
    auto& saved = settings.saved_reports;
    std::erase_if(saved, [&](const SavedReport& s) { return s.task_id == task_id && extension(s.path) == ext; });
    saved.push_back(SavedReport{std::string(task_id), path});
    // With 101 entries this erases only the first one, leaving the newest 100.
    if (saved.size() > saved_kept) saved.erase(saved.begin(), saved.end() - saved_kept);
}

// The task id and the service file name each go through api::path as a single segment, and the
// file name is also sent as the filename query value. A failed call becomes a Failure carrying the
// service's error code and description.
Result<std::string> download(std::string_view task_id, std::string_view service_file, std::stop_token stop) {
    auto body = api::download(api::path("/api/reports/download/{}/{}", {task_id, service_file}),
                              {{"filename", std::string(service_file)}}, stop);
    if (!body) return Failure::coded(api::error_code(body.error()), api::describe(body.error()));
    return std::move(body).value();
}

std::optional<fs::path> save_finished(const TaskSummary& task, std::stop_token stop) {
    const auto log = platform::logging::get("reports");
    const auto status = api::get<TaskStatus>(api::path("/api/reports/status/{}", {task.task_id}),
                                             {{"view", "card"}}, stop);
    if (!status) {
        log->warn("could not list the files of a finished report: {}", api::describe(status.error()));
        return std::nullopt;
    }
    // A status without a result counts as offering no files.
    const std::vector<ReportFile> offered = status->result ? status->result->files : std::vector<ReportFile>{};
    std::vector<ReportFile> wanted = office_files(offered);
    // A PDF is only a fallback for when no office file is offered, and only the first PDF is
    // taken.
    if (wanted.empty()) {
        for (const auto& f : offered) {
            if (platform::text::lower_ascii(f.format) == "pdf") {
                wanted.push_back(f);
                break;
            }
        }
    }
    if (wanted.empty()) return std::nullopt;

    const auto dir = folder();
    if (!dir) return std::nullopt;
    std::error_code e;
    // The error_code overload reports failure without throwing, and an existing folder is not an
    // error.
    fs::create_directories(*dir, e);
    if (e) {
        log->warn("could not create the reports folder: {}", e.message());
        return std::nullopt;
    }
    if (!settings::load().reports_folder) {
        // Fixed from now on, even when the interface language changes.
        auto kept = settings::update([&](Settings& s) {
            // Checked again inside the update so that a folder stored between the load above and
            // this update is kept.
            if (!s.reports_folder) s.reports_folder = *dir;
        });
        if (!kept) log->warn("could not remember the reports folder: {}", kept.error().text);
    }

    std::optional<fs::path> first;
    // Each file is downloaded and written on its own. A failure is logged and skipped, so one bad
    // file does not stop the others.
    for (const auto& f : wanted) {
        auto bytes = download(task.task_id, f.filename, stop);
        if (!bytes) {
            log->warn("could not download a finished report file: {}", bytes.error().text);
            continue;
        }
        auto written = write_file(*dir, file_name(f.filename, f.format), *bytes);
        if (!written) {
            log->warn("could not save a finished report: {}", written.error().text);
            continue;
        }
        // Holds the earliest successfully written file in wanted order. If the docx fails and the
        // xlsx is written, the xlsx path is returned.
        if (!first) first = *written;
    }
    return first;
}

}  // namespace reports
