#pragma once
// Times of the forum's day as the member reads them. The forum's day runs on
// its own zone (UTC+8) whatever the machine's zone is, so a time is shown on
// the forum's clock and named so, with the machine's reading beside it where
// the machine's zone reads it otherwise: "00:00（论坛时间，本机 17:00）".
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace forumtime {

// The forum's zone: its day begins at 16:00 GMT.
QTimeZone forumZone();

enum class Precision { Minutes, Seconds };

// The time of day: "HH:mm（论坛时间）", or "HH:mm（论坛时间，本机 HH:mm）".
QString clock(const QDateTime& instant, Precision precision = Precision::Minutes,
              const QTimeZone& local = QTimeZone::systemTimeZone());
// The date and time: "yyyy-MM-dd HH:mm（论坛时间）", or with
// "（论坛时间，本机 yyyy-MM-dd HH:mm）".
QString dateAndClock(const QDateTime& instant, Precision precision = Precision::Minutes,
                     const QTimeZone& local = QTimeZone::systemTimeZone());

// The forum's next midnight after `now`, as an instant.
QDateTime nextMidnight(const QDateTime& now);

} // namespace forumtime
