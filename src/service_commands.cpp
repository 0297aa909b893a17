// service_commands.cpp — sign-in and account commands, and the cookie mirror.
#include "service_commands.h"

#include "cookies.h"
#include "host/host.h"
#include "screens.h"
#include "shell.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace service_commands {
namespace {

cookies::Cookie mirrored(const QNetworkCookie& c) {
    cookies::Cookie out;
    out.name = c.name().toStdString();
    out.value = c.value().toStdString();
    out.domain = c.domain().toStdString();
    out.path = c.path().toStdString();
    out.secure = c.isSecure();
    out.http_only = c.isHttpOnly();
    if (!c.isSessionCookie()) out.expiry = c.expirationDate().toSecsSinceEpoch();
    return out;
}

}  // namespace

Reply app_account(const commands::Args&, const dispatch::Caller&) { return shell::app_account(); }

Reply app_state(const commands::Args&, const dispatch::Caller&) { return shell::app_state(); }

Reply app_sign_in(const commands::Args&, const dispatch::Caller&) {
    return shell::app_sign_in([] { return region::open_site_home(); });
}

void mirror_cookies() {
    static bool started = false;
    if (started) return;
    started = true;
    QWebEngineCookieStore* store = host::profile()->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                     [](const QNetworkCookie& c) { cookies::add(mirrored(c)); });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
                     [](const QNetworkCookie& c) { cookies::remove(mirrored(c)); });
    store->loadAllCookies();
}

}  // namespace service_commands

namespace {

// The mirror must be fed before the first page asks for the account, and the
// profile exists only once the application does: start right after the
// application object is made, as soon as its event loop runs.
void start_mirror_with_the_application() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { service_commands::mirror_cookies(); }, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start_mirror_with_the_application)
