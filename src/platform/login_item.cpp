// login_item.cpp — the XDG autostart entry.
#include "platform/login_item.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace platform::login_item {
namespace fs = std::filesystem;
namespace {

// The Exec key's quoting: the path in double quotes, with ", `, $ and \ escaped.
std::string quoted(const std::string& path) {
    // Two backslash characters go before each special character. Reading the desktop file's string
    // value turns them into one, and that one then escapes the character inside the Exec quotes.
    // For example, /a$b is written as "/a\\$b".
    std::string out = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
        out += c;
    }
    return out + "\"";
}

// The file of the running program (the small launcher that loads the rest).
fs::path program() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, Exec gets a bare program name, which the session looks up on
    // PATH.
    return ec ? fs::path("vexa-desktop") : self;
}

}  // namespace

// The autostart folder sits beside the program's config folder, in the folder that holds it.
fs::path file() { return paths::config_dir().parent_path() / "autostart" / (std::string(paths::app_id) + ".desktop"); }

bool is_on() {
    std::ifstream in(file());
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // Only a line that is exactly this turns the entry off. Any other content, including no
        // Hidden key at all, counts as on.
        if (line == "Hidden=true") return false;
    }
    return true;
}

Result<void> set(bool on) {
    const fs::path path = file();
    std::error_code ec;
    if (!on) {
        // Removing a file that does not exist sets no error, so turning off an entry that is
        // already off succeeds.
        fs::remove(path, ec);
        if (ec) return Failure::say(ec.message());
        return {};
    }
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Failure::say(ec.message());
    std::ostringstream entry;
    entry << "[Desktop Entry]\nType=Application\nName=VEXA\nExec=" << quoted(program().string())
          << " --background\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
    // Writing to a sibling file and then renaming it over the entry means nothing ever reads a
    // half-written entry.
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << entry.str();
        out.close();
        // The stream is checked after close so that errors from the final flush are caught too.
        if (!out) {
            fs::remove(temporary, ec);
            return Failure::say(std::string("could not write ") + temporary.string());
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        // A separate error code keeps the rename's message in ec for the failure.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Failure::say(ec.message());
    }
    return {};
}

}  // namespace platform::login_item
