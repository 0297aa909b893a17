// Self-update against the fake service: which manifests are offered, what each
// kind of check shows, and what is installed. Releases are packed and signed by
// scripts/release-sign with throw-away keys made here.
#include "updates/updates.h"
#include "updates/install.h"
#include "updates/signature.h"

#include "fixture.h"
#include "platform/single_instance.h"
#include "support/files.h"
#include "support/log_capture.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::write_file;

// Path to the release-sign script under the source tree that the build names in VEXA_SOURCE_DIR.
const fs::path tool = fs::path(VEXA_SOURCE_DIR) / "scripts" / "release-sign";

// Runs the command through the shell and returns its standard output with trailing newlines
// removed, so the result can serve directly as a path or a key. A non-zero exit status fails the
// test, but if popen itself fails an empty string comes back unchecked.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    EXPECT_EQ(::pclose(p), 0) << command;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Single quotes keep spaces in paths intact through the shell.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A key pair made by release-sign keygen. public_key is whatever keygen prints, and the secret key
// sits in the same folder as update.key.
struct Keys {
    fs::path dir;
    std::string public_key;
    fs::path secret() const { return dir / "update.key"; }
};

Keys make_keys() {
    Keys k;
    k.dir = support::fresh_folder("keys");
    k.public_key = run(quoted(tool) + " keygen " + quoted(k.dir));
    return k;
}

