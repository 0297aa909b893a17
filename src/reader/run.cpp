// run.cpp — the parent side: get a reader child (forked by the reader
// server, or else started from the program file), drain its output on a thread
// of its own, end it when it runs too long, read its answer.
#include "reader/reader.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <future>
#include <system_error>
#include <thread>

#include "platform/log.h"
#include "platform/child_process.h"

namespace folders::extract {

namespace {

auto log() { return platform::logging::get("folders::extract"); }

constexpr const char* start_failed = "could not start the file reader: ";

// Ends a child we can no longer look after: killed and reaped, its pipe closed.
void abandon(pid_t pid, int output) {
    (void)platform::child_process::kill(pid);
    platform::child_process::wait(pid);
    if (output >= 0) close(output);
}

// Lets the pause between two checks on the child end as soon as the child does,
// so a file read in 3 ms is not left waiting for the rest of the 25 ms. Uses a
// pidfd, which becomes readable when the process ends; without one (an old
// kernel, or a sandbox that refuses the call) each pause is a plain sleep.
struct ExitWatch {
    int fd = -1;
    bool woke = false;  // the last pause ended because the watch said so

    explicit ExitWatch(pid_t pid) {
#ifdef SYS_pidfd_open
        // Opened before the child is reaped, so the pid cannot name another
        // process yet. The descriptor is close-on-exec.
        fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
    }
    ~ExitWatch() { give_up(); }
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

    void give_up() {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    // Returns after `pause`, or earlier once the child has ended (or a signal
    // came); the caller checks the child again either way.
    void pause(std::chrono::milliseconds most) {
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            const auto ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(most.count(), INT_MAX));
            int r = ::poll(&p, 1, ms);
            if (r == 0 || (r < 0 && errno == EINTR)) return;
            if (r > 0 && !(p.revents & (POLLERR | POLLNVAL))) {
                woke = true;
                return;
            }
            give_up();
        }
        std::this_thread::sleep_for(most);
    }

    // After a check found the child still running: a watch that said it had
    // ended would only make the loop spin, so it is dropped for plain sleeps.
    void still_running() {
        if (woke) give_up();
        woke = false;
    }
};

}  // namespace

std::string read_answer(int fd) {
    std::string bytes;
    if (int err = platform::child_process::read_to_end(fd, bytes))
        log()->warn("could not read the file reader's answer: {}", platform::child_process::error_text(err));
    close(fd);
    return bytes;
}

Outcome run_reader(const std::filesystem::path& document, const ReaderLaunch& launch, int opened) {
    // The program file itself must be there; /proc/self/exe names it even after
    // an update replaced the file on disk.
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Outcome::failed(start_failed + ec.message());
    std::string arg0 = launch.program == "/proc/self/exe" ? self.native() : launch.program.native();

    platform::child_process::Started started;
    if (auto forked = fork_reader(launch.program, document, opened)) {
        started.pid = forked->pid;
        started.output = forked->output;
    } else {
        log()->warn("{}; reading {} in a new reader process", forked.error().text, document.string());
        // An opened document becomes the new child's standard input.
        auto spawned =
            opened >= 0
                ? platform::child_process::start(launch.program.native(),
                                                 {arg0, "--vexa-extract-input", document.native()}, opened)
                : platform::child_process::start(launch.program.native(), {arg0, "--vexa-extract", document.native()});
        if (!spawned) return Outcome::failed(start_failed + spawned.error().text);
        started = *spawned;
    }

    std::future<std::string> answer;
    try {
        std::packaged_task<std::string(int)> task(read_answer);
        answer = task.get_future();
        std::thread(std::move(task), started.output).detach();
    } catch (const std::system_error& e) {
        abandon(started.pid, started.output);
        return Outcome::failed(start_failed + e.code().message());
    }

    ExitWatch watch(started.pid);
    const auto began = std::chrono::steady_clock::now();
    bool too_slow = false;
    platform::child_process::Status status;
    for (;;) {
        status = platform::child_process::poll(started.pid);
        if (status.state == platform::child_process::Status::State::failed)
            // The reading thread finishes on its own once the child's end of the
            // pipe closes; nothing waits for it.
            return Outcome::failed("file reader failed: " + status.error);
        if (status.state != platform::child_process::Status::State::running) break;
        if (std::chrono::steady_clock::now() - began >= launch.limit) {
            too_slow = true;
            break;
        }
        watch.still_running();
        watch.pause(launch.poll);
    }

    if (too_slow) {
        bool reaped = false;
        if (auto killed = platform::child_process::kill(started.pid); !killed) {
            auto again = platform::child_process::poll(started.pid);
            reaped = again.state == platform::child_process::Status::State::exited ||
                     again.state == platform::child_process::Status::State::signalled;
            if (!reaped) log()->warn("could not stop a slow file reader: {}", killed.error().text);
        }
        if (!reaped) {
            auto end = platform::child_process::wait(started.pid);
            if (end.state == platform::child_process::Status::State::failed)
                log()->warn("file reader did not exit: {}", end.error);
        }
    }

    std::string bytes;
    try {
        bytes = answer.get();
    } catch (...) {
        bytes.clear();
    }

    if (too_slow) return Outcome::failed("took too long to read");
    if (status.state != platform::child_process::Status::State::exited || status.exit_code != 0)
        return Outcome::failed("the file could not be read");
    if (auto outcome = read_outcome(bytes)) {
        for (const auto& why : outcome->cut_short)
            log()->warn("could not read all of {}: {}", document.string(), why);
        return std::move(*outcome);
    }
    return Outcome::failed("the file reader gave no answer");
}

}  // namespace folders::extract
