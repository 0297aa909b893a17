// A stand-in for the reader child that misbehaves on purpose; the behaviour is
// the document path it is given. Started as the reader server, it forks
// children that behave the same.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

#include "reader/reader.h"
#include "platform/child_process.h"

namespace {

void put(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

// Busy for good, under the same limits as the real child.
int spin(bool late) {
    if (late) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (!platform::child_process::tie_to_parent(STDOUT_FILENO)) return 1;
    platform::child_process::limit_cpu(static_cast<unsigned>(folders::extract::child_cpu_limit.count()));
    volatile unsigned long turns = 0;
    for (;;) turns = turns + 1;
}

const char* answer = R"({"result":"read","sections":[{"unit":"page","number":1,"name":null,"text":"p1"}]})";

int behave(const std::string& b) {
    if (b == "answer") put(answer);
    else if (b == "answer-newline") put(std::string(answer) + "\n");
    else if (b == "nothing") {}
    else if (b == "two-objects") put(R"({"result":"no_text"}{"result":"no_text"})");
    else if (b == "garbage") put("Segmentation fault\n");
    else if (b == "answer-exit-3") { put(answer); return 3; }
    else if (b == "crash") { put("{\"result\":"); std::abort(); }
    else if (b == "big") put(R"({"result":"read","sections":[{"unit":"section","number":1,"name":null,"text":")" +
                             std::string(3'000'000, 'x') + "\"}]}");
    else if (b == "spin") return spin(false);
    else if (b == "late-spin") return spin(true);
    else if (b == "hang") std::this_thread::sleep_for(std::chrono::seconds(60));
    else if (b == "answer-then-hang") { put(answer); std::this_thread::sleep_for(std::chrono::seconds(60)); }
    else return 2;
    return 0;
}

// A child forked by the reader server behaves the same, its answer pipe as
// standard output.
int forked(int answer_pipe, const char* behaviour, int) {
    if (dup2(answer_pipe, STDOUT_FILENO) < 0) return 1;
    close(answer_pipe);
    return behave(behaviour);
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = folders::extract::serve_readers(argc, argv, forked); code != -1) return code;
    if (argc < 3 || std::strcmp(argv[1], "--vexa-extract") != 0) return 2;
    return behave(argv[2]);
}
