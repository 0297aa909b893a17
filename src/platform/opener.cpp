// opener.cpp — the system's default handlers, reached through Qt, which asks the
// desktop's own opener (the portal, xdg-open, or the browser named in $BROWSER).
#include "platform/opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform::opener {

Result<void> open_url(const std::string& address) {
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid()) return Failure::say("not an address the system can open");
    if (!QDesktopServices::openUrl(url))
        return Failure::say("the system has no program for " + url.scheme().toStdString() + " addresses");
    return {};
}

Result<void> open_path(const std::filesystem::path& path) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
    if (!QDesktopServices::openUrl(url)) return Failure::say("the system has no program to open " + path.string());
    return {};
}

}  // namespace platform::opener
