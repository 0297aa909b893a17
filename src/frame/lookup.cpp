// lookup.cpp — searching the service's database, the pending look-up and the
// panel's commands.
#include "frame/lookup.h"

#include "service/api.h"
#include "shell/entity.h"
#include "frame/panel.h"
#include "platform/log.h"
#include "platform/text.h"
#include "service/region.h"
#include "shell/screens.h"
#include "core/settings.h"
#include "shell/shell.h"
#include "shell/windows.h"

#include <exception>
#include <mutex>

namespace lookup {
namespace {

auto log() { return platform::logging::get("lookup"); }

std::mutex pending_mutex;
std::optional<PendingLookup> pending;  // guarded by pending_mutex; none before the first opening

void ask_in_chat(std::string_view question) {
    windows::open_screen("chat.html", {{"ask", tidy_text(question, max_question_chars)}});
}

// Opens a record on its screen, or a path of the site; the panel stays when
// the path is refused, and the page is told why.
Reply lookup_open(std::string_view link) {
    Reply opened = entity::app_open_site(link);
    if (opened.ok) hide();
    return opened;
}

Reply lookup_ask(std::string_view question) {
    ask_in_chat(question);
    hide();
    return Reply::result(nullptr);
}

// Signing in happens on the site; with no region the main window shows the picker.
Reply lookup_show_main() {
    hide();
    if (settings::load().region) {
        if (auto opened = region::open_site_home(); !opened)
            log()->warn("could not open VEXA sign-in: {}", opened.error().text);
    } else {
        windows::reopen_main();
    }
    return Reply::result(nullptr);
}

Reply hide_panel() {
    hide();
    return Reply::result(nullptr);
}

}  // namespace

void add_commands(dispatch::Bodies& bodies) {
    using A = const commands::Args&;
    using C = const dispatch::Caller&;
    bodies.emplace_back("lookup_search", [](A a, C) { return lookup_search(a.text("query")); });
    bodies.emplace_back("lookup_state", [](A, C) { return lookup_state(); });
    bodies.emplace_back("lookup_open", [](A a, C) { return lookup_open(a.text("link")); });
    bodies.emplace_back("lookup_ask", [](A a, C) { return lookup_ask(a.text("question")); });
    bodies.emplace_back("lookup_show_main", [](A, C) { return lookup_show_main(); });
    // Reading the selection needs no permission on this platform.
    bodies.emplace_back("lookup_allow_selection", [](A, C) { return hide_panel(); });
    bodies.emplace_back("lookup_close", [](A, C) { return hide_panel(); });
    // The menu-bar panel has the focus when its button is clicked: toggling
    // first counts it as a window of the program's, so nothing is copied.
    bodies.emplace_back("app_open_lookup", [](A, C) {
        toggle();
        panel::hide();
        return Reply::result(nullptr);
    });
    bodies.emplace_back("app_ask_vexa", [](A a, C) {
        panel::hide();
        ask_in_chat(a.text("question"));
        return Reply::result(nullptr);
    });
}

std::string tidy_text(std::string_view input, std::size_t max_chars) {
    const std::string valid = platform::text::lossy(input);
    std::string out;
    std::size_t chars = 0;
    bool blank = false;
    for (std::size_t i = 0; i < valid.size() && chars < max_chars;) {
        const std::size_t start = i;
        const char32_t c = platform::text::next(valid, i);
        if (platform::text::is_white_space(c)) {
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out += ' ';
            blank = false;
            if (++chars == max_chars) break;
        }
        out.append(valid, start, i - start);
        ++chars;
    }
    return out;
}

Reply lookup_search(std::string_view query, std::stop_token stop) {
    const std::string q = tidy_text(query, max_query_chars);
    if (q.empty()) return Reply::result(nlohmann::json::object());
    auto answer = api::get("/api/search/global", {{"q", q}, {"limit", "5"}}, stop);
    if (!answer) return Reply::fail(api::error_code(answer.error()));
    if (answer->is_object()) {
        if (const auto it = answer->find("results"); it != answer->end()) return Reply::result(*it);
    }
    return Reply::result(nlohmann::json::object());
}

void record_opening(bool own_window_focused, const Capture& capture) {
    PendingLookup opening{"", "none"};
    if (!own_window_focused) {
        std::optional<std::string> copied;
        try {
            copied = capture();
        } catch (const std::exception& e) {
            log()->warn("could not read the selection: {}", e.what());
        }
        if (copied) opening = {tidy_text(*copied, max_query_chars), "selection"};
    }
    std::lock_guard lock(pending_mutex);
    pending = std::move(opening);
}

Reply lookup_state() {
    PendingLookup now;
    {
        std::lock_guard lock(pending_mutex);
        if (pending) now = *pending;
    }
    const auto chosen = settings::load().region;
    return Reply::result({
        {"query", now.query},
        {"source", now.source},
        {"shortcut", std::string(shell::lookup_shortcut)},
        {"region", chosen ? nlohmann::json(std::string(region::word(*chosen))) : nlohmann::json(nullptr)},
        {"can_read_selection", true},
    });
}

}  // namespace lookup
