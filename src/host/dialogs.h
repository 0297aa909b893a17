// dialogs.h — the program's small native message dialogs, attached to no
// window. Callable from any thread: each is shown on the UI thread and nothing
// waits on the UI thread for the user.
#pragma once

#include <future>
#include <string>

namespace dialogs {

enum class Kind { information, warning, error };

// A dialog with one OK button; returns at once, the answer is not awaited.
void show_message(const std::string& title, const std::string& text, Kind kind);

// A dialog with two buttons; the future holds true when `yes` was pressed,
// false for `no` or when the dialog was closed otherwise.
std::future<bool> ask(const std::string& title, const std::string& text, const std::string& yes,
                      const std::string& no);

}  // namespace dialogs
