// commands.cpp — the deal-folder commands over the index, the file system and
// the desktop services.
#include "folders/commands.h"

#include "folders/ask.h"
#include "folders/desktop.h"
#include "folders/drop.h"
#include "folders/glossary.h"
#include "folders/indexer.h"
#include "folders/mod.h"
#include "folders/office_save.h"
#include "folders/review.h"
#include "folders/store.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "core/texts.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace folders {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// deals_sent returns at most this many rows, newest first.
constexpr std::int64_t sent_limit = 300;
// The most hits deals_find asks the passage search for.
constexpr std::int64_t find_limit = 20;
// The side panel shows at most this many events, read files and turns mixed, newest first.
constexpr std::int64_t context_events = 8;
// outputs_of keeps at most this many files, the most recently modified.
constexpr std::size_t context_outputs = 6;
// tidy cuts company names, details and links to this many characters.
constexpr std::size_t company_text_length = 300;

// Runs `work` on a fresh connection; a store error becomes the failure text.
template <class F>
auto on_index(F work) -> Result<decltype(work(std::declval<store::Db&>()))> {
    // Each call opens its own connection. Only store::Error is caught and turned into its text;
    // any other exception passes through to the caller.
    try {
        auto db = store::open_index();
        // A void `work` becomes an empty success, so the same wrapper serves both the commands
        // that return data and those that return nothing.
        if constexpr (std::is_void_v<decltype(work(db))>) {
            work(db);
            return {};
        } else {
            return work(db);
        }
    } catch (const store::Error& e) {
        return Failure::say(e.what());
    }
}

// Absent optional texts become JSON null, not an empty string, so the page can tell "none" from
// "".
json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Text for names and paths that may hold bytes that are not UTF-8.
std::string lossy(const std::string& bytes) { return platform::text::lossy(bytes); }

// True when every non-empty component of `run` equals the component at the same place in `whole`.
// For example, "/a/b" leads "/a/b/c" and "/a/b" itself, but not "/a/bc", because "b" and "bc" are
// whole components that differ.
bool leads(const fs::path& run, const fs::path& whole) {
    auto a = run.begin(), b = whole.begin();
    for (; a != run.end(); ++a, ++b) {
        if (a->empty()) continue;  // a trailing separator
        if (b == whole.end() || *a != *b) return false;
    }
    return true;
}

// The folder itself counts as lying inside, since equal paths pass the component check.
bool lies_inside(const fs::path& path, const fs::path& folder) { return leads(folder, path); }

json overview_row(store::Db& db, const store::Folder& folder) {
    // Files marked unsupported are left out of every count. SUM over a comparison counts the
    // matching rows, and COALESCE turns the NULL of a folder with no files into 0.
    auto counts = db.prepare(
        "SELECT count(*), COALESCE(SUM(status = 'read'), 0), "
        "COALESCE(SUM(status IN ('failed', 'no_text', 'too_large')), 0) "
        "FROM files WHERE folder_id = ?1 AND status != 'unsupported'");
    counts.bind(1, folder.id);
    counts.step();
    json row = json::object();
    row["id"] = folder.id;
    row["name"] = lossy(folder.name);
    row["path"] = lossy(folder.path.string());
    row["counts"] = {{"files", counts.int64(0)}, {"read", counts.int64(1)}, {"problems", counts.int64(2)}};
    // Stays null unless the indexer is running and holds a progress entry for this folder.
    row["reading"] = nullptr;
    if (auto* index = folder_index()) {
        if (auto entry = index->progress->get(folder.id))
            row["reading"] = {{"done", entry->done}, {"total", entry->total}};
    }
    row["reviewing"] = review::reviewing(folder.id);
    row["auto_review"] = store::auto_review(db, folder.id);
    // Uses the error_code overload, so a missing or unreachable folder shows as not present
    // instead of throwing out of the whole overview.
    std::error_code ec;
    row["present"] = fs::is_directory(folder.path, ec);
    return row;
}

store::Folder folder_or_fail(store::Db& db, std::int64_t folder_id) {
    auto folder = store::get_folder(db, folder_id);
    // Thrown as store::Error, so inside on_index an unknown id becomes the failure text "unknown
    // folder".
    if (!folder) throw store::Error("unknown folder");
    return *folder;
}

// Trims white space and keeps at most 300 characters.
std::string tidy(std::string_view text) {
    return std::string(platform::text::first_chars(platform::text::trim(text), company_text_length));
}

