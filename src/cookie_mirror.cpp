// cookie_mirror.cpp — the web profile's cookie store, copied into the mirror.
#include "cookie_mirror.h"

#include "cookies.h"
#include "host/host.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace cookie_mirror {
namespace {

// Copies each field of the Qt cookie. A session cookie leaves expiry at the record's default, and
// any other cookie gets its expiration date as seconds since the Unix epoch.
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

// The static flag makes later calls return at once, so each store signal is connected only once
// and no cookie reaches the mirror twice through a second handler.
void start() {
    static bool started = false;
    if (started) return;
    started = true;
    QWebEngineCookieStore* store = host::profile()->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                     [](const QNetworkCookie& c) { cookies::add(mirrored(c)); });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
                     [](const QNetworkCookie& c) { cookies::remove(mirrored(c)); });
    // This is called after both connections, so the cookies already stored in the profile also
    // arrive through cookieAdded and reach the mirror.
    store->loadAllCookies();
}

}  // namespace cookie_mirror
