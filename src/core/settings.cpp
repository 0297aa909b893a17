// settings.cpp — reading, writing and updating "settings.json".
//
// The file is read strictly (platform/strict_json.h): one value and white space only,
// known fields of the right JSON type, no known field twice. A file that breaks
// any rule is unreadable as a whole and gives the defaults.
//
// Writes replace the file whole (platform/atomic_file.h: settings.json.tmp, flushed to
// disk, renamed over the file), so a crash leaves either the old file or the new
// one, and perhaps the temporary file, which the next start removes. A file that was
// present but unreadable is copied to settings.json.bad before it is replaced,
// so a damaged file never takes the user's region and lists with it unseen.
#include "core/settings.h"

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/strict_json.h"
#include "platform/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace settings {
namespace {

namespace fs = std::filesystem;

// Every warning of this file goes to the logger named "settings".
auto log() { return platform::logging::get("settings"); }

// The lock that orders every read and update of the file in this process.
std::mutex& file_lock() {
    // A function-local static, built on first use. load, update and remove_leftovers share it
    // across all threads of the process.
    static std::mutex m;
    return m;
}

// Turns an errno value into the system's message for it, for use in logs and failure texts.
std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// ---------------------------------------------------------------------------
// From the parsed text to the record.

using platform::strict_json::Member;
using platform::strict_json::Node;

// The settings' own types on top of the plain ones.
class Decoder : public platform::strict_json::Reader {
public:
    // Takes over the reader's helpers (text, boolean, optional, texts, count, fail, wrong_type) so
    // the field readers below can mix them with the settings' own types.
    explicit Decoder(const platform::strict_json::Reader& r) : Reader(r) {}

    // null -> unset; a word; or an object whose only key is a word, with null as its value.
    std::optional<Region> region(const Node& n) const {
        // The accepted cases: null gives unset, "china" gives China, and {"global": null} gives
        // Global. A word that parse refuses, such as "China", fails at the node's end with parse's
        // text. An object whose value is not null is a wrong type named "unit".
        if (n.shape == Node::Shape::scalar && n.scalar.is_null()) return std::nullopt;
        if (n.shape == Node::Shape::scalar && n.scalar.is_string()) {
            auto r = region::parse(n.scalar.get<std::string>());
            if (r) return *r;
            fail(n.end, r.error().text);
        }
        if (n.shape == Node::Shape::object && n.members.size() == 1) {
            const Member& m = n.members.front();
            if (m.value.shape != Node::Shape::scalar || !m.value.scalar.is_null()) wrong_type(m.value, "unit");
            auto r = region::parse(m.key);
            if (r) return *r;
            fail(m.key_end, r.error().text);
        }
        wrong_type(n, "enum Region");
    }

    // Accepts the tuple form [task_id, path] with exactly two items, or an object. In the object,
    // keys other than task_id and path are passed over. A repeated key fails at its own position,
    // and a missing key fails at the object's end.
    SavedReport saved_report(const Node& n) const {
        constexpr std::string_view expected = "struct SavedReport with 2 elements";
        SavedReport out;
        if (n.shape == Node::Shape::array) {
            if (n.items.size() != 2) fail(n.end, "invalid length " + std::to_string(n.items.size()) + ", expected " + std::string(expected));
            out.task_id = text(n.items[0]);
            out.path = path(n.items[1]);
            return out;
        }
        if (n.shape != Node::Shape::object) wrong_type(n, "struct SavedReport");
        bool have_task = false, have_path = false;
        for (const auto& m : n.members) {
            if (m.key == "task_id") {
                if (have_task) fail(m.key_end, "duplicate field `task_id`");
                have_task = true;
                out.task_id = text(m.value);
            } else if (m.key == "path") {
                if (have_path) fail(m.key_end, "duplicate field `path`");
                have_path = true;
                out.path = path(m.value);
            }
        }
        if (!have_task) fail(n.end, "missing field `task_id`");
        if (!have_path) fail(n.end, "missing field `path`");
        return out;
    }
    // Items are read in file order, so the list keeps the file's order. One bad item fails the
    // whole file.
    std::vector<SavedReport> saved_reports(const Node& n) const {
        if (n.shape != Node::Shape::array) wrong_type(n, "a sequence");
        std::vector<SavedReport> out;
        for (const auto& item : n.items) out.push_back(saved_report(item));
        return out;
    }

