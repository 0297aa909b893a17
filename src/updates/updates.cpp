// updates.cpp — the checks, the prompt, the download and the install.
#include "updates/updates.h"

#include "service/api.h"
#include "build_config.h"
#include "host/runtime.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "service/region.h"
#include "core/settings.h"
#include "core/texts.h"
#include "updates/install.h"
#include "updates/signature.h"
#include "platform/strict_json.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace updates {
namespace fs = std::filesystem;
namespace {

// Looks up the "updates" logger on each call, so every message from these checks goes under that
// name.
auto log() { return platform::logging::get("updates"); }

// The checker sleeps this long after each check returns. The gap is measured from the end of one
// check to the start of the next, so a check that waits on an open prompt pushes the next one
// back.
constexpr std::chrono::hours between_checks{6};
// A release download ends when less than 1 KiB a second arrives for a minute;
// it has no limit on its whole time.
constexpr api::Fetch::LowSpeed slowest_download{1024, std::chrono::seconds(60)};
// 1 << 20 is 1,048,576 bytes; read_manifest_body fails as soon as the body would grow past it.
constexpr std::size_t longest_manifest = 1 << 20;

// Guards desktop, configured and last_offered; prompt_open is atomic and is also set and cleared
// without it.
std::mutex state_lock;
Desktop desktop;
// Set only by configure; while it is empty, current_setup builds a fresh default_setup on every
// call.
std::optional<Setup> configured;
std::optional<std::string> last_offered;  // put off with "Later" in this run
// Set by the exchange in check before the prompt opens. It is cleared after "Later", after a
// failed install and by reset. After a successful install it is left set, and the restart hook
// follows.
std::atomic<bool> prompt_open{false};

// Returns a copy taken under the lock, so a check works with one set of hooks throughout even if
// install is called meanwhile.
Desktop hooks() {
    std::lock_guard guard(state_lock);
    return desktop;
}

// The configured setup is copied under the lock; default_setup runs after the lock is released,
// since it reads the file system.
Setup current_setup() {
    {
        std::lock_guard guard(state_lock);
        if (configured) return *configured;
    }
    return default_setup();
}

// The title is a text key looked up in the text table; with no show_message hook nothing is shown.
void show(const Desktop& d, texts::Text title, const std::string& text, dialogs::Kind kind) {
    if (d.show_message) d.show_message(std::string(texts::table()[title]), text, kind);
}

// ---- Semantic versions ------------------------------------------------------------------

struct Version {
    // Each part is parsed by number, so it must fit in unsigned long long; a larger part makes the
    // whole version invalid.
    unsigned long long major = 0, minor = 0, patch = 0;
    // These views point into the string given to parse_version, so a Version must not outlive that
    // string.
    std::vector<std::string_view> pre;  // dot-separated identifiers after "-"
};

// True only for digits with no leading zero: "0" and "10" pass, while "07" and "" fail.
bool is_number(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos && (s.size() == 1 || s[0] != '0');
}

std::optional<unsigned long long> number(std::string_view s) {
    if (!is_number(s)) return std::nullopt;
    unsigned long long n = 0;
    // from_chars reports result_out_of_range for digits past the largest unsigned long long, such
    // as "99999999999999999999999", and that gives nullopt.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// Always returns at least one part and keeps empty ones: "1..2" gives {"1", "", "2"} and "" gives
// {""}, which lets callers reject empty fields.
std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(by);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

// Example: "1.2.3-rc.1+build.5" drops "+build.5", takes {1, 2, 3} as the core and {"rc", "1"} as
// the pre-release. "1.2", "v1.2.3" and "1.02.3" all give nullopt.
std::optional<Version> parse_version(std::string_view text) {
    text = text.substr(0, text.find('+'));  // build data plays no part in the order
    const auto dash = text.find('-');
    const auto core = split(text.substr(0, dash), '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    Version v{*major, *minor, *patch, {}};
    if (dash != std::string_view::npos) {
        // A trailing dash, as in "1.2.3-", splits into one empty identifier, which the loop
        // rejects.
        v.pre = split(text.substr(dash + 1), '.');
        for (auto id : v.pre) {
            if (id.empty() || id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
                                  std::string_view::npos)
                return std::nullopt;
            // An identifier made of digits alone must be a number without a leading zero: "01"
            // fails, while "0a" passes because it has a letter.
            if (id.find_first_not_of("0123456789") == std::string_view::npos && !is_number(id)) return std::nullopt;
        }
    }
    return v;
}

// Negative, zero or positive as a is before, equal to or after b.
int compare(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A version without a pre-release ranks above one with it, so 1.0.0 > 1.0.0-rc.1. Two versions
    // that both lack one are equal here.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    // Identifiers are compared pair by pair. Numbers compare by value (2 before 11) and others by
    // byte order, so upper case sorts before lower case ("Z" before "a").
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const auto na = number(a.pre[i]), nb = number(b.pre[i]);
        if (na && nb) {
            if (*na != *nb) return *na < *nb ? -1 : 1;
        } else if (na || nb) {
            return na ? -1 : 1;  // numbers come before words
        } else if (const int c = a.pre[i].compare(b.pre[i]); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    // When every shared identifier is equal, the longer list is greater: 1.0.0-alpha <
    // 1.0.0-alpha.1.
    if (a.pre.size() == b.pre.size()) return 0;
    return a.pre.size() < b.pre.size() ? -1 : 1;
}

// ---- The manifest and the release --------------------------------------------------------

// The manifest's body as it arrives, given up as soon as it passes the limit:
// a real manifest is a few kilobytes.
Result<std::string> read_manifest_body(api::Answer& answer) {
    std::string body;
    for (;;) {
        api::Piece piece = answer.next();
        switch (piece.kind) {
            case api::Piece::Kind::data:
                // The test subtracts rather than adds, so the sum cannot overflow, and since body
                // never exceeds the limit the subtraction cannot wrap. Example: with 1,048,000
                // bytes held, a 600-byte piece is more than the 576 left and fails.
                if (piece.bytes.size() > longest_manifest - body.size())
                    return Failure::say("the manifest is longer than " + std::to_string(longest_manifest) + " bytes");
                body += piece.bytes;
                break;
            case api::Piece::Kind::end: return body;
            case api::Piece::Kind::error: return Failure::say("the manifest broke off: " + piece.bytes);
        }
    }
}

Result<nlohmann::json> fetch_manifest(const std::string& address, std::chrono::milliseconds timeout) {
    // The manifest fetch uses the setup's timeout and, unlike the release download, no low-speed
    // rule.
    auto answer = api::fetch({address, timeout, std::nullopt, {}});
    if (!answer) return Failure::say(api::describe(answer.error()));
    auto body = read_manifest_body(*answer);
    if (!body) return body.error();
    auto parsed = platform::strict_json::parse_dom(*body);
    // A top-level array or string is refused as well, so the later contains and operator[] calls
    // always work on an object.
    if (!parsed || !parsed->is_object()) return Failure::say("the manifest is not a JSON object");
    return std::move(parsed).value();
}

// A file in the private folder that is gone as soon as it is closed.
class PrivateFile {
public:
    // Takes ownership of the descriptor. Copying is deleted, so the descriptor is closed exactly
    // once, and the object is passed around through unique_ptr.
    explicit PrivateFile(int fd) : fd_(fd) {}
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;
    // Closing the last descriptor of an O_TMPFILE file frees the file, since it never had a name.
    ~PrivateFile() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

Result<std::unique_ptr<PrivateFile>> private_file(const fs::path& folder) {
    std::error_code ec;
    // The error from making the parent folders is ignored here; a real problem surfaces from
    // private_folder or open below.
    fs::create_directories(folder.parent_path(), ec);
    if (auto ready = platform::single_instance::private_folder(folder); !ready) return ready.error();
    // Never named in the folder: no other process can reach the bytes between
    // the check and the install.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // O_TMPFILE needs a folder on a file system that supports it; otherwise open fails and errno
    // is reported.
    if (fd < 0) return Failure::say(std::string("cannot make the download file: ") + std::strerror(errno));
    return std::make_unique<PrivateFile>(fd);
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked, so the loop goes on with the rest; an interrupted
        // call is simply retried.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure::say(std::string("cannot write the download: ") + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> download(const std::string& address, int fd) {
    auto answer = api::fetch({address, std::nullopt, slowest_download, {}});
    if (!answer) return Failure::say("the release could not be downloaded: " + api::describe(answer.error()));
    for (;;) {
        // Each data piece is written at the file's current offset, so the bytes land in the order
        // they arrive.
        api::Piece piece = answer->next();
        switch (piece.kind) {
            case api::Piece::Kind::data:
                if (auto written = write_all(fd, piece.bytes); !written) return written;
                break;
            case api::Piece::Kind::end: return {};
            case api::Piece::Kind::error: return Failure::say("the release download broke off: " + piece.bytes);
        }
    }
}

Result<void> rewind(int fd) {
    // lseek returns the new offset; anything other than 0, including -1 on error, counts as
    // failure.
    if (::lseek(fd, 0, SEEK_SET) != 0) return Failure::say(std::string("cannot read the download: ") + std::strerror(errno));
    return {};
}

// Downloads, checks and installs the release; the folder is switched only
// after the bytes in hand were checked, and those same bytes are unpacked.
Result<void> install_update(const Release& release, const Setup& setup) {
    // The key, the signature and the signed version are all checked before anything is downloaded.
    // Example: the trusted comment "version:0.5.3" passes for release 0.5.3, while "version:0.5.3
    // extra" gives an empty signed_for and fails.
    if (setup.public_key.empty()) return Failure::say("this build has no update key");
    auto key = read_public_key(setup.public_key);
    if (!key) return key.error();
    auto signature = read_signature(release.signature);
    if (!signature) return signature.error();
    const std::string signed_for = signed_version(signature->trusted_comment);
    if (signed_for != release.version)
        return Failure::say("the release was signed for version \"" + signed_for + "\", not " + release.version);

    auto file = private_file(setup.download_folder);
    if (!file) return file.error();
    // The descriptor belongs to *file, which lives to the end of this function. It therefore stays
    // open through install_release, and the temporary file is gone once this returns.
    const int fd = (*file)->fd();
    if (auto got = download(release.url, fd); !got) return got;
    // download leaves the offset at the end, and verify_file reads from the start.
    if (auto r = rewind(fd); !r) return r;
    if (auto verified = verify_file(fd, *signature, *key); !verified) return verified;
    // verify_file leaves the offset at the end again, and install_release must read the same bytes
    // from the start.
    if (auto r = rewind(fd); !r) return r;
    return install_release(fd, setup.program_folder, setup.program_name);
}

// The prompt, waited for; "Later" when no answer comes.
bool ask_to_install(const Desktop& d, const std::string& version) {
    // A missing ask hook counts as "Later".
    if (!d.ask) return false;
    const auto& t = texts::table();
    auto answer = d.ask(std::string(t[texts::update_available]),
                        texts::fill(t[texts::update_ready_prompt], "{version}", version),
                        std::string(t[texts::install_and_restart]), std::string(t[texts::later]));
    try {
        // get blocks until the dialog is answered, which is why check blocks while a prompt is
        // open.
        return answer.get();
    } catch (const std::future_error&) {
        return false;  // the dialog went without an answer
    }
}

}  // namespace

void install(Desktop d) {
    std::lock_guard guard(state_lock);
    // All hooks are replaced together; installing an empty Desktop turns every hook off.
    desktop = std::move(d);
}

Setup default_setup() {
    Setup s;
    s.running_version = std::string(build_config::version);
    s.public_key = std::string(build_config::update_public_key);
    std::error_code ec;
    // The error is ignored here. If the link cannot be read, program is empty, and so are
    // program_folder and program_name.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    s.program_folder = program.parent_path();
    s.program_name = program.filename().string();
    s.download_folder = platform::paths::state_dir() / "updates";
    return s;
}

void configure(Setup setup) {
    std::lock_guard guard(state_lock);
    configured = std::move(setup);
}

// prompt_open is cleared even if a prompt is still showing.
void reset() {
    std::lock_guard guard(state_lock);
    last_offered.reset();
    prompt_open = false;
}

bool is_newer(std::string_view offered, std::string_view running) {
    // Example: "0.5.10" offered over a running "0.5.9" is newer. "0.6.0-rc.1" over "0.6.0" is not,
    // and neither is any pair with an unparsable side.
    const auto a = parse_version(offered), b = parse_version(running);
    return a && b && compare(*a, *b) > 0;
}

Result<Release> read_manifest(const nlohmann::json& manifest, std::string_view platform) {
    const auto text = [](const nlohmann::json& j, const char* key) -> std::optional<std::string> {
        // Missing keys and non-string values both give nullopt, and so does a platform entry that
        // is not an object.
        if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return std::nullopt;
        return j[key].get<std::string>();
    };
    Release r;
    const auto version = text(manifest, "version");
    if (!version || !parse_version(*version)) return Failure::say("the manifest has no version");
    r.version = *version;
    // entry starts at the top level, and a platform's own entry replaces it for both fields. A
    // platform entry without "signature" therefore fails even when the top level has one.
    const nlohmann::json* entry = &manifest;
    if (manifest.contains("platforms") && manifest["platforms"].is_object() &&
        manifest["platforms"].contains(std::string(platform)))
        entry = &manifest["platforms"][std::string(platform)];
    const auto url = text(*entry, "url"), signature = text(*entry, "signature");
    if (!url || !signature) return Failure::say("the manifest names no release for " + std::string(platform));
    r.url = *url;
    r.signature = *signature;
    return r;
}

void check(bool manual) {
    const Desktop d = hooks();
    const Setup setup = current_setup();
    const auto& t = texts::table();

    // Without a chosen region there is no manifest address; only a manual check tells the user.
    const auto chosen = settings::load().region;
    if (!chosen) {
        if (manual) show(d, texts::check_for_updates, std::string(t[texts::choose_region_first]), dialogs::Kind::information);
        return;
    }
    // Every failure is logged. Only a manual check shows a dialog, and that dialog carries a
    // general connection text rather than the reason.
    const auto failed = [&](const std::string& why) {
        log()->warn("update check failed: {}", why);
        if (manual) show(d, texts::update_check_failed, std::string(t[texts::check_connection]), dialogs::Kind::warning);
    };
    auto manifest = fetch_manifest(region::hosts(*chosen).manifest_url, setup.manifest_timeout);
    if (!manifest) return failed(manifest.error().text);
    // The version is read here only to decide whether to go on; read_manifest reads and checks it
    // again.
    const auto offered = manifest->contains("version") && (*manifest)["version"].is_string()
                             ? (*manifest)["version"].get<std::string>()
                             : std::string();
    if (!parse_version(offered)) return failed("the manifest has no version");
    // Equal, older and unparsable running versions all end here.
    if (!is_newer(offered, setup.running_version)) {
        if (manual)
            show(d, texts::up_to_date, texts::fill(t[texts::latest_version], "{version}", setup.running_version),
                 dialogs::Kind::information);
        return;
    }
    auto release = read_manifest(*manifest, setup.platform);
    if (!release) return failed(release.error().text);

    // Copied out so that the lock is not held while the prompt is open.
    std::optional<std::string> put_off;
    {
        std::lock_guard guard(state_lock);
        put_off = last_offered;
    }
    // Only an automatic check skips the version that was put off; a manual check, or a different
    // version, is offered again.
    if (!manual && put_off == release->version) return;
    // exchange sets the flag and returns its old value, so of two checks racing here only one
    // opens a prompt.
    if (prompt_open.exchange(true)) {
        log()->info("an update prompt is already open");
        return;
    }
    if (!ask_to_install(d, release->version)) {
        // Remembering the version stops automatic checks from offering it again in this run.
        std::lock_guard guard(state_lock);
        last_offered = release->version;
        prompt_open = false;
        return;
    }
    log()->info("installing VEXA {}", release->version);
    // On failure last_offered is not set, so the next automatic check offers the same version
    // again.
    if (auto installed = install_update(*release, setup); !installed) {
        log()->error("update install failed: {}", installed.error().text);
        show(d, texts::update_available, std::string(t[texts::install_failed]), dialogs::Kind::error);
        prompt_open = false;
        return;
    }
    // prompt_open stays set from here on, so no further prompt opens before the restart.
    if (d.restart) d.restart(setup.program_folder / setup.program_name);
}

void check_now() {
    // When spawn_task returns false the check never ran, and this is only logged.
    if (!runtime::spawn_task([] { check(true); })) log()->warn("update check failed: {}", "no thread for it");
}

void start_checker(std::chrono::seconds first_wait) {
    static std::once_flag once;
    // call_once marks the flag done even when spawning failed, so a later call does not retry.
    std::call_once(once, [first_wait] {
        const bool started = runtime::spawn_task([first_wait] {
            std::this_thread::sleep_for(first_wait);
            // The loop never ends. The wait comes after each check, so first_wait applies only
            // before the first one.
            for (;;) {
                check(false);
                std::this_thread::sleep_for(between_checks);
            }
        });
        if (!started) log()->warn("the update checker could not start");
    });
}

}  // namespace updates
