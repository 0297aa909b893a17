// window_hints.cpp — the hints as X11 properties, written before the window is
// mapped, where window managers read them: the states in _NET_WM_STATE (added
// to those Qt writes there itself) and the workspace 0xFFFFFFFF, "all", in
// _NET_WM_DESKTOP.
#include "platform/window_hints.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace platform::window_hints {

namespace {

// The atoms of `property` on `id` (an atom list), or none.
std::vector<Atom> atoms_of(Display* display, Window id, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(display, id, property, 0, 1024, False, XA_ATOM, &type, &format, &count, &left, &data) ==
            Success &&
        type == XA_ATOM && format == 32 && data != nullptr) {
        const auto* values = reinterpret_cast<const Atom*>(data);
        atoms.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return atoms;
}

}  // namespace

void out_of_taskbar_on_every_workspace(QWindow& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr) return;
    const Window id = window.winId();
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    std::vector<Atom> states = atoms_of(display, id, state);
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY"}) {
        const Atom a = XInternAtom(display, name, False);
        if (std::find(states.begin(), states.end(), a) == states.end()) states.push_back(a);
    }
    XChangeProperty(display, id, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
    const long every_workspace = 0xFFFFFFFF;
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&every_workspace), 1);
    XFlush(display);
}

}  // namespace platform::window_hints
