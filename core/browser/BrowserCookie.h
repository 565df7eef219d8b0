#pragma once
// The forum's login as a browser keeps it: cookies read from a pasted
// "a=b; c=d" string, a Netscape cookies.txt file or a browser's own store,
// sorted into those of the forum's host that make its login. Every value is
// a secret: none is ever put into a message.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct BrowserCookie {
    QString domain;        // as stored: "bbs.example.org" or ".example.org"
    QString path = QStringLiteral("/");
    bool secure = false;
    bool httpOnly = false;
    qint64 expiry = 0;     // seconds since the epoch; 0: a session cookie
    QString name;
    QByteArray value;

    bool operator==(const BrowserCookie&) const = default;
};

namespace browsercookies {

// A login kept from a pasted string or a session cookie lasts as long as
// the forum's own "remember me" (30 days) in the tool's store.
constexpr qint64 heldSeconds = 30LL * 24 * 3600;

// "a=b; c=d", as copied from a browser's developer tools or a request's
// Cookie header (a leading "Cookie:", quotes around it, line breaks and
// blanks are forgiven). The cookies belong to `host`. Nothing when the text
// holds no cookie.
QList<BrowserCookie> parsePasted(const QString& text, const QString& host, qint64 now);
// Netscape cookies.txt lines; a "#HttpOnly_" line is a cookie, other "#"
// lines are comments.
QList<BrowserCookie> parseCookiesTxt(const QByteArray& content);
// The text looks like a cookies.txt file rather than a pasted string.
bool looksLikeCookiesTxt(const QByteArray& content);

// The browser would send it to `host`: the same host, or a domain cookie of
// a domain above it.
bool sentTo(const BrowserCookie& cookie, const QString& host);

struct Selection {
    QList<BrowserCookie> cookies; // the forum host's, ready for the store
    QString problem;              // why there is no login to take (empty: there is)
    qint64 loginExpiry = 0;       // the login cookie's expiry as the browser had it (0: session)
};
// The forum host's cookies that are still valid, with the login among them
// ("<prefix>_auth"); an expired login is refused with its date (local time).
Selection selectLogin(const QList<BrowserCookie>& cookies, const QString& host, qint64 now);

// The cookie as a line of the tool's cookie store (Netscape format); its
// expiry made persistent for a held login.
QByteArray storeLine(const BrowserCookie& cookie, qint64 now);

} // namespace browsercookies
