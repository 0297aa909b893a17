// lookup.h — the look-up panel: a small window over every other that Alt+Shift+B
// brings up from any program, with the text selected there already searched in
// the service's database. Also the global search itself, as the panel, the
// search palette and the deal-folder screen's company box call it, and the
// tidying of text that is searched or asked.
//
// The panel's window has the label `lookup` and the page "lookup.html"; the
// program makes it on first use and afterwards only hides and shows it.
// Everything here runs on the UI thread unless it says otherwise.
#pragma once

#include "host/dispatch.h"
#include "platform/global_shortcut.h"
#include "core/reply.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace lookup {

// Registers `lookup_search`, the panel's commands, `app_open_lookup` and `app_ask_vexa`.
void add_commands(dispatch::Bodies& bodies);

// The longest query sent to the service, in characters.
inline constexpr std::size_t max_query_chars = 200;
// The longest question handed to the chat screen, in characters.
inline constexpr std::size_t max_question_chars = 2000;

// The global shortcut of the panel.
inline constexpr platform::global_shortcut::Chord shortcut{.alt = true, .shift = true, .key = 'B'};

// Every run of white space made one blank, the ends trimmed, and the text cut
// after its `max_chars`-th character.
std::string tidy_text(std::string_view text, std::size_t max_chars);

// `lookup_search` (task): the `results` of GET /api/search/global for the tidied
// query (at most 5 hits per category), unchanged; {} for an empty query (nothing
// is sent) or an answer without `results`; else the error's short code.
Reply lookup_search(std::string_view query, std::stop_token stop = {});

// ---- one opening of the panel --------------------------------------------------------------

// The look-up the panel reads when it shows: one for the whole process, replaced
// whole by each opening.
struct PendingLookup {
    std::string query;   // at most max_query_chars characters
    std::string source;  // "selection": copied from another program; "none": nothing taken
};

// What reads the selected text of another program (platform::selection::capture
// on the live desktop); blocks.
using Capture = std::function<std::optional<std::string>()>;

// Replaces the pending look-up: empty with source "none" when one of the
// program's own windows had the focus (nothing is read then) or nothing was
// selected; else the tidied selection with source "selection". Any thread.
void record_opening(bool own_window_focused, const Capture& capture);

// `lookup_state` (plain): {query, source, shortcut, region, can_read_selection};
// query and source are empty before the first opening.
Reply lookup_state();

// ---- the panel's window (lookup_window.cpp) ------------------------------------------------

// Grabs the shortcut for the whole desktop; a failure is logged and the program
// goes on without it.
void start_shortcut();

// The shortcut's handler: a press of exactly Alt+Shift+B toggles the panel;
// releases and other chords do nothing.
void on_shortcut(const platform::global_shortcut::Chord& chord, platform::global_shortcut::State state);

// Hides the panel when it is shown and has the focus; else reads the selection
// (unless a window of the program has the focus) on the blocking pool and shows
// the panel with it. Returns at once.
void toggle();

// Makes the window when it is missing, tells its page, centres, shows and
// focuses it; each step that fails is logged and the next one still runs.
void show();

// Hides the window when it exists and is visible.
void hide();

}  // namespace lookup