// Lists the regular files directly inside the folder's answers sub-folder, whose name comes from
// the text table. The result is a JSON array of folder-relative paths with modification times in
// milliseconds since the epoch, newest first. A missing sub-folder sets `ec` before the loop
// starts, which gives an empty array.
json outputs_of(const fs::path& folder) {
    const std::string answers(texts::table()[texts::answers_folder_name]);
    struct Output {
        std::string path;
        std::int64_t modified;
    };
    std::vector<Output> found;
    std::error_code ec;
    fs::directory_iterator it(folder / answers, ec);
    // An error while stepping stops the listing, and the entries found so far are kept.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Names starting with '.' or '~' are skipped.
        if (name.empty() || name[0] == '.' || name[0] == '~') continue;
        std::error_code entry_ec;
        // symlink_status does not follow links, so a link is never taken as a regular file even
        // when it points at one.
        auto status = it->symlink_status(entry_ec);
        if (entry_ec || !fs::is_regular_file(status)) continue;
        auto written = it->last_write_time(entry_ec);
        if (entry_ec) continue;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::file_clock::to_sys(written).time_since_epoch())
                      .count();
        found.push_back(Output{answers + "/" + lossy(name), ms});
    }
    // stable_sort keeps directory order among files with equal times.
    std::stable_sort(found.begin(), found.end(),
                     [](const Output& a, const Output& b) { return a.modified > b.modified; });
    if (found.size() > context_outputs) found.resize(context_outputs);
    json outputs = json::array();
    for (const auto& o : found) outputs.push_back({{"path", o.path}, {"modified", o.modified}});
    return outputs;
}

}  // namespace

// ---- folders -------------------------------------------------------------------

bool too_broad(const fs::path& chosen, const std::optional<fs::path>& profile) {
    // Normalising first means "." and ".." steps cannot hide a root. A path with no relative part
    // (a bare root) or one that reduces to "." is too broad.
    const fs::path normal = chosen.lexically_normal();
    if (!normal.has_relative_path() || normal.relative_path() == ".") return true;
    // Refused when the chosen path is the profile folder or one of its ancestors. With profile
    // "/home/user", both "/home" and "/home/user" are refused, while "/home/user/deals" passes.
    return profile && !profile->empty() && leads(normal, profile->lexically_normal());
}

Result<std::int64_t> add_chosen_folder(const fs::path& chosen) {
    const fs::path home = platform::paths::home_dir();
    // An empty home directory skips the profile check, leaving only the root test.
    if (too_broad(chosen, home.empty() ? std::nullopt : std::optional<fs::path>(home)))
        return Failure::coded("too_broad");
    const std::string path = lossy(chosen.string());
    // A path with no file-name part, such as one ending in a separator, is named by its whole
    // path.
    std::string name = chosen.filename().empty() ? path : lossy(chosen.filename().string());
    auto id = on_index([&](store::Db& db) {
        // ON CONFLICT DO NOTHING plus the SELECT that follows makes adding an already stored path
        // return its existing id instead of failing.
        db.prepare("INSERT INTO folders (path, name, added_at) VALUES (?1, ?2, ?3) ON CONFLICT(path) DO NOTHING")
            .bind(1, path)
            .bind(2, name)
            .bind(3, store::now_secs())
            .run();
        auto stmt = db.prepare("SELECT id FROM folders WHERE path = ?1");
        stmt.bind(1, path);
        if (!stmt.step()) throw store::Error("the folder was not stored");
        return stmt.int64(0);
    });
    // A failed store returns before any watching starts.
    if (!id) return id;
    // Watching and a rescan are queued only when the indexer is running, and this includes a
    // folder that was already stored.
    if (auto* index = folder_index()) {
        indexer::watch_folder(*id, chosen);
        indexer::queue_scan(index->worker, *id);
    }
    return id;
}

Result<json> deals_add_folder() {
    // The dialog waits on a thread of its own; this task waits for its answer.
    std::promise<std::optional<fs::path>> chosen;
    // The future is taken before the promise moves into the thread, because after the move
    // `chosen` is empty.
    auto answer = chosen.get_future();
    const std::string title(texts::table()[texts::choose_deal_folder]);
    try {
        // If the thread cannot be started, std::thread throws std::system_error, which is reported
        // as "channel closed".
        std::thread([promise = std::move(chosen), title]() mutable {
            try {
                promise.set_value(desktop::services().pick_folder(title));
            } catch (...) {
                // The promise breaks, and the waiting command fails.
            }
        }).detach();
    } catch (const std::system_error&) {
        return Failure::say("channel closed");
    }
    std::optional<fs::path> picked;
    try {
        // When pick_folder throws, the promise is destroyed without a value, get() throws
        // future_error (broken promise), and the command fails.
        picked = answer.get();
    } catch (const std::future_error&) {
        return Failure::say("channel closed");
    }
    // The dialog returned no path (cancelled), so the reply is JSON null rather than a failure.
    if (!picked) return json(nullptr);
    auto id = add_chosen_folder(*picked);
    if (!id) return id.error();
    return json(*id);
}

