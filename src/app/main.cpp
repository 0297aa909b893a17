// main.cpp — the desktop application: Qt, the windows, the host and
// everything behind them. Built as the library that the program file (main.cpp)
// loads when it is not started as a document reader.
#include "app/main.h"

#include "app/alerts_desktop.h"
#include "today/brief.h"
#include "build_config.h"
#include "service/cookie_mirror.h"
#include "shell/entity.h"
#include "folders/commands.h"
#include "folders/local_search.h"
#include "folders/mod.h"
#include "folders/review.h"
#include "app/folders_desktop.h"
#include "host/host.h"
#include "host/runtime.h"
#include "frame/lookup.h"
#include "today/meetings.h"
#include "app/meetings_desktop.h"
#include "app/menu_desktop.h"
#include "frame/panel.h"
#include "app/panel_desktop.h"
#ifdef VEXA_TEST_OVERRIDES
#include "app/panel_test_hook.h"
#endif
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/quit_signals.h"
#include "platform/single_instance.h"
#include "service/region.h"
#include "chat/chat.h"
#include "shell/setup.h"
#include "reports/reports.h"
#include "app/reports_desktop.h"
#include "shell/shell.h"
#include "app/updates_desktop.h"
#include "app/tray_desktop.h"
#include "shell/windows.h"
#include "core/settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>

#include <pthread.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The page commands of every feature module, each module registering its own
// bodies: one line per module.
dispatch::Bodies program_commands() {
    dispatch::Bodies bodies;
    chat::add_commands(bodies);
    shell::add_commands(bodies);
    setup::add_commands(bodies);
    entity::add_commands(bodies);
    lookup::add_commands(bodies);
    panel::add_commands(bodies);
    folders::local_search::add_commands(bodies);
    reports::add_commands(bodies);
    meetings::add_commands(bodies);
    brief::add_commands(bodies);
    folders::add_commands(bodies);
    windows::add_commands(bodies);
    return bodies;
}

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

struct ContextJob {
    Result<host::Context> result = Failure::say("not built");
};

void* build_context_thread(void* job) {
    static_cast<ContextJob*>(job)->result = host::build_context(program_commands());
    return nullptr;
}

// Builds the host's context on a thread of its own with an 8 MiB stack and waits for it.
host::Context build_context_or_exit() {
    ContextJob job;
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, context_stack_bytes) != 0 ||
        pthread_create(&thread, &attr, build_context_thread, &job) != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(1);
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "creating the VEXA configuration failed: %s\n", job.result.error().text.c_str());
        std::exit(101);
    }
    return std::move(job.result).value();
}