// A program folder holding `vexa-desktop` with the given text, and one more file.
fs::path program_folder(const std::string& version) {
    const fs::path dir = support::fresh_folder("program") / "vexa";
    write_file(dir / "vexa-desktop", "#!/bin/sh\necho " + version + "\n");
    fs::permissions(dir / "vexa-desktop", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    write_file(dir / "lib" / "libvexa-desktop-app.so", "library " + version);
    return dir;
}

struct Packed {
    std::string archive;    // the release's bytes
    std::string signature;  // its minisign signature file
};

// release-sign pack prints the archive's path, and the signature is read from the .minisig file
// beside it. The trailing URL argument is not used by these tests.
Packed pack(const std::string& version, const Keys& keys) {
    const fs::path out = support::fresh_folder("release");
    const fs::path archive = run(quoted(tool) + " pack " + quoted(program_folder(version)) + " " + version + " " +
                                 quoted(keys.secret()) + " " + quoted(out) + " https://unused");
    return {read_file(archive), read_file(archive.string() + ".minisig")};
}

// The same release signed by minisign itself under another trusted comment.
Packed signed_with_comment(const Packed& release, const Keys& keys, const std::string& comment) {
    const fs::path archive = support::fresh_folder("resigned") / "release.tar.gz";
    write_file(archive, release.archive);
    run("minisign -S -s " + quoted(keys.secret()) + " -m " + quoted(archive) + " -x " + quoted(fs::path(archive.string() + ".minisig")) +
        " -t '" + comment + "' >/dev/null");
    return {release.archive, read_file(archive.string() + ".minisig")};
}

// The release served by the fake and named by its manifest under `offered`.
void publish(fake::FakeService& fake, const std::string& offered, const Packed& release) {
    // Serves the archive at a path named after the offered version and points the linux-x86_64
    // manifest entry at it, with the signature text inline.
    const std::string path = "/desktop/vexa-desktop-" + offered + ".tar.gz";
    fake.on("GET", path, fake::Answer::text(release.archive, "application/gzip"));
    const nlohmann::json entry = {{"url", fake.base() + path}, {"signature", release.signature}};
    fake.on("GET", "/desktop/latest.json",
            fake::Answer::json({{"version", offered}, {"notes", ""}, {"pub_date", "2026-12-01T00:00:00Z"},
                                {"platforms", {{"linux-x86_64", entry}}}}));
}

// The manifest names no real release, so any install attempt would fail. Callers leave
// desk.install false, so only the prompt is exercised.
void offer_only(fake::FakeService& fake, const std::string& version) {
    fake.on("GET", "/desktop/latest.json",
            fake::Answer::json({{"version", version},
                                {"platforms", {{"linux-x86_64", {{"url", fake.base() + "/none"},
                                                                 {"signature", "none"}}}}}}));
}

struct Shown {
    std::string title;
    std::string text;
    dialogs::Kind kind;
};

// Stands in for the desktop: records dialogs and prompts, answers prompts as told.
struct Desk {
    std::mutex lock;
    std::vector<Shown> messages;
    std::vector<std::string> prompts;
    bool install = false;
    std::vector<fs::path> restarts;

    void use() {
        updates::Desktop d;
        d.show_message = [this](const std::string& title, const std::string& text, dialogs::Kind kind) {
            std::lock_guard g(lock);
            messages.push_back({title, text, kind});
        };
        // The future is already ready with the current install setting, so a check never blocks on
        // the prompt.
        d.ask = [this](const std::string&, const std::string& text, const std::string&, const std::string&) {
            std::lock_guard g(lock);
            prompts.push_back(text);
            std::promise<bool> answer;
            answer.set_value(install);
            return answer.get_future();
        };
        d.restart = [this](const fs::path& program) {
            std::lock_guard g(lock);
            restarts.push_back(program);
        };
        updates::install(std::move(d));
    }
    std::vector<std::string> titles() {
        std::lock_guard g(lock);
        std::vector<std::string> t;
        for (const auto& m : messages) t.push_back(m.title);
        return t;
    }
};

class UpdatesTest : public fake::ServiceTest {
protected:
    // The order matters: reset clears the module's state, desk.use installs the recording
    // callbacks, and configure sets running version 0.5.2 with a fresh program folder and a 2000
    // ms manifest time-out. setup is kept so tests can reconfigure from it with single changes.
    void SetUp() override {
        ServiceTest::SetUp();
        platform::logging::get("updates")->set_level(spdlog::level::info);
        updates::reset();
        desk.use();
        updates::Setup s;
        s.running_version = "0.5.2";
        s.public_key = keys().public_key;
        s.program_folder = program_folder("0.5.2");
        s.program_name = "vexa-desktop";
        s.download_folder = support::fresh_folder("state") / "updates";
        s.manifest_timeout = std::chrono::milliseconds(2000);
        setup = s;
        updates::configure(s);
    }
    // Built once on first use and shared by every test, so keygen runs only once.
    static const Keys& keys() {
        static const Keys k = make_keys();
        return k;
    }
    std::string running_program() { return read_file(setup.program_folder / "vexa-desktop"); }

    Desk desk;
    updates::Setup setup;
};

// A prompt appears only when the offer is greater than 0.5.2 compared as numbers, so 0.5.10 counts
// as newer. 0.5.3-beta.1 counts as newer and 0.5.2-rc.1 does not. "You're up to date" is shown
// only for manual checks.
TEST_F(UpdatesTest, OffersOnlyAGreaterVersionAndSaysSoOnlyWhenAsked) {
    struct Case {
        const char* offered;
        bool manual;
        bool prompt;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"0.5.3", true, true, {}},
        {"0.5.3", false, true, {}},
        {"0.5.2", true, false, {"You're up to date"}},
        {"0.5.2", false, false, {}},
        {"0.5.1", true, false, {"You're up to date"}},
        {"0.5.1", false, false, {}},
        {"0.5.10", false, true, {}},  // numbers, not text
        {"0.5.3-beta.1", false, true, {}},
        {"0.5.2-rc.1", true, false, {"You're up to date"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.offered) + (c.manual ? " manual" : " automatic"));
        // reset clears the remembered Later answer from the previous case; otherwise an automatic
        // check for the same version would stay quiet.
        updates::reset();
        desk.prompts.clear();
        desk.messages.clear();
        offer_only(fake(), c.offered);
        updates::check(c.manual);
        EXPECT_EQ(desk.prompts.size(), c.prompt ? 1u : 0u);
        if (c.prompt) {
            EXPECT_EQ(desk.prompts[0], std::string("VEXA ") + c.offered + " is ready. Install it and restart now?");
        }
        EXPECT_EQ(desk.titles(), c.titles);
    }
    desk.messages.clear();
    offer_only(fake(), "0.5.2");
    updates::check(true);
    ASSERT_EQ(desk.messages.size(), 1u);
    EXPECT_EQ(desk.messages[0].text, "VEXA 0.5.2 is the latest version.");
}

