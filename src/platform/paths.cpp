// paths.cpp — XDG folders and the interface language from the environment.
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::paths {
namespace {

// An unset variable and one set to an empty string both come back empty, so every caller treats
// the two alike.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path xdg(const char* name, const char* fallback_under_home) {
    auto value = env(name);
    // A relative value is ignored, not resolved: XDG_CONFIG_HOME=cfg falls back to $HOME/.config.
    if (!value.empty() && value.front() == '/') return value;
    return home_dir() / fallback_under_home;
}

// "zh_CN.UTF-8@euro" -> "zh-CN"; "C" and "POSIX" -> "en-US".
std::string locale_to_tag(std::string name) {
    // The modifier goes first, then the encoding: "de_DE.UTF-8@euro" becomes "de_DE.UTF-8", then
    // "de_DE", and the loop below gives "de-DE".
    if (auto at = name.find('@'); at != std::string::npos) name.erase(at);
    if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
    // Input such as ".UTF-8" or an empty string yields an empty tag, which ui_languages skips.
    if (name.empty()) return {};
    if (name == "C" || name == "POSIX") return "en-US";
    for (auto& c : name)
        if (c == '_') c = '-';
    return name;
}

}  // namespace

// HOME wins, then the password entry, then "/", so the result is never empty and the XDG fallbacks
// built on it stay absolute.
std::filesystem::path home_dir() {
    auto home = env("HOME");
    if (!home.empty()) return home;
    if (auto* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::filesystem::path config_dir() { return xdg("XDG_CONFIG_HOME", ".config") / app_id; }
std::filesystem::path data_dir() { return xdg("XDG_DATA_HOME", ".local/share") / app_id; }
std::filesystem::path state_dir() { return xdg("XDG_STATE_HOME", ".local/state") / app_id; }
std::filesystem::path log_dir() { return state_dir() / "logs"; }

std::filesystem::path runtime_dir() {
    auto value = env("XDG_RUNTIME_DIR");
    if (!value.empty() && value.front() == '/') return std::filesystem::path(value) / app_id;
    // With uid 1000 this is <temp>/com.vexadeals.app-1000; the uid keeps the folders of different
    // users apart.
    return std::filesystem::temp_directory_path() / (std::string(app_id) + "-" + std::to_string(getuid()));
}

std::filesystem::path documents_dir() {
    // user-dirs.dirs holds lines such as XDG_DOCUMENTS_DIR="$HOME/Documents".
    std::ifstream in(xdg("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        // A prefix test, so lines that are commented out or indented do not match.
        if (line.rfind(key, 0) != 0) continue;
        auto value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // With HOME=/home/u, "$HOME/Documents" becomes "/home/u/Documents"; substr(5) keeps the
        // slash.
        if (value.rfind("$HOME", 0) == 0) return home_dir().string() + value.substr(5);
        // Values that are neither $HOME-based nor absolute are skipped, and the next line is
        // tried.
        if (!value.empty() && value.front() == '/') return value;
    }
    return home_dir() / "Documents";
}

std::vector<std::string> ui_languages() {
    std::vector<std::string> out;
    // LANGUAGE is a priority list, but only honoured when a locale is set at all.
    auto lang_list = env("LANGUAGE");
    std::string locale;
    // The first non-empty one wins; when all three are empty, locale stays empty.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = env(name);
        if (!locale.empty()) break;
    }
    // LANGUAGE is skipped only when the locale is "C" or "POSIX"; an empty locale still lets it
    // through.
    if (!lang_list.empty() && locale != "C" && locale != "POSIX") {
        std::stringstream ss(lang_list);
        std::string item;
        // With LANGUAGE=fr_FR:de this gives "fr-FR" and "de", in that order; empty items are
        // dropped.
        while (std::getline(ss, item, ':')) {
            auto tag = locale_to_tag(item);
            if (!tag.empty()) out.push_back(tag);
        }
    }
    // The locale's own tag comes after the list even when it repeats a tag already in it:
    // LANGUAGE=de and LANG=de_DE.UTF-8 give ["de", "de-DE"].
    if (auto tag = locale_to_tag(locale); !tag.empty()) out.push_back(tag);
    if (out.empty()) out.push_back("en-US");
    return out;
}

}  // namespace platform::paths
