// window_geometry.cpp — the Qt side of remembered window geometry.
#include "host/window_geometry.h"

#include "host/window_state.h"
#include "platform/log.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace window_geometry {

// Returns false with nothing changed when there is no configuration folder or no entry for the
// label. The size is raised to min where smaller: a saved 300×200 with min 400×300 gives 400×300.
bool restore(QWidget& w, const std::string& label, QSize min) {
    auto file = window_state::file();
    if (!file) return false;
    const auto states = window_state::read(*file);
    const auto it = states.find(label);
    if (it == states.end()) return false;
    const auto& s = it->second;
    w.resize(std::max(s.width, min.width()), std::max(s.height, min.height()));
    // A position on a screen that is no longer there would hide the window.
    const QRect wanted(s.x, s.y, s.width, s.height);
    // The saved rectangle only needs to overlap some screen's available area. With no overlap, the
    // window keeps the place the system gives it.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(wanted)) {
            w.move(s.x, s.y);
            break;
        }
    }
    // Flags and states are only added, so a saved framed, normal window leaves the current ones as
    // they are.
    if (!s.decorations) w.setWindowFlag(Qt::FramelessWindowHint, true);
    Qt::WindowStates flags = w.windowState();
    if (s.maximized) flags |= Qt::WindowMaximized;
    if (s.fullscreen) flags |= Qt::WindowFullScreen;
    w.setWindowState(flags);
    return true;
}

void save(const QWidget& w, const std::string& label) {
    auto file = window_state::file();
    if (!file) return;
    window_state::State s;
    // Maximized and full-screen windows keep the geometry they return to.
    const bool normal = !w.isMaximized() && !w.isFullScreen();
    // For a maximized or full-screen window, the saved position is the inner top-left of its
    // normal geometry, not a framed position.
    const QRect inner = normal ? w.geometry() : w.normalGeometry();
    const QPoint outer = normal ? w.pos() : inner.topLeft();
    s.x = outer.x();
    s.y = outer.y();
    s.width = inner.width();
    s.height = inner.height();
    s.maximized = w.isMaximized();
    s.fullscreen = w.isFullScreen();
    s.decorations = !w.windowFlags().testFlag(Qt::FramelessWindowHint);
    // Read, change, write: entries of other labels in the file are kept as they were.
    auto states = window_state::read(*file);
    states.insert_or_assign(label, s);
    if (auto saved = window_state::write(*file, states); !saved)
        platform::logging::get("windows")->warn("could not save the window state: {}", saved.error().text);
}

}  // namespace window_geometry