Result<json> deals_overview() {
    return on_index([](store::Db& db) {
        json list = json::array();
        // Every folder row runs its own count query on this same connection.
        for (const auto& folder : store::list_folders(db)) list.push_back(overview_row(db, folder));
        return list;
    });
}

Result<json> deals_files(std::int64_t folder_id) {
    return on_index([&](store::Db& db) {
        json list = json::array();
        for (const auto& f : store::list_files(db, folder_id)) {
            list.push_back({{"path", f.rel_path}, {"kind", text_or_null(f.kind)}, {"status", f.status},
                            {"detail", text_or_null(f.detail)}, {"passages", f.passages}, {"size", f.size}});
        }
        return list;
    });
}

Result<void> deals_remove_folder(std::int64_t folder_id) {
    return on_index([&](store::Db& db) {
        // Watching and progress are dropped before the transaction, and this happens even if the
        // deletes below later fail.
        if (auto* index = folder_index()) {
            indexer::unwatch_folder(folder_id);
            index->progress->remove(folder_id);
        }
        // An immediate transaction commits the two deletes together or not at all.
        store::Transaction tx(db, store::Transaction::Mode::immediate);
        // Runs before the folder row is deleted, while the passages and files rows this join goes
        // through still name the folder.
        db.prepare("DELETE FROM passages_fts WHERE rowid IN (SELECT passages.id FROM passages "
                   "JOIN files ON files.id = passages.file_id WHERE files.folder_id = ?1)")
            .bind(1, folder_id)
            .run();
        db.prepare("DELETE FROM folders WHERE id = ?1").bind(1, folder_id).run();
        tx.commit();
    });
}

Result<void> deals_set_auto_review(std::int64_t folder_id, bool on) {
    return on_index([&](store::Db& db) {
        // The flag is stored as the integer 1 or 0.
        db.prepare("UPDATE folders SET auto_review = ?1 WHERE id = ?2")
            .bind(1, std::int64_t{on ? 1 : 0})
            .bind(2, folder_id)
            .run();
    });
}

Result<void> deals_show_folder(std::int64_t folder_id) {
    auto folder = store::find_folder(folder_id);
    if (!folder) return folder.error();
    if (auto shown = desktop::services().show_folder(folder->path); !shown)
        return Failure::say("could not open the folder: " + shown.error().text);
    return {};
}

Result<fs::path> resolve_file(const fs::path& folder, std::string_view rel_path) {
    std::error_code ec;
    // Canonicalising the root resolves its links, so the prefix test below compares real paths on
    // both sides.
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return Failure::say("the folder is not available");
    // Checked on the bytes, since a name's escapes can make a NUL too.
    const fs::path joined = indexer::file_path(root, rel_path);
    if (platform::text::holds_nul(joined.native())) return Failure::say("not a file of this folder");
    // canonical follows links and "..", so a relative path like "../x" or a link pointing outside
    // ends up outside `root` and is refused by the check that follows.
    const fs::path file = fs::canonical(joined, ec);
    if (ec) return Failure::say("the file is no longer there");
    // The folder itself (an empty path) and its sub-folders are no files either.
    if (!lies_inside(file, root) || !fs::is_regular_file(file, ec)) return Failure::say("not a file of this folder");
    return file;
}

Result<void> deals_open_file(std::int64_t folder_id, std::string_view rel_path) {
    auto folder = store::find_folder(folder_id);
    if (!folder) return folder.error();
    auto file = resolve_file(folder->path, rel_path);
    if (!file) return file.error();
    if (auto opened = desktop::services().open_file(*file); !opened)
        return Failure::say("could not open the file: " + opened.error().text);
    return {};
}

Result<json> deals_sent(std::optional<std::int64_t> folder_id) {
    return on_index([&](store::Db& db) {
        // "?1 IS NULL" lets one statement serve both all folders and one folder. Rows with equal
        // sent_at are ordered by id, highest first.
        auto stmt = db.prepare(
            "SELECT sent_at, folder_id, question, file, locator, text FROM sent "
            "WHERE (?1 IS NULL OR folder_id = ?1) ORDER BY sent_at DESC, id DESC LIMIT ?2");
        if (folder_id) stmt.bind(1, *folder_id);
        else stmt.bind_null(1);
        stmt.bind(2, sent_limit);
        json list = json::array();
        while (stmt.step()) {
            list.push_back({{"sent_at", stmt.int64(0)},
                            {"folder_id", stmt.is_null(1) ? json(nullptr) : json(stmt.int64(1))},
                            {"question", stmt.text(2)},
                            {"file", stmt.text(3)},
                            {"locator", stmt.text(4)},
                            {"text", stmt.text(5)}});
        }
        return list;
    });
}

