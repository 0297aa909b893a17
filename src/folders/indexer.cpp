// indexer.cpp — the folder walk, passage cutting, the scan, the indexer thread
// and the folder watchers.
#include "folders/indexer.h"

#include "folders/glossary.h"
#include "platform/child_process.h"
#include "platform/log.h"
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace folders::indexer {
namespace {

auto log() { return platform::logging::get("folders::indexer"); }

// ---- text helpers ----------------------------------------------------------------------

bool is_sentence_end(char32_t c) {
    // Ends are the ASCII ! . ; ? and the full-width exclamation mark, semicolon, question mark and
    // ideographic full stop (U+FF01, U+FF1B, U+FF1F, U+3002); a comma never closes a piece.
    return c == '!' || c == '.' || c == ';' || c == '?' || c == 0xFF01 || c == 0xFF1B || c == 0xFF1F ||
           c == 0x3002;
}

// A slice of one line with its character count, not its byte count, so cut_passages can size
// passages without counting again; text views the section's string, which must outlive the piece.
struct Piece {
    std::string_view text;
    std::size_t chars;
};

// Splits one line into pieces of at most passage_limit - 1 characters, closing a
// piece after each sentence end once the line is too long to stay whole.
void pieces_of_line(std::string_view line, std::vector<Piece>& out) {
    // Counts characters, not bytes, so a line under passage_limit characters stays one piece
    // however many bytes its script takes.
    std::size_t chars = platform::text::char_count(line);
    if (chars < passage_limit) {
        out.push_back({line, chars});
        return;
    }
    std::size_t start = 0;
    std::size_t held = 0;
    for (std::size_t i = 0; i < line.size();) {
        const char32_t c = platform::text::next(line, i);
        ++held;
        // i has already moved past c, so each piece includes its ending mark. Example: with no
        // sentence end, a line of passage_limit + 5 characters yields pieces of passage_limit - 1
        // and 6 characters.
        if (is_sentence_end(c) || held == passage_limit - 1) {
            out.push_back({line.substr(start, i - start), held});
            start = i;
            held = 0;
        }
    }
    // Whatever follows the last sentence end becomes the last piece; a line ending on one leaves
    // held at 0 and adds nothing.
    if (held > 0) out.push_back({line.substr(start), held});
}

// ---- the walk --------------------------------------------------------------------------

struct Walk {
    std::vector<ListedFile> files;
    // Set when one more regular file turns up after max_files were listed; every level of the
    // recursion then stops reading.
    bool capped = false;
};

// Takes ownership of dirfd: fdopendir hands it to the DIR stream, which closedir closes, or it is
// closed directly when fdopendir fails. rel_prefix is the escaped relative path so far, empty at
// the root.
void walk_dir(int dirfd, const std::filesystem::path& dir, const std::string& rel_prefix, Walk& walk) {
    DIR* d = fdopendir(dirfd);
    if (!d) {
        close(dirfd);
        return;
    }
    while (!walk.capped) {
        auto* entry = readdir(d);
        if (!entry) break;
        std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..") continue;
        // DT_UNKNOWN entries are kept because the type is not always reported; fstatat below
        // decides for them. Links, devices, sockets and the like are dropped here already.
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_DIR && entry->d_type != DT_REG) continue;
        // The relative path is built from escaped text, so a name that is not valid UTF-8 survives
        // into the store and is turned back into bytes by name_bytes.
        std::string name = name_text(raw);
        if (never_listed(name)) continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a symbolic link stat as a link, so it is neither walked nor
        // listed.
        if (fstatat(dirfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished or unreadable
        std::string rel = rel_prefix.empty() ? name : rel_prefix + "/" + name;
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW refuses a folder swapped for a link between fstatat and this open; a
            // failed open just skips that sub-folder.
            int sub = openat(dirfd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) walk_dir(sub, dir / entry->d_name, rel, walk);
        } else if (S_ISREG(st.st_mode)) {
            // Checked before pushing: a folder with exactly max_files files is not capped, and
            // only one more regular file sets the cap.
            if (walk.files.size() == max_files) {
                walk.capped = true;
                break;
            }
            // path keeps the raw bytes of the name while rel_path holds the escaped text; a
            // negative modification time is stored as 0. Device and inode let open_listed check
            // later that the same file is opened.
            walk.files.push_back(ListedFile{std::move(rel), dir / entry->d_name, static_cast<std::int64_t>(st.st_size),
                                            st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                            static_cast<std::uint64_t>(st.st_dev),
                                            static_cast<std::uint64_t>(st.st_ino)});
        }
    }
    closedir(d);
}

// ---- storing -------------------------------------------------------------------------------

struct Reading {
    // Stays unsupported when the file's kind is not recognised; such a file is still stored, with
    // a null kind.
    FileStatus status = FileStatus::unsupported;
    std::optional<extract::FileKind> kind;
    std::optional<std::string> detail;
    std::vector<CutPassage> passages;
    std::vector<std::string> terms;
    bool changed = false;  // not what the walk listed any more: not stored this time
};

// Reads a listed file of the folder open as `folder`.
Reading read_file(int folder, const ListedFile& file, const Reader& reader) {
    Reading r;
    r.kind = extract::kind_of(file.path);
    if (!r.kind) return r;
    // The size from the listing is tested before opening, so an oversized file is never handed to
    // the reader.
    if (static_cast<std::uintmax_t>(file.size) > extract::largest_file) {
        r.status = FileStatus::too_large;
        return r;
    }
    // Opened relative to the listed folder's descriptor, never by the absolute path.
    const OpenedFile opened = open_listed(folder, file);
    if (opened.state() == OpenedFile::State::changed) {
        log()->info("{} changed while the folder was read; it is read at the next scan", file.rel_path);
        r.changed = true;
        return r;
    }
    if (opened.state() == OpenedFile::State::failed) {
        r.status = FileStatus::failed;
        r.detail = opened.reason();
        return r;
    }
    // The reader gets the descriptor already opened and checked, as well as the path.
    extract::Outcome outcome = reader(file.path, opened.fd());
    switch (outcome.result) {
        case extract::Outcome::Result::read:
            r.status = FileStatus::read;
            // Terms are built in passage order, so terms[i] belongs to passages[i], as
            // FileWriter::store relies on.
            r.passages = cut_passages(outcome.sections);
            r.terms.reserve(r.passages.size());
            for (const auto& p : r.passages) r.terms.push_back(passage_terms(p.text));
            break;
        case extract::Outcome::Result::no_text: r.status = FileStatus::no_text; break;
        case extract::Outcome::Result::failed:
            r.status = FileStatus::failed;
            r.detail = std::move(outcome.reason);
            break;
    }
    return r;
}

// Holds the four statements, prepared once per scan and reused for every file; db must outlive the
// writer.
struct FileWriter {
    store::Db& db;
    store::Stmt select_id;
    store::Stmt upsert;
    store::Stmt insert_passage;
    store::Stmt insert_terms;

    explicit FileWriter(store::Db& d)
        : db(d),
          select_id(d.prepare("SELECT id FROM files WHERE folder_id = ?1 AND rel_path = ?2")),
          upsert(d.prepare(
              "INSERT INTO files (folder_id, rel_path, kind, size, modified, status, detail, passages, indexed_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
              "ON CONFLICT (folder_id, rel_path) DO UPDATE SET kind = excluded.kind, size = excluded.size, "
              "modified = excluded.modified, status = excluded.status, detail = excluded.detail, "
              "passages = excluded.passages, indexed_at = excluded.indexed_at")),
          insert_passage(d.prepare(
              "INSERT INTO passages (file_id, unit, number, name, ordinal, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")),
          insert_terms(d.prepare("INSERT INTO passages_fts (rowid, terms) VALUES (?1, ?2)")) {}

    // Reset after each lookup so the statement can be bound again; empty when no row matches.
    std::optional<std::int64_t> file_id(std::int64_t folder_id, const std::string& rel_path) {
        select_id.bind(1, folder_id).bind(2, rel_path);
        std::optional<std::int64_t> id;
        if (select_id.step()) id = select_id.int64(0);
        select_id.reset();
        return id;
    }

    // The passages were cut before: the write lock is held only while writing.
    // IMMEDIATE takes that lock up front, so a busy database is waited out under
    // the busy time-out instead of failing when a read would turn into a write.
    void store(std::int64_t folder_id, const ListedFile& file, const Reading& r) {
        store::Transaction tx(db, store::Transaction::Mode::immediate);
        // The old passages go first and inside the same transaction as the new ones, so the file's
        // rows change together at commit.
        if (auto old = file_id(folder_id, file.rel_path)) store::delete_file_passages(db, *old);
        upsert.bind(1, folder_id).bind(2, file.rel_path);
        // The kind is null when none was recognised; the status word alone then says unsupported.
        if (r.status == FileStatus::unsupported || !r.kind)
            upsert.bind_null(3);
        else
            upsert.bind(3, extract::kind_word(*r.kind));
        upsert.bind(4, file.size).bind(5, file.modified).bind(6, status_word(r.status)).bind(7, r.detail);
        upsert.bind(8, static_cast<std::int64_t>(r.passages.size())).bind(9, store::now_secs());
        upsert.run();
        // Looked up again rather than taken from the insert, because on a conflict the upsert
        // updates the existing row and keeps its id.
        auto id = file_id(folder_id, file.rel_path);
        if (!id) throw store::Error("the file row vanished while it was stored");
        for (std::size_t i = 0; i < r.passages.size(); ++i) {
            const auto& p = r.passages[i];
            insert_passage.bind(1, *id).bind(2, extract::unit_word(p.unit)).bind(3, std::int64_t{p.number});
            if (p.name)
                insert_passage.bind(4, *p.name);
            else
                insert_passage.bind_null(4);
            // The ordinal is the passage's index within the file, counting from 0.
            insert_passage.bind(5, static_cast<std::int64_t>(i)).bind(6, p.text);
            insert_passage.run();
            // The full-text row shares the passage's rowid, so last_insert_rowid must be read
            // right after insert_passage runs, before any other insert.
            insert_terms.bind(1, db.last_insert_rowid()).bind(2, r.terms[i]);
            insert_terms.run();
        }
        tx.commit();
    }
};

// Reads the to-do files ahead of the storing, on up to `slots` threads at once,
// each blocked in the reader (a child process) for one file. The scan takes the
// readings in listing order. A thread starts file j only while j lies less than
// `slots` past the file the scan is taking, so reads under way and answers held,
// the one being stored included, never exceed `slots`: a slow file holds the
// others back instead of letting answers pile up behind it.
class ReadAhead {
public:
    ReadAhead(int folder, const std::vector<const ListedFile*>& todo, const Reader& reader, std::size_t slots)
        : folder_(folder), todo_(todo), reader_(reader), slots_(std::max<std::size_t>(slots, 1)), done_(todo.size()) {
        if (slots_ == 1) return;  // read in turn by take, as a single child would
        // No more threads than files: with 4 slots and 2 files, 2 threads start.
        const auto threads = std::min(slots_, todo.size());
        try {
            for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // The threads that did start carry the scan on; none at all means
            // reading in turn.
            if (threads_.empty()) slots_ = 1;
        }
    }
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();  // reads under way end within the reader's limit
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // File i's reading, waiting for it as needed; i counts up from 0, so every
    // reading before it has been taken (and stored and dropped) by now.
    Reading take(std::size_t i) {
        // With no threads the file is read here, on the scan's own thread, one at a time.
        if (threads_.empty()) return read_file(folder_, *todo_[i], reader_);
        std::unique_lock lock(mutex_);
        // Moving taking_ forward widens the window, so waiting threads are woken to start more
        // files. Example: with 3 slots, take(1) lets a thread start file 3.
        taking_ = i;
        changed_.notify_all();
        changed_.wait(lock, [&] { return done_[i].has_value(); });
        // The slot is emptied once taken, so held answers never pile up in done_.
        Done done = std::move(*done_[i]);
        done_[i].reset();
        // A read that threw is rethrown on the scan's thread, at the position of that file.
        if (done.error) std::rethrow_exception(done.error);
        return std::move(done.reading);
    }

private:
    struct Done {
        Reading reading;
        std::exception_ptr error;
    };

    // Each thread claims the next index under the lock, reads outside it, then files the answer in
    // that index's slot and wakes take.
    void run() {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                // Waits while file next_ lies slots_ or more past taking_. Example: with 2 slots
                // and taking_ at 5, files 5 and 6 may start and file 7 waits.
                changed_.wait(lock, [&] { return stop_ || next_ >= todo_.size() || next_ < taking_ + slots_; });
                // A stop or an exhausted list ends the thread; files not yet claimed are not read.
                if (stop_ || next_ >= todo_.size()) return;
                i = next_++;
            }
            Done done;
            try {
                done.reading = read_file(folder_, *todo_[i], reader_);
            } catch (...) {
                // Every exception is caught so a failing read does not end the thread; take
                // rethrows it to the scan.
                done.error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                done_[i] = std::move(done);
            }
            changed_.notify_all();
        }
    }

    const int folder_;
    const std::vector<const ListedFile*>& todo_;
    const Reader& reader_;
    // At least 1; lowered to 1 when no thread could be started.
    std::size_t slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // One slot per to-do file, filled by a reading thread and emptied by take.
    std::vector<std::optional<Done>> done_;
    std::size_t next_ = 0;    // the next file to start reading
    std::size_t taking_ = 0;  // the file the scan takes now
    bool stop_ = false;
};

