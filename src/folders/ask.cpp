// ask.cpp — choosing passages, the Sent log, the service calls of a deal-folder
// question, and the stored turns.
#include "folders/ask.h"

#include "service/api.h"
#include "documents/answer.h"
#include "documents/office.h"
#include "platform/log.h"
#include "platform/strict_json.h"
#include "platform/text.h"
#include "service/ask.h"
#include "core/texts.h"

#include <algorithm>
#include <map>

namespace folders::ask {

using service_ask::AskFailure;
using service_ask::Pace;

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

auto log() { return platform::logging::get("folders::ask"); }

// Writes compact JSON with non-ASCII characters kept as UTF-8; invalid UTF-8 bytes are replaced
// with U+FFFD instead of making the dump throw.
std::string dump(const ordered_json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---- records of the service -------------------------------------------------------

struct Available {
    bool available = false;
};
// at() and get<bool>() throw a json exception when the field is missing or is not a boolean.
void from_json(const json& j, Available& a) { a.available = j.at("available").get<bool>(); }

struct Held {
    std::string handle;
};
// A missing or non-string handle throws, just as in the Available record.
void from_json(const json& j, Held& h) { h.handle = j.at("handle").get<std::string>(); }

// ---- reading stored lists ----------------------------------------------------------

std::optional<std::uint64_t> unsigned_value(const json& v, std::uint64_t most) {
    // Only integers pass, because floats fail both tests. Negative signed values and anything
    // above most give nothing; for example, -1 is refused and 7 with most UINT32_MAX is accepted.
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        auto n = v.get<std::uint64_t>();
        if (n <= most) return n;
    }
    return std::nullopt;
}

// Returns nothing for any malformed item. number, file, unit, page and text are required. name may
// be absent or null, and both mean no name; a name of any other type refuses the whole source.
std::optional<Source> source_from(const json& j) {
    if (!j.is_object()) return std::nullopt;
    auto number = j.find("number"), file = j.find("file"), unit = j.find("unit"), page = j.find("page"),
         name = j.find("name"), text = j.find("text");
    if (number == j.end() || file == j.end() || unit == j.end() || page == j.end() || text == j.end())
        return std::nullopt;
    Source s;
    auto n = unsigned_value(*number, UINT64_MAX);
    auto p = unsigned_value(*page, UINT32_MAX);
    // A unit that is not a string, or a word that unit_from_word does not map, leaves u empty, so
    // the source is refused.
    auto u = unit->is_string() ? extract::unit_from_word(unit->get<std::string>()) : std::nullopt;
    if (!n || !p || !u || !file->is_string() || !text->is_string()) return std::nullopt;
    if (name != j.end() && !name->is_null() && !name->is_string()) return std::nullopt;
    s.number = *n;
    s.file = file->get<std::string>();
    s.unit = *u;
    // The cast keeps the value because unsigned_value already capped page at UINT32_MAX.
    s.page = static_cast<std::uint32_t>(*p);
    if (name != j.end() && name->is_string()) s.name = name->get<std::string>();
    s.text = text->get<std::string>();
    return s;
}

}  // namespace

// ---- sources and turns -----------------------------------------------------------

std::string locator(extract::UnitKind unit, std::uint32_t number, const std::optional<std::string>& name) {
    // A stored name replaces the numbered locator entirely, so the unit and number are ignored
    // then.
    if (name) return *name;
    const auto& t = texts::table();
    switch (unit) {
    case extract::UnitKind::page: return texts::plural(t[texts::locator_page], number);
    case extract::UnitKind::slide: return texts::plural(t[texts::locator_slide], number);
    // Any unit kind other than page or slide is worded as a part.
    default: return texts::plural(t[texts::locator_part], number);
    }
}

// Keeps what follows the last '/'. A path without a slash is returned whole, and a trailing slash
// gives an empty name.
std::string file_name(std::string_view rel_path) {
    auto slash = rel_path.rfind('/');
    return std::string(slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1));
}