Result<json> deals_find(std::int64_t folder_id, std::string_view query) {
    return on_index([&](store::Db& db) {
        json list = json::array();
        // Hits keep the order glossary::search returns, and the unit is sent as its word form.
        for (const auto& hit : glossary::search(db, folder_id, query, find_limit)) {
            list.push_back({{"passage_id", hit.passage_id}, {"file", hit.file}, {"kind", text_or_null(hit.kind)},
                            {"unit", extract::unit_word(hit.unit)}, {"number", hit.number},
                            {"name", text_or_null(hit.name)}, {"text", hit.text}, {"score", hit.score}});
        }
        return list;
    });
}

// ---- the side panel --------------------------------------------------------------

Result<json> deals_context(std::int64_t folder_id) {
    return on_index([&](store::Db& db) {
        // Looked up first, so an unknown id fails before any query runs and the folder path is at
        // hand for the outputs list.
        const auto folder = folder_or_fail(db, folder_id);
        json context = json::object();
        auto company = db.prepare("SELECT company_name, company_detail, company_link FROM folders WHERE id = ?1");
        company.bind(1, folder_id);
        context["company"] = nullptr;
        // A company is shown only when both its name and its link are stored; a missing detail
        // becomes "".
        if (company.step() && !company.is_null(0) && !company.is_null(2))
            context["company"] = {{"name", company.text(0)},
                                  {"detail", company.opt_text(1).value_or("")},
                                  {"link", company.text(2)}};
        // Merges read files, timed by indexed_at or else modified, with stored turns. Only the
        // newest eight of the combined list are returned.
        auto events = db.prepare(
            "SELECT at, kind, text FROM ("
            "SELECT COALESCE(indexed_at, modified) AS at, 'file' AS kind, rel_path AS text FROM files "
            "WHERE folder_id = ?1 AND status = 'read' "
            "UNION ALL SELECT asked_at, kind, question FROM turns WHERE folder_id = ?1) "
            "ORDER BY at DESC LIMIT ?2");
        events.bind(1, folder_id).bind(2, context_events);
        context["events"] = json::array();
        while (events.step())
            context["events"].push_back({{"at", events.int64(0)}, {"kind", events.text(1)}, {"text", events.text(2)}});
        context["outputs"] = outputs_of(folder.path);
        return context;
    });
}

Result<void> deals_link_company(std::int64_t folder_id, std::string_view name, std::string_view detail,
                                std::string_view link) {
    // The link is checked after trimming and cutting. It must be a path on the site, starting with
    // one '/'. A leading "//" would make a scheme-relative link to another host, and backslashes
    // are refused as well.
    const std::string tidy_link = tidy(link);
    if (tidy_link.empty() || tidy_link[0] != '/' || tidy_link.starts_with("//") ||
        tidy_link.find('\\') != std::string::npos)
        return Failure::say("not a VEXA page");
    // The link is checked before the name, so a bad link with an empty name reports the link. The
    // detail may be empty.
    const std::string tidy_name = tidy(name);
    if (tidy_name.empty()) return Failure::say("no company name");
    const store::Company company{tidy_name, tidy(detail), tidy_link};
    return on_index([&](store::Db& db) { store::set_company(db, folder_id, company); });
}

Result<void> deals_unlink_company(std::int64_t folder_id) {
    return on_index([&](store::Db& db) { store::set_company(db, folder_id, std::nullopt); });
}

// ---- links in answers ---------------------------------------------------------------

std::optional<std::string> form_value(std::string_view query, std::string_view name) {
    // Decodes '+' to a space and "%XX" to one byte when two hex digits follow. A '%' without two
    // hex digits is kept as it stands, so "a%20b+c" decodes to "a b c" and "50%" stays "50%".
    auto decode = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '+') {
                out += ' ';
            } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += c;
            }
        }
        return out;
    };
    std::size_t start = 0;
    // Splits the query on '&' and skips empty pairs. Keys are compared after decoding, and the
    // first match wins. A pair with no '=' yields "". For example, in "x=1&session_id=a%20b", the
    // name "session_id" gives "a b".
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const auto pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            if (decode(pair.substr(0, eq)) == name)
                return eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
        }
        // After the last pair `end` equals the size, so `start` goes one past it and the loop
        // stops.
        start = end + 1;
    }
    return std::nullopt;
}