    Settings record(const Node& root) const;

    // A path is read as JSON text, so it holds exactly the characters of the string.
    fs::path path(const Node& n) const { return fs::path(text(n)); }
};

// Pairs a member name with the function that stores that member's value in the record. The table
// below has one entry per Settings member.
struct Field {
    std::string_view name;
    void (*read)(const Decoder&, const Node&, Settings&);
};

// In declaration order: the order of the array form.
constexpr Field fields[] = {
    {"region", [](const Decoder& d, const Node& n, Settings& s) { s.region = d.region(n); }},
    {"reports_folder",
     [](const Decoder& d, const Node& n, Settings& s) { s.reports_folder = d.optional(n, [&](const Node& v) { return d.path(v); }); }},
    {"save_reports",
     [](const Decoder& d, const Node& n, Settings& s) { s.save_reports = d.optional(n, [&](const Node& v) { return d.boolean(v); }); }},
    {"morning_brief",
     [](const Decoder& d, const Node& n, Settings& s) { s.morning_brief = d.optional(n, [&](const Node& v) { return d.boolean(v); }); }},
    {"last_brief_day",
     [](const Decoder& d, const Node& n, Settings& s) { s.last_brief_day = d.optional(n, [&](const Node& v) { return d.text(v); }); }},
    {"handled_reports", [](const Decoder& d, const Node& n, Settings& s) { s.handled_reports = d.texts(n); }},
    {"reports_baseline", [](const Decoder& d, const Node& n, Settings& s) { s.reports_baseline = d.boolean(n); }},
    {"tray_tip_shown", [](const Decoder& d, const Node& n, Settings& s) { s.tray_tip_shown = d.boolean(n); }},
    {"meeting_prep", [](const Decoder& d, const Node& n, Settings& s) { s.meeting_prep = d.boolean(n); }},
    {"meetings_seen", [](const Decoder& d, const Node& n, Settings& s) { s.meetings_seen = d.texts(n); }},
    {"briefs_day",
     [](const Decoder& d, const Node& n, Settings& s) { s.briefs_day = d.optional(n, [&](const Node& v) { return d.text(v); }); }},
    {"briefs_that_day", [](const Decoder& d, const Node& n, Settings& s) { s.briefs_that_day = d.count(n); }},
    {"setup_done", [](const Decoder& d, const Node& n, Settings& s) { s.setup_done = d.boolean(n); }},
    {"saved_reports", [](const Decoder& d, const Node& n, Settings& s) { s.saved_reports = d.saved_reports(n); }},
};
// The table holds 14 fields, which is also the most items the array form may hold.
constexpr std::size_t field_count = std::size(fields);

// The array form fills fields by position. For example, ["global"] sets only region and every
// later field keeps its default. More than 14 items fail at the array's end.
Settings Decoder::record(const Node& root) const {
    Settings s;
    if (root.shape == Node::Shape::array) {
        if (root.items.size() > field_count)
            fail(root.end, "invalid length " + std::to_string(root.items.size()) + ", expected struct Settings with " +
                               std::to_string(field_count) + " elements");
        for (std::size_t i = 0; i < root.items.size(); ++i) fields[i].read(*this, root.items[i], s);
        return s;
    }
    if (root.shape != Node::Shape::object) wrong_type(root, "struct Settings");
    bool seen[field_count] = {};
    // Keys that match no field are passed over, so a file with an unknown member still reads. A
    // known key seen a second time fails at that key.
    for (const auto& m : root.members) {
        for (std::size_t i = 0; i < field_count; ++i) {
            if (fields[i].name != m.key) continue;
            if (seen[i]) fail(m.key_end, "duplicate field `" + m.key + "`");
            seen[i] = true;
            fields[i].read(*this, m.value, s);
        }
    }
    return s;
}

// The record of the file's text, or why it cannot be read.
Result<Settings> parse(std::string_view text) {
    // strict_json::read takes the text, and the callback decodes the root node into a record. Its
    // failure is what read_file logs as the reason.
    return platform::strict_json::read(text, [](const platform::strict_json::Reader& r, const Node& root) { return Decoder(r).record(root); });
}

// ---------------------------------------------------------------------------
// The file on disk.

struct FileRead {
    // missing means there is no file, so the defaults are used with no warning. damaged means the
    // file was read but is not UTF-8 or was refused, and its bytes are kept. unreadable means open
    // or read failed, and errno is kept.
    enum class State { missing, ok, damaged, unreadable } state = State::missing;
    Settings settings;
    std::string bytes;  // what the file held (kept for a damaged file)
    int error = 0;      // errno of an unreadable file
};

FileRead read_file(const fs::path& file) {
    FileRead out;
    // O_CLOEXEC keeps the descriptor out of any process started while it is open.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT counts as no file. Any other open error, such as EACCES, marks the file
        // unreadable.
        if (errno == ENOENT) return out;
        out.state = FileRead::State::unreadable;
        out.error = errno;
    } else {
        // Reads in 16 KiB pieces until read returns 0. An interrupted read (EINTR) is tried again,
        // and any other error marks the file unreadable.
        char buf[16384];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                out.bytes.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                out.state = FileRead::State::unreadable;
                out.error = errno;
                break;
            }
        }
        ::close(fd);
    }
    if (out.state == FileRead::State::unreadable) {
        log()->warn("could not read desktop settings: {}", system_text(out.error));
        return out;
    }
    // Bytes that are not valid UTF-8 make the file damaged without parsing, so an update keeps
    // them aside like any other broken file.
    if (!platform::text::is_valid(out.bytes)) {
        out.state = FileRead::State::damaged;
        log()->warn("could not read desktop settings: stream did not contain valid UTF-8");
        return out;
    }
    // A refused file leaves the settings at the defaults but keeps its bytes for keeping aside.
    auto parsed = parse(out.bytes);
    if (parsed) {
        out.settings = std::move(*parsed);
        out.state = FileRead::State::ok;
    } else {
        out.state = FileRead::State::damaged;
        log()->warn("desktop settings are unreadable, starting from defaults: {}", parsed.error().text);
    }
    return out;
}

