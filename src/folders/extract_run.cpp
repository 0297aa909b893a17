// extract_run.cpp — the parent side: start the reader child, drain its output on
// a thread of its own, end it when it runs too long, read its answer.
#include "folders/extract.h"

#include <unistd.h>

#include <cerrno>
#include <future>
#include <system_error>
#include <thread>

#include "log.h"
#include "platform/child_process.h"

namespace folders::extract {

namespace {

auto logger() { return logging::get("folders::extract"); }

constexpr const char* start_failed = "could not start the file reader: ";

// Ends a child we can no longer look after: killed and reaped, its pipe closed.
void abandon(pid_t pid, int output) {
    std::string ignored;
    child_process::kill(pid, ignored);
    child_process::wait(pid);
    if (output >= 0) close(output);
}

}  // namespace

std::string read_answer(int fd) {
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            logger()->warn("could not read the file reader's answer: {}", child_process::error_text(errno));
            break;
        }
    }
    close(fd);
    return bytes;
}

Outcome run_reader(const std::filesystem::path& document, const ReaderLaunch& launch) {
    // The program file itself must be there; /proc/self/exe names it even after
    // an update replaced the file on disk.
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Outcome::failed(start_failed + ec.message());
    std::string arg0 = launch.program == "/proc/self/exe" ? self.native() : launch.program.native();

    auto started = child_process::start(launch.program.native(), {arg0, "--vexa-extract", document.native()});
    if (started.pid < 0) return Outcome::failed(start_failed + started.error);

    std::future<std::string> answer;
    try {
        std::packaged_task<std::string(int)> task(read_answer);
        answer = task.get_future();
        std::thread(std::move(task), started.output).detach();
    } catch (const std::system_error& e) {
        abandon(started.pid, started.output);
        return Outcome::failed(start_failed + e.code().message());
    }

    const auto began = std::chrono::steady_clock::now();
    bool too_slow = false;
    child_process::Status status;
    for (;;) {
        status = child_process::poll(started.pid);
        if (status.state == child_process::Status::State::failed)
            // The reading thread finishes on its own once the child's end of the
            // pipe closes; nothing waits for it.
            return Outcome::failed("file reader failed: " + status.error);
        if (status.state != child_process::Status::State::running) break;
        if (std::chrono::steady_clock::now() - began >= launch.limit) {
            too_slow = true;
            break;
        }
        std::this_thread::sleep_for(launch.poll);
    }

    if (too_slow) {
        std::string error;
        bool reaped = false;
        if (!child_process::kill(started.pid, error)) {
            auto again = child_process::poll(started.pid);
            reaped = again.state == child_process::Status::State::exited ||
                     again.state == child_process::Status::State::signalled;
            if (!reaped) logger()->warn("could not stop a slow file reader: {}", error);
        }
        if (!reaped) {
            auto end = child_process::wait(started.pid);
            if (end.state == child_process::Status::State::failed)
                logger()->warn("file reader did not exit: {}", end.error);
        }
    }

    std::string bytes;
    try {
        bytes = answer.get();
    } catch (...) {
        bytes.clear();
    }

    if (too_slow) return Outcome::failed("took too long to read");
    if (status.state != child_process::Status::State::exited || status.exit_code != 0)
        return Outcome::failed("the file could not be read");
    if (auto outcome = read_outcome(bytes)) return std::move(*outcome);
    return Outcome::failed("the file reader gave no answer");
}

}  // namespace folders::extract
