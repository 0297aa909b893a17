// dialogs.h — the program's small native dialogs (messages and the folder
// dialog), attached to no window. Callable from any thread: each is shown on
// the UI thread and nothing waits on the UI thread for the user.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

namespace dialogs {

enum class Kind { information, warning, error };

// A dialog with one OK button; returns at once, the answer is not awaited.
void show_message(const std::string& title, const std::string& text, Kind kind);

// A dialog with two buttons; the future holds true when `yes` was pressed,
// false for `no` or when the dialog was closed otherwise.
std::future<bool> ask(const std::string& title, const std::string& text, const std::string& yes,
                      const std::string& no);

// The folder dialog, modal to the program but waited for by nobody: it opens in
// `start` when that is a folder, else in the user's home folder. `answer` runs
// on the UI thread with the chosen folder, or none when the dialog was cancelled.
void choose_folder(const std::string& title, const std::optional<std::filesystem::path>& start,
                   std::function<void(std::optional<std::filesystem::path>)> answer);

}  // namespace dialogs
