#pragma once
// The commands for a member with only a terminal (a server over SSH): log
// in, see the profile's state, set its values, log out. Each works on the
// profile's own files, as the window does, and returns the exit status.
#include "core/forum/ForumSession.h"

#include <QString>
#include <QStringList>
#include <optional>

class Terminal;
struct HistoryEntry;

namespace command {

struct LoginArguments {
    QString forum;              // --forum URL; empty: the profile's, else asked
    QString user;               // --user NAME; empty: the profile's, else asked
    int passwordFd = -1;        // --password-fd N; else $QINGHE_PASSWORD, else asked without echo
    std::optional<int> question; // --question N (0: none); else asked when the password was
};

// qinghe-checkin --login: asks what is missing, shows the forum's captcha
// (saved to a file and drawn in the terminal), logs in and holds the login;
// with 零点签到 on, a forum day not yet checked in is checked in then.
// 0 logged in (and today checked in, when it was tried), 1 refused, no
// answer, or today not checked in, 2 bad input, 3 the forum forgot the new login.
int logIn(const QString& profile, const LoginArguments& arguments, Terminal& terminal);
// qinghe-checkin --logout. 0 logged out (or no login), 1 the forum did not answer.
int logOut(const QString& profile);
// qinghe-checkin --status [--json]. 0 all is well (the login held, today
// checked in), 1 the forum is not set or did not answer, or today is not
// checked in or cannot be read, 3 no login.
int showStatus(const QString& profile, bool json);

// --status's line about today and whether all is well with it: a day not
// checked in is not, whatever tonight brings.
struct TodayLine {
    QString line;
    QString state;  // empty: all is well
    int status = 1; // the exit status when not
};
TodayLine todayOf(const std::optional<DayResult>& day, bool daily);
// An attempt of the history in the member's words; one that never had the
// forum's answer says why instead of a failure.
QString outcomeWords(const HistoryEntry& entry);
// qinghe-checkin --set KEY=VALUE ...: checked as 参数设置 checks them, all
// or nothing. 0 written, 2 a value refused, 1 the file could not be written.
int setValues(const QString& profile, const QStringList& assignments);
// The keys --set takes, for its help.
QStringList settableKeys();
// qinghe-checkin --nightly on|off: the Task Scheduler's nightly task of the
// profile (Windows). 0 done, 1 the scheduler refused, 2 not on this system.
int setNightly(const QString& profile, bool on);

} // namespace command
