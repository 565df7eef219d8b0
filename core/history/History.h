#pragma once
#include <QDateTime>
#include <QString>
#include <vector>

// What the tool did: every check-in attempt, one JSON object per line in a
// private file (mode 0600, never through a symbolic link). Each entry is
// appended with one write, starting on a line of its own, so a crash or a
// full disk can tear only that line, and a torn line is skipped when the file
// is read. The file keeps what the list shows: past maxBytes it is rewritten
// with the last keptDays only. Its texts hold no controls (withoutControls),
// neither as written nor as read: an older file's are dropped when read.
struct HistoryEntry {
    QDateTime forumTime; // UTC, from the forum's answer
    bool unattended = false;
    QString outcome;     // "success", "confirmed", "already", "group-refused", "sentence-refused", "unreadable"
    QString reward;      // e.g. "金钱 7", or "金钱 7，额外奖励 金钱 9"; empty when none
    bool localClock = false; // the answer had no Date: the time is this machine's
    bool byCommand = false;  // asked for by the check-in command (qinghe-checkin --check-in)
    QString cause = {};      // why no readable answer came, when none did (unreachable, HTTP 503, ...),
                             // or, with answered, the forum's words for a failure
    bool caughtUp = false;   // unattended, for a day already under way (not the midnight's own tries)
    bool answered = false;   // cause holds the words of an answer that came

    bool operator==(const HistoryEntry&) const = default;
};

namespace history {

constexpr qint64 maxBytes = 1024 * 1024;
constexpr int keptDays = 60;

// Appends one line. False when it cannot.
bool append(const QString& path, const HistoryEntry& entry);
// The entries from `since` on, oldest first, read from the newest end of the
// file (at most maxBytes of it); unreadable lines are skipped.
std::vector<HistoryEntry> read(const QString& path, const QDateTime& since);

} // namespace history
