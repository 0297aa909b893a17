// indexer.h — bringing the index in line with the files of a deal folder, and
// the thread that does it.
//
// A scan lists the folder's files, forgets those that are gone, reads each new
// or changed one through the document reader, cuts its text into passages and
// stores them with their full-text terms, one short transaction per file, so
// an interrupted scan leaves every file either as it was or fully stored.
#pragma once

#include "reader/reader.h"
#include "folders/mod.h"
#include "folders/store.h"
#include "platform/file_watcher.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace folders::indexer {

// Most files listed per folder.
inline constexpr std::size_t max_files = 20'000;
// Passages hold fewer characters than this.
inline constexpr std::size_t passage_limit = 1'200;

// What a file's reading came to, as stored in files.status.
enum class FileStatus { read, no_text, failed, too_large, unsupported };
std::string_view status_word(FileStatus status);

// ---- the walk ----------------------------------------------------------------------------

struct ListedFile {
    std::string rel_path;          // components below the folder as text, joined with "/"
    std::filesystem::path path;    // the real full path, byte for byte
    std::int64_t size = 0;
    std::int64_t modified = 0;     // Unix seconds, 0 before 1970
    // The file the walk saw; only this one is read.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// True for names that are never listed (nor entered, for folders).
bool never_listed(std::string_view name);

// A file or folder name's bytes as UTF-8 text that still tells every name
// apart: each byte that is not part of valid UTF-8 is written as U+FFFD and its
// two upper-case hex digits ("\xB1" as "\uFFFDB1"), and a U+FFFD of the name
// itself as two U+FFFD, so no valid name gives the text of another name.
std::string name_text(std::string_view bytes);
// The name's bytes again, from name_text's text.
std::string name_bytes(std::string_view text);

// The real full path of a stored rel_path inside `folder`, byte for byte.
std::filesystem::path file_path(const std::filesystem::path& folder, std::string_view rel_path);

// Regular files below `folder` in the order the file system lists them, without
// following symbolic links; at most max_files (the cap logs a warning).
std::vector<ListedFile> list_files(const std::filesystem::path& folder);

// A listed file opened for reading, or why not.
class OpenedFile {
public:
    enum class State {
        opened,   // fd() is the file the walk listed
        changed,  // the path no longer leads to that file without a link: not read this time
        failed,   // it could not be opened; reason() says why
    };
    static OpenedFile of(int fd) { return OpenedFile(State::opened, fd, {}); }
    static OpenedFile changed_since() { return OpenedFile(State::changed, -1, {}); }
    static OpenedFile failed(std::string reason) { return OpenedFile(State::failed, -1, std::move(reason)); }
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&&) = delete;
    ~OpenedFile();

    State state() const { return state_; }
    int fd() const { return fd_; }
    const std::string& reason() const { return reason_; }

private:
    OpenedFile(State state, int fd, std::string reason) : state_(state), fd_(fd), reason_(std::move(reason)) {}
    State state_;
    int fd_;
    std::string reason_;
};

// Opens what the walk listed and nothing else. Between the listing and the
// reading, a file or one of its folders may have been swapped for a symbolic
// link (to a file outside the deal folder) or for another file. So the path
// is followed from `folder` (the deal folder's open descriptor) one component
// at a time, never through a link, and the file found must be the regular file
// the walk saw, by device and inode; anything else is `changed`. A file that
// is there but cannot be opened (no permission) is `failed`, with the reason
// "could not open the file: " and the system's text.
OpenedFile open_listed(int folder, const ListedFile& file);

// ---- passages -------------------------------------------------------------------------------

struct CutPassage {
    std::string text;
    extract::UnitKind unit = extract::UnitKind::section;
    std::uint32_t number = 1;
    // The section's name, at most extract::name_limit characters; one string
    // shared by every passage of the section.
    std::shared_ptr<const std::string> name;
    bool operator==(const CutPassage& other) const;  // names compared by their text
};

// Cuts each section's text into passages of 1 to 1,199 characters; a passage
// never spans two sections.
std::vector<CutPassage> cut_passages(const std::vector<extract::Section>& sections);

// The full-text terms of a passage: its tokens in order, CJK runs as bigrams,
// joined with blanks.
std::string passage_terms(std::string_view text);

// ---- the scan --------------------------------------------------------------------------------

struct KnownFile {
    std::int64_t id = 0;
    std::string rel_path;
    std::int64_t size = 0;
    std::int64_t modified = 0;
};
KnownFile known_file_from_row(const store::Stmt& row);  // columns id, rel_path, size, modified

// Brings the rows of one folder in line with its files and returns the full
// paths of files read for the first time since the folder's first scan (moved
// files do not count). An unknown folder or one that is not a directory gives
// an empty list and changes nothing. Throws store::Error on a database error;
// files stored before it stay stored. A file that changed between the listing
// and its reading (open_listed) is left as it was, for the next scan.
//
// Up to `slots` files are read at once (`reader` is called from as many
// threads), while the files are stored one by one in listing order, each in a
// transaction of its own: what is stored does not depend on `slots`.
std::vector<std::filesystem::path> scan_folder(store::Db& db, std::int64_t folder_id, ScanProgress& progress,
                                               const Reader& reader, std::size_t slots = reading_slots());

// ---- the indexer thread ------------------------------------------------------------------------

// The next batch: one id (waiting for it) and every id already queued, each once,
// in first-come order. Empty when the channel has closed.
std::vector<std::int64_t> take_batch(IdReceiver& ids);

// Body of the thread "deal-folders": scans each queued folder, hands new files to
// the callback and clears the folder's progress after its scan.
void worker(IdReceiver ids, store::Db db, std::shared_ptr<ScanProgress> progress, NewFilesCallback on_new_files,
            Reader reader, std::size_t slots = reading_slots());

// Sends a folder id to the indexer thread.
void queue_scan(const IdSender& worker, std::int64_t folder_id);

// ---- watching -----------------------------------------------------------------------------------

// The watcher's handler: every change below the folder, except below
// `own_folder`, queues the folder id for the quiet-time thread.
void on_watch_event(std::int64_t folder_id, const IdSender& watch, const platform::WatchEvent& event,
                    const std::filesystem::path& own_folder);

// A watcher of one folder tree feeding `watch`. Throws std::system_error.
platform::FileWatcher make_watcher(std::int64_t folder_id, const std::filesystem::path& folder, IdSender watch,
                                   std::filesystem::path own_folder);

// Starts watching a folder for the running index, replacing an earlier watcher
// of the same id; a failure is logged and leaves the folder unwatched.
void watch_folder(std::int64_t folder_id, const std::filesystem::path& folder);

// Stops watching a folder (deal-folder removal).
void unwatch_folder(std::int64_t folder_id);

}  // namespace folders::indexer
