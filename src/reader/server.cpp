// server.cpp — the reader server, which forks one reader child per
// document, and the scanning side, which starts it, asks it for children and
// starts another one when it died.
//
// A request is one message on a sequenced-packet socket (the server's standard
// input): the document's path, with two or three descriptors: the write end of
// the child's answer pipe, the write end of a pipe on which the new child itself
// says its pid, and the document when the scan opened it already. The server answers nothing: a child that was made says so, and a
// request that made no child (the server died, or could not fork) leaves that
// pipe closed without a word.
#include "reader/reader.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "reader/formats.h"
#include "platform/child_process.h"
#include "platform/log.h"

namespace folders::extract {

namespace {

auto log() { return platform::logging::get("folders::extract"); }

constexpr const char* server_flag = "--vexa-reader-server";
// The names the server and its children go by in process lists.
constexpr const char* server_name = "vexa-readers";
constexpr const char* child_name = "vexa-reader";
// Longest document path sent to the server; a longer one is read by a started
// program file instead.
constexpr std::size_t largest_request = 1 << 16;
// How long a new child may take to say its pid before the server counts as stuck.
constexpr auto server_answer_limit = std::chrono::seconds(10);
// A server without work for this long is ended; the next read starts another.
constexpr auto idle_limit = std::chrono::seconds(60);

// ---- the server ----------------------------------------------------------------------------

// A copy of this process whose parent is the server's own parent, the scanning
// process: it waits for the child and ends it as any child of its own. No
// thread runs beside the server's one, so the copy finds no lock taken.
pid_t fork_for_parent() {
    return static_cast<pid_t>(syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

bool write_pid(int fd) {
    const pid_t self = getpid();
    ssize_t n;
    do n = ::write(fd, &self, sizeof self);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof self);
}

// Gives `fd` the number `to`, closing its old number.
bool renumber(int fd, int to) {
    if (fd == to) return true;
    if (dup2(fd, to) < 0) return false;
    ::close(fd);
    return true;
}

// The forked child: says its pid, keeps only its answer pipe (as descriptor 3)
// and its opened document (as 4, when it came with one) beside the standard
// three, and reads its document.
int run_child(ChildBody body, int channel, int answer, int hello, int file, const char* document) {
    ::close(channel);
    prctl(PR_SET_NAME, child_name);
    const bool said = write_pid(hello);
    ::close(hello);
    if (!said) return 1;  // the scan gave up on this child
    // Out of the way of the numbers they are given.
    if (file == 3) file = fcntl(file, F_DUPFD, 5);
    if (answer == 4) answer = fcntl(answer, F_DUPFD, 5);
    if (answer < 0 || !renumber(answer, 3)) return 1;
    if (file >= 0 && !renumber(file, 4)) return 1;
    close_range(file >= 0 ? 5 : 4, ~0U, 0);
    return body(3, document, file >= 0 ? 4 : -1);
}

// The descriptors that came with a message.
std::vector<int> received_fds(msghdr& msg) {
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    return fds;
}

int serve(ChildBody body) {
    signal(SIGPIPE, SIG_IGN);
    // The server ends with the scanner's thread that started it; a scanner gone
    // before this took effect has closed the channel, which ends the loop below.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_NAME, server_name);
    const int channel = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (channel < 0) return 1;
    // Standard input and output become /dev/null, like standard error: the
    // children inherit them, and what a library prints goes nowhere.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        ::close(null);
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
    preload_reader_libraries();

    std::string path(largest_request, '\0');
    for (;;) {
        iovec io{path.data(), path.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(channel, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? 0 : 1;  // the scanner let go of the server, or went away
        const auto fds = received_fds(msg);
        if ((fds.size() == 2 || fds.size() == 3) && !(msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
            const std::string document(path.data(), static_cast<std::size_t>(n));
            const int file = fds.size() == 3 ? fds[2] : -1;
            if (fork_for_parent() == 0) _exit(run_child(body, channel, fds[0], fds[1], file, document.c_str()));
        }
        // A failed fork leaves the pid pipe closed without a word: the scan
        // sees that no child was made.
        for (int fd : fds) ::close(fd);
    }
}

// ---- the scanning side ---------------------------------------------------------------------

// The scan's end of a server's channel; closed once no thread uses it.
struct Channel {
    int fd = -1;
    explicit Channel(int f) : fd(f) {}
    ~Channel() { ::close(fd); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
};

// The pid a new child says on `hello`, or -1 when the pipe closed without it
// or nothing came in time.
pid_t read_pid(int hello) {
    const auto until = std::chrono::steady_clock::now() + server_answer_limit;
    pid_t pid = -1;
    std::size_t got = 0;
    while (got < sizeof pid) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return -1;
        pollfd p{hello, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        const ssize_t n = ::read(hello, reinterpret_cast<char*>(&pid) + got, sizeof pid - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        got += static_cast<std::size_t>(n);
    }
    return pid > 0 ? pid : -1;
}

// Sends one request and waits for the child to say its pid.
Result<ForkedChild> ask(int channel, const std::filesystem::path& document, int opened) {
    int answer[2], hello[2];
    if (pipe2(answer, O_CLOEXEC) != 0) return Failure::say(platform::child_process::error_text(errno));
    if (pipe2(hello, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(answer[0]);
        ::close(answer[1]);
        return Failure::say(platform::child_process::error_text(err));
    }
    const std::string& bytes = document.native();
    iovec io{const_cast<char*>(bytes.data()), bytes.size()};
    const int theirs[3] = {answer[1], hello[1], opened};
    const std::size_t sending = opened >= 0 ? 3 : 2;
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sending * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sending * sizeof(int));
    std::memcpy(CMSG_DATA(c), theirs, sending * sizeof(int));
    ssize_t sent;
    do sent = sendmsg(channel, &msg, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    const int send_error = errno;
    ::close(answer[1]);
    ::close(hello[1]);
    const pid_t pid = sent >= 0 ? read_pid(hello[0]) : -1;
    ::close(hello[0]);
    if (pid < 0) {
        ::close(answer[0]);
        if (sent < 0)
            return Failure::say("the reader server is gone: " + platform::child_process::error_text(send_error));
        return Failure::say("the reader server made no child");
    }
    return ForkedChild{pid, answer[0]};
}

// One program's reader server, as the scan sees it. A thread of its own starts
// and ends the server processes: the server and every child it forks end when
// the thread that started the server ends (the kernel's parent-death signal
// follows that thread), so it must be one that lives as long as this object,
// which lives as long as the program.
class ReaderServer {
public:
    explicit ReaderServer(std::filesystem::path program) : program_(std::move(program)) {
        keeper_ = std::thread([this] { keep(); });
        pthread_setname_np(keeper_.native_handle(), "reader-server");
    }
    ReaderServer(const ReaderServer&) = delete;
    ReaderServer& operator=(const ReaderServer&) = delete;

    // A child for `document`, from the running server or, when that fails, from
    // a new one.
    Result<ForkedChild> fork_child(const std::filesystem::path& document, int opened) {
        Failure why = Failure::say("the reader server could not be started");
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto channel = take();
            if (!channel) return Failure::say(start_failure());
            auto child = ask(channel->fd, document, opened);
            give_back();
            if (child) return child;
            why = child.error();
            log()->warn("{}; starting another one", why.text);
            replace(channel);
        }
        return why;
    }

private:
    // The running server's channel, starting a server when none runs; null
    // when it could not be started.
    std::shared_ptr<Channel> take() {
        std::unique_lock lock(mutex_);
        if (!current_) {
            const auto seen = starts_;
            wanted_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return starts_ != seen; });
            if (!current_) return nullptr;
        }
        ++users_;
        return current_;
    }

    void give_back() {
        std::lock_guard lock(mutex_);
        last_use_ = std::chrono::steady_clock::now();
        if (--users_ == 0) changed_.notify_all();
    }

    std::string start_failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

    // The server behind `broken` failed a request: it is ended and the next
    // request starts another. Does nothing when another thread did so already.
    void replace(const std::shared_ptr<Channel>& broken) {
        std::lock_guard lock(mutex_);
        if (current_ != broken) return;
        ended_.push_back(pid_);
        pid_ = -1;
        current_.reset();
        changed_.notify_all();
    }

    // Body of the keeper thread.
    void keep() {
        std::unique_lock lock(mutex_);
        for (;;) {
            const bool start = wanted_ && !current_;
            if (current_ && users_ == 0 && std::chrono::steady_clock::now() - last_use_ >= idle_limit) {
                ended_.push_back(pid_);
                pid_ = -1;
                current_.reset();
            }
            auto ended = std::exchange(ended_, {});
            if (!start && ended.empty()) {
                if (current_ && users_ == 0)
                    changed_.wait_until(lock, last_use_ + idle_limit);
                else
                    changed_.wait(lock);
                continue;
            }
            lock.unlock();
            // Its children are not its own: ending the server ends no read.
            for (pid_t pid : ended) {
                if (pid <= 0) continue;
                (void)platform::child_process::kill(pid);
                platform::child_process::wait(pid);
            }
            std::shared_ptr<Channel> channel;
            pid_t pid = -1;
            std::string failure;
            if (start) failure = launch(channel, pid);
            lock.lock();
            if (start) {
                current_ = std::move(channel);
                pid_ = pid;
                failure_ = std::move(failure);
                last_use_ = std::chrono::steady_clock::now();
                wanted_ = false;
                ++starts_;
                changed_.notify_all();
            }
        }
    }

    // Starts a server process; the reason when it could not be started.
    std::string launch(std::shared_ptr<Channel>& channel, pid_t& pid) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return "could not start the reader server: " + platform::child_process::error_text(errno);
        std::error_code ec;
        std::string arg0 = program_.native();
        if (program_ == "/proc/self/exe") arg0 = std::filesystem::read_symlink(program_, ec).native();
        auto started = platform::child_process::start(program_.native(), {arg0, server_flag}, ends[1]);
        ::close(ends[1]);
        if (!started) {
            ::close(ends[0]);
            return "could not start the reader server: " + started.error().text;
        }
        ::close(started->output);  // the server writes nothing
        channel = std::make_shared<Channel>(ends[0]);
        pid = started->pid;
        return {};
    }

    const std::filesystem::path program_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Channel> current_;  // the running server's channel
    pid_t pid_ = -1;                    // the running server
    std::vector<pid_t> ended_;          // servers to end and reap
    bool wanted_ = false;               // a reading thread waits for a server
    std::uint64_t starts_ = 0;          // attempts to start a server so far
    std::string failure_;               // why the last attempt failed
    int users_ = 0;                     // requests under way
    std::chrono::steady_clock::time_point last_use_;
    std::thread keeper_;
};

// The server of each reader program. Never destroyed: each keeps its thread,
// and with it its server, until the program ends.
ReaderServer& server_for(const std::filesystem::path& program) {
    static std::mutex mutex;
    static auto* servers = new std::map<std::filesystem::path, std::unique_ptr<ReaderServer>>;
    std::lock_guard lock(mutex);
    auto& server = (*servers)[program];
    if (!server) server = std::make_unique<ReaderServer>(program);
    return *server;
}

}  // namespace

int serve_readers(int argc, char** argv, ChildBody body) {
    if (argc != 2 || std::strcmp(argv[1], server_flag) != 0) return -1;
    return serve(body);
}

Result<ForkedChild> fork_reader(const std::filesystem::path& program, const std::filesystem::path& document,
                                int opened) {
    if (document.empty() || document.native().size() > largest_request)
        return Failure::say("the path is too long to send to the reader server");
    try {
        return server_for(program).fork_child(document, opened);
    } catch (const std::system_error& e) {
        return Failure::say("could not start the reader server: " + e.code().message());
    }
}

}  // namespace folders::extract
