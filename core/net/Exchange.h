#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QPair>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

struct TlsProblem;

class AbortSignal;
class CookieStore;

// An HTTP date ("Tue, 15 Dec 2026 16:00:31 GMT") as UTC; invalid when the
// text is not one.
QDateTime httpDate(const QString& text);

// What the forum answered to one request.
struct ForumAnswer {
    bool received = false; // false: no answer (unreachable, time-out, cut short, aborted)
    long status = 0;
    QString text;          // the body decoded, whatever the status
    QByteArray body;       // the body as it came (a picture)
    QString charset;       // as the answer declares it (header, meta or XML prolog); empty when it does not
    QDateTime date;        // the forum's Date header (UTC); invalid when there is none

    // Why no answer came (unreachable, time-out, cut short), as the member
    // reads it: "无法连接论坛 http://host：连接被拒绝"; or why the answer was an
    // error page: "论坛暂时无法访问（HTTP 503）". Empty when a page came or the
    // exchange was aborted.
    QString failure;
    // A GET held to its server was redirected to another one, not followed.
    bool redirectedElsewhere = false;
    // The request was redirected to the same address on https (followed for
    // a GET, not for a post): where it pointed.
    QString movedToHttps;
    // Something in front of the forum answered for it (a browser check, a
    // rate limit): for an error, failure says which; nothing is known of
    // the login.
    bool front = false;
    // How long a rate limit (429 or 503) asked to wait before the next try.
    std::optional<std::chrono::seconds> retryAfter;

    // An answer whose text can be taken as the forum's word.
    bool readable() const { return received && status >= 200 && status < 300; }
};

// The forum client: every request carries the fixed header set of a
// browser, shares the session's cookies and can be aborted.
class Exchange {
public:
    Exchange(CookieStore& cookies, AbortSignal& abort, QString codePage);

    // One request with the forum header set. An empty referer means the
    // address itself. Only failing to create the client throws.
    ForumAnswer send(const QString& url, const QString& method, const QString& body = {},
                     const QString& referer = {});
    ForumAnswer get(const QString& url, const QString& referer = {}) { return send(url, QStringLiteral("GET"), {}, referer); }
    // A GET whose redirects stay on the server it was asked of (the forum's
    // own captcha picture: the login page goes with it as the referer).
    ForumAnswer getOnServer(const QString& url, const QString& referer);

    // A body as bytes, without the header set (the captcha picture), its
    // redirects held to the server asked. Throws HttpError when the exchange fails.
    QByteArray fetchBytes(const QString& url);

    // The answer's header block of a plain GET without cookies, over the
    // session's kept connections (a clock question warms the one the next
    // post takes); empty when the exchange fails.
    QByteArray responseHeaders(const QString& url);
    // The same for a HEAD request: the lightest question a forum answers;
    // timeLimitMs > 0 bounds the whole exchange. `openedConnection`, when
    // given, tells whether the request had to open a connection.
    QByteArray headHeaders(const QString& url, long timeLimitMs = 0, bool* openedConnection = nullptr);

    const QString& codePage() const { return codePage_; }
    // The cookie values a forum's words must not carry (see withoutSecrets).
    QStringList cookieSecrets() const;

    // The first failure since the last clear (one member action's requests).
    void clearFailure()
    {
        failure_.clear();
        tlsProblem_.reset();
        move_ = {};
        retryAfter_.reset();
        frontMet_ = false;
    }
    const QString& failure() const { return failure_; }
    // The first https fault since the last clear, when there was one.
    std::shared_ptr<const TlsProblem> tlsProblem() const { return tlsProblem_; }
    // The last redirect from an http address to the same one on https since
    // the last clear: from and to (empty when none).
    QPair<QString, QString> movedToHttps() const { return move_; }

    // https: the one certificate (PEM) trusted for this forum; empty: the
    // machine's authorities. Safe to set from another thread.
    void trustOnly(const QByteArray& certificatePem);
    // A page that came was not the forum's but something's in front of it
    // (found by the caller): its words are the failure when none came before.
    void noteFront(const QString& words);
    // Something in front of the forum answered since the last clear.
    bool frontMet() const { return frontMet_; }
    // The longest wait a rate limit asked for since the last clear.
    std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }

    // The charset a forum page declared, remembered for what is sent next.
    void noteForumCharset(const QString& charset);
    void forgetForumCharset();
    // The code page the forum's pages declared so far (empty: none yet);
    // safe to ask from another thread.
    QString declaredCodePage() const;
    // What to send in: the configured code page, or when that is empty the
    // one the forum's pages declare, or the build's.
    QString codePageFor(const QString& configured) const;

private:
    enum class Redirects { Follow, SameServer };
    ForumAnswer exchange(const QString& url, const QString& method, const QString& body, const QString& referer,
                         Redirects redirects);
    QByteArray headersOf(const QString& method, const QString& url, long timeLimitMs = 0,
                         bool* openedConnection = nullptr);

    CookieStore& cookies_;
    AbortSignal& abort_;
    QString codePage_;
    mutable std::mutex charsetMutex_; // the session's own thread also asks
    QString forumCharset_;
    QString failure_;
    std::shared_ptr<const TlsProblem> tlsProblem_;
    QPair<QString, QString> move_;
    mutable std::mutex pinMutex_;
    QByteArray pinnedPem_;
    QByteArray pinnedPem() const;
    std::optional<std::chrono::seconds> retryAfter_;
    bool frontMet_ = false;
};