Result<void> deals_open_link(std::string_view url) {
    // The service table is copied once, so every step of this link uses the same functions even if
    // install runs meanwhile.
    const auto services = desktop::services();
    auto site_path = [&](std::string_view path) { return services.open_site_path(path); };
    // A bare site path such as "/deals" goes straight to the site. A leading "//" is not a site
    // path and goes on to parse_link.
    if (url.starts_with("/") && !url.starts_with("//")) return site_path(url);
    auto link = services.parse_link(url);
    if (!link) return Failure::say("not a link");
    if (link->own_site) {
        // A chat link opens the chat screen only when session_id is present and not blank;
        // otherwise it falls through to the record and site handling below.
        if (link->path == "/chat") {
            auto session = form_value(link->query, "session_id");
            if (session && !platform::text::trim(*session).empty()) {
                services.open_screen("chat.html", {{"chat", *session}});
                return {};
            }
        }
        // open_record returns false when it does not take the path, and the page is then opened as
        // a site path.
        if (services.open_record(link->from_path)) return {};
        return site_path(link->from_path);
    }
    // Other hosts open in the browser only over http or https; any other scheme is refused.
    if (link->scheme == "http" || link->scheme == "https") {
        services.open_browser(*link);
        return {};
    }
    return Failure::say("not a link");
}

// ---- registration ----------------------------------------------------------------------

void add_commands(dispatch::Bodies& bodies) {
    using A = const commands::Args&;
    using C = const dispatch::Caller&;
    // Every body maps its arguments by name and hands the Result to Reply::from; folder commands
    // read the folder id from "id".
    bodies.emplace_back("deals_add_folder", [](A, C) { return Reply::from(deals_add_folder()); });
    bodies.emplace_back("deals_ask", [](A a, C) {
        return Reply::from(ask::deals_ask(a.integer("id"), a.text("question"), a.optional_text("conversationId")));
    });
    bodies.emplace_back("deals_context", [](A a, C) { return Reply::from(deals_context(a.integer("id"))); });
    bodies.emplace_back("deals_files", [](A a, C) { return Reply::from(deals_files(a.integer("id"))); });
    bodies.emplace_back("deals_find", [](A a, C) { return Reply::from(deals_find(a.integer("id"), a.text("query"))); });
    bodies.emplace_back("deals_history", [](A a, C) { return Reply::from(ask::deals_history(a.integer("id"))); });
    bodies.emplace_back("deals_link_company", [](A a, C) {
        return Reply::from(deals_link_company(a.integer("id"), a.text("name"), a.text("detail"), a.text("link")));
    });
    bodies.emplace_back("deals_open_file", [](A a, C) {
        return Reply::from(deals_open_file(a.integer("id"), a.text("path")));
    });
    bodies.emplace_back("deals_open_link", [](A a, C) { return Reply::from(deals_open_link(a.text("url"))); });
    // The page and the quote are accepted; the file opens at its start.
    bodies.emplace_back("deals_open_source", [](A a, C) {
        return Reply::from(deals_open_file(a.integer("id"), a.text("path")));
    });
    bodies.emplace_back("deals_overview", [](A, C) { return Reply::from(deals_overview()); });
    bodies.emplace_back("deals_remove_folder", [](A a, C) {
        return Reply::from(deals_remove_folder(a.integer("id")));
    });
    bodies.emplace_back("deals_review", [](A a, C) {
        return Reply::from(review::deals_review(a.integer("id"), a.text("path")));
    });
    bodies.emplace_back("deals_save_answer", [](A a, C) {
        return Reply::from(office::deals_save_answer(a.integer("turnId"), a.text("format")));
    });
    // Without "id", the Sent log of every folder is listed.
    bodies.emplace_back("deals_sent", [](A a, C) { return Reply::from(deals_sent(a.optional_integer("id"))); });
    bodies.emplace_back("deals_set_auto_review", [](A a, C) {
        return Reply::from(deals_set_auto_review(a.integer("id"), a.boolean("on")));
    });
    bodies.emplace_back("deals_show_folder", [](A a, C) { return Reply::from(deals_show_folder(a.integer("id"))); });
    // The dropped-files command is handled in folders/drop.
    bodies.emplace_back("deals_take_dropped", [](A a, C) {
        return Reply::from(drop::deals_take_dropped(a.integer("id")));
    });
    bodies.emplace_back("deals_unlink_company", [](A a, C) {
        return Reply::from(deals_unlink_company(a.integer("id")));
    });
}

}  // namespace folders
