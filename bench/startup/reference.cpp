// The yardstick of the start-up benchmark: the least a Qt WebEngine program
// can be while still showing a page the way the desktop program does. One
// window, one small page compiled in as a resource and served through a scheme
// handler of its own, the default web profile, nothing else.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

class PageHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        QFile file(QStringLiteral(":/reference.html"));
        if (job->requestUrl().path() != QLatin1String("/reference.html") || !file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* body = new QBuffer(job);
        body->setData(file.readAll());
        job->reply("text/html", body);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QWebEngineUrlScheme scheme("reference");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);

    QApplication app(argc, argv);
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("reference", new PageHandler(&app));

    QWebEngineView view;
    view.resize(1360, 860);
    view.load(QUrl(QStringLiteral("reference://page/reference.html")));
    view.show();
    return app.exec();
}
