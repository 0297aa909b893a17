// processes.h — the processes a test started, as /proc shows them.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace support {

// A file under /proc as text; empty when the process ended meanwhile (reading
// the file of a process that is gone fails part-way).
inline std::string proc_text(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// The processes whose parent is `parent`, zombies included.
inline std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = proc_text(entry.path() / "stat");
        auto close = stat.rfind(')');  // the name may hold blanks and brackets
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Whether `pid` runs `program` under the name `name` (as ps shows it).
inline bool runs_as(pid_t pid, const std::string& name, const std::filesystem::path& program) {
    const auto base = "/proc/" + std::to_string(pid);
    std::error_code ec;
    return proc_text(base + "/comm") == name + "\n" && std::filesystem::read_symlink(base + "/exe", ec) == program;
}

}  // namespace support
