// review.h — first-look reviews of slide decks: the deck's own text, packed into
// at most 16 cited chunks, goes to the service with a fixed request; the answer
// is stored as a review turn, saved as a Word file in the folder's answers
// sub-folder and announced by a notification.
//
// Reviews start from the screen's review button (`deals_review`) or, for one or
// two new decks of a folder with automatic review on, right after a scan; three
// or more new decks are offered in one notification instead.
#pragma once

#include "folders/ask.h"
#include "platform/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folders::review {

inline constexpr std::size_t deck_characters = 24'000;
inline constexpr std::size_t chunk_characters = 2'400;
inline constexpr std::size_t most_chunks = 16;

// ---- the queue of reviews under way --------------------------------------------

// The folder's decks under review now, in queue order.
std::vector<std::string> reviewing(std::int64_t folder_id);

// Adds the review to the queue and starts it, unless the same deck of the same
// folder is under review already. A review the user asked for says so when the
// account may not send passages; an automatic one only logs it.
enum class Origin { user, automatic };
void queue(std::int64_t folder_id, const std::string& deck_path, Origin origin);

// How reviews are started; tests run them where they like. The default starts
// a task of its own.
using Starter = std::function<void(std::function<void()>)>;
void set_starter(Starter starter);

// ---- the review ---------------------------------------------------------------------

// A PDF or PowerPoint file, by the text after its last "."; a path holding a
// NUL is none.
bool is_deck(std::string_view path);

struct DeckPassage {
    extract::UnitKind unit = extract::UnitKind::section;
    std::uint32_t number = 1;
    std::string text;
};

struct DeckChunk {
    extract::UnitKind unit = extract::UnitKind::section;
    std::uint32_t first = 1;
    std::uint32_t last = 1;
    std::string text;
    bool operator==(const DeckChunk&) const = default;
};

// Consecutive passages of one unit joined into chunks of at most 2,400
// characters, 24,000 characters and 16 chunks in all.
std::vector<DeckChunk> pack(const std::vector<DeckPassage>& passages);

// The chunks as cited sources, a range of pages or slides named "p. 1–3".
std::vector<ask::Source> chunk_sources(const std::string& deck_path, const std::vector<DeckChunk>& chunks);

// "{stem} – VEXA first look".
std::string output_name(std::string_view deck_path);

// The review task; it ends with one notification or one log line.
void review_deck(std::int64_t folder_id, const std::string& deck_path, Origin origin,
                 const service_ask::Pace& pace = service_ask::real_pace());

// Offers the review of `count` new decks of a folder in one notification.
void offer_new_decks(const std::string& folder_name, std::uint64_t count);
// Starts offer_new_decks as a task.
void start_offer(const std::string& folder_name, std::uint64_t count);

// `deals_review`: queues a review of a deck; "not_a_deck" for any other file.
Result<void> deals_review(std::int64_t folder_id, const std::string& path);

}  // namespace folders::review

namespace folders {

// ---- new files after a scan ------------------------------------------------------------

// The decks among the new files of a folder, as folder-relative paths in order.
std::vector<std::string> decks_among(const std::vector<std::filesystem::path>& paths,
                                     const std::filesystem::path& folder);

// The indexer's new-files callback: reviews one or two new decks, offers more.
void on_new_files(std::int64_t folder_id, const std::vector<std::filesystem::path>& paths);

}  // namespace folders
