#pragma once
#include <QString>
#include <optional>

// The nightly check-in on Windows: a Task Scheduler task of the member's
// that starts `--check-in --at-midnight --profile NAME` a few minutes before
// the forum's midnight (UTC+8) every day, and at the next start of the
// machine when it was off or asleep then (StartWhenAvailable). It runs only
// while the member is logged on, with the member's rights: no password is
// handed to the scheduler.
namespace nightlytask {

// The profile's name in the task's (and the systemd timer's) name:
// "default" for the default profile.
QString profileName(const QString& profile);
// "\qinghe-checkin\<profile>": one task per profile, in a folder of ours.
QString taskName(const QString& profile);
// The task's definition as the Task Scheduler reads it.
QString definition(const QString& program, const QString& profile);

// Makes (or replaces) the profile's task for `program`, or deletes it; the
// reason in the member's words when the scheduler refused
// (NightlyTask_win.cpp). Elsewhere (NightlyTask_unix.cpp) both refuse with
// the systemctl line that does it there.
std::optional<QString> install(const QString& program, const QString& profile);
std::optional<QString> remove(const QString& profile);

} // namespace nightlytask
