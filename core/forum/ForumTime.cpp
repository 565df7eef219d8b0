#include "core/forum/ForumTime.h"

#include "core/forum/Countdown.h"

namespace forumtime {
namespace {
constexpr int forumOffset = 8 * 3600;

QString shown(const QDateTime& instant, const QString& format, const QTimeZone& local)
{
    const QString forum = instant.toTimeZone(forumZone()).toString(format);
    if (!local.isValid() || local.offsetFromUtc(instant) == forumOffset)
        return forum + QStringLiteral("（论坛时间）");
    return forum + QStringLiteral("（论坛时间，本机 ") + instant.toTimeZone(local).toString(format) + QStringLiteral("）");
}
} // namespace

QTimeZone forumZone() { return QTimeZone(forumOffset); }

QString clock(const QDateTime& instant, Precision precision, const QTimeZone& local)
{
    return shown(instant, precision == Precision::Seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"), local);
}

QString dateAndClock(const QDateTime& instant, Precision precision, const QTimeZone& local)
{
    return shown(instant,
                 precision == Precision::Seconds ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm"),
                 local);
}

QDateTime nextMidnight(const QDateTime& now)
{
    return now.toUTC().addMSecs(countdown::msToNextForumDay(now.toMSecsSinceEpoch()));
}

} // namespace forumtime
