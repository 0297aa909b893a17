// notifications.cpp — Notify calls and the ActionInvoked signal over QtDBus.
#include "platform/notifications.h"

#include "platform/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QVariantMap>

#include <deque>
#include <utility>

namespace platform::notifications {
namespace {

constexpr auto service = "org.freedesktop.Notifications";
constexpr auto object_path = "/org/freedesktop/Notifications";
constexpr auto interface_name = "org.freedesktop.Notifications";

// The service's ids of the newest notifications, with ours. A click on an older
// one than these is no longer ours to name. The alerts keep the actions of the
// 50 newest notifications that have one; this keeps far more, so notifications
// without an action in between never hide a click the alerts could still act on.
constexpr std::size_t remembered = 500;

class Listener final : public QObject {
    Q_OBJECT
public:
    std::deque<std::pair<std::uint32_t, std::uint32_t>> shown;  // service id, our id
    std::function<void(std::uint32_t)> on_click;
    bool connected = false;

public slots:
    void actionInvoked(uint service_id, const QString& action) {
        // "default" is the action of a click on the notification itself.
        if (action != QLatin1String("default") || !on_click) return;
        for (const auto& [sid, ours] : shown) {
            if (sid == service_id) {
                on_click(ours);
                return;
            }
        }
    }
};

Listener& listener() {
    static auto* l = new Listener;
    if (!l->connected) {
        l->connected = QDBusConnection::sessionBus().connect(service, object_path, interface_name, "ActionInvoked",
                                                             l, SLOT(actionInvoked(uint, QString)));
    }
    return *l;
}

// Sends the Notify call itself. A server that announces "body-markup" reads the
// body as a small markup language (bold, links, images); our bodies are plain
// text, report titles and file names among them, so there they are escaped.
void notify(std::uint32_t id, const std::string& title, const std::string& body, bool body_markup) {
    Listener& l = listener();
    QString shown_body = QString::fromStdString(body);
    if (body_markup) shown_body = shown_body.toHtmlEscaped();
    auto call = QDBusMessage::createMethodCall(service, object_path, interface_name, "Notify");
    call << QString("VEXA") << uint(0) << QString() << QString::fromStdString(title) << shown_body
         << QStringList{"default", "Open"} << QVariantMap{} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), &l);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &l, [id, &l](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            logging::get("alerts")->warn("could not show a notification: {}", reply.error().message().toStdString());
            return;
        }
        l.shown.emplace_back(reply.value(), id);
        while (l.shown.size() > remembered) l.shown.pop_front();
    });
}

}  // namespace

// The server is asked for its capabilities before every notification, since
// another notification server may have taken the name since the last one.
// Replies come in the order of the calls, so notifications keep their order.
void show(std::uint32_t id, const std::string& title, const std::string& body) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logging::get("alerts")->warn("could not show a notification: {}", "no session bus");
        return;
    }
    Listener& l = listener();
    auto call = QDBusMessage::createMethodCall(service, object_path, interface_name, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &l);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &l, [id, title, body](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QStringList> reply = *w;
        w->deleteLater();
        // A server that cannot say takes the body as the plain text it is; if
        // it cannot take the notification either, Notify's failure is logged.
        notify(id, title, body, !reply.isError() && reply.value().contains(QStringLiteral("body-markup")));
    });
}

void set_click_handler(std::function<void(std::uint32_t id)> on_click) { listener().on_click = std::move(on_click); }

}  // namespace platform::notifications

#include "notifications.moc"
