// panel_test_hook.cpp — SIGUSR1 to a tray click: the handler only writes a byte
// to a pipe, and a notifier on the UI thread reads it and toggles the panel.
#include "app/panel_test_hook.h"

#include "frame/panel.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace panel_test_hook {
namespace {

int wake[2] = {-1, -1};

void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = write(wake[1], &byte, 1);
    errno = saved;
}

}  // namespace

void install() {
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        platform::logging::get("panel")->warn("no tray clicks by SIGUSR1: {}", std::strerror(errno));
        return;
    }
    auto* notifier = new QSocketNotifier(wake[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        while (read(wake[0], &byte, 1) == 1) panel::toggle({.left_click = true, .icon = std::nullopt});
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace panel_test_hook
