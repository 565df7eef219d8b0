#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// The nightly check-in on Windows: a Task Scheduler task of the member's
// that starts `--check-in --at-midnight --profile NAME` a few minutes before
// the forum's midnight (UTC+8) every day, and at the next start of the
// machine when it was off or asleep then (StartWhenAvailable). It runs only
// while the member is logged on, with the member's rights: no password is
// handed to the scheduler. Beside it a second task starts `--watch` at the
// member's hour of the morning look ([通知] 提醒时刻), as the systemd
// timer qinghe-checkin-watch@ does on Linux.
namespace nightlytask {

// The profile's name in the task's (and the systemd timer's) name:
// "default" for the default profile.
QString profileName(const QString& profile);
// "\qinghe-checkin\<profile>": one task per profile, in a folder of ours.
QString taskName(const QString& profile);
// The task's definition as the Task Scheduler reads it.
QString definition(const QString& program, const QString& profile);

// "\\qinghe-checkin-watch\\<profile>": the morning look's task.
QString watchTaskName(const QString& profile);
// The morning look's task: `--watch` daily at `hour` (0-23) in UTC+8.
QString watchDefinition(const QString& program, const QString& profile, int hour);

// Makes (or replaces) the profile's two tasks for `program`, or deletes
// them; the reason in the member's words when the scheduler refused
// (NightlyTask_win.cpp). Elsewhere (NightlyTask_unix.cpp) both refuse with
// the systemctl line that does it there.
std::optional<QString> install(const QString& program, const QString& profile, int watchHour);
std::optional<QString> remove(const QString& profile);

// systemd: the drop-in beside the packaged qinghe-checkin-watch@.timer that
// moves the profile's morning look to another hour, and its text.
QString watchDropInPath(const QString& profile);
QByteArray watchDropIn(int hour);

// The system's morning look follows a new hour: the drop-in written (or
// removed for the default hour) on Linux; on Windows the watch task made
// again when the profile's tasks exist. What was done in the member's
// words (empty: nothing to do), or why it could not be.
struct Followed {
    bool ok = true;
    QString line;
};
Followed followWatchHour(const QString& program, const QString& profile, int hour);

} // namespace nightlytask
