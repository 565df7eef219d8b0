#include "core/net/FrontPage.h"

#include "core/net/Exchange.h"
#include "core/net/HttpRequest.h"

#include <algorithm>

namespace frontpage {

QString retryLaterWords(std::chrono::seconds wait)
{
    return QStringLiteral("论坛要求稍后再试（%1 秒后）").arg(wait.count());
}

namespace {
// The marks the common services put on their check pages: Cloudflare's
// "Just a moment..." with its __cf_chl script, a challenge form or
// script, the jsl clearance of 加速乐 and its kin. Only the top of a
// page is looked at: a check page is small.
bool carriesMarks(const QByteArray& body, std::initializer_list<const char*> marks)
{
    const QByteArray top = body.left(64 * 1024).toLower();
    for (const char* mark : marks)
        if (top.contains(mark))
            return true;
    return false;
}
} // namespace

bool isBrowserCheck(long status, const QByteArray& headers, const QByteArray& body)
{
    const bool named = !HttpRequest::headerField(headers, "cf-mitigated").isNull();
    if (status == 403 || status == 503)
        return named || carriesMarks(body, {"just a moment", "__cf_chl", "challenge", "jsl"});
    if (status >= 200 && status < 300)
        return named
               || carriesMarks(body, {"<title>just a moment", "__cf_chl", "/cdn-cgi/challenge-platform/", "jsl_clearance"});
    return false;
}

std::optional<std::chrono::seconds> retryAfter(long status, const QByteArray& headers, const QDateTime& now)
{
    if (status != 429 && status != 503)
        return std::nullopt;
    const QByteArray value = HttpRequest::headerField(headers, "Retry-After");
    if (value.isEmpty())
        return std::nullopt;
    bool number = false;
    const qlonglong seconds = value.toLongLong(&number);
    std::chrono::seconds wait{0};
    if (number) {
        if (seconds < 0)
            return std::nullopt;
        wait = std::chrono::seconds(std::min<qlonglong>(seconds, longestWait.count()));
    } else {
        const QDateTime until = httpDate(QString::fromLatin1(value));
        if (!until.isValid())
            return std::nullopt;
        const QDateTime answered = httpDate(QString::fromLatin1(HttpRequest::headerField(headers, "Date")));
        const qint64 left = (answered.isValid() ? answered : now).secsTo(until);
        wait = std::chrono::seconds(std::clamp<qint64>(left, 0, longestWait.count()));
    }
    return wait;
}

} // namespace frontpage
