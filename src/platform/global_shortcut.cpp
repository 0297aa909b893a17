// global_shortcut.cpp — the key grab on the X display's root window.
#include "platform/global_shortcut.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <utility>
#include <vector>

namespace platform::global_shortcut {
namespace {

struct Grab {
    KeyCode keycode;
    unsigned modifiers;
    Handler handler;
    bool down = false;
};

// The grabs' own connection to the display, open for the life of the program.
Display* display = nullptr;
unsigned lock_masks = LockMask;  // CapsLock, and NumLock once found
std::vector<Grab> grabs;

// Xlib reports a refused grab to the error handler, which is the process's
// own; it is replaced only while the grab is checked, and errors of other
// connections still go to the handler that was there.
int refusals = 0;
XErrorHandler previous_handler = nullptr;

int count_refusal(Display* d, XErrorEvent* e) {
    if (d == display) {
        ++refusals;
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(d, e) : 0;
}

// The modifier bit that NumLock sets on this keyboard (Mod2 on most), or 0.
unsigned numlock_mask(Display* d) {
    const KeyCode numlock = XKeysymToKeycode(d, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(d);
    unsigned mask = 0;
    if (map != nullptr && numlock != 0) {
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[m * map->max_keypermod + k] == numlock) mask = 1u << m;
    }
    if (map != nullptr) XFreeModifiermap(map);
    return mask;
}

constexpr unsigned chord_modifiers = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

unsigned modifiers_of(const Chord& c) {
    return (c.ctrl ? ControlMask : 0u) | (c.alt ? Mod1Mask : 0u) | (c.shift ? ShiftMask : 0u) |
           (c.super ? Mod4Mask : 0u);
}

std::array<unsigned, 4> lock_variants() {
    const unsigned numlock = lock_masks & ~static_cast<unsigned>(LockMask);
    return {0u, static_cast<unsigned>(LockMask), numlock, lock_masks};
}

void ungrab(const Grab& g) {
    for (unsigned extra : lock_variants())
        XUngrabKey(display, g.keycode, g.modifiers | extra, DefaultRootWindow(display));
}

void deliver(const XKeyEvent& e, bool press) {
    const unsigned state = e.state & ~lock_masks;
    for (Grab& g : grabs) {
        if (g.keycode != e.keycode) continue;
        // The modifiers may go up before the key does.
        if (!press) {
            if (!std::exchange(g.down, false)) continue;
        } else {
            if ((state & chord_modifiers) != g.modifiers) continue;
            // With detectable repeat a held key repeats presses only.
            if (std::exchange(g.down, true)) return;
        }
        Chord chord{(state & ControlMask) != 0, (state & Mod1Mask) != 0, (state & ShiftMask) != 0,
                    (state & Mod4Mask) != 0, 0};
        const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(e.keycode), 0, 0);
        if (sym >= XK_a && sym <= XK_z) chord.key = static_cast<char>('A' + (sym - XK_a));
        g.handler(chord, press ? State::pressed : State::released);
        return;
    }
}

void read_events() {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress || event.type == KeyRelease) deliver(event.xkey, event.type == KeyPress);
    }
}

Result<void> open_display() {
    if (display != nullptr) return {};
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return Failure::say("no X display to grab keys on");
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    lock_masks = LockMask | numlock_mask(display);
    auto* notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { read_events(); });
    return {};
}

}  // namespace

Result<void> grab(const Chord& chord, Handler handler) {
    if (chord.key < 'A' || chord.key > 'Z' || modifiers_of(chord) == 0)
        return Failure::say("a shortcut is a letter with at least one modifier");
    if (auto opened = open_display(); !opened) return opened;
    Grab g{XKeysymToKeycode(display, XK_a + (chord.key - 'A')), modifiers_of(chord), std::move(handler)};
    if (g.keycode == 0) return Failure::say("the keyboard has no key for the shortcut");

    refusals = 0;
    previous_handler = XSetErrorHandler(count_refusal);
    for (unsigned extra : lock_variants())
        XGrabKey(display, g.keycode, g.modifiers | extra, DefaultRootWindow(display), True, GrabModeAsync,
                 GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous_handler);
    if (refusals > 0) {
        ungrab(g);
        XFlush(display);
        return Failure::say("another program holds the key combination");
    }
    grabs.push_back(std::move(g));
    // Events Xlib read while it waited above are already queued: the socket will not say so.
    read_events();
    return {};
}

}  // namespace platform::global_shortcut
