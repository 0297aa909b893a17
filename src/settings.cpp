// settings.cpp — reading, writing and updating "settings.json".
//
// The reader is strict the way a typed JSON decoder is: one value and white
// space only, known fields of the right JSON type, no known field twice. A
// file that breaks any rule is unreadable as a whole and gives the defaults.
// nlohmann's DOM silently keeps the last of two equal keys, so the file is read
// through its SAX interface into a small tree that keeps every member in file
// order, together with where each value ends for the messages.
//
// Writes go to settings.json.tmp, are flushed to disk and then renamed over the
// file, so a crash leaves either the old file or the new one. A file that was
// present but unreadable is copied to settings.json.bad before it is replaced,
// so a damaged file never takes the user's region and lists with it unseen.
#include "settings.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <system_error>

namespace settings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

auto log() { return logging::get("settings"); }

// The lock that orders every read and update of the file in this process.
std::mutex& file_lock() {
    static std::mutex m;
    return m;
}

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// ---------------------------------------------------------------------------
// The parsed file: every value with the offset just past its end; objects keep
// all members in file order, duplicates included.

struct Member;

struct Node {
    enum class Shape { scalar, object, array } shape = Shape::scalar;
    json scalar;                  // null, boolean, number or string
    std::vector<Member> members;  // object
    std::vector<Node> items;      // array
    std::size_t end = 0;
};

struct Member {
    std::string key;
    std::size_t key_end = 0;
    Node value;
};

// A char iterator that tells how far the parser has read.
struct Cursor {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    const char** read_to = nullptr;

    char operator*() const { return *at; }
    Cursor& operator++() {
        ++at;
        *read_to = at;
        return *this;
    }
    Cursor operator++(int) {
        Cursor before = *this;
        ++*this;
        return before;
    }
    bool operator==(const Cursor& other) const { return at == other.at; }
};

class TreeBuilder {
public:
    TreeBuilder(const char* begin, const char** read_to) : begin_(begin), read_to_(read_to) {}

    Node root;
    std::string error;  // the parser's message when parsing failed

    bool null() { return scalar(nullptr); }
    bool boolean(bool v) { return scalar(v); }
    bool number_integer(json::number_integer_t v) { return scalar(v); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(v); }
    bool number_float(json::number_float_t v, const std::string&) { return scalar(v); }
    bool string(json::string_t& v) { return scalar(std::move(v)); }
    bool binary(json::binary_t&) { return false; }  // never produced by the text parser

    bool start_object(std::size_t) {
        open(Node::Shape::object);
        return true;
    }
    bool key(json::string_t& k) {
        stack_.back()->members.push_back(Member{std::move(k), offset(), {}});
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        open(Node::Shape::array);
        return true;
    }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
        if (auto tag_end = error.find("] "); !error.empty() && error.front() == '[' && tag_end != std::string::npos)
            error.erase(0, tag_end + 2);
        return false;
    }

private:
    std::size_t offset() const { return static_cast<std::size_t>(*read_to_ - begin_); }

    Node& next_value() {
        if (stack_.empty()) return root;
        Node& parent = *stack_.back();
        if (parent.shape == Node::Shape::object) return parent.members.back().value;
        return parent.items.emplace_back();
    }
    bool scalar(json v) {
        Node& n = next_value();
        n.scalar = std::move(v);
        n.end = offset();
        return true;
    }
    // A parent never grows while its child is open, so these pointers stay valid.
    void open(Node::Shape shape) {
        Node& n = next_value();
        n.shape = shape;
        stack_.push_back(&n);
    }
    bool close() {
        stack_.back()->end = offset();
        stack_.pop_back();
        return true;
    }

    const char* begin_;
    const char** read_to_;
    std::vector<Node*> stack_;
};

// ---------------------------------------------------------------------------
// From the tree to the record. Any rule broken throws Unreadable with a message
// in the decoder's usual words and the place in the file.

struct Unreadable {
    std::string message;
};

class Decoder {
public:
    explicit Decoder(std::string_view text) : text_(text) {}

    [[noreturn]] void fail(std::size_t at, const std::string& what) const {
        std::size_t line = 1, column = 0;
        for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        throw Unreadable{what + " at line " + std::to_string(line) + ", column " + std::to_string(column)};
    }

    [[noreturn]] void wrong_type(const Node& n, std::string_view expected) const {
        fail(n.end, "invalid type: " + describe(n) + ", expected " + std::string(expected));
    }

    static std::string describe(const Node& n) {
        if (n.shape == Node::Shape::object) return "map";
        if (n.shape == Node::Shape::array) return "sequence";
        const json& v = n.scalar;
        if (v.is_null()) return "null";
        if (v.is_boolean()) return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        if (v.is_number_float()) return "floating point `" + v.dump() + "`";
        if (v.is_number()) return "integer `" + v.dump() + "`";
        return "string " + v.dump();
    }

