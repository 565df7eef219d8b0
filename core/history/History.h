#pragma once
#include <QDateTime>
#include <QString>
#include <vector>

// What the tool did: every check-in attempt, one JSON object per line in a
// private file. Each entry is appended with one write, so a crash can tear
// only the last line, and a torn line is skipped when the file is read.
struct HistoryEntry {
    QDateTime forumTime; // UTC, from the forum's answer
    bool unattended = false;
    QString outcome;     // "success", "confirmed", "already", "group-refused", "sentence-refused", "unreadable"
    QString reward;      // e.g. "金钱 7", or "金钱 7，额外奖励 金钱 9"; empty when none
    bool localClock = false; // the answer had no Date: the time is this machine's

    bool operator==(const HistoryEntry&) const = default;
};

namespace history {

// Appends one line (the file is created with mode 0600). False when it cannot.
bool append(const QString& path, const HistoryEntry& entry);
// The entries from `since` on, oldest first; unreadable lines are skipped.
std::vector<HistoryEntry> read(const QString& path, const QDateTime& since);

} // namespace history
