#include "checkin/Countdown.h"

#include "net/MatchFirst.h"

namespace countdown {

std::optional<ServerTime> readServerTime(const QString& headers)
{
    const Match m = MatchFirst(headers, QStringLiteral("\\d{1,2}:\\d{1,2}:\\d{1,2}"));
    if (!m)
        return std::nullopt;
    const QStringList parts = m.whole.split(u':');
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
    const int base = t.hour < 16 ? 57600 : 144000;
    return base - (t.hour * 3600 + t.minute * 60 + t.second);
}

QString idleText() { return QStringLiteral("<font color=\"#FF0000\"><b>倒计时秒数：</b></font> 未开启自动签到"); }

QString countingText(int seconds)
{
    return QStringLiteral("<font color=\"#FF0000\"><b>倒计时秒数：</b></font>") + QString::number(seconds)
           + QStringLiteral(" 秒");
}

int Deadline::secondsLeft(Clock::time_point now) const
{
    const long long ms = millisecondsLeft(now);
    return static_cast<int>((ms + 500) / 1000);
}

long long Deadline::millisecondsLeft(Clock::time_point now) const
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - now).count();
    return left > 0 ? left : 0;
}

QString retryStatus(int attempt) { return QStringLiteral("重新尝试第 ") + QString::number(attempt) + QStringLiteral(" 次签到"); }

} // namespace countdown
