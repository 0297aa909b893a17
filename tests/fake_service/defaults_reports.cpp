// defaults_reports.cpp — standing answers of the report endpoints: a handful
// of reports in every phase, finished at times around the service's start, so
// the screens show day headings, filters, files and a report that runs.
#include "fake_service.h"

#include <chrono>
#include <ctime>
#include <string>

namespace fake {
namespace {

using nlohmann::json;

// An RFC 3339 time `ago` before now.
std::string before_now(std::chrono::seconds ago) {
    // to_time_t drops fractions of a second, so the text carries whole seconds.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
    std::tm tm{};
    // gmtime_r gives UTC, which the trailing Z in the format states.
    gmtime_r(&t, &tm);
    // The formatted time is 20 characters plus the terminator, which fits in 32.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

json task(const char* id, json title, const char* status, const char* slug, std::chrono::seconds ago,
          bool finished) {
    // created_at lies ten minutes before finished_at. For example, ago of one hour gives finished
    // one hour back and created 70 minutes back. status and state carry the same value.
    json t = {{"task_id", id}, {"title", std::move(title)}, {"status", status}, {"state", status},
              {"slug", slug}, {"created_at", before_now(ago + std::chrono::minutes(10))}};
    // Unfinished tasks get null rather than a time.
    t["finished_at"] = finished ? json(before_now(ago)) : json(nullptr);
    return t;
}

// error defaults to null; only the failed report passes text.
json status(const char* state, const char* markdown, json files, json error = nullptr) {
    return {{"state", state}, {"status", state}, {"error", std::move(error)},
            {"result", {{"markdown", markdown}, {"files", std::move(files)}}}};
}

json file(const char* name, const char* format) { return {{"filename", name}, {"format", format}}; }

}  // namespace

void install_report_defaults(FakeService& s) {
    using std::chrono::hours;
    using std::chrono::minutes;
    // Ages of 2 minutes, 1 hour, 26 hours, 4 days and 40 days spread the tasks over different days
    // back from now. report-2 has a null title, and both "done" and "completed" appear as finished
    // states.
    s.on("GET", "/api/reports/tasks", Answer::json({{"items", json::array({
        task("report-2", nullptr, "running", "market-map", minutes(2), false),
        task("report-1", "Acme Bio deal scan", "done", "deal-scan", hours(1), true),
        task("report-3", "Beta Pharma licensing terms", "failed", "deal-scan", hours(26), true),
        task("report-4", "Gamma Tx market model", "completed", "market-map", hours(24 * 4), true),
        task("report-5", "Delta Bio partner list", "cancelled", "partner-search", hours(24 * 40), true)})}}));
    s.on("GET", "/api/reports/list", Answer::json({{"services", json::array({
        {{"slug", "deal-scan"}, {"display_name", "Deal scan"}},
        {{"slug", "market-map"}, {"display_name", "Market map"}}})}}));

    // Any id gets this finished report, report-1 included. The routes below win for their own ids
    // because standing routes are tried newest first. One file name carries a folder, and the
    // format strings differ in case.
    s.on("GET", "/api/reports/status/*", Answer::json(status(
        "done", "# Acme Bio deal scan\n\nA demo report with a [record](/companies/Acme%20Bio) and a "
                "[web page](https://example.com/).\n\n| Deal | Value |\n|---|---|\n| Acme / Example | $120M |\n",
        json::array({file("out/Acme Bio deal scan.pdf", "pdf"), file("Acme Bio deal scan.docx", "docx")}))));
    s.on("GET", "/api/reports/status/report-2", Answer::json(status("running", "", json::array())));
    s.on("GET", "/api/reports/status/report-3", Answer::json(status(
        "failed", "", json::array(), "The service could not reach the licensing database.")));
    s.on("GET", "/api/reports/status/report-4", Answer::json(status(
        "completed", "# Gamma Tx market model\n\nThe model is in the workbook.",
        json::array({file("Gamma Tx market model.xlsx", "XLSX")}))));
    s.on("GET", "/api/reports/status/report-5", Answer::json(status("cancelled", "", json::array())));
    // Two wildcard segments: any id and any file name get the same bytes.
    s.on("GET", "/api/reports/download/*/*",
         Answer::text("demo report file\n", "application/octet-stream"));
}

}  // namespace fake
