#pragma once
// 每日汇总 without a running window: the command side (the timer's nightly
// command, --watch) sends the day's digest from the history when its hour
// has come and no one sent it yet. The forum day last digested is kept in a
// file beside the history that the window's policy reads and writes too, so
// a day is digested once, by whichever comes first.
#include "core/history/History.h"
#include "core/notify/NotifySettings.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace digest {

// The file that keeps the forum day last digested (empty: no history kept).
QString ledgerFile(const QString& historyFile);

// The forum day whose digest is due at `forumNow` with the digest at `hour`:
// today once the hour has come, else yesterday.
QDate dueDay(const QDateTime& forumNow, int hour);

struct Digest {
    QString line;       // "每日汇总 2026-12-16：已签到（零点）…"
    int exitStatus = 1; // 0 done, 1 not done, 3 the login gone
};
// The digest of forum day `day` from the history's entries.
Digest of(const std::vector<HistoryEntry>& entries, const QDate& day);

// The digest due now when the profile digests daily and has a service to
// send it through, and its day was not digested yet; the day is then kept as
// digested (before sending: a second run never sends it again).
std::optional<Digest> take(const QString& historyFile, const NotifySettings& settings, const QDateTime& forumNow);

} // namespace digest
