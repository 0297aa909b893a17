// scheme.cpp — serving the embedded pages from the program's resources under
// vexa://app/, and the web profile that uses the scheme.
#include "host/host.h"
#include "host/pages.h"

#include "platform/log.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace host {
namespace {

// Resources compiled from ui/ sit under this prefix.
QString resource_path(std::string_view key) { return ":/ui" + QString::fromUtf8(key.data(), qsizetype(key.size())); }

class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // Answers each request on the page scheme with a failure code or a resource's bytes. The URL's
    // host must be pages::host, and pages::resolve turns the decoded path into a resource key.
    // Only HTML is rewritten before it is sent.
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        if (url.host() != QLatin1String(pages::host.data(), qsizetype(pages::host.size()))) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const auto path = url.path(QUrl::FullyDecoded).toStdString();
        // The lambda lets pages::resolve test candidate keys against the compiled resources, so a
        // key that comes back names an existing file under :/ui. No key means UrlNotFound.
        auto key = pages::resolve(path, [](std::string_view k) { return QFile::exists(resource_path(k)); });
        if (!key) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QFile file(resource_path(*key));
        if (!file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        QByteArray body = file.readAll();
        const auto type = pages::content_type(*key);
        // Only HTML gets the context's page values and then its policy. Every other type is sent
        // byte for byte as stored.
        if (type == "text/html") {
            const auto filled = pages::with_values(std::string_view(body.constData(), std::size_t(body.size())),
                                                   context().page_values);
            const auto html = pages::with_policy(filled, context().policy);
            body = QByteArray(html.data(), qsizetype(html.size()));
        }
        // The buffer is parented to the job, so it is deleted together with the job.
        auto* buffer = new QBuffer(job);
        buffer->setData(body);
        job->reply(QByteArray(type.data(), qsizetype(type.size())), buffer);
    }
};

}  // namespace

// Passes unless the process runs as root with the sandbox still on. A non-root user, a set
// QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox as one whitespace-separated word of
// QTWEBENGINE_CHROMIUM_FLAGS each let it start. For example, the flags "--foo --no-sandbox" pass,
// while "--no-sandbox=1" does not match.
Result<void> engine_can_start() {
    if (geteuid() != 0 || std::getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr) return {};
    if (const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) {
        std::istringstream words(flags);
        for (std::string word; words >> word;)
            if (word == "--no-sandbox") return {};
    }
    return Failure::say(
        "it was started as root, and as root the web engine runs only with its sandbox off; start it as your "
        "own user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run it as root without the sandbox");
}

void register_scheme() {
    QWebEngineUrlScheme scheme(QByteArray(pages::scheme.data(), qsizetype(pages::scheme.size())));
    // Host syntax makes pages::host the host part of the URL, which requestStarted compares.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so pages count as a secure context; nothing more: no access to local files.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {
// The one profile, made by profile() on its first call and deleted by release_profile().
// release_profile() also resets it, so a later call makes a fresh one.
QWebEngineProfile* shared = nullptr;
}  // namespace

namespace {
// The folder where the profile keeps what it stores, private to the user.
std::filesystem::path web_storage() { return platform::paths::data_dir() / "webengine"; }
}  // namespace

// The engine's name for the file of its persistent cookies, in the storage folder.
std::filesystem::path cookie_database() { return web_storage() / "Cookies"; }

QWebEngineProfile* profile() {
    if (shared == nullptr) shared = [] {
        auto* p = new QWebEngineProfile(QStringLiteral("vexa"), QCoreApplication::instance());
        const auto storage = web_storage();
        std::error_code ec;
        std::filesystem::create_directories(storage, ec);
        // owner_all leaves read, write and search to the owner alone. A failure is only logged,
        // and the profile is still made and used.
        std::filesystem::permissions(storage, std::filesystem::perms::owner_all, ec);
        if (ec) platform::logging::get("host")->warn("could not make the web storage private: {}", ec.message());
        p->setPersistentStoragePath(QString::fromStdString(storage.string()));
        p->setCachePath(QString::fromStdString((storage / "cache").string()));
        // The handler is parented to the profile, so it is deleted with it.
        p->installUrlSchemeHandler(QByteArray(pages::scheme.data(), qsizetype(pages::scheme.size())),
                                   new PageSchemeHandler(p));
        return p;
    }();
    return shared;
}

void release_profile() {
    delete shared;
    shared = nullptr;
}

}  // namespace host
