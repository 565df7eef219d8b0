#pragma once
// The forum's days at a glance, from the history: how each day was checked
// in (or not), the streak, and one line of marks for a terminal.
#include "core/history/History.h"

#include <QDate>
#include <QString>
#include <vector>

struct DayMark {
    enum class Kind {
        NotTried,   // no attempt that day
        Missed,     // attempts, none of them done
        ByHand,     // done by the member (the window's 签到, --check-in), or found done
        AtMidnight, // done unattended in the first half hour of the forum's day
        CaughtUp,   // done unattended later that day (at start, after a login, on waking)
    };
    QDate day;
    Kind kind = Kind::NotTried;
    bool done() const { return kind == Kind::ByHand || kind == Kind::AtMidnight || kind == Kind::CaughtUp; }
};

namespace daymarks {

// The `days` forum days up to and including `today`, oldest first.
std::vector<DayMark> lastDays(const std::vector<HistoryEntry>& entries, const QDate& today, int days = 30);
// Days done in a row, ending today, or yesterday while today is not done yet.
int streak(const std::vector<DayMark>& marks);
// Days done in `month` (its year and month) among the marks.
int doneInMonth(const std::vector<DayMark>& marks, const QDate& month);
// One mark per day, oldest first: ● by hand, ◆ at midnight, ◇ caught up, ✗ missed, · not tried.
QString line(const std::vector<DayMark>& marks);
QChar markOf(DayMark::Kind kind);
// How one attempt was made: by hand, at midnight or caught up. An entry
// that does not say (written before entries did) counts as caught up when
// it came later than the midnight's first half hour.
DayMark::Kind kindOf(const HistoryEntry& entry);
// The line --status shows: "近 30 天：·●◆…（连续 5 天，本月 12 天）".
QString statusLine(const std::vector<HistoryEntry>& entries, const QDate& today);

} // namespace daymarks
