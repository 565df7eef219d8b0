#include "app/WindowMain.h"
#include "core/command/CommandMain.h"
#include "core/command/TerminalCommands.h"
#include "core/terminal/Terminal.h"
#include "core/config/AppConfig.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {
enum class Start { Window, Hidden, CheckIn, Login, Logout, Status, Set, Nightly, Exit };

struct Options {
    Start start = Start::Window;
    bool atMidnight = false;
    bool json = false;
    QString profile;
    command::LoginArguments login;
    QStringList assignments;
    bool nightlyOn = false;
};

int usageError(const QString& error)
{
    console::writeLine(stderr, QStringLiteral("qinghe-checkin: %1 (try --help)").arg(error));
    return 2;
}

// --help and --version answer and end; any other argument is refused with
// one line and exit status 2.
Start parseArguments(const QStringList& arguments, int& exitCode, Options& options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Signs in to the forum and checks in every day, also unattended "
                                                    "at the forum's midnight."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption minimized(QStringLiteral("minimized"),
                                       QStringLiteral("Start hidden in the notification area (as the autostart entry does)."));
    const QCommandLineOption profileOption(QStringLiteral("profile"),
                                           QStringLiteral("Use the profile NAME (one account per profile; 1-32 of "
                                                          "A-Z a-z 0-9 _ -; \"default\" is the default profile)."),
                                           QStringLiteral("NAME"));
    const QCommandLineOption checkIn(QStringLiteral("check-in"),
                                     QStringLiteral("Check in now with the profile's held login and saved choice, "
                                                    "without a window; print the outcome. Exit status: 0 checked in "
                                                    "(or already today), 1 refused or no answer, 2 bad usage, 3 not "
                                                    "logged in (log in with the window first)."));
    const QCommandLineOption atMidnight(QStringLiteral("at-midnight"),
                                        QStringLiteral("With --check-in: wait for the forum's next midnight and check "
                                                       "in then, as the window's midnight check-in does."));
    const QCommandLineOption login(QStringLiteral("login"),
                                   QStringLiteral("Log in from this terminal (over SSH too): asks for what is missing, "
                                                  "shows the forum's captcha, and holds the login for --check-in."));
    const QCommandLineOption forum(QStringLiteral("forum"), QStringLiteral("With --login: the forum's address."),
                                   QStringLiteral("URL"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("With --login: the member's name."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption passwordFd(QStringLiteral("password-fd"),
                                        QStringLiteral("With --login: read the password's line from this file "
                                                       "descriptor (or set QINGHE_PASSWORD); never on the command line."),
                                        QStringLiteral("N"));
    const QCommandLineOption question(QStringLiteral("question"),
                                      QStringLiteral("With --login: the security question's number (0: none); its "
                                                     "answer is asked, or read from QINGHE_ANSWER."),
                                      QStringLiteral("N"));
    const QCommandLineOption logout(QStringLiteral("logout"), QStringLiteral("Log the profile's member out."));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("Show the forum, the member, the login, today's check-in and the "
                                                   "daily check-in. Exit status: 0 all is well for tonight, 1 the "
                                                   "forum is not set or did not answer, 3 not logged in."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("With --status: one JSON object."));
    const QCommandLineOption set(QStringLiteral("set"),
                                 QStringLiteral("Set a value of the profile (repeatable): %1.")
                                     .arg(command::settableKeys().join(QStringLiteral(", "))),
                                 QStringLiteral("KEY=VALUE"));
    const QCommandLineOption nightly(QStringLiteral("nightly"),
                                     QStringLiteral("Windows: on makes the Task Scheduler task that checks the profile in "
                                                    "every night at the forum's midnight, off deletes it."),
                                     QStringLiteral("on|off"));
    parser.addOptions({help, version, minimized, profileOption, checkIn, atMidnight, login, forum, user, passwordFd,
                       question, logout, status, json, set, nightly});
    // The window system's own options stay allowed (-platform offscreen ...).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "style",
                             "stylesheet", "qwindowgeometry", "qwindowtitle", "qwindowicon", "geometry", "title",
                             "session", "name"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), {}, QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption qtFlag(QString::fromLatin1(name));
        qtFlag.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtFlag);
    }
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString error = parser.positionalArguments().isEmpty()
                                  ? parser.errorText()
                                  : QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
        exitCode = usageError(error);
        return Start::Exit;
    }
    if (parser.isSet(help)) {
        console::write(stdout, parser.helpText());
        exitCode = 0;
        return Start::Exit;
    }
    if (parser.isSet(version)) {
        console::writeLine(stdout, QStringLiteral("qinghe-checkin " QH_VERSION));
        exitCode = 0;
        return Start::Exit;
    }
    options.profile = parser.value(profileOption);
    if (parser.isSet(profileOption) && !AppConfig::validProfileName(options.profile)) {
        console::writeLine(stderr, QStringLiteral("qinghe-checkin: invalid profile name '%1' (1-32 of A-Z a-z 0-9 _ -)")
                                       .arg(command::printable(options.profile.left(64))));
        exitCode = 2;
        return Start::Exit;
    }
    options.atMidnight = parser.isSet(atMidnight);
    if (options.atMidnight && !parser.isSet(checkIn)) {
        exitCode = usageError(QStringLiteral("--at-midnight goes with --check-in"));
        return Start::Exit;
    }
    if (parser.isSet(checkIn) && parser.isSet(minimized)) {
        exitCode = usageError(QStringLiteral("--check-in shows no window: --minimized does not go with it"));
        return Start::Exit;
    }
    const int modes = int(parser.isSet(checkIn)) + int(parser.isSet(login)) + int(parser.isSet(logout))
                      + int(parser.isSet(status)) + int(parser.isSet(set)) + int(parser.isSet(nightly));
    if (modes > 1 || (modes == 1 && parser.isSet(minimized))) {
        exitCode = usageError(QStringLiteral("--check-in, --login, --logout, --status, --set, --nightly and --minimized go one at a time"));
        return Start::Exit;
    }
    if ((parser.isSet(forum) || parser.isSet(user) || parser.isSet(passwordFd) || parser.isSet(question)) && !parser.isSet(login)) {
        exitCode = usageError(QStringLiteral("--forum, --user, --password-fd and --question go with --login"));
        return Start::Exit;
    }
    if (parser.isSet(json) && !parser.isSet(status)) {
        exitCode = usageError(QStringLiteral("--json goes with --status"));
        return Start::Exit;
    }
    if (parser.isSet(login)) {
        bool ok = true;
        options.login.forum = parser.value(forum);
        options.login.user = parser.value(user);
        if (parser.isSet(passwordFd))
            options.login.passwordFd = parser.value(passwordFd).toInt(&ok);
        if (ok && parser.isSet(question))
            options.login.question = parser.value(question).toInt(&ok);
        if (!ok || options.login.passwordFd < -1) {
            exitCode = usageError(QStringLiteral("--password-fd and --question take a number"));
            return Start::Exit;
        }
        return Start::Login;
    }
    options.json = parser.isSet(json);
    options.assignments = parser.values(set);
    if (parser.isSet(logout))
        return Start::Logout;
    if (parser.isSet(status))
        return Start::Status;
    if (parser.isSet(set))
        return Start::Set;
    if (parser.isSet(nightly)) {
        const QString value = parser.value(nightly);
        if (value != u"on" && value != u"off") {
            exitCode = usageError(QStringLiteral("--nightly takes on or off"));
            return Start::Exit;
        }
        options.nightlyOn = value == u"on";
        return Start::Nightly;
    }
    if (parser.isSet(checkIn))
        return Start::CheckIn;
    return parser.isSet(minimized) ? Start::Hidden : Start::Window;
}

