// single_instance.h — one running program per user.
//
// The first start takes a lock file in the user's runtime folder and listens on a
// local socket beside it; a later start finds the lock taken, tells the running
// program over the socket and ends. The folder must be a directory of this user
// alone (mode 0700), so no other user can hold the lock or answer on the socket.
#pragma once

#include "platform/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform::single_instance {

enum class Outcome {
    first,        // this process is the running instance now
    handed_over,  // another instance runs and has been told; this process ends with 0
};

// Needs a QCoreApplication. `on_second_start` runs on the UI thread each time a
// later start hands over. Fails when neither outcome could be reached.
Result<Outcome> claim(const std::filesystem::path& folder, std::function<void()> on_second_start);

// Lets go of the lock taken by claim(), so that a program started next (the
// program itself, after an update) becomes the running instance.
void release();

// Creates `folder` with mode 0700 when missing; fails when it is not a directory
// owned by this user that only this user can reach. Plain POSIX.
Result<void> private_folder(const std::filesystem::path& folder);

}  // namespace platform::single_instance