[[noreturn]] void failed_to_start(const std::string& why) {
    std::fprintf(stderr, "VEXA desktop failed to start: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// Names the application for the system and keeps it running with no window open.
void describe_application() {
    QCoreApplication::setApplicationName(QStringLiteral("vexa-desktop"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(build_config::version.data(), build_config::version.size()));
    QGuiApplication::setDesktopFileName(QStringLiteral("vexa-desktop"));
    // Closing the last window hides it; the program lives on until Quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/vexa-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
}

// True when this is the one running instance; false once a second start has
// handed over to the running one.
bool claim_the_instance() {
    const auto claimed = platform::single_instance::claim(platform::paths::runtime_dir(), [] { windows::reopen_main(); });
    if (!claimed) failed_to_start(claimed.error().text);
    return *claimed == platform::single_instance::Outcome::first;
}

// The host's context: the permission sets, the command table and the values
// filled into pages as they are served.
void set_up_host() {
    host::install_ui_poster();
    host::Context context = build_context_or_exit();
    // The region picker shows the site domains of the host table in use.
    const auto domains = region::site_domains();
    context.page_values = {{"SITE_DOMAIN_CHINA", domains[0]}, {"SITE_DOMAIN_GLOBAL", domains[1]}};
    host::set_context(std::move(context));
}

// Runs the event loop until Quit, or SIGTERM, SIGINT or SIGHUP, which end it
// the same way; then every window is closed, once, the web profile lets go, and
// the application goes, and the web engine with it: the engine writes what it
// still keeps (cookies among them) as it shuts down.
[[noreturn]] void run_until_quit(std::unique_ptr<QApplication> app) {
    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, [] { windows::save_states(); });
    // Not quit(): that first asks the windows to close, and the main window only hides.
    platform::quit_signals::install([] { QCoreApplication::exit(0); });
    const int code = app->exec();

    windows::close_all();
    host::release_profile();
    app.reset();
    spdlog::shutdown();
    std::fflush(stdout);
    updates_desktop::restart_if_asked();
    // Tasks may still be running on threads of their own; end the process here
    // rather than run static destructors under them.
    std::_Exit(code);
}

// The background tasks' first waits. The test build takes one wait for them all
// from VEXA_TEST_FIRST_WAIT (whole seconds), so that a page test sees their
// first passes without waiting a minute; the release build has no such override.
struct FirstWaits {
    std::chrono::seconds reports = reports::first_pass_after;
    std::chrono::seconds brief = brief::first_check_after;
    std::chrono::seconds updates = updates::first_check_after;
};

FirstWaits first_waits() {
    FirstWaits waits;
#ifdef VEXA_TEST_OVERRIDES
    const char* raw = std::getenv("VEXA_TEST_FIRST_WAIT");
    if (raw == nullptr || *raw == '\0') return waits;
    unsigned seconds = 0;
    const char* end = raw + std::strlen(raw);
    const auto [at, failed] = std::from_chars(raw, end, seconds);
    if (failed != std::errc{} || at != end || seconds > 86'400) {
        platform::logging::get("main")->error("ignoring VEXA_TEST_FIRST_WAIT \"{}\": expected whole seconds", raw);
        return waits;
    }
    const std::chrono::seconds wait(seconds);
    waits = {wait, wait, wait};
#endif
    return waits;
}

#ifdef VEXA_TEST_OVERRIDES
// The test build trusts the update key in VEXA_TEST_UPDATE_KEY, so that a page
// test can offer a release signed with a key it made itself; the release build
// trusts only the key it was built with.
void trust_test_update_key() {
    const char* key = std::getenv("VEXA_TEST_UPDATE_KEY");
    if (key == nullptr || *key == '\0') return;
    updates::Setup setup = updates::default_setup();
    setup.public_key = key;
    updates::configure(std::move(setup));
}
#endif

}  // namespace

// The start of the program, step by step, in the order the steps must run.
int vexa_desktop_main(int argc, char** argv) {
    if (auto can = host::engine_can_start(); !can) failed_to_start(can.error().text);
    windows::set_arguments(argc, argv);
    host::register_scheme();  // before the application object exists
    auto app = std::make_unique<QApplication>(argc, argv);
    describe_application();
    if (!claim_the_instance()) return 0;
    platform::logging::start(platform::paths::log_dir() / "vexa-desktop.log");
    // Only the one running instance writes the settings, and nothing has yet.
    settings::remove_leftovers();
    // Before the first page asks for the account, and before any window makes
    // the profile: the mirror starts from the cookies the engine stored.
    cookie_mirror::start();
    set_up_host();
    folders_desktop::install();
    // The set-up step, in its order. The menu, the main window and the tray
    // must be made, or the program does not start; the rest log and go on.
    if (auto made = menu_desktop::build(); !made) failed_to_start(made.error().text);
    if (auto made = windows::create_main(); !made) failed_to_start(made.error().text);
    if (auto attached = menu_desktop::attach_to_main(); !attached) failed_to_start(attached.error().text);
    panel_desktop::install();
    alerts_desktop::start();  // notification clicks
    if (auto made = tray_desktop::start(); !made) failed_to_start(made.error().text);
    lookup::start_shortcut();
    const FirstWaits waits = first_waits();
    reports_desktop::start(waits.reports);  // background tasks
#ifdef VEXA_TEST_OVERRIDES
    panel_test_hook::install();
    trust_test_update_key();
#endif
    brief::start({}, waits.brief);
    // The deal-folder index, with first-look reviews of new decks.
    folders::start_index(folders::on_new_files);
    meetings_desktop::start();
    updates_desktop::start(waits.updates);
    platform::logging::get("main")->info("VEXA started");
    run_until_quit(std::move(app));
}
