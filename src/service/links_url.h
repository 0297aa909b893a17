// links_url.h — the engine's URLs as the link rules read them.
#pragma once

#include "service/links.h"

#include <QUrl>

namespace links {

// Scheme in lower case, the host in its ASCII (punycode) form when there is one,
// and the whole address encoded.
inline Address address_of(const QUrl& url) {
    Address a;
    a.scheme = url.scheme().toLower().toStdString();
    const QString host = url.host(QUrl::FullyEncoded);
    if (!host.isEmpty()) a.host = host.toStdString();
    a.text = url.toEncoded().toStdString();
    return a;
}

}  // namespace links
