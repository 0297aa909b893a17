// local_search.cpp — folders, files and passages for the search palette.
#include "folders/local_search.h"

#include "reader/formats.h"
#include "folders/glossary.h"
#include "folders/store.h"
#include "platform/text.h"

namespace folders::local_search {
namespace {

using nlohmann::json;

// White space runs made one blank, the ends trimmed, cut after 160 characters with "…".
std::string passage_text(std::string_view raw) {
    // The output is built from scratch, and `blank` remembers that white space was skipped since
    // the last character written.
    std::string out;
    bool blank = false;
    // The loop and the 160-character cut step through this valid UTF-8 copy rather than the raw
    // bytes.
    const std::string valid = platform::text::lossy(raw);
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t start = i;
        // next() moves i past one character. White space only marks a pending blank once something
        // has been written, so leading white space is dropped.
        if (platform::text::is_white_space(platform::text::next(valid, i))) {
            blank = !out.empty();
            continue;
        }
        // The pending blank is written only before the next visible character, so trailing white
        // space never shows. For example, "  a \n b " becomes "a b".
        if (blank) out += ' ';
        blank = false;
        out.append(valid, start, i - start);
    }
    // Counts characters, not bytes. Text of exactly 160 characters is returned whole; text of 161
    // becomes its first 160 characters plus "…".
    if (platform::text::char_count(out) <= max_passage_chars) return out;
    return std::string(platform::text::first_chars(out, max_passage_chars)) + "…";
}

// Both arguments must already be lower-cased by the caller; this is a plain byte substring test.
bool contains(const std::string& haystack_lower, const std::string& needle_lower) {
    return haystack_lower.find(needle_lower) != std::string::npos;
}

}  // namespace

void add_commands(dispatch::Bodies& bodies) {
    bodies.emplace_back("app_search_local", [](const commands::Args& a, const dispatch::Caller&) {
        return Reply::from(search_local(a.text("query")));
    });
}

Result<json> search_local(std::string_view query) {
    // The query is trimmed and then capped at max_query_chars characters, so a query of only white
    // space counts as blank.
    const std::string q(platform::text::first_chars(platform::text::trim(query), max_query_chars));
    json answer = {{"folders", json::array()}, {"files", json::array()}, {"passages", json::array()}};
    if (q.empty()) return answer;
    const std::string q_lower = extract::lower(q);
    try {
        auto db = store::open_index();
        auto& found_folders = answer["folders"];
        auto& found_files = answer["files"];
        auto& found_passages = answer["passages"];
        // One pass over the folders fills all three lists. Each cap is checked per folder, so
        // passages can still be added after the file list is full.
        for (const auto& folder : store::list_folders(db)) {
            const std::string name = platform::text::lossy(folder.name);
            if (found_folders.size() < max_folders && contains(extract::lower(name), q_lower)) {
                found_folders.push_back({{"id", folder.id}, {"name", name}});
            }
            // Checked before listing a folder's files, so no further folders are listed once six
            // files are found.
            if (found_files.size() < max_files) {
                for (const auto& file : store::list_files(db, folder.id)) {
                    // The cap can be reached partway through one folder's files, hence the inner
                    // break as well.
                    if (found_files.size() >= max_files) break;
                    if (file.status != "read") continue;
                    const std::string path = platform::text::lossy(file.rel_path);
                    if (!contains(extract::lower(path), q_lower)) continue;
                    found_files.push_back({{"folder_id", folder.id}, {"folder", name}, {"path", path}});
                }
            }
            if (found_passages.size() < max_passages) {
                // The passage search gets the trimmed query, not the lower-cased one, and at most
                // passages_per_folder (2) hits per folder. Three folders with two hits each fill
                // max_passages (6).
                for (const auto& hit : glossary::search(db, folder.id, q, passages_per_folder)) {
                    if (found_passages.size() >= max_passages) break;
                    found_passages.push_back({{"folder_id", folder.id},
                                              {"folder", name},
                                              {"file", platform::text::lossy(hit.file)},
                                              {"unit", std::string(extract::unit_word(hit.unit))},
                                              {"number", hit.number},
                                              {"text", passage_text(hit.text)}});
                }
            }
        }
    } catch (const store::Error& e) {
        // A store error from opening or from any query discards whatever was found so far.
        return Failure::say(e.what());
    }
    return answer;
}

}  // namespace folders::local_search
