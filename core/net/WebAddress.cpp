#include "core/net/WebAddress.h"

#include <QUrl>

std::optional<WebAddress> webAddressOf(const QString& address)
{
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    WebAddress w{scheme, url.host().toLower(), url.port(scheme == u"https" ? 443 : 80), url.path()};
    if (w.host.endsWith(u'.'))
        w.host.chop(1);
    while (w.folder.endsWith(u'/'))
        w.folder.chop(1);
    return w;
}
