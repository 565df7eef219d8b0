#include "core/notify/DailyDigest.h"

#include "core/command/TerminalCommands.h"
#include "core/command/WatchCommand.h"
#include "core/forum/Countdown.h"
#include "core/history/DayMarks.h"

#include <QTimeZone>

namespace digest {

QString ledgerFile(const QString& historyFile) { return historyFile.isEmpty() ? QString() : historyFile + QStringLiteral(".digest"); }

QDate dueDay(const QDateTime& forumNow, int hour)
{
    return forumNow.time().hour() >= hour ? forumNow.date() : forumNow.date().addDays(-1);
}

Digest of(const std::vector<HistoryEntry>& entries, const QDate& day)
{
    const QString head = QStringLiteral("每日汇总 %1：").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
    const std::vector<DayMark> marks = daymarks::lastDays(entries, day, 1);
    const DayMark::Kind kind = marks.empty() ? DayMark::Kind::NotTried : marks.back().kind;
    // The day's last check-in attempt (a push that did not go is no attempt).
    const HistoryEntry* last = nullptr;
    for (const HistoryEntry& e : entries)
        if (e.outcome != u"push-failed" && countdown::forumDay(e.forumTime) == day)
            last = &e;
    switch (kind) {
    case DayMark::Kind::ByHand:
    case DayMark::Kind::AtMidnight:
    case DayMark::Kind::CaughtUp: {
        const QString how = kind == DayMark::Kind::AtMidnight ? QStringLiteral("零点签到")
                            : kind == DayMark::Kind::CaughtUp ? QStringLiteral("补签")
                                                              : QStringLiteral("手动签到");
        QString line = head + QStringLiteral("已签到（%1）").arg(how);
        for (const HistoryEntry& e : entries)
            if (countdown::forumDay(e.forumTime) == day && !e.reward.isEmpty()) {
                line += QStringLiteral("，获得 ") + e.reward;
                break;
            }
        return {line, 0};
    }
    case DayMark::Kind::Missed:
        return {head + QStringLiteral("未签到：") + (last ? command::outcomeWords(*last) : QStringLiteral("结果不明")),
                last && last->outcome == u"login-gone" ? 3 : 1};
    case DayMark::Kind::NotTried:
        break;
    }
    return {head + QStringLiteral("未签到：这一天没有签到记录"), 1};
}

std::optional<Digest> take(const QString& historyFile, const NotifySettings& settings, const QDateTime& forumNow)
{
    const QString ledger = ledgerFile(historyFile);
    if (settings.mode != PushMode::DailySummary || settings.targets.isEmpty() || ledger.isEmpty())
        return std::nullopt;
    const QDate day = dueDay(forumNow, settings.summaryHour);
    if (const auto done = command::watchedDay(ledger); done && *done >= day)
        return std::nullopt;
    if (!command::rememberWatchedDay(ledger, day))
        return std::nullopt; // unable to keep it: better no digest than one each run
    const QDateTime since(day.addDays(-1), QTime(0, 0), QTimeZone::utc());
    return of(history::read(historyFile, since), day);
}

} // namespace digest