    bool boolean(const Node& n) const {
        if (n.shape != Node::Shape::scalar || !n.scalar.is_boolean()) wrong_type(n, "a boolean");
        return n.scalar.get<bool>();
    }
    std::string text(const Node& n) const {
        if (n.shape != Node::Shape::scalar || !n.scalar.is_string()) wrong_type(n, "a string");
        return n.scalar.get<std::string>();
    }
    fs::path path(const Node& n) const { return fs::path(text(n)); }
    std::uint32_t count(const Node& n) const {
        if (n.shape == Node::Shape::scalar && n.scalar.is_number_integer()) {
            if (n.scalar.is_number_unsigned() && n.scalar.get<std::uint64_t>() <= 0xFFFFFFFFu)
                return static_cast<std::uint32_t>(n.scalar.get<std::uint64_t>());
            fail(n.end, "invalid value: " + describe(n) + ", expected u32");
        }
        wrong_type(n, "u32");
    }
    std::vector<std::string> texts(const Node& n) const {
        if (n.shape != Node::Shape::array) wrong_type(n, "a sequence");
        std::vector<std::string> out;
        for (const auto& item : n.items) out.push_back(text(item));
        return out;
    }
    template <class F>
    auto optional(const Node& n, F&& read) const -> std::optional<decltype(read(n))> {
        if (n.shape == Node::Shape::scalar && n.scalar.is_null()) return std::nullopt;
        return read(n);
    }

    // null -> unset; a word; or an object whose only key is a word, with null as its value.
    std::optional<Region> region(const Node& n) const {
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
    std::vector<SavedReport> saved_reports(const Node& n) const {
        if (n.shape != Node::Shape::array) wrong_type(n, "a sequence");
        std::vector<SavedReport> out;
        for (const auto& item : n.items) out.push_back(saved_report(item));
        return out;
    }

    Settings record(const Node& root) const;

private:
    std::string_view text_;
};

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
constexpr std::size_t field_count = std::size(fields);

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

// Parses the file's text; throws Unreadable.
Settings parse(std::string_view text) {
    // nlohmann's reader skips a byte-order mark; the file's format has none.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") throw Unreadable{"expected value at line 1, column 1 (byte-order mark)"};
    const char* read_to = text.data();
    TreeBuilder builder(text.data(), &read_to);
    Cursor first{text.data(), &read_to}, last{text.data() + text.size(), &read_to};
    if (!json::sax_parse(first, last, &builder)) throw Unreadable{builder.error};
    return Decoder(text).record(builder.root);
}

// ---------------------------------------------------------------------------
// The file on disk.

struct FileRead {
    enum class State { missing, ok, damaged, unreadable } state = State::missing;
    Settings settings;
    std::string bytes;  // what the file held (kept for a damaged file)
    int error = 0;      // errno of an unreadable file
};

FileRead read_file(const fs::path& file) {
    FileRead out;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return out;
        out.state = FileRead::State::unreadable;
        out.error = errno;
    } else {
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
    if (!text::is_valid(out.bytes)) {
        out.state = FileRead::State::damaged;
        log()->warn("could not read desktop settings: stream did not contain valid UTF-8");
        return out;
    }
    try {
        out.settings = parse(out.bytes);
        out.state = FileRead::State::ok;
    } catch (const Unreadable& e) {
        out.state = FileRead::State::damaged;
        log()->warn("desktop settings are unreadable, starting from defaults: {}", e.message);
    }
    return out;
}

// Writes `bytes` to `file` (created or truncated) and flushes them to the disk.
// Returns the system's error text on failure.
std::optional<std::string> write_durably(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return system_text(errno);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return system_text(e);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        return system_text(e);
    }
    if (::close(fd) != 0) return system_text(errno);
    return std::nullopt;
}

// After a rename the folder entry itself must reach the disk too; best effort.
void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<fs::path> path() {
    auto folder = paths::config_dir();
    if (folder.empty() || !folder.is_absolute()) return std::nullopt;
    return folder / "settings.json";
}

Settings read(const fs::path& file) { return read_file(file).settings; }

Settings load() {
    auto file = path();
    if (!file) return {};
    std::lock_guard lock(file_lock());
    return read(*file);
}

Result<std::string> to_json(const Settings& s) {
    auto fail = [](std::string text) { return Failure::say(std::move(text)); };
    auto path_text = [](const fs::path& p) -> std::optional<std::string> {
        if (!text::is_valid(p.native())) return std::nullopt;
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
    const fs::path temp = fs::path(*file).replace_extension("json.tmp");
    const fs::path kept = fs::path(*file).replace_extension("json.bad");

    std::lock_guard lock(file_lock());
    FileRead before = read_file(*file);
    // A file that exists but cannot be read (a folder, no permission) cannot be
    // kept aside, so it is not replaced. ENOTDIR means no file can be there at all.
    if (before.state == FileRead::State::unreadable && before.error != ENOTDIR)
        return Failure::say("could not save settings: " + system_text(before.error));

    Settings s = std::move(before.settings);
    change(s);

    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return Failure::say("could not create " + folder.string() + ": " + ec.message());
    }
    auto bytes = to_json(s);
    if (!bytes) return bytes.error();

    auto give_up = [&](const std::string& text) -> Result<void> {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return Failure::say(text);
    };
    if (auto err = write_durably(temp, *bytes)) return give_up("could not save settings: " + *err);
    if (before.state == FileRead::State::damaged) {
        if (auto err = write_durably(kept, before.bytes))
            return give_up("could not keep the unreadable settings as " + kept.filename().string() + ": " + *err);
        log()->warn("kept the unreadable desktop settings as {}", kept.string());
    }
    if (::rename(temp.c_str(), file->c_str()) != 0) return give_up("could not save settings: " + system_text(errno));
    sync_folder(folder);
    return {};
}

}  // namespace settings
