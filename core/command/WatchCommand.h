#pragma once
// qinghe-checkin --watch: the dead-man's look. Run by a second timer in the
// morning, it asks the forum's check-in page whether the forum's day is
// checked in, and pushes only when it is not (or when the forum cannot be
// asked), so that a night when nothing ran is heard about too.
#include "core/forum/ForumSession.h"

#include <QDate>
#include <QString>
#include <optional>

namespace command {

struct WatchVerdict {
    bool push = false;  // the member is told
    int exitStatus = 0; // 0 checked in today, 1 not (or no answer), 3 the login is gone
    QString line;       // "今日已签到" or "今天还没有签到：…"
};

// What the forum's answers say: the login probe, then the day (when the probe greeted).
WatchVerdict watchVerdict(const std::optional<ProbeResult>& probe, const std::optional<DayResult>& day);

// Asks the forum, prints the verdict's line, pushes it through the profile's
// services (and its notify command) when the day is not done, once per
// forum day: the day told is remembered beside the history, where the
// window's own morning look finds it too.
int watch(const QString& profile);

// The file that remembers the forum day the member was last told of (empty:
// the profile keeps no history, nothing is remembered).
QString watchedDayFile(const QString& historyFile);
std::optional<QDate> watchedDay(const QString& file);
// Remembers `day` as told. False when it cannot be written.
bool rememberWatchedDay(const QString& file, const QDate& day);

} // namespace command
