// window_registry.h — the Qt side of the program's windows: the one web-view
// window class that serves the main window, the `web` window and the pop-ups,
// and the one registry of open windows by label. windows::close_all (windows.h)
// closes every window in it once, at quit.
#pragma once

#include <QTimer>
#include <QWebEngineView>

class QMimeData;

#include <functional>
#include <string>
#include <string_view>

namespace windows {

// A top-level window showing one web view, known by its label.
class WebWindow final : public QWebEngineView {
public:
    // `instead_of_closing`, when given, runs in place of closing and the window
    // stays (the main window hides to the tray); otherwise a window remembers
    // its geometry as it closes.
    explicit WebWindow(std::string label, std::function<void()> instead_of_closing = {});

    const std::string& label() const { return label_; }

    // Writes the window's geometry when its label is one that is remembered and
    // it has been shown. Done at quit and on closing, and shortly after each
    // move, resize or change of state, so that a killed program still finds
    // its windows where the user left them.
    void remember() const;

    // Unminimizes, shows, raises and focuses the window.
    void bring_forward();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Files dragged onto the main window go to its drop handler (windows.h),
    // never to the page, which would otherwise open a dropped file in its place.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool takes_drops(const QMimeData* data) const;
    // Restarts the wait after which a moved or resized window remembers itself.
    void geometry_changed();
    std::string label_;
    std::function<void()> instead_of_closing_;
    bool was_shown_ = false;
    QTimer remember_soon_;
};

// Keeps `w` under its label, in place of an earlier window of that label.
void keep(WebWindow* w);

// The open window labelled `label`, or null.
WebWindow* find(std::string_view label);

// Moves `w` to the middle of the primary screen's free area (web_window.cpp).
void centre(QWidget& w);

}  // namespace windows
