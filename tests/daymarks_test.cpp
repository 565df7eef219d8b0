// The forum's days at a glance, read from the history.
#include "core/history/DayMarks.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
// An attempt at `time` on the forum's clock (UTC+8) of 2026-03-`day`.
HistoryEntry at(int day, QTime time, const char* outcome, bool unattended)
{
    HistoryEntry e;
    e.forumTime = QDateTime(QDate(2026, 3, day), time, QTimeZone(8 * 3600)).toUTC();
    e.outcome = QString::fromLatin1(outcome);
    e.unattended = unattended;
    return e;
}
} // namespace

TEST(DayMarks, EachDayHowItWasDone)
{
    const std::vector<HistoryEntry> history{
        at(1, QTime(0, 0, 2), "success", true),       // at midnight
        at(2, QTime(0, 0, 1), "unreadable", true),    // a failed try, then by hand
        at(2, QTime(9, 15), "success", false),
        at(3, QTime(0, 0, 1), "unreadable", true),    // tried, never done
        at(3, QTime(0, 10), "unreadable", true),
        at(5, QTime(7, 30), "confirmed", true),       // caught up in the morning
        at(6, QTime(23, 59, 59), "success", false),   // by hand, the day's last second
        at(7, QTime(0, 0, 0), "already", true),       // found done
        at(7, QTime(9, 0), "success", false),         // (a later post changes nothing)
    };
    const auto marks = daymarks::lastDays(history, QDate(2026, 3, 8), 8);
    ASSERT_EQ(marks.size(), 8u);
    EXPECT_EQ(marks.front().day, QDate(2026, 3, 1));
    EXPECT_EQ(marks.back().day, QDate(2026, 3, 8));
    // 1 midnight, 2 by hand, 3 missed, 4 not tried, 5 caught up, 6 by hand, 7 midnight, 8 not yet.
    EXPECT_EQ(daymarks::line(marks), QStringLiteral("◆●✗·◇●◆·"));
    // Today not done yet: the streak ends yesterday (5, 6, 7).
    EXPECT_EQ(daymarks::streak(marks), 3);
    EXPECT_EQ(daymarks::doneInMonth(marks, QDate(2026, 3, 1)), 5);
    EXPECT_EQ(daymarks::doneInMonth(marks, QDate(2026, 2, 1)), 0);

    // 16:00 UTC is the forum's next day.
    HistoryEntry lateUtc;
    lateUtc.forumTime = QDateTime(QDate(2026, 3, 7), QTime(16, 0, 5), QTimeZone::utc());
    lateUtc.outcome = QStringLiteral("success");
    lateUtc.unattended = true;
    auto withToday = history;
    withToday.push_back(lateUtc);
    const auto marks2 = daymarks::lastDays(withToday, QDate(2026, 3, 8), 8);
    EXPECT_EQ(marks2.back().kind, DayMark::Kind::AtMidnight);
    EXPECT_EQ(daymarks::streak(marks2), 4);
    // The 30 days of --status, all of them there.
    EXPECT_EQ(daymarks::line(daymarks::lastDays({}, QDate(2026, 3, 8))).size(), 30);
    EXPECT_EQ(daymarks::statusLine(history, QDate(2026, 3, 8)),
              QStringLiteral("近 30 天：") + QString(22, QChar(0x00B7)) + QStringLiteral("◆●✗·◇●◆·（连续 3 天，本月 5 天）"));
}
