// child_process.h — starting a helper program with its standard output on a pipe,
// asking whether it has ended, and ending it.
//
// Only the child's standard output is connected (to a close-on-exec pipe whose
// read end the caller gets), and its standard input when the caller gives one;
// otherwise standard input and standard error read and write /dev/null, and no
// other descriptor of ours reaches the child.
#pragma once

#include "platform/result.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::child_process {

struct Started {
    pid_t pid = -1;
    int output = -1;  // read end of the child's standard output; the caller closes it
};

// Starts `program` with `args` (argv[0] first), the caller's working folder and
// environment, and every signal at its default disposition. `input`, when not
// -1, becomes the child's standard input (the caller keeps its descriptor).
// Fails with the system's reason when the child could not be started.
Result<Started> start(const std::string& program, const std::vector<std::string>& args, int input = -1);

struct Status {
    enum class State { running, exited, signalled, failed };
    State state = State::running;
    int exit_code = 0;  // State::exited
    std::string error;  // State::failed
};

// Asks without waiting whether the child has ended; reaps it when it has.
Status poll(pid_t pid);

// Kills the child; succeeds when it is gone or was already gone.
Result<void> kill(pid_t pid);

// Waits for the child without a time limit and reaps it.
Status wait(pid_t pid);

// For a child, first thing after it starts: it is killed when the thread that
// started it ends, so no child outlives a parent that was killed. A parent that
// was gone before this took effect is caught too: then nobody reads `output`
// (the child's answer pipe) any more, and the call returns false.
bool tie_to_parent(int output);

// Caps the CPU time of the calling process: at `seconds` it is killed. A lower
// limit already in place is kept.
void limit_cpu(unsigned seconds);

// The system's text for an errno value.
std::string error_text(int errnum);

// Appends everything readable from `fd` to `out` until end of file, retrying
// reads that a signal interrupted. 0, or the errno of the read that failed
// (what was read before it stays in `out`). Does not close `fd`.
int read_to_end(int fd, std::string& out);

}  // namespace platform::child_process
