// quit_signals.cpp — a signal handler that only writes the signal's number to a
// pipe, and a notifier on the UI thread that reads it and quits (the one thing a
// handler may safely do is write to a file descriptor).
#include "platform/quit_signals.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace platform::quit_signals {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int wake_write = -1;

void on_signal(int number) {
    // A second signal ends the program at once, with the default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int s : kSignals) sigaction(s, &fallback, nullptr);
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] auto written = write(wake_write, &byte, 1);
    errno = saved;
}

}  // namespace

void install(std::function<void()> quit) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        logging::get("main")->warn("signals will end the program at once: no pipe ({})", strerror(errno));
        return;
    }
    wake_write = fds[1];
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd = fds[0], quit = std::move(quit)] {
        unsigned char byte = 0;
        if (read(fd, &byte, 1) != 1) return;
        notifier->setEnabled(false);
        const char* name = sigabbrev_np(byte);
        logging::get("main")->info("SIG{} received, quitting", name ? std::string(name) : std::to_string(byte));
        quit();
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) sigaction(s, &action, nullptr);
}

}  // namespace platform::quit_signals
