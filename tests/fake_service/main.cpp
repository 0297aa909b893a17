// main.cpp — the fake service as a program of its own, for page tests and the demo.
//
//   vexa-fake-service [--port N] [--token TEXT] [--bare] [--env-file PATH]
//
// Once it listens it prints, and writes to the env file when one is given:
//   VEXA_SERVICE_BASE=https://127.0.0.1:<port>
//   VEXA_EXTRA_CA=<path of the CA file>
// and runs until SIGINT or SIGTERM. --bare starts without the default answers;
// --token sets the token the sign-in page hands out and /api/ calls must carry
// (default "fake-token"). Answers are scripted over HTTPS under /__fake/.
#include "fake_service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: vexa-fake-service [--port N] [--token TEXT] [--bare] [--env-file PATH]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fake::Options options;
    options.defaults = true;
    options.token = "fake-token";
    std::string env_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--port" && has_value) options.port = std::atoi(argv[++i]);
        else if (arg == "--token" && has_value) options.token = argv[++i];
        else if (arg == "--env-file" && has_value) env_file = argv[++i];
        else if (arg == "--bare") options.defaults = false;
        else return usage();
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit this
    std::signal(SIGPIPE, SIG_IGN);

    try {
        fake::FakeService service(options);
        const std::string lines = "VEXA_SERVICE_BASE=" + service.base() + "\nVEXA_EXTRA_CA=" +
                                  service.ca_file().string() + "\n";
        if (!env_file.empty()) {
            const std::string partial = env_file + ".tmp";
            std::ofstream(partial) << lines;
            std::rename(partial.c_str(), env_file.c_str());
        }
        std::cout << lines << std::flush;
        int received = 0;
        sigwait(&signals, &received);
    } catch (const std::exception& e) {
        std::cerr << "vexa-fake-service: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
