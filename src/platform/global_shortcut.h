// global_shortcut.h — a key combination that reaches this program whatever
// program has the focus: a passive key grab on the root window of the X display.
//
// The grab has a connection to the display of its own, read on the UI thread as
// its events come, so the program hears the keys even while no window of its
// own is open. Call from the UI thread, after the application object exists.
#pragma once

#include "platform/result.h"

#include <functional>

namespace platform::global_shortcut {

// A letter key with the modifiers held with it. CapsLock and NumLock never count.
struct Chord {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    char key = 0;  // an upper-case letter, 'A' to 'Z'

    bool operator==(const Chord&) const = default;
};

enum class State { pressed, released };

using Handler = std::function<void(const Chord& chord, State state)>;

// Grabs `chord` (with and without CapsLock and NumLock) and calls `handler` on
// the UI thread for each press and release. A key held down presses once: the
// keyboard's repeats are not reported. Fails when there is no X display, when
// the chord is not a letter with modifiers, or when another program holds the
// combination; nothing stays grabbed then.
Result<void> grab(const Chord& chord, Handler handler);

}  // namespace platform::global_shortcut