// The prompt is answered Later because desk.install is false. The automatic check then stays
// silent for 0.5.3, a manual check still prompts, and 0.5.4 prompts again automatically.
TEST_F(UpdatesTest, LaterKeepsTheAutomaticCheckQuietUntilANewerVersion) {
    offer_only(fake(), "0.5.3");
    updates::check(false);
    updates::check(false);
    EXPECT_EQ(desk.prompts.size(), 1u);
    updates::check(true);  // asking always offers
    EXPECT_EQ(desk.prompts.size(), 2u);
    offer_only(fake(), "0.5.4");
    updates::check(false);
    ASSERT_EQ(desk.prompts.size(), 3u);
    EXPECT_EQ(desk.prompts[2], "VEXA 0.5.4 is ready. Install it and restart now?");
    EXPECT_TRUE(desk.restarts.empty());
}

// The first check blocks on a future that the test holds open. The two checks made meanwhile log
// and return at once without a second prompt. After the Later answer the flag is cleared, so the
// next check with the recording desk prompts again.
TEST_F(UpdatesTest, OnlyOnePromptIsOpenAtATime) {
    std::promise<bool> answer;
    std::promise<void> asked;
    updates::Desktop d;
    d.ask = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
        asked.set_value();
        return answer.get_future();
    };
    updates::install(std::move(d));
    offer_only(fake(), "0.5.3");
    support::LogCapture log("updates");
    std::thread first([] { updates::check(true); });
    asked.get_future().wait();
    updates::check(true);
    updates::check(true);
    answer.set_value(false);
    first.join();
    EXPECT_EQ(log.text(), "info an update prompt is already open\ninfo an update prompt is already open\n");
    desk.use();
    updates::check(true);  // the flag went with the answer
    EXPECT_EQ(desk.prompts.size(), 1u);
}

TEST_F(UpdatesTest, NoRegionAsksForOneWhenCheckedByHand) {
    // With no region chosen, no manifest request is made at all. Only a manual check says why.
    fake::choose_region(std::nullopt);
    updates::check(false);
    EXPECT_TRUE(desk.messages.empty());
    updates::check(true);
    ASSERT_EQ(desk.messages.size(), 1u);
    EXPECT_EQ(desk.messages[0].title, "Check for Updates…");
    EXPECT_EQ(desk.messages[0].text, "Choose China or Global first, then check for updates.");
    EXPECT_TRUE(fake().requests("GET", "/desktop/latest.json").empty());
}

// Each failure is logged as a warning. An automatic check shows nothing, while a manual one shows
// a single warning dialog.
TEST_F(UpdatesTest, AFailedCheckIsLoggedAndShownOnlyWhenCheckedByHand) {
    fake::Answer dropped;
    dropped.drop = true;
    fake::Answer slow = fake::Answer::json({{"version", "0.5.3"}});
    // 4000 ms is past the 2000 ms manifest_timeout set in SetUp.
    slow.delay = std::chrono::milliseconds(4000);  // past the manifest's own time-out
    const std::pair<const char*, fake::Answer> cases[] = {
        {"no network", dropped},
        {"too slow", slow},
        {"error status", fake::Answer::status_only(500)},
        {"not JSON", fake::Answer::text("<html>")},
        {"no version", fake::Answer::json({{"notes", "x"}})},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        desk.messages.clear();
        fake().on("GET", "/desktop/latest.json", answer);
        support::LogCapture log("updates");
        updates::check(false);
        EXPECT_TRUE(desk.messages.empty());
        EXPECT_TRUE(log.text().starts_with("warning update check failed: ")) << log.text();
        updates::check(true);
        ASSERT_EQ(desk.titles(), std::vector<std::string>{"Couldn't check for updates"});
        EXPECT_EQ(desk.messages[0].kind, dialogs::Kind::warning);
    }
}

