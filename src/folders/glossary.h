// glossary.h — the one definition of full-text terms, shared by indexing and
// search so that both sides cut text the same way.
//
// Text is NFKC-normalised and cut into runs of one class: CJK runs (Chinese,
// Japanese kana, Korean syllables), which have no blanks between words and are
// indexed as overlapping character pairs, and word runs of letters and digits.
// Everything else separates. Runs are lower-cased with the full mapping.
#pragma once

#include "reader/reader.h"
#include "folders/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folders::glossary {

struct Token {
    std::string text;  // UTF-8, lower-cased, never empty
    bool is_cjk = false;
    bool operator==(const Token&) const = default;
};

std::vector<Token> tokenize(std::string_view text);

// Every pair of neighbouring characters of a CJK token, in order; a token of
// fewer than two characters is its own only item.
std::vector<std::string> bigrams(std::string_view token);

// The tokens as one quoted full-text phrase: "a b".
std::string phrase(const std::vector<std::string>& tokens);

// ---- passage search -------------------------------------------------------------

// One passage that fits a question, best first.
struct PassageHit {
    std::int64_t passage_id = 0;
    std::string file;                 // rel_path of its file
    std::optional<std::string> kind;  // FileKind word as stored
    extract::UnitKind unit = extract::UnitKind::section;
    std::uint32_t number = 1;
    std::optional<std::string> name;
    std::string text;
    double score = 0;                 // bm25: lower is better
    bool operator==(const PassageHit&) const = default;
};

// Words of a text: runs of letters, digits, "&", "'" and "-".
std::vector<std::string> words(std::string_view text);

// The question as searched: as typed, then "，" and the glossary's terms in the
// other language when some of its vocabulary occurs (at most 24 terms).
std::string widen(std::string_view question);

// The full-text expression for a question: its terms as quoted phrases, sorted
// and each once, joined by " OR "; empty when the question has no terms.
std::string match_expression(std::string_view question);

// Maps a row of the search query; throws store::Error for a number that does
// not fit.
PassageHit hit_from_row(const store::Stmt& row);

// The passages of one folder that best fit the question, at most `limit`. No
// query runs for a question without terms. Throws store::Error.
std::vector<PassageHit> search(store::Db& db, std::int64_t folder_id, std::string_view question,
                               std::int64_t limit);

}  // namespace folders::glossary
