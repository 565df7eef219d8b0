#pragma once
// The commands for a member with only a terminal (a server over SSH): log
// in, see the profile's state, set its values, log out. Each works on the
// profile's own files, as the window does, and returns the exit status.
#include "core/forum/ForumSession.h"

#include <QString>
#include <QStringList>
#include <optional>

class Terminal;
struct AppConfig;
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
// qinghe-checkin --import-login SOURCE: the forum's login taken from a
// browser ("firefox", "chromium", "chrome", "edge"), a cookie database or
// cookies.txt file, or "-" (a pasted "a=b; c=d" string or cookies.txt on
// standard input); checked with the forum, then held. 0 held ("登录成功：NAME"),
// 1 none could be taken (or the forum did not answer), 2 no input, 3 the
// forum did not greet it.
int importLogin(const QString& profile, const QString& source, Terminal& terminal);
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
// A task made while the profile holds no login that outlives the session
// (logged in without 自动登录, or never) fails every night; it is made all
// the same and this warning said on stderr.
int setNightly(const QString& profile, bool on);
// The warning, when the profile's cookie file holds no persistent login for
// its forum that lasts past `now` (seconds since the epoch).
std::optional<QString> nightlyLoginWarning(const AppConfig& config, long long now);

} // namespace command
