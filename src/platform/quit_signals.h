// quit_signals.h — the end asked for by a signal: SIGTERM (a session ending, a
// service manager), SIGINT (Ctrl+C) and SIGHUP (the terminal closed).
//
// Left to their default, these end the process at once: window positions are
// not saved and what the web profile has not written yet is lost. Here the
// first of them asks the program to quit as its Quit item does; a second one
// ends it at once, as before, should that orderly end hang.
#pragma once

#include <functional>

namespace platform::quit_signals {

// From now on the first SIGTERM, SIGINT or SIGHUP runs `quit` on the UI thread.
// Needs the QCoreApplication; call once.
void install(std::function<void()> quit);

}  // namespace platform::quit_signals
