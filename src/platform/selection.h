// selection.h — the text the user has selected in another program.
//
// On X11 a selection is the PRIMARY selection as soon as it is made, so it is
// read without sending the other program anything. Only when there is none is
// the selection copied the way a user would: the program sends the keys of
// Ctrl+C to the focused window, waits for the clipboard to change, reads it and
// puts the text that was on the clipboard before back.
//
// The steps are plain code over `Desktop`, what they need of the display; the
// live one is X11 with XTest for the keys and Qt's clipboard.
#pragma once

#include "platform/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::selection {

// How long the focused program has to copy.
inline constexpr std::chrono::milliseconds copy_wait{400};
// How often the clipboard is looked at meanwhile.
inline constexpr std::chrono::milliseconds copy_poll{10};

struct Desktop {
    // The PRIMARY selection's text; none when nothing is selected.
    std::function<std::optional<std::string>()> primary;
    // The clipboard's text; none when it holds no text or cannot be read.
    std::function<std::optional<std::string>()> clipboard;
    // Replaces the clipboard's content with a text.
    std::function<Result<void>(const std::string&)> set_clipboard;
    // A number that changes with every change of the clipboard.
    std::function<std::uint64_t()> clipboard_changes;
    // Sends Ctrl+C to the focused window, releasing first the keys still held
    // from the shortcut; false when not every key event could be sent.
    std::function<bool()> send_copy;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// The selected text, unchanged: the PRIMARY selection when it holds more than
// white space, else copy_selection. None when neither gives such a text.
// Blocks for a little over copy_wait at most; never on the UI thread.
std::optional<std::string> capture(const Desktop& desktop);

// The text the focused program copies on Ctrl+C, unchanged, when it holds more
// than white space; none otherwise. The clipboard's earlier text is put back
// once the program has copied; when it held no text, the copy stays.
std::optional<std::string> copy_selection(const Desktop& desktop);

// This X session's desktop. Its clipboard steps run on the UI thread, which
// they wait for: call it from other threads only.
Desktop live();

}  // namespace platform::selection