// Writes the shape that source_from reads back. An absent name is written as null, which
// source_from also reads as no name, so a write and read round trip keeps every field.
ordered_json source_json(const Source& s) {
    ordered_json j = ordered_json::object();
    j["number"] = s.number;
    j["file"] = s.file;
    extract::write_unit(j, s.unit);
    j["page"] = s.page;
    j["name"] = s.name ? ordered_json(*s.name) : ordered_json(nullptr);
    j["text"] = s.text;
    return j;
}

std::string write_sources(const std::vector<Source>& sources) {
    ordered_json list = ordered_json::array();
    for (const auto& s : sources) list.push_back(source_json(s));
    return dump(list);
}

// All or nothing: a single unreadable item fails the whole list instead of being skipped.
Result<std::vector<Source>> read_sources(std::string_view text) {
    // A source that names a field twice is refused, not read as its last value.
    auto parsed = platform::strict_json::parse_unique(text);
    if (!parsed || !parsed->is_array()) return Failure::say("the sources are not a list");
    std::vector<Source> out;
    for (const auto& item : *parsed) {
        auto s = source_from(item);
        if (!s) return Failure::say("a source is not readable");
        out.push_back(std::move(*s));
    }
    return out;
}

// A text that is not a list, or a list holding any non-string item, yields an empty list rather
// than a failure.
std::vector<std::string> read_saved_files(std::string_view text) {
    auto parsed = platform::strict_json::parse_dom(text);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& item : *parsed) {
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Stored sources that cannot be read become an empty list, and to_html is then given a source
// count of 0 rather than the view failing.
json turn_view(const store::Turn& turn) {
    auto read = read_sources(turn.sources);
    std::vector<Source> sources = read ? std::move(read).value() : std::vector<Source>{};
    json sources_json = json::array();
    // Converting through a dump and a re-parse turns the ordered record into a plain json object,
    // whose keys are sorted, so the field order of source_json is not kept here.
    for (const auto& s : sources) sources_json.push_back(json::parse(dump(source_json(s))));
    json view = json::object();
    view["id"] = turn.id;
    view["kind"] = turn.kind;
    view["question"] = turn.question;
    view["html"] = documents::answer::to_html(turn.answer, sources.size());
    view["sources"] = std::move(sources_json);
    view["conversation_id"] = turn.conversation_id ? json(*turn.conversation_id) : json(nullptr);
    view["conversation_url"] = turn.conversation_url ? json(*turn.conversation_url) : json(nullptr);
    view["partial"] = turn.partial;
    // Computed again from the answer text on each view; it is not stored with the turn.
    view["has_table"] = !documents::office::answer_tables(turn.answer).empty();
    view["files"] = read_saved_files(turn.saved_files);
    view["asked_at"] = turn.asked_at;
    return view;
}

// Selects the 50 newest turns, with id breaking ties on asked_at. The loop below reverses them so
// that the view lists oldest first.
json history(store::Db& db, std::int64_t folder_id) {
    auto stmt = db.prepare(std::string("SELECT ") + turn_columns +
                           " FROM turns WHERE folder_id = ?1 ORDER BY asked_at DESC, id DESC LIMIT ?2");
    stmt.bind(1, folder_id).bind(2, std::int64_t{50});
    std::vector<store::Turn> turns;
    while (stmt.step()) turns.push_back(store::turn_from_row(stmt));
    json views = json::array();
    for (auto it = turns.rbegin(); it != turns.rend(); ++it) views.push_back(turn_view(*it));
    return views;
}

// ---- choosing ----------------------------------------------------------------------------

std::vector<Source> choose(const std::vector<glossary::PassageHit>& hits) {
    // Greedy in search order. It stops at passages_chosen, skips a file that already has
    // passages_per_file passages, and skips any passage that would overflow characters_chosen.
    // Later, shorter passages can still fit: with a budget of 1000 and hits of 600, 500 and 300
    // characters, it takes 600, skips 500 (1100 would overflow) and takes 300, for a total of 900.
    std::vector<Source> chosen;
    std::map<std::string, std::size_t> per_file;
    std::size_t characters = 0;
    for (const auto& hit : hits) {
        if (chosen.size() == passages_chosen) break;
        // operator[] inserts a zero count for a new file. Counts rise one at a time, so == is
        // enough to catch the cap.
        if (per_file[hit.file] == passages_per_file) continue;
        const std::size_t length = platform::text::char_count(hit.text);
        if (characters + length > characters_chosen) continue;
        characters += length;
        ++per_file[hit.file];
        // Numbers are 1-based in chosen order, taken before the push: 1, 2, 3.
        chosen.push_back(Source{chosen.size() + 1, hit.file, hit.unit, hit.number, hit.name, hit.text});
    }
    return chosen;
}

// Joins the file name and the locator with a middle dot. A label longer than label_length
// characters is cut to label_length - 1 characters plus an ellipsis; with a limit of 10, a
// 14-character label becomes 9 characters and then the ellipsis.
std::string upload_label(const Source& source) {
    std::string label = file_name(source.file) + " \u00B7 " + locator(source.unit, source.page, source.name);
    if (platform::text::char_count(label) <= label_length) return label;
    return std::string(platform::text::first_chars(label, label_length - 1)) + "\u2026";
}

// ---- sending ---------------------------------------------------------------------------

Result<void, AskFailure> passages_available() {
    auto answer = api::get<Available>("/api/desktop/passages/available");
    if (!answer) return service_ask::failed(answer.error(), false);
    // The service answered but reported passages off; this maps to the same code as a 403 on
    // upload.
    if (!answer->available) return AskFailure{"not_available", false};
    return {};
}

// Each row gets its own now_secs timestamp. A store error ends the loop and is returned as a
// failure.
Result<void> record_sent(const std::vector<SentRow>& rows) {
    try {
        auto db = store::open_index();
        auto insert = db.prepare(
            "INSERT INTO sent (sent_at, folder_id, question, file, locator, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        for (const auto& row : rows) {
            insert.bind(1, store::now_secs()).bind(2, row.folder_id).bind(3, row.question).bind(4, row.file);
            insert.bind(5, row.locator).bind(6, row.text).run();
        }
        return {};
    } catch (const store::Error& e) {
        return Failure::say(e.what());
    }
}

// With sources, it checks availability, logs every passage, uploads them for a handle, asks with
// that handle and then deletes the upload. With no sources, it skips all of that and asks with no
// handle.
Result<Answered, AskFailure> send_with_passages(std::int64_t folder_id, std::string_view question,
                                                std::string_view logged_question,
                                                const std::vector<Source>& sources,
                                                const std::optional<std::string>& conversation_id,
                                                const Pace& pace) {
    std::optional<std::string> handle;
    if (!sources.empty()) {
        if (auto available = passages_available(); !available) return available.error();

        json passages = json::array();
        std::vector<SentRow> rows;
        for (const auto& s : sources) {
            // The service receives the label built from the file name and locator, not the
            // relative path; the Sent row below keeps the full file path.
            passages.push_back({{"source", upload_label(s)}, {"text", s.text}});
            rows.push_back(SentRow{folder_id, std::string(logged_question), s.file,
                                   locator(s.unit, s.page, s.name), s.text});
        }
        // Nothing leaves the computer unless it is in the Sent log first.
        if (auto recorded = record_sent(rows); !recorded) {
            log()->error("could not record passages before sending them: {}", recorded.error().text);
            // Logging is a precondition of sending, so a failed log stops the question before any
            // upload.
            return AskFailure{"log", false};
        }
        auto held = api::post<Held>("/api/desktop/passages", json{{"passages", std::move(passages)}});
        if (!held) {
            const auto& e = held.error();
            // A 403 is reported as not_available, the same code used when the availability check
            // says no.
            if (e.kind == api::ApiError::Kind::server && e.status == 403) return AskFailure{"not_available", false};
            return service_ask::failed(e, false);
        }
        handle = held->handle;
    }

    // A new idempotency key is taken on each call to send_with_passages.
    auto asked = service_ask::ask(question, conversation_id, handle, service_ask::idempotency_key(), pace);

    // Deletion is attempted whether or not the ask succeeded. If deletion fails, the failure is
    // only logged and the result is not changed.
    if (handle) {
        if (auto removed = api::del(api::path("/api/desktop/passages/{}", {*handle})); !removed)
            log()->info("passages were not deleted early (they expire within the hour): {}",
                           api::describe(removed.error()));
    }
    // This return comes after deletion, so a failed ask still removes its uploaded passages.
    if (!asked) return asked.error();
    auto& final = asked->final;
    // The conversation id comes from the start of the ask. The URL from the final answer is
    // preferred, and the one from the start is used when the final answer has none.
    return Answered{final.answer.value_or(""), final.partial, asked->started.conversation_id,
                    final.conversation_url ? final.conversation_url : asked->started.conversation_url};
}

Result<store::Turn> save_turn(std::int64_t folder_id, std::string_view kind, std::string_view question,
                              const Answered& answered, const std::vector<Source>& sources) {
    store::Turn turn;
    turn.folder_id = folder_id;
    turn.asked_at = store::now_secs();
    turn.kind = kind;
    turn.question = question;
    turn.answer = answered.answer;
    turn.sources = write_sources(sources);
    turn.conversation_id = answered.conversation_id;
    turn.conversation_url = answered.conversation_url;
    turn.partial = answered.partial;
    // "[]" is an empty list as read_saved_files reads it, so a new turn shows no files.
    turn.saved_files = "[]";
    try {
        auto db = store::open_index();
        db.prepare("INSERT INTO turns (folder_id, asked_at, kind, question, answer, sources,\n"
                   "                            conversation_id, conversation_url, partial, saved_files)\n"
                   "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
            .bind(1, turn.folder_id)
            .bind(2, turn.asked_at)
            .bind(3, turn.kind)
            .bind(4, turn.question)
            .bind(5, turn.answer)
            .bind(6, turn.sources)
            .bind(7, turn.conversation_id)
            .bind(8, turn.conversation_url)
            .bind(9, std::int64_t{turn.partial ? 1 : 0})
            .bind(10, turn.saved_files)
            .run();
        // The id is set only after the insert, so the returned turn matches its stored row.
        turn.id = db.last_insert_rowid();
        return turn;
    } catch (const store::Error& e) {
        return Failure::say(e.what());
    }
}

// ---- commands ------------------------------------------------------------------------------

Result<json> deals_ask(std::int64_t folder_id, std::string_view question,
                       const std::optional<std::string>& conversation_id, const Pace& pace) {
    const std::string asked(platform::text::trim(question));
    // Trimmed first, so a question of only spaces is refused. The length limit counts characters,
    // not bytes.
    if (asked.empty() || platform::text::char_count(asked) > longest_question) return Failure::coded("question");

    std::vector<glossary::PassageHit> hits;
    try {
        auto db = store::open_index();
        // An unknown folder must fail before anything is sent or charged.
        if (!store::get_folder(db, folder_id)) return Failure::say("unknown folder");
        // The search returns up to passages_searched hits, and choose then narrows them within its
        // caps.
        hits = glossary::search(db, folder_id, asked, passages_searched);
    } catch (const store::Error& e) {
        return Failure::say(e.what());
    }
    const auto sources = choose(hits);

    // The trimmed question is used both as what is asked and as what the Sent log records.
    auto answered = send_with_passages(folder_id, asked, asked, sources, conversation_id, pace);
    // Only the failure code is kept when the ask fails.
    if (!answered) return Failure::coded(answered.error().code);
    // The turn is saved only after an answer came back, with kind "question".
    auto turn = save_turn(folder_id, "question", asked, *answered, sources);
    if (!turn) return turn.error();
    return turn_view(*turn);
}

Result<json> deals_history(std::int64_t folder_id) {
    try {
        auto db = store::open_index();
        return history(db, folder_id);
    } catch (const store::Error& e) {
        return Failure::say(e.what());
    }
}

}  // namespace folders::ask
