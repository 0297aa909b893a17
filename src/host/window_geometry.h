// window_geometry.h — puts a tracked window back where it was and records where
// it is, through .window-state.json (host/window_state.h). Shared by the main
// window and the site window so both remember their geometry the same way.
#pragma once

#include <QSize>
#include <string>

class QWidget;

namespace window_geometry {

// Restores size (at least `min`), position (only when it lies on a screen that
// is still there), decorations, maximized and full screen. False when nothing
// was remembered for `label`.
bool restore(QWidget& w, const std::string& label, QSize min = {});

// Records the window's normal geometry and flags for `label`; logs a warning
// "could not save the window state: ..." under vexa_desktop::windows when
// writing fails.
void save(const QWidget& w, const std::string& label);

}  // namespace window_geometry