// The limit is 1 << 20 = 1048576 bytes: a manifest of exactly that length is read, and one byte
// more fails. Padding with spaces keeps the JSON valid, so only the length can cause the failure.
TEST_F(UpdatesTest, AManifestIsReadUpToOneMebibyte) {
    // White space after the object pads it to the length wanted.
    const auto padded = [](std::size_t length) {
        std::string text = R"({"version":"0.5.2"})";
        return text + std::string(length - text.size(), ' ');
    };
    const std::pair<std::size_t, const char*> cases[] = {
        {1 << 20, "You're up to date"},
        {(1 << 20) + 1, "Couldn't check for updates"},
    };
    for (const auto& [length, title] : cases) {
        SCOPED_TRACE(length);
        desk.messages.clear();
        fake().on("GET", "/desktop/latest.json", fake::Answer::text(padded(length), "application/json"));
        support::LogCapture log("updates");
        updates::check(true);
        EXPECT_EQ(desk.titles(), std::vector<std::string>{title});
        if (length > 1 << 20) {
            EXPECT_EQ(log.text(), "warning update check failed: the manifest is longer than 1048576 bytes\n");
        }
    }
}

// 32 pieces of 64 KiB make 2 MiB, so the 1 MiB limit is reached after 16 pieces, before the held
// last piece. The time-out is raised to 60 s so that only the size limit can end the read. check
// returns before the piece is released, which shows the read stopped at the limit instead of
// waiting for the end.
TEST_F(UpdatesTest, AnEndlessManifestIsGivenUpAtTheLimitNotAtItsEnd) {
    fake::Answer endless = fake::Answer::text("", "application/json");
    for (int i = 0; i < 32; ++i) endless.pieces.push_back({std::string(64 * 1024, ' '), {}, {}});
    endless.pieces.push_back({"{}", {}, "never"});  // held until the test lets it go
    fake().on("GET", "/desktop/latest.json", endless);
    auto s = setup;
    s.manifest_timeout = std::chrono::milliseconds(60'000);
    updates::configure(s);
    support::LogCapture log("updates");
    updates::check(true);
    fake().release("never");
    EXPECT_EQ(log.text(), "warning update check failed: the manifest is longer than 1048576 bytes\n");
    EXPECT_EQ(desk.titles(), std::vector<std::string>{"Couldn't check for updates"});
}

// The full path runs here: a signed 0.5.3 is published and accepted, the script and library are
// replaced, and restart gets the program path with no message shown. One entry beside the program
// folder means no temporary copy was left, and the download folder's mode is exactly 0700.
TEST_F(UpdatesTest, InstallsTheSignedReleaseAndRestartsIntoIt) {
    publish(fake(), "0.5.3", pack("0.5.3", keys()));
    desk.install = true;
    support::LogCapture log("updates");
    updates::check(false);
    EXPECT_NE(log.text().find("info installing VEXA 0.5.3"), std::string::npos);
    EXPECT_EQ(running_program(), "#!/bin/sh\necho 0.5.3\n");
    EXPECT_EQ(read_file(setup.program_folder / "lib" / "libvexa-desktop-app.so"), "library 0.5.3");
    EXPECT_EQ(desk.restarts, std::vector<fs::path>{setup.program_folder / "vexa-desktop"});
    EXPECT_TRUE(desk.messages.empty());
    // Nothing is left beside the program folder, and the download folder is the user's alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(setup.program_folder.parent_path()), {}), 1);
    EXPECT_EQ(fs::status(setup.download_folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // The bare key line and the whole public key file both serve as the key.
    EXPECT_TRUE(updates::read_public_key(read_file(keys().dir / "update.pub")).ok());
}

TEST_F(UpdatesTest, ARefusedReleaseLeavesTheProgramAndIsOfferedAgain) {
    const Packed good = pack("0.5.3", keys());
    Packed tampered = good;
    // Flips the lowest bit of the middle byte.
    tampered.archive[tampered.archive.size() / 2] ^= 0x01;
    Packed older_signed = pack("0.5.1", keys());  // validly signed, but for 0.5.1
    Packed unsigned_comment = good;                // the trusted comment changed after signing
    // "version:0.5.3" is 13 characters. Changing it to 0.5.4 after signing leaves the comment
    // outside what the signature covers.
    unsigned_comment.signature.replace(unsigned_comment.signature.find("version:0.5.3"), 13, "version:0.5.4");
    const Packed word_after = signed_with_comment(good, keys(), "version:0.5.3 extra");
    const Keys other = make_keys();

    struct Case {
        const char* name;
        std::string offered;
        Packed release;
        std::string key;
        const char* logged;
    };
    const Case cases[] = {
        {"tampered archive", "0.5.3", tampered, keys().public_key, "does not match its signature"},
        {"wrong key", "0.5.3", good, other.public_key, "signed with another key"},
        {"older release under a newer version", "0.5.3", older_signed, keys().public_key, "signed for version \"0.5.1\""},
        {"trusted comment changed", "0.5.4", unsigned_comment, keys().public_key, "trusted comment does not match"},
        {"a word after the signed version", "0.5.3", word_after, keys().public_key, "signed for version \"\""},
        {"no key in the build", "0.5.3", good, "", "no update key"},
    };
    // Each case reconfigures only the key, publishes, and accepts the install. It must log an
    // install failure with the case's reason, show one error dialog, leave the 0.5.2 script, and
    // not restart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updates::reset();
        desk.messages.clear();
        desk.prompts.clear();
        auto s = setup;
        s.public_key = c.key;
        updates::configure(s);
        publish(fake(), c.offered, c.release);
        desk.install = true;
        support::LogCapture log("updates");
        updates::check(false);
        EXPECT_NE(log.text().find("error update install failed: "), std::string::npos) << log.text();
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        ASSERT_EQ(desk.messages.size(), 1u);
        EXPECT_EQ(desk.messages[0].title, "Update available");
        EXPECT_EQ(desk.messages[0].text, "The update couldn't be installed. Please try again later.");
        EXPECT_EQ(desk.messages[0].kind, dialogs::Kind::error);
        EXPECT_EQ(running_program(), "#!/bin/sh\necho 0.5.2\n");
        EXPECT_TRUE(desk.restarts.empty());
        desk.install = false;
        updates::check(false);  // not remembered as put off
        // Two prompts: the accepted one, then this one. A failed install is not remembered as
        // Later.
        EXPECT_EQ(desk.prompts.size(), 2u);
    }
}

TEST_F(UpdatesTest, PromptIsInChineseForAChineseInterface) {
    // LANGUAGE picks the prompt's language. It is set back before the ASSERT below so that a
    // failure cannot leave it set for later tests.
    setenv("LANGUAGE", "zh_CN", 1);
    offer_only(fake(), "0.5.3");
    std::vector<std::string> buttons;
    updates::Desktop d;
    d.ask = [&](const std::string& title, const std::string& text, const std::string& yes, const std::string& no) {
        buttons = {title, text, yes, no};
        // The promise is destroyed without a value, which stands for a prompt closed with no
        // answer.
        return std::promise<bool>().get_future();  // closed without an answer
    };
    updates::install(std::move(d));
    updates::check(false);
    setenv("LANGUAGE", "en_US", 1);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_NE(buttons[1].find("0.5.3"), std::string::npos);
    EXPECT_EQ(buttons[2], "安装并重启");
    EXPECT_EQ(buttons[3], "稍后");
    desk.use();
    updates::check(false);  // a closed prompt counts as Later
    EXPECT_TRUE(desk.prompts.empty());
}

// ---- The install itself -------------------------------------------------------------------

// A gzip tar made by Python, which keeps member names as given.
std::string tar_with(const std::string& python_members) {
    const fs::path out = support::fresh_folder("tar") / "r.tar.gz";
    // Owned by this user, as a signed release could be, so that nothing but the
    // install itself stands between a packed setuid bit and the disk.
    run("/usr/bin/python3 -c \"import tarfile, io, os\nt = tarfile.open('" + out.string() +
        "', 'w:gz')\ndef add(name, data=b'x', mode=0o755, kind=tarfile.REGTYPE, link=''):\n"
        "    i = tarfile.TarInfo(name); i.size = len(data) if kind == tarfile.REGTYPE else 0; i.mode = mode;"
        " i.type = kind; i.linkname = link; i.uid = os.getuid(); i.gid = os.getgid()\n"
        "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n" +
        python_members + "\nt.close()\"");
    return read_file(out);
}

// Returns a read-only descriptor, which the caller must close.
int open_bytes(const std::string& bytes) {
    const fs::path file = support::fresh_folder("bytes") / "f";
    write_file(file, bytes);
    return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

// Each case gets a fresh 0.5.2 folder. install_release must fail, leave the old script in place,
// and leave nothing beside the folder. An empty member list means the case sends plain text
// instead of a tar.
TEST(UpdatesInstall, RefusesReleasesThatWouldReachOutsideTheirFolder) {
    const std::pair<const char*, std::string> cases[] = {
        {"a parent step", "add('vexa-desktop')\nadd('../escaped')"},
        {"an absolute path", "add('vexa-desktop')\nadd('/tmp/escaped')"},
        {"a link out", "add('vexa-desktop')\nadd('up', kind=tarfile.SYMTYPE, link='../..')"},
        {"a hard link", "add('vexa-desktop')\nadd('hard', kind=tarfile.LNKTYPE, link='vexa-desktop')"},
        {"no program", "add('other')"},
        {"not an archive", ""},
    };
    for (const auto& [name, members] : cases) {
        SCOPED_TRACE(name);
        const fs::path folder = program_folder("0.5.2");
        const std::string bytes = *members.data() ? tar_with(members) : std::string("not a tar at all");
        const int fd = open_bytes(bytes);
        EXPECT_FALSE(updates::install_release(fd, folder, "vexa-desktop").ok());
        ::close(fd);
        EXPECT_EQ(read_file(folder / "vexa-desktop"), "#!/bin/sh\necho 0.5.2\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), {}), 1);
    }
}

// The folder keeps 0755, a link to a sibling file is installed and resolves, and lib is gone
// because the new version replaces the folder rather than merging into it.
TEST(UpdatesInstall, KeepsTheProgramFoldersPermissionsAndTheFilesModes) {
    const fs::path folder = program_folder("0.5.2");
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const int fd = open_bytes(tar_with("add('vexa-desktop', b'new', 0o755)\nadd('data', b'd', 0o644)\n"
                                       "add('link', kind=tarfile.SYMTYPE, link='data')"));
    ASSERT_TRUE(support::succeeded(updates::install_release(fd, folder, "vexa-desktop")));
    ::close(fd);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(folder / "vexa-desktop").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(read_file(folder / "link"), "d");
    EXPECT_FALSE(fs::exists(folder / "lib"));  // the old version is gone whole
}

// Only the owner's execute bit decides the result: 04755 and 0700 become 0755, 0666 and 0645
// become 0644. Setuid, setgid and sticky bits are dropped, and folders always get 0755.
TEST(UpdatesInstall, KeepsOnlyWhetherAFileMayRunOfThePackedModes) {
    const struct {
        const char* name;
        int packed;
        bool folder;
        int installed;
    } cases[] = {
        {"vexa-desktop", 04755, false, 0755},  // setuid
        {"setgid", 02710, false, 0755},
        {"sticky", 01777, false, 0755},
        {"everyones", 0666, false, 0644},
        {"others-run-it", 0645, false, 0644},  // only the owner's execute bit counts
        {"owners-alone", 0700, false, 0755},
        {"folder", 07777, true, 0755},
        {"private-folder", 0700, true, 0755},
    };
    // std::to_string writes the octal values in decimal: 07777 becomes mode=4095, which Python
    // reads as the same number, 0o7777.
    std::string members;
    for (const auto& c : cases)
        members += std::string("add('") + c.name + "', mode=" + std::to_string(c.packed) +
                   (c.folder ? ", kind=tarfile.DIRTYPE" : "") + ")\n";
    const fs::path folder = program_folder("0.5.2");
    const int fd = open_bytes(tar_with(members));
    ASSERT_TRUE(support::succeeded(updates::install_release(fd, folder, "vexa-desktop")));
    ::close(fd);
    for (const auto& c : cases) {
        struct stat st {};
        ASSERT_EQ(::stat((folder / c.name).c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 07777, static_cast<unsigned>(c.installed)) << c.name;
    }
}

// The restart: the instance lock is let go before the new program starts, and
// the new program runs in this process's place.
TEST(UpdatesInstall, RestartReleasesTheInstanceBeforeTheNewProgramRuns) {
    const fs::path runtime = support::fresh_folder("runtime") / "vexa";
    const fs::path marker = runtime.parent_path() / "marker";
    const fs::path program = support::fresh_folder("new") / "vexa-desktop";
    write_file(program, "#!/bin/sh\nif [ -e '" + (runtime / "instance.lock").string() + "' ]; then echo held; else echo free; fi > '" +
                            marker.string() + "'\necho \"$$ $1\" >> '" + marker.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    const pid_t child = ::fork();
    if (child == 0) {
        int argc = 1;
        char name[] = "updates_test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        const auto claimed = platform::single_instance::claim(runtime, [] {});
        if (!claimed || *claimed != platform::single_instance::Outcome::first) ::_exit(3);
        if (!fs::exists(runtime / "instance.lock")) ::_exit(4);
        updates::replace_process(program, {program.string(), "--again"});
        ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(marker), "free\n" + std::to_string(child) + " --again\n");
}

// Each input is refused: an empty key, a key that is not base64, and a signature that has both
// comment lines but not a usable signature.
TEST(UpdatesSignature, ReadsOnlyMinisignsFormats) {
    EXPECT_FALSE(updates::read_public_key("").ok());
    EXPECT_FALSE(updates::read_public_key("RWQ not base64 !!").ok());
    EXPECT_FALSE(updates::read_signature("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n").ok());
}

// The signed version is taken only from a trusted comment that is exactly what
// scripts/release-sign writes.
TEST(UpdatesSignature, TheVersionWordIsTheWholeTrustedComment) {
    // Only "version:" followed directly by the version, with nothing before or after it, yields a
    // version. A prefix, trailing whitespace, an extra word, a different case or an empty value
    // gives "".
    const std::pair<const char*, const char*> cases[] = {
        {"version:0.5.3", "0.5.3"},
        {"version:0.5.3-rc.1+b7", "0.5.3-rc.1+b7"},
        {"version:0.5.3 extra", ""},
        {"version:0.5.3\t", ""},
        {"version:0.5.3 ", ""},
        {"timestamp:1 version:0.5.3", ""},
        {" version:0.5.3", ""},
        {"version:", ""},
        {"versions:0.5.3", ""},
        {"Version:0.5.3", ""},
    };
    for (const auto& [comment, version] : cases) EXPECT_EQ(updates::signed_version(comment), version) << comment;
}

}  // namespace