// An open descriptor, closed when it goes.
struct Descriptor {
    // -1 means nothing to close, as when the open that produced it failed.
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

bool is_dir(const std::filesystem::path& p) {
    struct stat st {};
    // stat follows symbolic links, so a folder reached through a link counts as a folder.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares whole path components, not a string prefix, so /a/bc does not lie within /a/b; both
// paths must be in the same form for the test to hold.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        // The path ran out before the folder did, or differs at this component.
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

std::string_view status_word(FileStatus status) {
    switch (status) {
        case FileStatus::read: return "read";
        case FileStatus::no_text: return "no_text";
        case FileStatus::failed: return "failed";
        case FileStatus::too_large: return "too_large";
        case FileStatus::unsupported: return "unsupported";
    }
    // Reached only for a value outside the enumerators.
    return "unsupported";
}

// ---- the walk ----------------------------------------------------------------------------------

bool never_listed(std::string_view name) {
    static constexpr std::array<std::string_view, 8> names{
        "node_modules", "__MACOSX", "$RECYCLE.BIN", "System Volume Information", "Thumbs.db", "desktop.ini",
        // The answers sub-folder, in both interface languages.
        "VEXA answers", "VEXA 回答"};
    // Any name starting with a dot or with ~$ is left out, besides the fixed names above.
    if (name.starts_with(".") || name.starts_with("~$")) return true;
    return std::find(names.begin(), names.end(), name) != names.end();
}

namespace {

constexpr std::string_view mark = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view hex_digits = "0123456789ABCDEF";

// Only upper-case hex digits count, matching what name_text writes; anything else gives -1.
int hex_value(char c) {
    auto at = hex_digits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

// Turns file-name bytes into valid UTF-8 text that can be turned back: each byte of an invalid
// sequence becomes U+FFFD plus two upper-case hex digits, and a real U+FFFD in the name is doubled
// so it cannot pass for an escape. Example: a lone byte 0xE9 becomes U+FFFD followed by E9.
std::string name_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        // As used here, a non-zero result is the length of a valid character at i; on zero, bad
        // gives how many bytes from i are escaped one by one.
        if (std::size_t n = platform::text::valid_length(bytes, i, bad)) {
            auto ch = bytes.substr(i, n);
            out += ch;
            if (ch == mark) out += mark;
            i += n;
            continue;
        }
        for (std::size_t end = i + bad; i < end; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            out += mark;
            out += hex_digits[byte >> 4];
            out += hex_digits[byte & 0xF];
        }
    }
    return out;
}

// Undoes name_text: a doubled mark gives one U+FFFD, a mark with two upper-case hex digits gives
// that byte, and any other byte, a lone mark's included, is copied as is.
std::string name_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with(mark)) {
            auto rest = text.substr(i + mark.size());
            if (rest.starts_with(mark)) {
                out += mark;
                i += 2 * mark.size();
                continue;
            }
            if (rest.size() >= 2 && hex_value(rest[0]) >= 0 && hex_value(rest[1]) >= 0) {
                out += static_cast<char>(hex_value(rest[0]) << 4 | hex_value(rest[1]));
                i += mark.size() + 2;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// rel_path is escaped text from the store; it goes through name_bytes to name the file on disk.
std::filesystem::path file_path(const std::filesystem::path& folder, std::string_view rel_path) {
    return folder / name_bytes(rel_path);
}

namespace {

// Lists the folder open as `folder_fd` (which stays open), named `folder`.
std::vector<ListedFile> list_open_folder(int folder_fd, const std::filesystem::path& folder) {
    Walk walk;
    // walk_dir closes the descriptor it is given, so it gets a duplicate and folder_fd stays open
    // for the reads that follow.
    int fd = fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return {};
    walk_dir(fd, folder, "", walk);
    if (walk.capped) log()->warn("a deal folder has more than {} files; the rest are not read", max_files);
    return std::move(walk.files);
}

int open_folder(const std::filesystem::path& folder) {
    // Unlike the sub-folders in walk_dir, the root is opened following links, so a deal folder may
    // itself be reached through a symbolic link.
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Errors that mean the path leads elsewhere now: gone, a symbolic link where a
// folder or the file was, or a file where a folder was.
bool leads_elsewhere(int err) { return err == ENOENT || err == ELOOP || err == ENOTDIR; }

}  // namespace

std::vector<ListedFile> list_files(const std::filesystem::path& folder) {
    // A folder that cannot be opened lists as empty.
    Descriptor fd(open_folder(folder));
    if (fd.fd < 0) return {};
    return list_open_folder(fd.fd, folder);
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : state_(other.state_), fd_(std::exchange(other.fd_, -1)), reason_(std::move(other.reason_)) {}

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) close(fd_);
}

// Walks rel_path one component at a time from the folder's descriptor, refusing links at every
// step, so a folder or file replaced since the listing comes back as changed instead of opening
// something else.
OpenedFile open_listed(int folder, const ListedFile& file) {
    auto could_not = [](int err) {
        // ENOENT, ELOOP or ENOTDIR marks the file as changed, to be read at the next scan; any
        // other error is a failure carrying its text.
        if (leads_elsewhere(err)) return OpenedFile::changed_since();
        return OpenedFile::failed("could not open the file: " + platform::child_process::error_text(err));
    };
    const std::string below = name_bytes(file.rel_path);
    std::optional<Descriptor> dir;  // the folder reached so far, below `folder`
    for (std::size_t start = 0;;) {
        const auto slash = below.find('/', start);
        // The last component runs to the end of the string.
        const std::string name = below.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const int at = dir ? dir->fd : folder;
        if (slash != std::string::npos) {
            // Only to go through: O_PATH needs no right to read the folder.
            const int next = openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) return could_not(errno);
            // Replacing dir closes the previous intermediate folder, so at most one such
            // descriptor is open at a time.
            dir.emplace(next);
            start = slash + 1;
            continue;
        }
        // Not blocking, so that a FIFO put in the file's place cannot hold the open.
        const int fd = openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return could_not(errno);
        // Wrapped before fstat, so the descriptor is closed on every return below that does not
        // hand it on.
        OpenedFile opened = OpenedFile::of(fd);
        struct stat st {};
        if (fstat(fd, &st) != 0) return could_not(errno);
        // The opened file must be regular and have the device and inode seen in the walk; anything
        // else means it was replaced meanwhile.
        if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != file.device ||
            static_cast<std::uint64_t>(st.st_ino) != file.inode)
            return OpenedFile::changed_since();
        return opened;
    }
}

// ---- passages -------------------------------------------------------------------------------------

bool CutPassage::operator==(const CutPassage& other) const {
    // Two absent names are equal, a present and an absent one are not, and two present names
    // compare by value rather than by pointer.
    const bool same_name = name && other.name ? *name == *other.name : !name && !other.name;
    return text == other.text && unit == other.unit && number == other.number && same_name;
}

// Each section is split into lines, the lines into pieces, and the pieces packed greedily into
// passages that stay under passage_limit characters; a passage never spans two sections.
std::vector<CutPassage> cut_passages(const std::vector<extract::Section>& sections) {
    std::vector<CutPassage> out;
    std::vector<Piece> pieces;
    for (const auto& section : sections) {
        pieces.clear();
        // The reader child cuts names already; a section from anywhere else is
        // held to the same limit before its name is shared.
        std::shared_ptr<const std::string> name;
        // One name string is shared by every passage of the section.
        if (section.name) name = std::make_shared<const std::string>(extract::bounded_name(*section.name));
        std::string_view text = section.text;
        while (!text.empty()) {
            auto nl = text.find('\n');
            // The newline stays with its line, so pieces joined in a buffer keep their line
            // breaks.
            auto line = nl == std::string_view::npos ? text : text.substr(0, nl + 1);
            pieces_of_line(line, pieces);
            text.remove_prefix(line.size());
        }
        auto emit = [&](const std::string& buffer) {
            // The stored text is trimmed, so it can be shorter than the count held for it.
            out.push_back(CutPassage{std::string(platform::text::trim(buffer)), section.unit, section.number, name});
        };
        std::string buffer;
        std::size_t held = 0;
        for (const auto& piece : pieces) {
            // Flushes before a piece that would bring the buffer to passage_limit, but a blank
            // buffer keeps growing, so whitespace alone never becomes a passage. Example: with a
            // limit of 100 and 60 held, a 45-character piece starts a new passage.
            if (held + piece.chars >= passage_limit && !platform::text::is_blank(buffer)) {
                emit(buffer);
                buffer.clear();
                held = 0;
            }
            buffer += piece.text;
            held += piece.chars;
        }
        // The rest of the section is emitted unless blank; an empty section gives no passage.
        if (!platform::text::is_blank(buffer)) emit(buffer);
    }
    return out;
}

// CJK runs are indexed as character pairs from glossary::bigrams and other tokens whole, all
// joined by single spaces into one string for the full-text table.
std::string passage_terms(std::string_view text) {
    std::string out;
    auto add = [&](std::string_view term) {
        if (!out.empty()) out.push_back(' ');
        out += term;
    };
    for (const auto& token : glossary::tokenize(text)) {
        if (token.is_cjk)
            for (const auto& pair : glossary::bigrams(token.text)) add(pair);
        else
            add(token.text);
    }
    return out;
}

// ---- the scan ----------------------------------------------------------------------------------------

KnownFile known_file_from_row(const store::Stmt& row) {
    // The column order must match the SELECT in scan_folder: id, rel_path, size, modified.
    return KnownFile{row.int64(0), row.text(1), row.int64(2), row.int64(3)};
}

// Returns the paths of files that are new since the last scan and were read; an unknown folder id,
// or a path that is not a folder now, returns empty and changes nothing.
std::vector<std::filesystem::path> scan_folder(store::Db& db, std::int64_t folder_id, ScanProgress& progress,
                                               const Reader& reader, std::size_t slots) {
    auto folder = store::get_folder(db, folder_id);
    if (!folder) return {};
    // A missing folder (an unplugged drive) keeps everything it had.
    if (!is_dir(folder->path)) return {};

    // Known files keyed by escaped relative path, the same form the walk lists them in.
    std::unordered_map<std::string, KnownFile> known;
    {
        auto stmt = db.prepare("SELECT id, rel_path, size, modified FROM files WHERE folder_id = ?1");
        stmt.bind(1, folder_id);
        while (stmt.step()) {
            auto k = known_file_from_row(stmt);
            known.emplace(k.rel_path, std::move(k));
        }
    }
    // Read before the scan: on a folder's first scan every file is new, so none is reported as
    // fresh, and the flag is set only at the end.
    bool first_scan_done = false;
    {
        auto stmt = db.prepare("SELECT first_scan_done FROM folders WHERE id = ?1");
        stmt.bind(1, folder_id);
        first_scan_done = stmt.step() && stmt.int64(0) != 0;
    }

    // Every file is opened from the folder that was listed, not by its path.
    Descriptor folder_fd(open_folder(folder->path));
    auto listed = folder_fd.fd < 0 ? std::vector<ListedFile>{} : list_open_folder(folder_fd.fd, folder->path);

    // Forget what is gone; its size and time let a moved file be recognised.
    std::set<std::pair<std::int64_t, std::int64_t>> moved;
    {
        std::unordered_set<std::string_view> present;
        present.reserve(listed.size());
        for (const auto& f : listed) present.insert(f.rel_path);
        for (const auto& [rel_path, k] : known) {
            if (present.contains(rel_path)) continue;
            // Only size and time are kept, as a pair; a new file with the same pair counts as
            // moved rather than fresh.
            moved.emplace(k.size, k.modified);
            // Each removal is its own short transaction, so the write lock is not held across the
            // loop.
            store::Transaction tx(db, store::Transaction::Mode::immediate);
            store::delete_file_passages(db, k.id);
            db.prepare("DELETE FROM files WHERE id = ?1").bind(1, k.id).run();
            tx.commit();
        }
    }

    std::vector<const ListedFile*> todo;
    for (const auto& f : listed) {
        auto k = known.find(f.rel_path);
        if (k == known.end() || k->second.size != f.size || k->second.modified != f.modified) todo.push_back(&f);
    }

    std::vector<std::filesystem::path> fresh;
    FileWriter writer(db);
    // Declared after folder_fd and writer, so it is destroyed first and its threads are joined
    // while the descriptor is still open, on a normal return or a throw.
    ReadAhead ahead(folder_fd.fd, todo, reader, slots);
    for (std::size_t i = 0; i < todo.size(); ++i) {
        const ListedFile& file = *todo[i];
        progress.set(folder_id, i, todo.size());
        Reading reading = ahead.take(i);
        // A changed file is not stored: its old row, if any, keeps the old size and time, so the
        // next scan reads it again.
        if (reading.changed) continue;
        writer.store(folder_id, file, reading);
        bool was_known = known.contains(file.rel_path);
        if (first_scan_done && !was_known && !moved.contains({file.size, file.modified}) &&
            reading.status == FileStatus::read)
            fresh.push_back(file.path);
    }

    // Set even when nothing was read, so later scans start reporting fresh files.
    db.prepare("UPDATE folders SET first_scan_done = 1 WHERE id = ?1").bind(1, folder_id).run();
    return fresh;
}

// ---- the indexer thread -----------------------------------------------------------------------------

std::vector<std::int64_t> take_batch(IdReceiver& ids) {
    // Blocks for the first id; any status other than an id yields an empty batch, which makes
    // worker return.
    auto first = ids.recv();
    if (first.status != IdReceiver::Status::id) return {};
    std::vector<std::int64_t> batch{first.id};
    // Ids already waiting are drained without blocking, duplicates dropped and first-seen order
    // kept, so a burst of events for one folder costs one scan.
    while (auto more = ids.try_recv())
        if (std::find(batch.begin(), batch.end(), *more) == batch.end()) batch.push_back(*more);
    return batch;
}

// Owns its database handle and reader and scans each batch's folders in order until take_batch
// returns empty.
void worker(IdReceiver ids, store::Db db, std::shared_ptr<ScanProgress> progress, NewFilesCallback on_new_files,
            Reader reader, std::size_t slots) {
    for (;;) {
        auto batch = take_batch(ids);
        if (batch.empty()) return;
        for (auto folder_id : batch) {
            std::vector<std::filesystem::path> fresh;
            try {
                fresh = scan_folder(db, folder_id, *progress, reader, slots);
            } catch (const std::exception& e) {
                log()->warn("could not read a deal folder: {}", e.what());
            }
            if (!fresh.empty() && on_new_files) {
                try {
                    on_new_files(folder_id, fresh);
                } catch (const std::exception& e) {
                    log()->warn("could not hand on the new files of a deal folder: {}", e.what());
                }
            }
            // The folder's progress is removed whether its scan succeeded or failed.
            progress->remove(folder_id);
        }
    }
}

void queue_scan(const IdSender& worker, std::int64_t folder_id) {
    // A failed send is only logged; the scan is dropped.
    if (!worker.send(folder_id)) log()->warn("the deal folder worker has stopped");
}

// ---- watching ---------------------------------------------------------------------------------------------

void on_watch_event(std::int64_t folder_id, const IdSender& watch, const platform::WatchEvent& event,
                    const std::filesystem::path& own_folder) {
    // The index and its write-ahead log live in the program's own folder: were
    // that inside a deal folder, every scan would wake the next one.
    if (!event.overflow && !own_folder.empty() && lies_within(event.path, own_folder)) return;
    // An overflow queues a scan even for a path inside the own folder, since events were lost; a
    // failed send is only logged.
    if (!watch.send(folder_id)) log()->warn("deal folder change could not be queued");
}

platform::FileWatcher make_watcher(std::int64_t folder_id, const std::filesystem::path& folder, IdSender watch,
                                   std::filesystem::path own_folder) {
    // Event paths are built from the root, so the root is made canonical to be
    // comparable with the canonical own folder.
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists; on error the folder path is used
    // as given.
    auto root = std::filesystem::weakly_canonical(folder, ec);
    if (ec) root = folder;
    // The callback holds its own copies of the id, sender and own folder, so it needs none of the
    // caller's arguments to live on.
    return platform::FileWatcher::start(
        root, [folder_id, watch = std::move(watch), own = std::move(own_folder)](const platform::WatchEvent& event) {
            on_watch_event(folder_id, watch, event, own);
        });
}

void watch_folder(std::int64_t folder_id, const std::filesystem::path& folder) {
    // Does nothing when there is no folder index.
    FolderIndex* index = folder_index();
    if (!index) return;
    std::unique_ptr<platform::FileWatcher> old;
    try {
        auto watcher = std::make_unique<platform::FileWatcher>(
            make_watcher(folder_id, folder, index->watch, index->own_folder));
        std::lock_guard lock(index->watchers_mutex);
        // Any earlier watcher for this id moves into old and is replaced; a watcher that fails to
        // start leaves the earlier one in place.
        old = std::exchange(index->watchers[folder_id], std::move(watcher));
    } catch (const std::exception& e) {
        log()->warn("cannot watch a deal folder for changes: {}", e.what());
    }
    // `old` stops here, outside the lock.
}

// Takes the folder's watcher out of the map under the lock and destroys it as old leaves scope,
// after the lock is released; an unknown id does nothing.
void unwatch_folder(std::int64_t folder_id) {
    FolderIndex* index = folder_index();
    if (!index) return;
    std::unique_ptr<platform::FileWatcher> old;
    {
        std::lock_guard lock(index->watchers_mutex);
        auto found = index->watchers.find(folder_id);
        if (found == index->watchers.end()) return;
        old = std::move(found->second);
        index->watchers.erase(found);
    }
}

}  // namespace folders::indexer
