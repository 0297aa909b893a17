// office_save.cpp — the title, place and bookkeeping of saved answers.
#include "folders/office_save.h"

#include "folders/ask.h"
#include "folders/desktop.h"
#include "reader/formats.h"
#include "documents/office.h"
#include "platform/log.h"
#include "reports/files.h"
#include "platform/text.h"
#include "core/texts.h"

#include <ctime>
#include <optional>

namespace folders::office {
namespace {

namespace fs = std::filesystem;
// Counted in characters by first_chars, not in bytes, so a title with accented or wide characters
// keeps 50 whole characters.
constexpr std::size_t title_characters = 50;

// Drops everything from the last dot on; a name with no dot comes back whole, and "deck.v2.pdf"
// gives "deck.v2".
std::string stem_of(std::string_view name) {
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// Strips any mix of trailing '?', '.', spaces, full-width question marks and ideographic full
// stops until another character ends the text. For example, "Why?。 " loses the space, then "。",
// then "?", leaving "Why". Both wide marks take three bytes in UTF-8, which is why three bytes are
// cut at once.
std::string trim_title_end(std::string text) {
    while (!text.empty()) {
        if (text.back() == '?' || text.back() == '.' || text.back() == ' ') {
            text.pop_back();
        } else if (text.ends_with("\uFF1F") || text.ends_with("\u3002")) {
            text.resize(text.size() - 3);
        } else {
            break;
        }
    }
    return text;
}

}  // namespace

// The date is local, through localtime_r. The 16-byte buffer holds the ten characters of
// YYYY-MM-DD and the terminator.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &local);
    return out;
}

// A review turn ignores `date`, and its title comes from the deck's file name held in
// turn.question. Other turns squeeze the question's spaces and cut it to 50 characters before
// trimming, so ending marks are removed only if they fall inside the cut.
std::string title_line(const store::Turn& turn, std::string_view date) {
    if (turn.kind == "review") {
        return stem_of(ask::file_name(turn.question)) + " \u2013 " +
               std::string(texts::table()[texts::first_look_name]);
    }
    const std::string words = extract::squeeze_spaces(turn.question);
    return trim_title_end(std::string(platform::text::first_chars(words, title_characters))) + " \u2013 " +
           std::string(date);
}

Result<std::string> save_answer(const store::Turn& turn, std::string_view format, std::string_view title,
                                bool open) {
    auto folder = store::find_folder(turn.folder_id);
    if (!folder) return folder.error();

    // When the sources cannot be read, the document is still built, just with no labels; each
    // label reads like "[L3] name · locator".
    auto read = ask::read_sources(turn.sources);
    std::vector<std::string> labels;
    if (read) {
        for (const auto& s : *read)
            labels.push_back("[L" + std::to_string(s.number) + "] " + ask::file_name(s.file) + " \u00B7 " +
                             ask::locator(s.unit, s.page, s.name));
    }
    const auto& t = texts::table();
    const std::string subtitle = "VEXA \u00B7 " + folder->name + " \u00B7 " + today();
    // A review's question is the deck path, so its heading is the title passed in instead.
    const std::string heading = turn.kind == "review" ? std::string(title) : turn.question;

    std::optional<documents::office::PackageBytes> package;
    if (format == "word") {
        package = documents::office::write_docx(heading, subtitle, turn.answer, labels, t[texts::sources_heading]);
    } else if (format == "powerpoint") {
        package = documents::office::write_pptx(heading, subtitle, turn.answer, labels, t[texts::sources_heading]);
    } else if (format == "excel") {
        // Excel needs at least one table found in the answer; otherwise "no_table" is returned and
        // nothing is written.
        auto tables = documents::office::answer_tables(turn.answer);
        if (tables.empty()) return Failure::coded("no_table");
        package = documents::office::write_xlsx(tables, t[texts::table_heading]);
    } else {
        return Failure::coded("format");
    }
    // `package` holds a value here, because any format other than the three returned "format"
    // above.
    if (!*package) return Failure::say("could not save: " + package->error().text);

    const std::string answers_name(t[texts::answers_folder_name]);
    const fs::path answers = folder->path / answers_name;
    std::error_code ec;
    // create_directories reports no error when the answers folder already exists.
    fs::create_directories(answers, ec);
    if (ec) return Failure::say("could not create " + folder->path.string() + ": " + ec.message());

    const std::string extension = format == "word" ? "docx" : format == "powerpoint" ? "pptx" : "xlsx";
    // The recorded path is relative to the deal folder and joined with '/', whatever the
    // platform's separator.
    auto written = reports::write_file(answers, reports::file_name(title, extension), package->value());
    if (!written) return Failure::say("could not save: " + written.error().text);
    const std::string saved = answers_name + "/" + written->filename().string();

    // A failure to record the save is returned as an error even though the file is already
    // written.
    try {
        auto db = store::open_index();
        store::append_saved_file(db, turn.id, saved);
    } catch (const store::Error& e) {
        return Failure::say(e.what());
    }
    // Failing to open the file only logs a warning; the save still counts as done.
    if (open) {
        if (auto opened = desktop::services().open_file(*written); !opened)
            platform::logging::get("folders::ask")->warn("saved an answer but could not open it: {}",
                                                         opened.error().text);
    }
    return saved;
}

// Loads the turn with the column list that turn_from_row reads, titles it with today's date and
// opens the saved file. On success the JSON value is the folder-relative path string.
Result<nlohmann::json> deals_save_answer(std::int64_t turn_id, std::string_view format) {
    store::Turn turn;
    try {
        auto db = store::open_index();
        auto stmt = db.prepare(std::string("SELECT ") + ask::turn_columns + " FROM turns WHERE id = ?1");
        stmt.bind(1, turn_id);
        if (!stmt.step()) return Failure::say("Query returned no rows");
        turn = store::turn_from_row(stmt);
    } catch (const store::Error& e) {
        return Failure::say(e.what());
    }
    auto saved = save_answer(turn, format, title_line(turn, today()), true);
    if (!saved) return saved.error();
    return nlohmann::json(*saved);
}

}  // namespace folders::office
