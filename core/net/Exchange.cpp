#include "core/net/Exchange.h"

#include "core/net/CodePage.h"
#include "core/net/CookieStore.h"
#include "core/net/FrontPage.h"
#include "core/net/HttpRequest.h"

#include <QLocale>
#include <QUrl>

namespace {
// The Date header of the final answer (after redirects).
// HTTP dates end in "GMT", which Qt 6.4's RFC 2822 reading refuses.
QDateTime dateHeader(const QByteArray& headers)
{
    return httpDate(QString::fromLatin1(HttpRequest::headerField(headers, "Date")));
}

// The forum could not be reached, or its connection broke: an answer that
// came but was too large or malformed is the forum's, not the network's.
bool connectionFailed(const HttpError& e)
{
    using R = HttpError::Reason;
    return e.reason == R::Refused || e.reason == R::TimedOut || e.reason == R::HostNotFound || e.reason == R::Broken
           || e.reason == R::Tls;
}

// "无法连接论坛 http://host:port：<reason>" (the address without its path).
QString unreachable(const QString& url, const HttpError& e)
{
    // The forum answered, over a connection that could not be trusted: that, in its own words.
    if (e.reason == HttpError::Reason::Tls && e.tls)
        return e.tls->words();
    const QUrl u(url);
    const QString where = u.isValid() && !u.host().isEmpty() ? u.adjusted(QUrl::RemovePath | QUrl::RemoveQuery
                                                                          | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                                                   .toString()
                                                             : url.left(100);
    return QStringLiteral("无法连接论坛 %1：%2").arg(where, plainReason(e));
}
} // namespace

QDateTime httpDate(const QString& text)
{
    QDateTime utc = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!utc.isValid()) // an old server's "+0000"
        return QDateTime::fromString(text, Qt::RFC2822Date).toUTC();
    utc.setTimeSpec(Qt::UTC);
    return utc;
}

Exchange::Exchange(CookieStore& cookies, AbortSignal& abort, QString codePage)
    : cookies_(cookies), abort_(abort), codePage_(std::move(codePage))
{
}

ForumAnswer Exchange::send(const QString& url, const QString& method, const QString& body, const QString& referer)
{
    return exchange(url, method, body, referer, Redirects::Follow);
}

ForumAnswer Exchange::getOnServer(const QString& url, const QString& referer)
{
    return exchange(url, QStringLiteral("GET"), {}, referer, Redirects::SameServer);
}

ForumAnswer Exchange::exchange(const QString& url, const QString& method, const QString& body, const QString& referer,
                               Redirects redirects)
{
    ForumAnswer answer;
    HttpRequest request(&cookies_, &abort_);
    try {
        request.open(method, url);
        request.trustOnly(pinnedPem());
        if (redirects == Redirects::SameServer)
            request.keepToServer();
        request.setRequestHeader(QStringLiteral("Referer"), referer.isEmpty() ? url : referer);
        request.setRequestHeader(QStringLiteral("If-Modified-Since"), QStringLiteral("0"));
        request.setRequestHeader(QStringLiteral("Accept"), QStringLiteral("*/*"));
        request.setRequestHeader(QStringLiteral("Accept-Language"), QStringLiteral("zh-cn"));
        request.setRequestHeader(QStringLiteral("User-Agent"),
                                 QStringLiteral("Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; "
                                                ".NET CLR 2.0.50727)"));
        request.setRequestHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        request.setRequestHeader(QStringLiteral("Connection"), QStringLiteral("Keep-Alive"));
        // Every body the program builds is ASCII.
        request.send(body.toLatin1(), !body.isEmpty());
        answer.received = true;
        answer.status = request.status();
        answer.text = request.responseText(codePage_);
        answer.body = request.responseBody();
        answer.charset = HttpRequest::declaredCharset(request.allResponseHeaders(), request.responseBody());
        answer.date = dateHeader(request.allResponseHeaders());
        if (const auto followed = request.upgradeFollowed(); !followed.second.isEmpty())
            answer.movedToHttps = followed.second;
        else if (HttpRequest::isHttpsUpgrade(url, request.redirectTarget()))
            answer.movedToHttps = request.redirectTarget();
        if (!answer.movedToHttps.isEmpty())
            move_ = {url, answer.movedToHttps};
        // An error page is the forum's server speaking, not the forum: its
        // status says why (a busy or broken forum, a refused request), or
        // what stands in front of the forum says it is there.
        if (answer.status >= 400) {
            const QByteArray headers = request.allResponseHeaders();
            answer.retryAfter = frontpage::retryAfter(answer.status, headers, QDateTime::currentDateTimeUtc());
            answer.front = answer.retryAfter || frontpage::isBrowserCheck(answer.status, headers, answer.body);
            if (answer.retryAfter)
                answer.failure = frontpage::retryLaterWords(*answer.retryAfter);
            else if (answer.front)
                answer.failure = frontpage::browserCheckWords;
            else
                answer.failure = answer.status >= 500
                                     ? QStringLiteral("论坛暂时无法访问（HTTP %1）").arg(answer.status)
                                     : QStringLiteral("论坛拒绝了请求（HTTP %1）").arg(answer.status);
            if (failure_.isEmpty())
                failure_ = answer.failure;
            frontMet_ = frontMet_ || answer.front;
            if (answer.retryAfter && (!retryAfter_ || *retryAfter_ < *answer.retryAfter))
                retryAfter_ = answer.retryAfter;
        } else {
            // A check page served as if it were the page asked for.
            answer.front = frontpage::isBrowserCheck(answer.status, request.allResponseHeaders(), answer.body);
        }
    } catch (const HttpError& e) {
        // Unreachable, broken or aborted: the caller finds no answer. An
        // answer that came compressed past reading says so.
        if (connectionFailed(e))
            answer.failure = unreachable(url, e);
        else if (e.reason == HttpError::Reason::Undecodable)
            answer.failure = plainReason(e);
        if (failure_.isEmpty())
            failure_ = answer.failure;
        answer.redirectedElsewhere = e.reason == HttpError::Reason::Elsewhere;
        if (e.tls && !tlsProblem_)
            tlsProblem_ = e.tls;
    }
    return answer;
}