// Where a damaged file is kept before an update replaces it.
fs::path kept_aside(const fs::path& file) { return fs::path(file).replace_extension("json.bad"); }

}  // namespace

// An empty or relative folder gives none, so the file is never resolved against the working
// directory.
std::optional<fs::path> path() {
    auto folder = platform::paths::config_dir();
    if (folder.empty() || !folder.is_absolute()) return std::nullopt;
    return folder / "settings.json";
}

// Every state of read_file ends in a record: the parsed one when ok, the defaults otherwise.
Settings read(const fs::path& file) { return read_file(file).settings; }

// The lock orders this read with the updates of this process.
Settings load() {
    auto file = path();
    if (!file) return {};
    std::lock_guard lock(file_lock());
    return read(*file);
}

void remove_leftovers() {
    auto file = path();
    if (!file) return;
    std::lock_guard lock(file_lock());
    // replace_extension turns settings.json into settings.json.bad, so both names are cleaned. A
    // failure for one is logged and the other is still tried.
    for (const fs::path& written : {*file, kept_aside(*file)}) {
        if (auto removed = platform::atomic_file::remove_leftover(written); !removed)
            log()->warn("could not remove what an interrupted write of {} left: {}", written.filename().string(),
                        removed.error().text);
    }
}

// ordered_json keeps members in insertion order, which is the field order. region is written even
// when unset, as null. A switch set to false is written because it is set, while false flags,
// empty lists and a zero count are left out.
Result<std::string> to_json(const Settings& s) {
    auto fail = [](std::string text) { return Failure::say(std::move(text)); };
    // On this platform native() is the path's byte string. A path that is not valid UTF-8 cannot
    // become a JSON string, so the whole record fails.
    auto path_text = [](const fs::path& p) -> std::optional<std::string> {
        if (!platform::text::is_valid(p.native())) return std::nullopt;
        return p.native();
    };

    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["region"] = s.region ? nlohmann::ordered_json(std::string(region::word(*s.region))) : nullptr;
    if (s.reports_folder) {
        auto text = path_text(*s.reports_folder);
        if (!text) return fail("path contains invalid UTF-8 characters");
        out["reports_folder"] = *text;
    }
    if (s.save_reports) out["save_reports"] = *s.save_reports;
    if (s.morning_brief) out["morning_brief"] = *s.morning_brief;
    if (s.last_brief_day) out["last_brief_day"] = *s.last_brief_day;
    if (!s.handled_reports.empty()) out["handled_reports"] = s.handled_reports;
    if (s.reports_baseline) out["reports_baseline"] = true;
    if (s.tray_tip_shown) out["tray_tip_shown"] = true;
    if (s.meeting_prep) out["meeting_prep"] = true;
    if (!s.meetings_seen.empty()) out["meetings_seen"] = s.meetings_seen;
    if (s.briefs_day) out["briefs_day"] = *s.briefs_day;
    if (s.briefs_that_day != 0) out["briefs_that_day"] = s.briefs_that_day;
    if (s.setup_done) out["setup_done"] = true;
    if (!s.saved_reports.empty()) {
        auto& list = out["saved_reports"] = nlohmann::ordered_json::array();
        for (const auto& r : s.saved_reports) {
            auto text = path_text(r.path);
            if (!text) return fail("path contains invalid UTF-8 characters");
            nlohmann::ordered_json entry = nlohmann::ordered_json::object();
            entry["task_id"] = r.task_id;
            entry["path"] = *text;
            list.push_back(std::move(entry));
        }
    }
    // dump throws type_error on a string that is not valid UTF-8, such as a task_id or a list
    // entry, and that becomes the failure text.
    try {
        return out.dump(2);
    } catch (const nlohmann::ordered_json::type_error&) {
        return fail("text contains invalid UTF-8 characters");
    }
}

