#pragma once
#include <QString>
#include <optional>

// An http(s) address reduced to what names its server and folder: scheme and
// host in lower case, no trailing dot after the host, the scheme's own port
// spelled out, no trailing slash. Two spellings of one place compare equal.
struct WebAddress {
    QString scheme;
    QString host;
    int port = 0;
    QString folder;

    bool sameServer(const WebAddress& other) const { return host == other.host && port == other.port; }
    bool operator==(const WebAddress&) const = default;
};

// Nothing for an address that is not http(s) or names no host.
std::optional<WebAddress> webAddressOf(const QString& address);
