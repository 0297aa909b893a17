// cookie_mirror.cpp — the web profile's cookie store, copied into the mirror.
#include "service/cookie_mirror.h"

#include "service/cookies.h"
#include "host/host.h"
#include "platform/log.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace cookie_mirror {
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

void start() {
    static bool started = false;
    if (started) return;
    started = true;
    // The store reports cookies as they change, never those it loads from its
    // file (on Qt 6.4 loadAllCookies gives nothing either): read the stored ones
    // first, while the engine does not hold the file yet.
    auto stored = cookies::read_stored(host::cookie_database(), QDateTime::currentSecsSinceEpoch());
    if (stored) {
        for (auto& c : *stored) cookies::add(std::move(c));
    } else {
        platform::logging::get("cookies")->warn("starting without the stored sign-in: {}", stored.error().text);
    }
    QWebEngineCookieStore* store = host::profile()->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                     [](const QNetworkCookie& c) { cookies::add(mirrored(c)); });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
                     [](const QNetworkCookie& c) { cookies::remove(mirrored(c)); });
    store->loadAllCookies();
}

}  // namespace cookie_mirror