Result<void> update(const std::function<void(Settings&)>& change) {
    auto file = path();
    if (!file) return Failure::say("no config folder for VEXA on this computer");
    const fs::path folder = file->parent_path();
    const fs::path kept = kept_aside(*file);

    std::lock_guard lock(file_lock());
    // The file is re-read under the lock, so two updates in this process apply one after the other
    // and neither change is lost.
    FileRead before = read_file(*file);
    // A file that exists but cannot be read (a folder, no permission) cannot be
    // kept aside, so it is not replaced. ENOTDIR means no file can be there at all.
    if (before.state == FileRead::State::unreadable && before.error != ENOTDIR)
        return Failure::say("could not save settings: " + system_text(before.error));

    // A missing or damaged file starts the change from the defaults.
    Settings s = std::move(before.settings);
    change(s);

    // The parent of the absolute path from path(). Its folders are created so that a first save on
    // a new computer can succeed.
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return Failure::say("could not create " + folder.string() + ": " + ec.message());
    }
    // The record is serialised before anything is written, so a record that cannot be written
    // leaves the file and any kept copy untouched.
    auto bytes = to_json(s);
    if (!bytes) return bytes.error();

    // The damaged bytes are kept first. If that fails, the damaged file stays in place and is not
    // replaced. An earlier settings.json.bad is overwritten.
    if (before.state == FileRead::State::damaged) {
        if (auto kept_aside = platform::atomic_file::write(kept, before.bytes); !kept_aside)
            return Failure::say("could not keep the unreadable settings as " + kept.filename().string() + ": " +
                                kept_aside.error().text);
        log()->warn("kept the unreadable desktop settings as {}", kept.string());
    }
    // The new record replaces the file only after any damaged copy has been written.
    if (auto saved = platform::atomic_file::write(*file, *bytes); !saved)
        return Failure::say("could not save settings: " + saved.error().text);
    return {};
}

}  // namespace settings
