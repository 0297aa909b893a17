// Notifications over a private session bus (run under dbus-run-session) with a
// recording notification server: what Notify carries, how the server's ids map
// to ours, and clicks reaching the alerts.
#include "host/alerts.h"
#include "platform/notifications.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr auto service = "org.freedesktop.Notifications";
constexpr auto object_path = "/org/freedesktop/Notifications";

struct Notified {
    QString app, icon, summary, body;
    uint replaces = 0;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
    uint id = 0;  // the server's
};

// Answers Notify with ids of its own (1001, 1002, ... over the whole run) and
// records each call. GetCapabilities answers `capabilities`, or fails when
// there are none.
class RecordingServer final : public QDBusVirtualObject {
public:
    std::vector<Notified> calls;
    uint last_id = 1000;
    QStringList capabilities{"actions", "body"};

    QString introspect(const QString&) const override { return {}; }
    // Returns false for any member other than Notify, and for GetCapabilities when `capabilities`
    // is empty, which leaves the message unhandled so the caller gets an error instead of a
    // capability list.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetCapabilities") && !capabilities.isEmpty()) {
            connection.send(message.createReply(QVariant::fromValue(capabilities)));
            return true;
        }
        if (message.member() != QLatin1String("Notify")) return false;
        const auto a = message.arguments();
        // The braces follow Notified's field order, not the argument order. For example, argument
        // 1 (the id to replace) goes to `replaces` and argument 2 to `icon`. `++last_id` gives
        // this call its id and advances the counter.
        calls.push_back({a.value(0).toString(), a.value(2).toString(), a.value(3).toString(), a.value(4).toString(),
                         a.value(1).toUInt(), a.value(5).toStringList(), a.value(6).toMap(), a.value(7).toInt(), ++last_id});
        // Replies with the server's id so the sender can match later ActionInvoked signals to the
        // notification it showed.
        connection.send(message.createReply(QVariant::fromValue(calls.back().id)));
        return true;
    }
};

// Polls `done` while pumping the event loop in 20 ms slices, since D-Bus replies and signals reach
// their handlers only through event processing. After 5 s it returns false, and callers turn that
// into an assertion failure.
bool wait_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class Notifications : public ::testing::Test {
protected:
    // Created once for the suite and never unregistered, so every test talks to the same server
    // and the same id counter.
    static inline RecordingServer* server = nullptr;

    // The statics keep the single QCoreApplication, and the argc it holds by reference, alive for
    // every later test in the process.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "notifications_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        // A separately named connection owns the service name, so invoke can later send signals
        // from the service's own connection by looking it up by this name.
        auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "recording-server");
        ASSERT_TRUE(bus.isConnected()) << "no session bus: run under dbus-run-session";
        server = new RecordingServer;
        ASSERT_TRUE(bus.registerVirtualObject(object_path, server));
        ASSERT_TRUE(bus.registerService(service));
    }

    // `last_id` is deliberately left alone, so ids keep growing across tests and a test must read
    // them from `calls` rather than assume 1001.
    void SetUp() override {
        server->calls.clear();
        server->capabilities = {"actions", "body"};
    }

    // The server says that notification `service_id` was acted on.
    static void invoke(uint service_id, const QString& action) {
        // The arguments are a uint id followed by the action key, in that order, matching
        // ActionInvoked.
        auto signal = QDBusMessage::createSignal(object_path, service, "ActionInvoked");
        signal << service_id << action;
        QDBusConnection(QStringLiteral("recording-server")).send(signal);
    }
};

TEST_F(Notifications, NotifyCarriesTitleBodyAndTheClickAction) {
    platform::notifications::show(7, "Report ready", "Q3 review");
    ASSERT_TRUE(wait_until([] { return server->calls.size() == 1; }));
    const auto& call = server->calls[0];
    EXPECT_EQ(call.app, "VEXA");
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_EQ(call.icon, "");
    EXPECT_EQ(call.summary, "Report ready");
    EXPECT_EQ(call.body, "Q3 review");
    // "default" is the action key the clicks in the later tests use.
    EXPECT_TRUE(call.actions.contains("default"));
    EXPECT_TRUE(call.hints.isEmpty());
}

// Report titles and file names reach the body as they are; a server that reads
// markup there must show them, not bold text, links or a mangled "R&D". The
// title is plain text for every server.
TEST_F(Notifications, TheBodyIsEscapedWhereTheServerReadsMarkup) {
    // Each case gives the capabilities the server advertises and the body it must receive. Only
    // when body-markup is advertised are &, < and > turned into entities.
    const struct {
        QStringList capabilities;  // empty: GetCapabilities fails
        const char* body;
    } cases[] = {
        {{"actions", "body", "body-markup"}, "&lt;b&gt;x&lt;/b&gt; R&amp;D &lt;img src=a&gt;"},
        {{"actions", "body"}, "<b>x</b> R&D <img src=a>"},
        {{}, "<b>x</b> R&D <img src=a>"},
    };
    for (const auto& c : cases) {
        server->calls.clear();
        server->capabilities = c.capabilities;
        platform::notifications::show(9, "<b>x</b> R&D", "<b>x</b> R&D <img src=a>");
        ASSERT_TRUE(wait_until([] { return server->calls.size() == 1; })) << c.body;
        EXPECT_EQ(server->calls[0].body, c.body);
        EXPECT_EQ(server->calls[0].summary, "<b>x</b> R&D");
    }
}

