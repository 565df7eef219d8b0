#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

struct AppConfig;

// The member's own notify command ([通知] 命令 in the settings file), run
// after each unattended outcome so that a script of the member's can push it
// to a phone. It gets the outcome's line and the exit status as its last two
// arguments and in the environment (QINGHE_OUTCOME, QINGHE_STATUS). The
// command line is split as a shell would split words (quotes kept
// together). Nothing in the outcome can become a command:
//
// Linux and other Unix systems (Notify_unix.cpp): the program is started
// with its words as they are, never through a shell.
// Windows (Notify_win.cpp): a program is started with its words quoted as
// programs read them; a .bat or .cmd program can only run through cmd.exe,
// which reads its command line for & | < > and %...%: it is started as
// cmd.exe /d /v:off /s /c with every word in double quotes (inside which
// cmd takes & | < > ( ) ^ literally). The two characters quotes cannot hold,
// `"` and `%`, are refused in the member's own words and given as ＂ and ％
// in the outcome's argument; its variable keeps the line as it is.
namespace notify {

// The program and its arguments; empty when the line holds no program.
QStringList commandWords(const QString& commandLine);
// The environment the command runs in: this process's, with the outcome.
QProcessEnvironment environmentWith(const QString& line, int exitStatus);
// Starts the profile's notify command, if one is set, and does not wait
// for it. False when one is set and could not be started.
bool outcome(const AppConfig& config, const QString& line, int exitStatus);

// Windows: the command line that runs the batch program with the member's
// words and the outcome's two arguments through cmd.exe; nothing when a
// word of the member's cannot be given to cmd safely.
std::optional<QString> batchCommandLine(const QString& program, const QStringList& words, const QString& line,
                                        int exitStatus);
// Starts `program` with `words` and the outcome, as the platform allows (above).
bool start(const QString& program, const QStringList& words, const QString& line, int exitStatus);

// An unattended night that failed while no window runs, told on the
// member's desktop. Windows (Notify_win.cpp): a balloon of a notification
// icon that lives for `shown` (Windows 10 and later show it as a toast);
// false when the shell took no icon. Elsewhere (Notify_unix.cpp) the
// systemd journal keeps the line and nothing is shown: false.
bool balloon(const QString& title, const QString& text, std::chrono::milliseconds shown);

} // namespace notify
