// review.cpp — the review queue, packing a deck into chunks, the review task,
// the offer of many new decks, and what a scan's new files start.
#include "folders/review.h"

#include "folders/desktop.h"
#include "folders/indexer.h"
#include "folders/office_save.h"
#include "folders/store.h"
#include "host/runtime.h"
#include "platform/log.h"
#include "platform/text.h"
#include "core/texts.h"

#include <algorithm>
#include <mutex>

namespace folders::review {
namespace {

namespace fs = std::filesystem;
using desktop::AlertAction;

auto log() { return platform::logging::get("folders::review"); }

// Holds (folder id, deck path) pairs in the order they were queued; a pair stays from queue()
// until its review task leaves run_review.
std::mutex queue_mutex;
std::vector<std::pair<std::int64_t, std::string>> under_way;

// The starter has its own lock so that set_starter never waits on queue work.
std::mutex starter_mutex;
Starter starter;

// The starter is copied under its lock and called unlocked, so a starter that runs the job inline
// may itself queue reviews or replace the starter without deadlock. With no starter set, a failed
// spawn_task runs the job on the calling thread.
void start(std::function<void()> job) {
    Starter chosen;
    {
        std::lock_guard lock(starter_mutex);
        chosen = starter;
    }
    if (chosen) return chosen(std::move(job));
    if (!runtime::spawn_task(job)) job();
}

// Removes one matching pair; queue() never adds a duplicate pair, so at most one is present.
void finish(std::int64_t folder_id, const std::string& deck_path) {
    std::lock_guard lock(queue_mutex);
    auto it = std::find(under_way.begin(), under_way.end(), std::make_pair(folder_id, deck_path));
    if (it != under_way.end()) under_way.erase(it);
}

// Removes the queue entry on every way out of the review.
struct QueueEntry {
    std::int64_t folder_id;
    // A reference, so the string must outlive the entry; in review_deck it is the function's own
    // parameter.
    const std::string& deck_path;
    ~QueueEntry() { finish(folder_id, deck_path); }
};

// Passages come back in their stored ordinal order. Store errors escape as store::Error, and
// run_review turns them into a failure.
std::vector<DeckPassage> read_deck_passages(std::int64_t folder_id, const std::string& deck_path) {
    auto db = store::open_index();
    auto stmt = db.prepare(
        "SELECT passages.unit, passages.number, passages.name, passages.text\n"
        "FROM passages JOIN files ON files.id = passages.file_id\n"
        "WHERE files.folder_id = ?1 AND files.rel_path = ?2\n"
        "ORDER BY passages.ordinal");
    stmt.bind(1, folder_id).bind(2, deck_path);
    std::vector<DeckPassage> out;
    while (stmt.step()) {
        // Clamped so that a negative stored number becomes 0 and a huge one becomes UINT32_MAX
        // instead of wrapping.
        const auto number = stmt.int64(1);
        out.push_back(DeckPassage{store::unit_from_text(stmt.text(0)),
                                  static_cast<std::uint32_t>(std::clamp<std::int64_t>(number, 0, UINT32_MAX)),
                                  stmt.text(3)});
    }
    return out;
}

// The review up to its saved file; the file's full path, or the failure code or text.
Result<fs::path> run_review(std::int64_t folder_id, const std::string& deck_path, const service_ask::Pace& pace) {
    std::vector<DeckPassage> passages;
    try {
        passages = read_deck_passages(folder_id, deck_path);
    } catch (const store::Error& e) {
        return Failure::say(e.what());
    }
    // pack returns nothing when the deck has no passages, or when its first passage alone exceeds
    // 24,000 characters.
    const auto chunks = pack(passages);
    if (chunks.empty()) return Failure::coded("no_text");
    const auto sources = chunk_sources(deck_path, chunks);

    const auto& t = texts::table();
    const std::string name = ask::file_name(deck_path);
    const std::string request = texts::fill(t[texts::first_look_prompt], "{name}", name);
    const std::string logged = texts::fill(t[texts::first_look_title], "{name}", name);
    auto answered = ask::send_with_passages(folder_id, request, logged, sources, std::nullopt, pace);
    // Only the failure's code is kept; review_deck looks for "not_available" in it.
    if (!answered) return Failure::coded(answered.error().code);

    // The review turn stores the deck path as its question, which title_line relies on for review
    // turns.
    auto turn = ask::save_turn(folder_id, "review", deck_path, *answered, sources);
    if (!turn) return turn.error();
    // Not opened here (false); review_deck announces the file with a notification instead.
    auto saved = office::save_answer(*turn, "word", output_name(deck_path), false);
    if (!saved) return saved.error();

    auto folder = store::find_folder(folder_id);
    if (!folder) return folder.error();
    // save_answer returns a folder-relative path; joining it to the folder's path gives the full
    // path that the notification opens.
    return folder->path / *saved;
}

}  // namespace

// ---- the queue -------------------------------------------------------------------

std::vector<std::string> reviewing(std::int64_t folder_id) {
    std::lock_guard lock(queue_mutex);
    std::vector<std::string> out;
    for (const auto& [id, path] : under_way)
        if (id == folder_id) out.push_back(path);
    return out;
}

void set_starter(Starter s) {
    std::lock_guard lock(starter_mutex);
    starter = std::move(s);
}

// The check and the insert share one lock, so two calls for the same deck start only one review.
void queue(std::int64_t folder_id, const std::string& deck_path, Origin origin) {
    {
        std::lock_guard lock(queue_mutex);
        auto entry = std::make_pair(folder_id, deck_path);
        if (std::find(under_way.begin(), under_way.end(), entry) != under_way.end()) return;
        under_way.push_back(std::move(entry));
    }
    // Started outside the lock because a starter may run the job inline, and the job's end locks
    // queue_mutex in finish. The lambda keeps its own copy of deck_path.
    start([folder_id, deck_path, origin] { review_deck(folder_id, deck_path, origin); });
}

// ---- the review ---------------------------------------------------------------------

bool is_deck(std::string_view path) {
    // The extension is compared in ASCII lower case, so "Deck.PDF" counts. A path with no dot is
    // not a deck, and a dot in a directory name yields a text such as "0/deck", which matches
    // nothing.
    if (platform::text::holds_nul(path)) return false;
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string extension = platform::text::lower_ascii(path.substr(dot + 1));
    return extension == "pdf" || extension == "pptx" || extension == "pptm";
}

// Reads passages in order and stops at the first one that would push the running total past 24,000
// characters. A passage joins the open chunk only if it is the same unit and the text, with its
// "\n\n" separator, stays within 2,400. For example, slides of 1,000, 1,000 and 1,000 characters
// give 1,000, then 2,002 joined, then 3,004, which is too much, so the third slide starts a second
// chunk. Packing returns at once when the 16th chunk closes.
std::vector<DeckChunk> pack(const std::vector<DeckPassage>& passages) {
    std::vector<DeckChunk> chunks;
    std::optional<DeckChunk> open;
    std::size_t open_chars = 0;
    std::size_t total = 0;
    for (const auto& p : passages) {
        const std::size_t c = platform::text::char_count(p.text);
        if (total + c > deck_characters) break;
        total += c;
        if (open && open->unit == p.unit && open_chars + c + 2 <= chunk_characters) {
            open->text += "\n\n";
            open->text += p.text;
            open->last = p.number;
            open_chars += c + 2;
            continue;
        }
        if (open) {
            chunks.push_back(std::move(*open));
            open.reset();
            if (chunks.size() == most_chunks) return chunks;
        }
        // A passage longer than 2,400 characters is cut to its first 2,400, but its full length
        // was already added to `total`.
        const std::string_view first = platform::text::first_chars(p.text, chunk_characters);
        open = DeckChunk{p.unit, p.number, p.number, std::string(first)};
        open_chars = platform::text::char_count(first);
    }
    if (open && chunks.size() < most_chunks) chunks.push_back(std::move(*open));
    return chunks;
}

// Sources are numbered from 1 in chunk order. Only a chunk spanning several pages or slides gets a
// range name; others leave the name unset and keep their first number.
std::vector<ask::Source> chunk_sources(const std::string& deck_path, const std::vector<DeckChunk>& chunks) {
    const auto& t = texts::table();
    std::vector<ask::Source> sources;
    for (const auto& chunk : chunks) {
        std::optional<std::string> name;
        if (chunk.first != chunk.last) {
            if (chunk.unit == extract::UnitKind::page) name = texts::range(t[texts::range_pages], chunk.first, chunk.last);
            if (chunk.unit == extract::UnitKind::slide) name = texts::range(t[texts::range_slides], chunk.first, chunk.last);
        }
        sources.push_back(ask::Source{sources.size() + 1, deck_path, chunk.unit, chunk.first, name, chunk.text});
    }
    return sources;
}

// Takes the file name's stem as stem_of does, so "Q3 deck.pptx" becomes "Q3 deck – " followed by
// the first-look name text.
std::string output_name(std::string_view deck_path) {
    const std::string name = ask::file_name(deck_path);
    const auto dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + " \u2013 " +
           std::string(texts::table()[texts::first_look_name]);
}

// `outcome` starts as a failure so it always holds a value. The inner block ends the QueueEntry
// before any notification, so reviewing() no longer lists the deck when the alert appears. Any
// std::exception becomes a failure instead of escaping the task.
void review_deck(std::int64_t folder_id, const std::string& deck_path, Origin origin, const service_ask::Pace& pace) {
    Result<fs::path> outcome = Failure::say("the review did not run");
    {
        QueueEntry entry{folder_id, deck_path};
        try {
            outcome = run_review(folder_id, deck_path, pace);
        } catch (const std::exception& e) {
            outcome = Failure::say(e.what());
        }
    }
    const auto services = desktop::services();
    const auto& t = texts::table();
    const std::string name = ask::file_name(deck_path);
    if (outcome) {
        services.notify(std::string(t[texts::first_look_ready]), name,
                        AlertAction{AlertAction::Kind::open_file, *outcome});
        return;
    }
    const Failure& failure = outcome.error();
    // Only an unavailable service is treated by origin: an automatic review just logs, while a
    // user's request also gets an alert. Every other failure notifies whatever the origin.
    if (failure.code == "not_available") {
        log()->info("deck not reviewed: answers from files are not available");
        if (origin == Origin::user)
            services.notify(std::string(t[texts::first_look_failed]), std::string(t[texts::first_look_unavailable]),
                            AlertAction{AlertAction::Kind::open_deals, {}});
        return;
    }
    log()->warn("deck review stopped: {}", failure.reply());
    services.notify(std::string(t[texts::first_look_failed]), name, AlertAction{AlertAction::Kind::open_deals, {}});
}

// Checked first so that no offer is shown when the decks could not be reviewed anyway. `count`
// picks the plural form, and the folder name fills {name}.
void offer_new_decks(const std::string& folder_name, std::uint64_t count) {
    if (!ask::passages_available()) {
        log()->info("new decks not offered for review: answers from files unavailable");
        return;
    }
    const auto& t = texts::table();
    desktop::services().notify(texts::fill(texts::plural(t[texts::new_decks_count], count), "{name}", folder_name),
                               std::string(t[texts::new_decks_detail]),
                               AlertAction{AlertAction::Kind::open_deals, {}});
}

void start_offer(const std::string& folder_name, std::uint64_t count) {
    start([folder_name, count] { offer_new_decks(folder_name, count); });
}

// Only the path's extension is checked here. A request for a deck already under review still
// returns success, without a second review.
Result<void> deals_review(std::int64_t folder_id, const std::string& path) {
    if (!is_deck(path)) return Failure::coded("not_a_deck");
    queue(folder_id, path, Origin::user);
    return {};
}

}  // namespace folders::review

