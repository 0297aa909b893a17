// opener.cpp — the system's default handlers, reached through Qt, which asks the
// desktop's own opener (the portal, xdg-open, or the browser named in $BROWSER).
#include "platform/opener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>

namespace platform::opener {

Result<void> open_url(const std::string& address) {
    // Strict mode rejects malformed percent-encoding instead of repairing it, so such an address
    // fails here.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid()) return Failure::say("not an address the system can open");
    // This returns false when no handler is registered for the scheme, or when starting the
    // handler fails.
    if (!QDesktopServices::openUrl(url))
        return Failure::say("the system has no program for " + url.scheme().toStdString() + " addresses");
    return {};
}

Result<void> open_path(const std::filesystem::path& path) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
    if (!QDesktopServices::openUrl(url)) return Failure::say("the system has no program to open " + path.string());
    return {};
}

namespace {

// The file manager's own D-Bus request ("ShowItems", "ShowFolders") for one path.
bool ask_file_manager(const QString& method, const std::filesystem::path& path) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"), method);
    // The arguments are the list of URIs to show and a startup id, which is left empty.
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    // The call blocks the caller for up to 5000 ms. An error reply, a missing file manager or a
    // timeout all return false, so the caller falls back.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

Result<void> show_in_folder(const std::filesystem::path& file) {
    if (ask_file_manager(QStringLiteral("ShowItems"), file)) return {};
    // The fallback opens the parent folder, but the file is not selected in it.
    return open_path(file.parent_path());
}

Result<void> show_folder(const std::filesystem::path& folder) {
    if (ask_file_manager(QStringLiteral("ShowFolders"), folder)) return {};
    // Without the file manager's request, the folder goes to its default handler like any other
    // path.
    return open_path(folder);
}

}  // namespace platform::opener
