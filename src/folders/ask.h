// ask.h — asking the service about a deal folder, and the turns that keep the
// answers.
//
// A question is answered from the folder's own passages: the passage search
// picks at most 10 of them, each is written to the Sent log before anything
// leaves the computer, they go up as a short-lived bundle, the question is asked
// with a reference to it, the answer is polled for, the bundle removed and the
// turn stored. The deck review sends through the same `send_with_passages`; the
// question itself is asked as every question to the service is (service/ask.h).
#pragma once

#include "reader/reader.h"
#include "folders/glossary.h"
#include "folders/store.h"
#include "platform/result.h"
#include "service/ask.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folders::ask {

inline constexpr std::size_t longest_question = 8'000;  // characters after trimming
inline constexpr std::int64_t passages_searched = 40;
inline constexpr std::size_t passages_chosen = 10;
inline constexpr std::size_t passages_per_file = 4;
inline constexpr std::size_t characters_chosen = 24'000;
inline constexpr std::size_t label_length = 280;

// ---- sources and turns -----------------------------------------------------------

// One passage sent with a question, cited in the answer as [L{number}].
struct Source {
    std::uint64_t number = 1;
    std::string file;  // path inside the deal folder
    extract::UnitKind unit = extract::UnitKind::section;
    std::uint32_t page = 1;
    std::optional<std::string> name;
    std::string text;
    bool operator==(const Source&) const = default;
};

// Where a passage lies, in the user's language: its name, else "p. {n}",
// "slide {n}" or "part {n}".
std::string locator(extract::UnitKind unit, std::uint32_t number, const std::optional<std::string>& name);

// The part of a folder-relative path after its last "/".
std::string file_name(std::string_view rel_path);

nlohmann::ordered_json source_json(const Source& source);
// The sources as a compact JSON array, "[]" for none.
std::string write_sources(const std::vector<Source>& sources);
// Reads a stored list back; a missing key, a wrong type or a key given twice fails.
Result<std::vector<Source>> read_sources(std::string_view text);

// The paths saved from a turn; anything but a JSON array of texts returns none.
std::vector<std::string> read_saved_files(std::string_view text);

// A stored turn as the deal-folder screen shows it: id, kind, question, html,
// sources, conversation_id, conversation_url, partial, has_table, files, asked_at.
nlohmann::json turn_view(const store::Turn& turn);

// Columns of a turn row, in the order turn_from_row reads them.
inline constexpr const char* turn_columns =
    "id, folder_id, asked_at, kind, question, answer, sources,\n     conversation_id, conversation_url, partial, "
    "saved_files";

// The newest 50 turns of a folder, oldest first, as views. Throws store::Error.
nlohmann::json history(store::Db& db, std::int64_t folder_id);

// ---- choosing passages -----------------------------------------------------------------

// The hits worth sending, in rank order, numbered from 1: at most 10, at most 4
// of one file, at most 24,000 characters in all.
std::vector<Source> choose(const std::vector<glossary::PassageHit>& hits);

// The label a passage is uploaded with: "{file name} · {locator}", cut to 280
// characters.
std::string upload_label(const Source& source);

// ---- sending -------------------------------------------------------------------------

struct Answered {
    std::string answer;  // Markdown
    bool partial = false;
    std::string conversation_id;
    std::optional<std::string> conversation_url;
};

// Whether this account may send passages; a failure is never `started`.
Result<void, service_ask::AskFailure> passages_available();

// Writes the Sent log rows, each committed by itself; the error text on failure.
struct SentRow {
    std::int64_t folder_id = 0;
    std::string question;
    std::string file;
    std::string locator;
    std::string text;
};
Result<void> record_sent(const std::vector<SentRow>& rows);

// Checks availability, records the Sent log, uploads the passages, asks and
// removes the upload again; without sources only the question is asked.
Result<Answered, service_ask::AskFailure> send_with_passages(
    std::int64_t folder_id, std::string_view question, std::string_view logged_question,
    const std::vector<Source>& sources, const std::optional<std::string>& conversation_id,
    const service_ask::Pace& pace = service_ask::real_pace());

// Stores a question or review with its answer; the stored turn, or the error text.
Result<store::Turn> save_turn(std::int64_t folder_id, std::string_view kind, std::string_view question,
                              const Answered& answered, const std::vector<Source>& sources);

// ---- commands ------------------------------------------------------------------------------

// `deals_ask`: the stored turn's view, or a short code or database text.
Result<nlohmann::json> deals_ask(std::int64_t folder_id, std::string_view question,
                                 const std::optional<std::string>& conversation_id,
                                 const service_ask::Pace& pace = service_ask::real_pace());

// `deals_history`: the folder's newest 50 turns, oldest first.
Result<nlohmann::json> deals_history(std::int64_t folder_id);

}  // namespace folders::ask
