// child_process.cpp — posix_spawn with a pipe for standard output.
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform::child_process {

std::string error_text(int errnum) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return text ? std::string(text) : std::string("error ") + std::to_string(errnum);
}

int read_to_end(int fd, std::string& out) {
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return 0;
        } else if (errno != EINTR) {
            return errno;
        }
    }
}

Result<Started> start(const std::string& program, const std::vector<std::string>& args, int input) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return Failure::say(error_text(errno));

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);

    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 onto 1 clears close-on-exec for the copy only.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors that some library opened without close-on-exec stay ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The parent's threads may block or ignore signals; the child starts clean.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return Failure::say(error_text(rc));
    }
    return Started{pid, fds[0]};
}

namespace {

Status status_of(int st) {
    Status s;
    if (WIFEXITED(st)) {
        s.state = Status::State::exited;
        s.exit_code = WEXITSTATUS(st);
    } else {
        s.state = Status::State::signalled;
    }
    return s;
}

Status waited(pid_t pid, int options) {
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, options);
        if (r == pid) return status_of(st);
        if (r == 0) return Status{};
        if (errno == EINTR) continue;
        Status s;
        s.state = Status::State::failed;
        s.error = error_text(errno);
        return s;
    }
}

}  // namespace

Status poll(pid_t pid) { return waited(pid, WNOHANG); }

Status wait(pid_t pid) { return waited(pid, 0); }

Result<void> kill(pid_t pid) {
    if (::kill(pid, SIGKILL) == 0 || errno == ESRCH) return {};
    return Failure::say(error_text(errno));
}

bool tie_to_parent(int output) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent's end of the pipe closes when the parent dies, before the
    // death signal would have been sent: a write end without a reader polls as
    // an error, so this also covers a parent that died before the line above.
    pollfd p{output, POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    return !(r > 0 && (p.revents & POLLERR));
}

void limit_cpu(unsigned seconds) {
    rlimit limit{};
    if (getrlimit(RLIMIT_CPU, &limit) != 0) return;
    // Soft and hard alike: reaching the soft limit alone would only send
    // SIGXCPU, which a stuck library could survive.
    rlim_t cap = seconds;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < cap) cap = limit.rlim_max;
    limit.rlim_cur = cap;
    limit.rlim_max = cap;
    setrlimit(RLIMIT_CPU, &limit);
}

}  // namespace platform::child_process