QByteArray Exchange::fetchBytes(const QString& url)
{
    HttpRequest request(&cookies_, &abort_);
    request.open(QStringLiteral("GET"), url);
    request.trustOnly(pinnedPem());
    request.keepToServer();
    request.send();
    return request.responseBody();
}

QByteArray Exchange::responseHeaders(const QString& url) { return headersOf(QStringLiteral("GET"), url); }

QByteArray Exchange::headHeaders(const QString& url, long timeLimitMs, bool* openedConnection)
{
    return headersOf(QStringLiteral("HEAD"), url, timeLimitMs, openedConnection);
}

QByteArray Exchange::headersOf(const QString& method, const QString& url, long timeLimitMs, bool* openedConnection)
{
    try {
        HttpRequest request(&cookies_, &abort_, HttpRequest::StoreUse::ConnectionsOnly);
        request.open(method, url);
        request.trustOnly(pinnedPem());
        request.setTimeLimit(timeLimitMs);
        request.send();
        if (openedConnection)
            *openedConnection = request.openedConnection();
        return request.allResponseHeaders();
    } catch (const HttpError& e) {
        if (failure_.isEmpty() && connectionFailed(e))
            failure_ = unreachable(url, e);
        if (e.tls && !tlsProblem_)
            tlsProblem_ = e.tls;
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

void Exchange::trustOnly(const QByteArray& certificatePem)
{
    std::lock_guard lock(pinMutex_);
    pinnedPem_ = certificatePem;
}

QByteArray Exchange::pinnedPem() const
{
    std::lock_guard lock(pinMutex_);
    return pinnedPem_;
}

void Exchange::noteFront(const QString& words)
{
    frontMet_ = true;
    if (failure_.isEmpty())
        failure_ = words;
}

void Exchange::noteForumCharset(const QString& charset)
{
    if (const QString codePage = codepage::forumCodePage(charset); !codePage.isEmpty()) {
        std::lock_guard lock(charsetMutex_);
        forumCharset_ = codePage;
    }
}

void Exchange::forgetForumCharset()
{
    std::lock_guard lock(charsetMutex_);
    forumCharset_.clear();
}

QString Exchange::declaredCodePage() const
{
    std::lock_guard lock(charsetMutex_);
    return forumCharset_;
}

QString Exchange::codePageFor(const QString& configured) const
{
    if (!configured.isEmpty())
        return configured;
    const QString declared = declaredCodePage();
    return declared.isEmpty() ? codePage_ : declared;
}

QStringList Exchange::cookieSecrets() const { return cookies_.secretValues(); }
