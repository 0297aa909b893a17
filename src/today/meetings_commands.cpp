// meetings_commands.cpp — the saved meeting briefs and the page commands of
// meeting preparation.
#include "today/meetings.h"

#include "platform/log.h"
#include "platform/text.h"
#include "reports/reports.h"
#include "core/texts.h"

#include <algorithm>

namespace meetings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How many saved briefs app_meetings sends with the page; app_meeting_briefs sends only the
// newest_briefs.
constexpr std::size_t briefs_on_screen = 12;
constexpr std::size_t newest_briefs = 5;

// Case is ignored, so "Plan.DOCX" passes; a name shorter than five characters fails the size test
// before any substring is taken.
bool ends_with_docx(std::string_view name) {
    constexpr std::string_view ending = ".docx";
    return name.size() >= ending.size() && platform::text::equal_ascii_nocase(name.substr(name.size() - ending.size()), ending);
}

// Without a briefs folder the result is an empty list, not a failure; otherwise it holds the
// newest `count` briefs.
std::vector<SavedBrief> saved_briefs(std::size_t count) {
    const auto folder = briefs_folder();
    return folder ? list_briefs(*folder, count) : std::vector<SavedBrief>{};
}

}  // namespace

// ---- Saved briefs -------------------------------------------------------------------------

std::optional<fs::path> briefs_folder() {
    // No reports folder means no briefs folder; the subfolder's name comes from the text table
    // entry meeting_briefs_folder_name.
    auto folder = reports::folder();
    if (!folder) return std::nullopt;
    return *folder / std::string(texts::table()[texts::meeting_briefs_folder_name]);
}

std::optional<SavedBrief> brief_entry(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    // Names starting with '~' are skipped, as are names not ending in .docx in any case.
    if (!ends_with_docx(name) || name.starts_with('~')) return std::nullopt;
    std::error_code e;
    // Only files: a folder could be listed but never opened.
    if (!entry.is_regular_file(e)) return std::nullopt;
    // A file whose write time cannot be read is left out rather than listed with a wrong time.
    const auto written = entry.last_write_time(e);
    if (e) return std::nullopt;
    // The write time is moved from the file clock to the system clock and counted in milliseconds
    // since the Unix epoch; `modified` holds this number and the sort compares it.
    const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
    return SavedBrief{name, std::chrono::duration_cast<std::chrono::milliseconds>(since).count()};
}

std::vector<SavedBrief> list_briefs(const fs::path& folder, std::size_t count) {
    std::vector<SavedBrief> found;
    std::error_code e;
    // An error while opening or stepping through the folder gives an empty list, even if some
    // briefs were already found, so a caller never gets half a listing.
    fs::directory_iterator it(folder, e);
    for (; !e && it != fs::directory_iterator(); it.increment(e))
        if (auto brief = brief_entry(*it)) found.push_back(std::move(*brief));
    if (e) return {};
    // Newest first; stable_sort keeps the folder's own order among briefs with the same time.
    std::stable_sort(found.begin(), found.end(),
                     [](const SavedBrief& a, const SavedBrief& b) { return a.modified > b.modified; });
    // With count 12 and 20 briefs found, the 8 oldest are dropped.
    if (found.size() > count) found.resize(count);
    return found;
}

json write_briefs(const std::vector<SavedBrief>& briefs) {
    json list = json::array();
    for (const auto& b : briefs) list.push_back({{"name", platform::text::lossy(b.name)}, {"modified", b.modified}});
    return list;
}

// ---- Page commands ------------------------------------------------------------------------

Result<json> app_meetings(std::time_t now) {
    // Settings and the brief list are read first, so every reply carries the saved briefs, even a
    // reply without a calendar.
    const Settings settings = settings::load();
    const json briefs = write_briefs(saved_briefs(briefs_on_screen));
    const auto source = calendar();
    // With no calendar source the reply is fixed: unavailable, off, access not asked, no meetings.
    if (!source) {
        return json{{"available", false}, {"on", false}, {"calendar", "not_asked"},
                    {"meetings", json::array()}, {"briefs", briefs}};
    }
    const bool on = prep_state(settings).on;
    // A source without an access query reports "not_asked" as well.
    const std::string access = source->access ? source->access() : "not_asked";
    json listed = json::array();
    // Meetings are read only while preparation is on; when it is off, `meetings` is an empty
    // array.
    if (on && source->upcoming) {
        auto upcoming = source->upcoming(Purpose::show);
        // A failed calendar read fails the whole command, so the page never gets a partial meeting
        // list.
        if (!upcoming) {
            platform::logging::get("meetings")->warn("could not read the calendar: {}", upcoming.error().text);
            return Failure::say("could not read the calendar: " + upcoming.error().text);
        }
        for (const auto& meeting : *upcoming) listed.push_back(meeting_row(meeting, settings, now));
    }
    return json{{"available", true}, {"on", on}, {"calendar", access},
                {"meetings", listed}, {"briefs", briefs}};
}

json app_meeting_briefs() { return write_briefs(saved_briefs(newest_briefs)); }

Result<void> app_open_meeting_brief(std::string_view name) {
    const auto folder = briefs_folder();
    if (!folder) return Failure::say("no briefs folder");
    // The name must be a bare file name with no slash or backslash, no NUL byte, not "." or "..",
    // and ending in .docx, so that joining it to the folder names an entry of that folder itself.
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name == "." || name == ".." ||
        platform::text::holds_nul(name) || !ends_with_docx(name))
        return Failure::say("not a meeting brief");
    const fs::path file = *folder / fs::path(std::string(name));
    std::error_code e;
    // The name must also be an existing regular file there, so a folder called x.docx is refused.
    if (!fs::is_regular_file(file, e)) return Failure::say("not a meeting brief");
    const auto open = desktop_hooks().open_file;
    // Without an open_file hook from the desktop the brief cannot be shown, and the command fails.
    if (!open) return Failure::say("could not open the brief: no program to open it");
    if (auto opened = open(file); !opened) return Failure::say("could not open the brief: " + opened.error().text);
    return {};
}

Result<void> app_skip_meeting(const std::string& key) {
    // The key is saved to the settings first, and the status becomes skipped only if that save
    // works, so a failed save leaves the status untouched.
    auto saved = settings::update([&](Settings& s) { remember_seen(s, key); });
    if (!saved) return saved.error();
    set_status(key, {MeetingStatus::Kind::skipped, {}, {}});
    return {};
}

void add_commands(dispatch::Bodies& bodies) {
    using commands::Args;
    using dispatch::Caller;
    // Each body ignores its caller and reads only its named arguments.
    bodies.emplace_back("app_meetings", [](const Args&, const Caller&) { return Reply::from(app_meetings()); });
    bodies.emplace_back("app_meeting_briefs",
                        [](const Args&, const Caller&) { return Reply::result(app_meeting_briefs()); });
    bodies.emplace_back("app_open_meeting_brief", [](const Args& a, const Caller&) {
        return Reply::from(app_open_meeting_brief(a.text("name")));
    });
    bodies.emplace_back("app_set_meeting_prep", [](const Args& a, const Caller&) {
        // Switching runs as a separate task, so the null reply comes back before calendar access
        // is asked for or the setting is saved.
        start_set_prep(a.boolean("on"));
        return Reply::result(nullptr);
    });
    bodies.emplace_back("app_skip_meeting", [](const Args& a, const Caller&) {
        return Reply::from(app_skip_meeting(a.text("key")));
    });
}

}  // namespace meetings
