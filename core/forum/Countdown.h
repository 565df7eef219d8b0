#pragma once
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

// The midnight check-in's arithmetic: the forum's day begins at 16:00:00 of
// its GMT clock (midnight at UTC+8).
namespace countdown {

struct ServerTime {
    int hour = 0, minute = 0, second = 0;
};

// The first time-like text "h:m:s" of a response header block.
std::optional<ServerTime> readServerTime(const QString& headers);

// Seconds from that time to the next 16:00:00 (1 to 86400).
int secondsToForumMidnight(const ServerTime& time);

// Milliseconds from a UTC instant to the next start of the forum's day.
qint64 msToNextForumDay(qint64 utcMsSinceEpoch);
// The forum's calendar day (UTC+8) of a UTC instant.
QDate forumDay(const QDateTime& utc);

// When the check-in goes out on the forum's clock (and the machine's) and
// what is left: "今晚 00:00:00（论坛时间，本机 16:00:00），剩余 4 小时 42 分".
QString whenText(int seconds);

inline const QString armedStatus = QStringLiteral("开启零点签到成功，签到面板已锁定");
inline const QString noServerTimeStatus = QStringLiteral("无法读取青禾服务器时间，零点自动签到未能开启");
inline const QString loginFirstWarning = QStringLiteral("请先登录后再设置");
inline const QString failedStatus = QStringLiteral("签到失败");
// Before why the nightly check-in will not run tonight.
inline const QString dailyStoppedStatus = QStringLiteral("零点自动签到今晚不会进行：");
// "签到失败：<why>", or the status alone when there is no why.
inline QString withCause(const QString& status, const QString& why)
{
    return why.isEmpty() ? status : status + QStringLiteral("：") + why;
}
QString retryStatus(int attempt);

} // namespace countdown
