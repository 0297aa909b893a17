// bridge.cpp — the native side of the command bridge: one object per page of a
// window that may call commands, published to the page over QWebChannel.
#include "host/host.h"
#include "host/pages.h"
#include "host/runtime.h"

#include "platform/log.h"
#include "platform/strict_json.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <memory>
#include <mutex>

namespace host {
namespace {

// The replace handler substitutes invalid UTF-8 instead of throwing, so a bad string in a reply or
// message still reaches the page.
std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Which document of the page the channels belong to. A channel of an earlier
// document is closed: its messages are dropped and its sender says so.
struct Document {
    // Every channel sender shares this through a shared_ptr, so the state stays readable after the
    // Bridge is destroyed while a task still holds a sender.
    std::mutex lock;
    QString token;
    bool page_alive = true;
};

class Bridge final : public QObject {
    Q_OBJECT
public:
    // The page is the QObject parent and owns the Bridge. page_ is a QPointer, so it reads as null
    // once the page is deleted.
    Bridge(QWebEnginePage* page, std::string window)
        : QObject(page), page_(page), window_(std::move(window)), document_(std::make_shared<Document>()) {}

    // Senders held by running tasks return false from now on instead of posting to a dead bridge.
    ~Bridge() override {
        std::lock_guard guard(document_->lock);
        document_->page_alive = false;
    }

    // Called by the page through the channel, on the UI thread.
    Q_INVOKABLE void call(const QString& token, int id, const QString& name, const QString& args, bool bytes) {
        {
            std::lock_guard guard(document_->lock);
            // The latest call's token becomes the current document. If a reloaded page calls with
            // token B, a sender made under token A returns false from then on.
            document_->token = token;
        }
        // Posted closures check this QPointer and emit nothing if the Bridge was deleted before
        // the UI thread ran them.
        QPointer<Bridge> self(this);
        auto answer = [self, token, id](const Reply& reply) {
            const auto payload = QString::fromStdString(json_text(reply.ok ? reply.value : nlohmann::json(reply.failure)));
            // answer may be called from a task's thread; posting keeps every signal emission on
            // the UI thread.
            runtime::post_ui([self, token, id, ok = reply.ok, payload] {
                if (self) emit self->answered(token, id, ok, payload);
            });
        };

        const std::string command = name.toStdString();
        const QUrl url = page_ ? page_->url() : QUrl();
        // With no page left, the empty URL gives an empty scheme and host for the origin check.
        const bool own_page = pages::is_own_origin(url.scheme().toStdString(), url.host().toStdString());
        if (auto allowed = permissions::check(context().permissions, command, window_, own_page); !allowed) {
            answer(Reply::fail(allowed.error()));
            return;
        }

        dispatch::Invocation invocation;
        invocation.name = command;
        invocation.payload.bytes = bytes;
        if (!bytes) {
            auto parsed = platform::strict_json::parse_dom(args.toStdString());
            // Unparsable text becomes JSON null. decode treats that as having none of the keys, so
            // the page gets the first missing-key refusal.
            invocation.payload.json = parsed ? std::move(parsed).value() : nullptr;
        }
        invocation.caller.window = window_;
        invocation.caller.channel = [self, document = document_, token](ChannelId channel) -> ChannelSender {
            return [self, document, token, channel](const nlohmann::json& message) {
                {
                    std::lock_guard guard(document->lock);
                    // The token is compared under the lock; the message is posted after the lock
                    // is released.
                    if (!document->page_alive || document->token != token) return false;
                }
                const auto payload = QString::fromStdString(json_text(message));
                runtime::post_ui([self, token, channel, payload] {
                    if (self) emit self->delivered(token, channel.number, payload);
                });
                return true;
            };
        };
        invocation.answer = answer;
        // A false return means no body is wired for the name, so the page gets the not-found
        // failure.
        if (!dispatch::invoke(context().commands, std::move(invocation))) {
            answer(Reply::fail(dispatch::not_found(command)));
        }
    }

signals:
    void answered(const QString& token, int id, bool ok, const QString& payload);
    void delivered(const QString& token, uint channel, const QString& payload);

private:
    QPointer<QWebEnginePage> page_;
    std::string window_;
    std::shared_ptr<Document> document_;
};

// On failure the empty text is logged and returned, so the bridge script is still built from
// whatever could be read.
QString read_resource(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        platform::logging::get("host")->error("could not read {}", path.toStdString());
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

}  // namespace

void install_bridge(QWebEnginePage* page, const std::string& window) {
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("vexaBridge"), new Bridge(page, window));
    page->setWebChannel(channel, QWebEngineScript::MainWorld);

    // qwebchannel.js and our part run in one function scope, so the page sees
    // only window.vexa.
    static const QString source = "(function () {\n" + read_resource(":/qtwebchannel/qwebchannel.js") + "\n" +
                                  read_resource(":/host/bridge.js") + "\n})();\n";
    QWebEngineScript script;
    script.setName(QStringLiteral("vexa-bridge"));
    script.setSourceCode(source);
    // DocumentCreation runs the script before the page's own scripts, so window.vexa already
    // exists for them. Subframes get no bridge.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
}

}  // namespace host

#include "bridge.moc"