// The window program: beside this executable (a build tree, a portable
// copy), else where the package installs it. Only these two places: the
// window's code is never looked for anywhere a search path could point.
using WindowMain = int (*)(int*, char**, const char*, int);
WindowMain loadWindow(QString& error)
{
    const QDir here(QCoreApplication::applicationDirPath());
    const QStringList candidates{here.filePath(QStringLiteral(QH_WINDOW_MODULE_NAME)),
                                 QDir::cleanPath(here.filePath(QStringLiteral(QH_WINDOW_MODULE_FROM_BIN)))};
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
#ifdef _WIN32
        // A full path: the DLL search order is never asked.
        HMODULE module = ::LoadLibraryExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), nullptr,
                                          LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) {
            error = path + QStringLiteral(": cannot be loaded (error %1)").arg(::GetLastError());
            return nullptr;
        }
        if (auto entry = reinterpret_cast<WindowMain>(reinterpret_cast<void*>(::GetProcAddress(module, "qinghe_window_main"))))
            return entry;
#else
        void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error = QString::fromLocal8Bit(::dlerror());
            return nullptr;
        }
        if (auto entry = reinterpret_cast<WindowMain>(::dlsym(module, "qinghe_window_main")))
            return entry;
#endif
        error = path + QStringLiteral(": no window entry");
        return nullptr;
    }
    error = QStringLiteral("the window program is missing: ") + candidates.join(QStringLiteral(" or "));
    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    // The password is in memory while the program runs: no core dump (and no
    // ptrace by other processes of the user) may carry it off.
#ifdef _WIN32
    // No crash dialog, and no error report carrying memory off.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#else
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    // The arguments are answered before any window system is needed: --help,
    // --version and --check-in work without a display (and never load one).
    Options options;
    WindowMain windowMain = nullptr;
    {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("qinghe-checkin"));
        QCoreApplication::setApplicationVersion(QStringLiteral(QH_VERSION));
        int exitCode = 0;
        options.start = parseArguments(QCoreApplication::arguments(), exitCode, options);
        if (options.start == Start::Exit)
            return exitCode;
        if (options.start != Start::Window && options.start != Start::Hidden) {
            Terminal terminal;
            int status = 0;
            switch (options.start) {
            case Start::Login:
                status = command::logIn(options.profile, options.login, terminal);
                break;
            case Start::Logout:
                status = command::logOut(options.profile);
                break;
            case Start::Status:
                status = command::showStatus(options.profile, options.json);
                break;
            case Start::Set:
                status = command::setValues(options.profile, options.assignments);
                break;
            case Start::Nightly:
                status = command::setNightly(options.profile, options.nightlyOn);
                break;
            default:
                status = command::run(options.profile, options.atMidnight);
                break;
            }
            // Every file of ours is written and closed, the line printed: the
            // libraries' own tear-down at exit (the crypto libraries, ICU)
            // would take a third as long again as the check-in.
            std::fflush(nullptr);
#ifdef _WIN32
            // (_Exit there still runs every library's detach code.)
            ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
#endif
            std::_Exit(status);
        }
        QString error;
        windowMain = loadWindow(error);
        if (!windowMain) {
            console::writeLine(stderr, QStringLiteral("qinghe-checkin: ") + error);
            return 1;
        }
    }
    return windowMain(&argc, argv, options.profile.toUtf8().constData(), options.start == Start::Hidden);
}
