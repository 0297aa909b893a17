// cookie_mirror.cpp — the web profile's cookie store, copied into the mirror,
// and the sign-in kept in a file of the program's own.
#include "service/cookie_mirror.h"

#include "service/cookies.h"
#include "host/host.h"
#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "service/region.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkCookie>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace cookie_mirror {
namespace {

auto log() { return platform::logging::get("cookies"); }

// Sign-in changes come in pairs (an overwrite is a removal, then the new
// cookie); one write after a short pause holds the pair, and still lands on the
// disk well within a second of the change.
constexpr int save_delay_ms = 150;

std::filesystem::path kept_file() { return platform::paths::data_dir() / "sign-in" / "sign-in.json"; }

std::int64_t now_seconds() { return QDateTime::currentSecsSinceEpoch(); }

cookies::Cookie mirrored(const QNetworkCookie& c) {
    cookies::Cookie out;
    out.name = c.name().toStdString();
    out.value = c.value().toStdString();
    out.domain = c.domain().toStdString();
    out.path = c.path().toStdString();
    out.secure = c.isSecure();
    out.http_only = c.isHttpOnly();
    if (!c.isSessionCookie()) out.expiry = c.expirationDate().toSecsSinceEpoch();
    switch (c.sameSitePolicy()) {
    case QNetworkCookie::SameSite::None: out.same_site = "None"; break;
    case QNetworkCookie::SameSite::Lax: out.same_site = "Lax"; break;
    case QNetworkCookie::SameSite::Strict: out.same_site = "Strict"; break;
    case QNetworkCookie::SameSite::Default: break;
    }
    return out;
}

// The cookie as the engine's store takes it, with the address it belongs to. A
// domain without a leading dot is a host-only cookie: it is given by its address
// alone, since the store would widen a named domain to its subdomains.
std::pair<QNetworkCookie, QUrl> for_engine(const cookies::Cookie& c) {
    QNetworkCookie out(QByteArray::fromStdString(c.name), QByteArray::fromStdString(c.value));
    out.setPath(QString::fromStdString(c.path));
    out.setSecure(c.secure);
    out.setHttpOnly(c.http_only);
    if (c.expiry) out.setExpirationDate(QDateTime::fromSecsSinceEpoch(*c.expiry));
    if (c.same_site == "None") out.setSameSitePolicy(QNetworkCookie::SameSite::None);
    else if (c.same_site == "Lax") out.setSameSitePolicy(QNetworkCookie::SameSite::Lax);
    else if (c.same_site == "Strict") out.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
    std::string host = c.domain;
    if (!host.empty() && host.front() == '.') out.setDomain(QString::fromStdString(host));
    while (!host.empty() && host.front() == '.') host.erase(0, 1);
    if (host.find(':') != std::string::npos) host = "[" + host + "]";  // an IPv6 address
    QUrl origin;
    origin.setScheme(c.secure ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(QString::fromStdString(host));
    origin.setPath(QStringLiteral("/"));
    return {out, origin};
}

// The sign-in cookies of the mirror as they would be kept now.
std::vector<cookies::Cookie> sign_ins_now() {
    const auto sites = region::site_domains();
    std::vector<cookies::Cookie> out;
    const auto now = now_seconds();
    for (auto& c : cookies::all())
        if (cookies::is_sign_in(c, sites) && *c.expiry > now) out.push_back(std::move(c));
    return out;
}

// What the kept file holds, none when there is no readable file; it is
// replaced only when the mirror's sign-ins differ from it.
std::optional<std::vector<cookies::Cookie>> last_kept;
QTimer* save_timer = nullptr;

void save_if_changed() {
    auto now = sign_ins_now();
    if (last_kept && now == *last_kept) return;
    if (auto saved = cookies::save_kept(kept_file(), now); !saved) {
        log()->warn("could not keep the sign-in: {}", saved.error().text);
        return;
    }
    last_kept = std::move(now);
}

void on_changed(const cookies::Cookie& c) {
    if (c.name == cookies::token_name && save_timer != nullptr) save_timer->start();
}

// Puts the kept sign-in back into the engine's store, and into the mirror,
// where the engine's own file missed it: the program was ended before the engine
// wrote the file.
void repair(QWebEngineCookieStore* store, const std::vector<cookies::Cookie>& stored) {
    const auto kept = cookies::load_kept(kept_file());
    if (kept) last_kept = kept->sign_ins;
    const auto sites = region::site_domains();
    std::vector<cookies::Cookie> engine;
    for (const auto& c : stored)
        if (cookies::is_sign_in(c, sites)) engine.push_back(c);
    const auto plan = cookies::repair(engine, cookies::written_at(host::cookie_database()), kept, now_seconds());
    for (const auto& c : plan.forget) {
        cookies::remove(c);
        const auto [cookie, origin] = for_engine(c);
        store->deleteCookie(cookie, origin);
    }
    for (const auto& c : plan.restore) {
        cookies::add(c);
        const auto [cookie, origin] = for_engine(c);
        store->setCookie(cookie, origin);
    }
    if (!plan.forget.empty() || !plan.restore.empty())
        log()->info("put the kept sign-in back: {} restored, {} signed out", plan.restore.size(), plan.forget.size());
}

}  // namespace

void start() {
    static bool started = false;
    if (started) return;
    started = true;
    // The store reports cookies as they change, never those it loads from its
    // file (on Qt 6.4 loadAllCookies gives nothing either): read the stored ones
    // first, while the engine does not hold the file yet.
    auto stored = cookies::read_stored(host::cookie_database(), now_seconds());
    if (stored) {
        for (const auto& c : *stored) cookies::add(c);
    } else {
        log()->warn("starting without the stored sign-in: {}", stored.error().text);
    }
    QWebEngineCookieStore* store = host::profile()->cookieStore();
    // A write cut short by a kill may have left its temporary copy of the token.
    if (auto removed = platform::atomic_file::remove_leftover(kept_file()); !removed)
        log()->warn("could not remove the kept sign-in's temporary file: {}", removed.error().text);
    repair(store, stored ? *stored : std::vector<cookies::Cookie>{});
    // From here on the kept file follows the mirror; it starts as the repair left it.
    save_if_changed();

    save_timer = new QTimer(store);
    QObject::connect(save_timer, &QObject::destroyed, [] { save_timer = nullptr; });
    save_timer->setSingleShot(true);
    save_timer->setInterval(save_delay_ms);
    QObject::connect(save_timer, &QTimer::timeout, store, &save_if_changed);
    // A change still waiting when the program quits is written before it ends.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, store, [] {
        if (save_timer != nullptr && save_timer->isActive()) {
            save_timer->stop();
            save_if_changed();
        }
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store, [](const QNetworkCookie& c) {
        const auto cookie = mirrored(c);
        cookies::add(cookie);
        on_changed(cookie);
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store, [](const QNetworkCookie& c) {
        const auto cookie = mirrored(c);
        cookies::remove(cookie);
        on_changed(cookie);
    });
    store->loadAllCookies();
}

}  // namespace cookie_mirror