namespace folders {

// lexically_relative touches no files. A path that is not below `folder` gives an empty result or
// one whose first part is "..", and is skipped. Each part goes through indexer::name_text and the
// parts are joined with '/'.
std::vector<std::string> decks_among(const std::vector<std::filesystem::path>& paths,
                                     const std::filesystem::path& folder) {
    std::vector<std::string> decks;
    for (const auto& path : paths) {
        auto below = path.lexically_relative(folder);
        if (below.empty() || *below.begin() == "..") continue;
        std::string rel;
        for (const auto& part : below) {
            if (!rel.empty()) rel += '/';
            rel += indexer::name_text(part.native());
        }
        if (review::is_deck(rel)) decks.push_back(std::move(rel));
    }
    return decks;
}

// Returns quietly when the folder is gone, automatic review is off, or the index cannot be read.
// One or two decks are queued; three or more lead to a single offer run as a task.
void on_new_files(std::int64_t folder_id, const std::vector<std::filesystem::path>& paths) {
    platform::logging::get("folders")->info("{} new file(s) in deal folder {}", paths.size(), folder_id);
    std::optional<store::Folder> folder;
    try {
        auto db = store::open_index();
        folder = store::get_folder(db, folder_id);
        if (!folder || !store::auto_review(db, folder_id)) return;
    } catch (const store::Error&) {
        return;
    }
    const auto decks = decks_among(paths, folder->path);
    if (decks.empty()) return;
    if (decks.size() <= 2) {
        for (const auto& deck : decks) review::queue(folder_id, deck, review::Origin::automatic);
        return;
    }
    review::start_offer(folder->name, decks.size());
}

}  // namespace folders
