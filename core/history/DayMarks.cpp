#include "core/history/DayMarks.h"

#include "core/forum/Countdown.h"

#include <map>

namespace daymarks {
namespace {
bool doneOutcome(const QString& outcome) { return outcome == u"success" || outcome == u"confirmed" || outcome == u"already"; }

// The midnight check-in's own tries: retries run on for a while after 00:00.
constexpr int midnightWindowMinutes = 30;
} // namespace

DayMark::Kind kindOf(const HistoryEntry& e)
{
    if (!e.unattended)
        return DayMark::Kind::ByHand;
    if (e.caughtUp)
        return DayMark::Kind::CaughtUp;
    const QTime forumClock = e.forumTime.toUTC().addSecs(8 * 3600).time();
    return forumClock < QTime(0, midnightWindowMinutes) ? DayMark::Kind::AtMidnight : DayMark::Kind::CaughtUp;
}

std::vector<DayMark> lastDays(const std::vector<HistoryEntry>& entries, const QDate& today, int days)
{
    // The first attempt that made the day counts; a day without one keeps "missed".
    std::map<QDate, DayMark::Kind> byDay;
    for (const HistoryEntry& e : entries) {
        // A push that did not go, a login renewed: no attempt at the day.
        if (!e.forumTime.isValid() || e.outcome == u"push-failed" || e.outcome == u"login-renewed")
            continue;
        const QDate day = countdown::forumDay(e.forumTime);
        auto [it, fresh] = byDay.try_emplace(day, DayMark::Kind::Missed);
        if (it->second == DayMark::Kind::Missed && doneOutcome(e.outcome))
            it->second = kindOf(e);
    }
    std::vector<DayMark> marks;
    for (int back = days - 1; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        const auto it = byDay.find(day);
        marks.push_back({day, it == byDay.end() ? DayMark::Kind::NotTried : it->second});
    }
    return marks;
}

int streak(const std::vector<DayMark>& marks)
{
    auto it = marks.rbegin();
    if (it != marks.rend() && !it->done())
        ++it; // today may still come
    int count = 0;
    for (; it != marks.rend() && it->done(); ++it)
        ++count;
    return count;
}

int doneInMonth(const std::vector<DayMark>& marks, const QDate& month)
{
    int count = 0;
    for (const DayMark& m : marks)
        if (m.done() && m.day.year() == month.year() && m.day.month() == month.month())
            ++count;
    return count;
}

QChar markOf(DayMark::Kind kind)
{
    switch (kind) {
    case DayMark::Kind::ByHand: return QChar(0x25CF);     // ●
    case DayMark::Kind::AtMidnight: return QChar(0x25C6); // ◆
    case DayMark::Kind::CaughtUp: return QChar(0x25C7);   // ◇
    case DayMark::Kind::Missed: return QChar(0x2717);     // ✗
    case DayMark::Kind::NotTried: break;
    }
    return QChar(0x00B7); // ·
}

QString line(const std::vector<DayMark>& marks)
{
    QString out;
    for (const DayMark& m : marks)
        out += markOf(m.kind);
    return out;
}

QString statusLine(const std::vector<HistoryEntry>& entries, const QDate& today)
{
    const auto marks = lastDays(entries, today, 30);
    return QStringLiteral("近 30 天：%1（连续 %2 天，本月 %3 天）").arg(line(marks)).arg(streak(marks)).arg(doneInMonth(marks, today));
}

} // namespace daymarks