// Only ActionInvoked with "default" on an id this process received is forwarded, translated back
// to the id passed to show, here 7 and 8.
TEST_F(Notifications, OnlyAClickOnOneOfOursIsReportedWithOurId) {
    std::vector<std::uint32_t> clicks;
    platform::notifications::set_click_handler([&](std::uint32_t id) { clicks.push_back(id); });
    platform::notifications::show(7, "A", "a");
    platform::notifications::show(8, "B", "b");
    ASSERT_TRUE(wait_until([] { return server->calls.size() == 2; }));
    const uint first = server->calls[0].id, second = server->calls[1].id;
    // Let the replies with the server's ids arrive.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);

    // The invocations are sent out of order and mixed with noise. The handler must see 8 and then
    // 7, in signal order, with nothing for the "snooze" action or the unknown 4242.
    invoke(second, "default");
    invoke(first, "snooze");       // not a click on the notification itself
    invoke(4242, "default");       // not ours
    invoke(first, "default");
    ASSERT_TRUE(wait_until([&] { return clicks.size() >= 2; }));
    // An extra pump lets any stray third click arrive before the exact comparison.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(clicks, (std::vector<std::uint32_t>{8, 7}));
    // Clears the handler, because it captures `clicks`, which dies with this test.
    platform::notifications::set_click_handler({});
}

TEST_F(Notifications, AClickOpensTheScreenOrTheFileAndTheFiftyFirstForgetsTheFirst) {
    // Starts alerts from an empty memory, so the first notify below is the oldest one it holds.
    alerts::reset();
    std::vector<std::string> steps;
    // The Desktop members are given by position: the show function, an empty second member, a page
    // opener, a file opener and a main-window fallback. Each callback records one string in
    // `steps`.
    alerts::install(alerts::Desktop{
        platform::notifications::show,
        {},
        [&](std::string_view page, const alerts::Query& query) {
            // Records the page and only the first query pair. For example, Screen{"report.html",
            // {{"task","2"}}} gives "report.html?task=2".
            steps.push_back(std::string(page) + (query.empty() ? "" : "?" + query[0].first + "=" + query[0].second));
        },
        [&](const std::filesystem::path& path) -> Result<void> {
            steps.push_back("open " + path.string());
            return {};
        },
        [&] { steps.push_back("main"); },
    });
    platform::notifications::set_click_handler([](std::uint32_t id) { alerts::on_click(id); });

    alerts::notify("Report ready", "Q3", alerts::OpenFile{"/reports/Q3.docx"});
    // Adds 50 screens numbered 2 to 51, for 51 alerts in all. Only the newest 50 are remembered,
    // so the file alert from the line above is forgotten.
    for (int i = 2; i <= 51; ++i)
        alerts::notify("Report ready", "r", alerts::Screen{"report.html", {{"task", std::to_string(i)}}});
    ASSERT_TRUE(wait_until([] { return server->calls.size() == 51; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // `calls` was cleared in SetUp, so index k holds the (k+1)-th alert: 0 is the forgotten file,
    // 1 is task 2, and 50 is task 51.
    invoke(server->calls[0].id, "default");  // forgotten: shows the main window
    invoke(server->calls[1].id, "default");
    invoke(server->calls[50].id, "default");
    ASSERT_TRUE(wait_until([&] { return steps.size() >= 3; }));
    EXPECT_EQ(steps, (std::vector<std::string>{"main", "report.html?task=2", "report.html?task=51"}));

    // Within the newest 50 a file action opens the file.
    steps.clear();
    // This is the 52nd alert. The remembered 50 are now tasks 3 to 51 plus this one, so its click
    // still reaches the file opener.
    alerts::notify("Report ready", "Q4", alerts::OpenFile{"/reports/Q4.docx"});
    ASSERT_TRUE(wait_until([] { return server->calls.size() == 52; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    invoke(server->calls[51].id, "default");
    ASSERT_TRUE(wait_until([&] { return !steps.empty(); }));
    EXPECT_EQ(steps, (std::vector<std::string>{"open /reports/Q4.docx"}));

    platform::notifications::set_click_handler({});
    // Uninstalls the Desktop, whose callbacks reference `steps` from this test.
    alerts::install({});
}

}  // namespace
