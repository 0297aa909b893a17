// notification_server.cpp — the desktop's notification service as the page
// tests need it: it owns org.freedesktop.Notifications on the session bus,
// answers Notify with ids of its own (1, 2, ...), writes each call as one JSON
// line {"id", "app", "summary", "body", "actions"} on standard output, and on a
// line "click N" from standard input says that notification N was clicked
// (ActionInvoked N "default"), as a notification popup does.
//
// It writes "ready" once it owns the name; it ends when standard input closes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr auto service = "org.freedesktop.Notifications";
constexpr auto object_path = "/org/freedesktop/Notifications";

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Server final : public QDBusVirtualObject {
public:
    uint last_id = 0;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QStringList{"actions", "body"}));
            return true;
        }
        if (message.member() == QLatin1String("GetServerInformation")) {
            connection.send(message.createReply(QVariantList{"recorder", "vexa-tests", "1", "1.2"}));
            return true;
        }
        if (message.member() != QLatin1String("Notify")) return false;
        const auto a = message.arguments();
        const uint id = ++last_id;
        QJsonObject call{{"id", static_cast<int>(id)},
                         {"app", a.value(0).toString()},
                         {"summary", a.value(3).toString()},
                         {"body", a.value(4).toString()},
                         {"actions", QJsonArray::fromStringList(a.value(5).toStringList())}};
        connection.send(message.createReply(QVariant::fromValue(id)));
        say(QJsonDocument(call).toJson(QJsonDocument::Compact));
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto bus = QDBusConnection::sessionBus();
    Server server;
    if (!bus.isConnected() || !bus.registerVirtualObject(object_path, &server) || !bus.registerService(service)) {
        std::fprintf(stderr, "notification_server: could not own %s on the session bus\n", service);
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            QCoreApplication::exit(0);
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind("click ", 0) != 0) continue;
            auto signal = QDBusMessage::createSignal(object_path, service, "ActionInvoked");
            signal << static_cast<uint>(std::stoul(line.substr(6))) << QStringLiteral("default");
            bus.send(signal);
        }
    });
    say("ready");
    return app.exec();
}
