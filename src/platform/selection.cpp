// selection.cpp — reading the selection, and the copy with the clipboard put back.
#include "platform/selection.h"

#include "platform/log.h"
#include "platform/text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace platform::selection {
namespace {

auto log() { return logging::get("selection::platform"); }

bool has_words(const std::optional<std::string>& t) { return t && !text::is_blank(*t); }

// ---- the live desktop ----------------------------------------------------------------------

// Longer than Qt's own wait for another program's clipboard answer.
constexpr std::chrono::seconds ui_wait{6};

std::atomic<std::uint64_t> clipboard_changes{0};

// Runs `job` on the UI thread and waits for its answer; none when the UI thread
// does not get to it in time (the program is ending).
template <class F>
auto on_ui(F job) -> decltype(job()) {
    using T = decltype(job());
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return T{};
    auto answer = std::make_shared<std::promise<T>>();
    auto future = answer->get_future();
    QMetaObject::invokeMethod(app, [answer, job] { answer->set_value(job()); }, Qt::QueuedConnection);
    if (future.wait_for(ui_wait) != std::future_status::ready) return T{};
    return future.get();
}

// On the UI thread: counts the clipboard's changes from the first use on.
QClipboard* watched_clipboard() {
    static bool watching = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!watching) {
        watching = true;
        QObject::connect(clipboard, &QClipboard::changed, clipboard, [](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard) ++clipboard_changes;
        });
    }
    return clipboard;
}

std::optional<std::string> text_of(QClipboard::Mode mode) {
    return on_ui([mode]() -> std::optional<std::string> {
        const QMimeData* data = watched_clipboard()->mimeData(mode);
        if (data == nullptr || !data->hasText()) return std::nullopt;
        return data->text().toStdString();
    });
}

Result<void> set_clipboard_text(const std::string& text) {
    const auto owned = on_ui([text]() -> std::optional<bool> {
        QClipboard* clipboard = watched_clipboard();
        clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
        return clipboard->ownsClipboard();
    });
    if (!owned) return Failure::say("the program is ending");
    if (!*owned) return Failure::say("the display did not hand the clipboard over");
    return {};
}

// The keys go to whatever window has the focus. The shortcut's keys may still be
// held, and while its key is down the grab sends every key to this program: all
// keys down are released first, so the focused program gets a plain Ctrl+C.
bool send_copy_keys() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    bool all_sent = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    auto key = [&](unsigned code, bool down) {
        if (code == 0 || !XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime)) all_sent = false;
    };
    if (all_sent) {
        char held[32] = {};
        XQueryKeymap(display, held);
        for (unsigned code = 8; code < 256; ++code)
            if ((held[code / 8] >> (code % 8)) & 1) key(code, false);
        const unsigned ctrl = XKeysymToKeycode(display, XK_Control_L);
        const unsigned c = XKeysymToKeycode(display, XK_c);
        key(ctrl, true);
        key(c, true);
        key(c, false);
        key(ctrl, false);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return all_sent;
}

}  // namespace

std::optional<std::string> capture(const Desktop& desktop) {
    if (auto selected = desktop.primary(); has_words(selected)) return selected;
    return copy_selection(desktop);
}

std::optional<std::string> copy_selection(const Desktop& desktop) {
    const std::optional<std::string> saved = desktop.clipboard();
    const std::uint64_t before = desktop.clipboard_changes();
    if (!desktop.send_copy()) {
        log()->warn("could not send Copy to the active app");
        return std::nullopt;
    }
    // The change is looked for once more after the deadline before giving up.
    const auto deadline = desktop.now() + copy_wait;
    for (;;) {
        const auto at = desktop.now();
        if (desktop.clipboard_changes() != before) break;
        if (at > deadline) return std::nullopt;  // nothing copied; the clipboard is as it was
        desktop.sleep(copy_poll);
    }
    std::optional<std::string> copied = desktop.clipboard();
    if (saved) {
        if (auto put = desktop.set_clipboard(*saved); !put)
            log()->warn("could not put the clipboard back after a look-up: {}", put.error().text);
    }
    if (has_words(copied)) return copied;
    return std::nullopt;
}

Desktop live() {
    return Desktop{
        [] { return text_of(QClipboard::Selection); },
        [] { return text_of(QClipboard::Clipboard); },
        set_clipboard_text,
        [] { return clipboard_changes.load(); },
        send_copy_keys,
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
}

}  // namespace platform::selection
