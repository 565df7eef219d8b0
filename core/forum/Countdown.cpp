#include "core/forum/Countdown.h"
#include "core/forum/ForumTime.h"

#include "core/net/HttpRequest.h"
#include "core/net/MatchFirst.h"

namespace countdown {

std::optional<ServerTime> readServerTime(const QString& headers)
{
    // The Date header only: other headers (a cookie's expiry) carry times
    // too, and a stray CR, form feed or NEL inside one never starts a line.
    const QString date = QString::fromLatin1(HttpRequest::headerField(headers.toLatin1(), "Date"));
    const Match m = MatchFirst(date, QStringLiteral("(?<![\\d:])(\\d{1,2}:\\d{1,2}:\\d{1,2})(?![\\d:])"));
    if (!m)
        return std::nullopt;
    const QStringList parts = m.group(1).split(u':');
    // A one-digit field never comes from an HTTP date; read each field whole.
    ServerTime t;
    t.hour = parts[0].toInt();
    t.minute = parts[1].toInt();
    t.second = parts[2].toInt();
    if (t.hour > 23 || t.minute > 59 || t.second > 60)
        return std::nullopt;
    return t;
}

int secondsToForumMidnight(const ServerTime& t)
{
    // 0 at exactly 16:00:00: the new day has begun and the check-in is due now.
    const int intoDay = t.hour * 3600 + t.minute * 60 + t.second;
    return ((57600 - intoDay) % 86400 + 86400) % 86400;
}

QDate forumDay(const QDateTime& utc) { return utc.toUTC().addSecs(8 * 3600).date(); }

qint64 msToNextForumDay(qint64 utcMs)
{
    constexpr qint64 day = 86400000, start = 57600000; // 16:00:00 GMT
    const qint64 intoDay = ((utcMs - start) % day + day) % day;
    return day - intoDay;
}

QString whenText(int seconds)
{
    QString left;
    if (seconds >= 3600)
        left = QStringLiteral("%1 小时 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
    else if (seconds >= 60)
        left = QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    else
        left = QStringLiteral("%1 秒").arg(seconds);
    // (The forum's midnight read in the machine's zone: the same whichever
    // clock counts the seconds down.)
    const QDateTime at = forumtime::nextMidnight(QDateTime::currentDateTimeUtc());
    return QStringLiteral("今晚 ") + forumtime::clock(at, forumtime::Precision::Seconds) + QStringLiteral("，剩余 ") + left;
}

QString retryStatus(int attempt) { return QStringLiteral("重新尝试第 ") + QString::number(attempt) + QStringLiteral(" 次签到"); }

} // namespace countdown
