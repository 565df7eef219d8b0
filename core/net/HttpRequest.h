#pragma once
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <stdexcept>

#include "core/net/ServerCertificate.h"

class AbortSignal;
class CookieStore;

// libcurl's process-wide set-up, done once before the first handle of any kind.
void ensureCurlReady();

struct HttpError : std::runtime_error {
    // Why the forum could not be reached, in the member's words.
    // Tls: the encrypted connection failed or its certificate was not trusted (see tls).
    // Undecodable: the answer came compressed in a way this client cannot undo.
    enum class Reason { Other, Refused, TimedOut, HostNotFound, Broken, Aborted, Elsewhere, Tls, Undecodable };
    explicit HttpError(const char* what, Reason why = Reason::Other) : std::runtime_error(what), reason(why) {}
    Reason reason;
    std::shared_ptr<const TlsProblem> tls; // with Reason::Tls
};
// "连接被拒绝", "超时", "找不到主机", "连接中断", "转到了另一个服务器",
// "论坛的回答经过了本程序无法解开的压缩（gzip）", or the client's own words.
QString plainReason(const HttpError& error);

// One synchronous HTTP exchange over libcurl: open, set headers, send, then
// read the answer as bytes, as decoded text, or its header block.
// Only http and https are spoken (also after redirects); the connection must
// come up within 15 s and the whole exchange, redirects included, end within
// 60 s (or its own shorter limit); an answer larger than maxResponseBytes is
// refused. Every request asks for the compressions the HTTP client can
// undo; an answer compressed otherwise (a front server that compresses
// unasked, an encoding the client was built without) fails the exchange
// as undecodable, never reaching the caller as the forum's page.
class HttpRequest {
public:
    static constexpr qsizetype maxResponseBytes = 8 * 1024 * 1024;

    // What a request takes of its cookie store: the cookies with the
    // connections, or only the connections (kept open between requests and
    // shared with every other request of the store).
    enum class StoreUse { CookiesAndConnections, ConnectionsOnly };
    // cookies == nullptr: the request neither sends nor stores cookies, and
    // its connection closes with it.
    // abort, when given, ends the exchange early (HttpError "aborted").
    explicit HttpRequest(CookieStore* cookies, AbortSignal* abort = nullptr,
                         StoreUse use = StoreUse::CookiesAndConnections);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Throws HttpError for a method other than "GET" or "POST".
    void open(const QString& method, const QString& url);
    void setRequestHeader(const QString& name, const QString& value);
    // A shorter limit for the whole exchange than the usual 60 s (a clock
    // question that must not hold up what follows it).
    void setTimeLimit(long ms) { timeLimitMs_ = ms; }
    // Redirects are followed only on the server (scheme, host and port) the
    // request was opened for; one elsewhere fails the exchange (a picture
    // the forum names is fetched from the forum, never from where it points).
    void keepToServer() { keepToServer_ = true; }
    // https: trusts this one certificate (PEM) alone instead of the
    // machine's authorities; the host name and the dates are still checked.
    void trustOnly(const QByteArray& certificatePem) { pinnedPem_ = certificatePem; }
    // Sends with the body, or without one when hasBody is false. Throws
    // HttpError when the exchange fails; the status code is not examined.
    void send(const QByteArray& body = {}, bool hasBody = false);

    QByteArray responseBody() const { return body_; }
    // The body decoded with the charset the answer declares, else with
    // fallbackCodePage (the forum's code page).
    QString responseText(const QString& fallbackCodePage) const;
    QByteArray allResponseHeaders() const { return headers_; }
    long status() const { return status_; }
    // Where a redirect that was not followed points (a post's); empty for none.
    QString redirectTarget() const { return redirectTarget_; }
    // The first redirect followed, when it led from http to https on the
    // same host and path (a forum that moved to https): from and to.
    QPair<QString, QString> upgradeFollowed() const { return upgrade_; }
    // Whether the last exchange opened a connection of its own (none was
    // kept open, or the kept one had been closed by the server).
    bool openedConnection() const;

    // The charset a page declares (Content-Type, else a meta tag or XML
    // declaration near the top), or empty.
    // Whether a GET may follow a redirect from `from` to `to`: only to http
    // and https addresses, and never from https down to http.
    static bool redirectAllowed(const QString& from, const QString& to);
    // Whether `to` is `from` moved to https: http to https, the same host,
    // path and query (the port may change with the scheme).
    static bool isHttpsUpgrade(const QString& from, const QString& to);
    static constexpr int maxRedirects = 10;

    static QString declaredCharset(const QByteArray& headers, const QByteArray& body);

    // The value of the last header line named `name` in a header block: a
    // line ends where the HTTP client ended it (at LF, its CR dropped), and
    // the name must stand at the start of the line, whole, before its colon.
    // Null when there is none.
    static QByteArray headerField(const QByteArray& headers, const QByteArray& name);

    // Shortens the time-outs (tests of a silent server).
    static void setTimeoutsForTesting(long connectMs, long totalMs);

private:
    void perform(long timeLimitMs);
    [[noreturn]] void throwTlsError(const char* clientWords, int code, long timeLimitMs);
    void followRedirects(const QDeadlineTimer& deadline);
    void refuseUndecodedBody();

    CookieStore* cookies_;
    AbortSignal* abort_;
    StoreUse storeUse_;
    void* curl_;
    QString method_;
    QString url_;
    QList<QPair<QString, QString>> requestHeaders_;
    bool opened_ = false;
    long timeLimitMs_ = 0; // 0: the usual limit
    bool keepToServer_ = false;
    QByteArray pinnedPem_;
    QString redirectTarget_;
    QPair<QString, QString> upgrade_;
    QByteArray body_;
    QByteArray headers_;
    long status_ = 0;
};
