#include "app/WindowMain.h"
#include "core/command/CommandMain.h"
#include "core/config/AppConfig.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
enum class Start { Window, Hidden, CheckIn, Exit };

struct Options {
    Start start = Start::Window;
    bool atMidnight = false;
    QString profile;
};

int usageError(const QString& error)
{
    std::fprintf(stderr, "qinghe-checkin: %s (try --help)\n", qUtf8Printable(error));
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
    parser.addOptions({help, version, minimized, profileOption, checkIn, atMidnight});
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
        std::printf("%s", qUtf8Printable(parser.helpText()));
        exitCode = 0;
        return Start::Exit;
    }
    if (parser.isSet(version)) {
        std::printf("qinghe-checkin %s\n", QH_VERSION);
        exitCode = 0;
        return Start::Exit;
    }
    options.profile = parser.value(profileOption);
    if (parser.isSet(profileOption) && !AppConfig::validProfileName(options.profile)) {
        std::fprintf(stderr, "qinghe-checkin: invalid profile name '%s' (1-32 of A-Z a-z 0-9 _ -)\n",
                     qUtf8Printable(command::printable(options.profile.left(64))));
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
        void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error = QString::fromLocal8Bit(::dlerror());
            return nullptr;
        }
        if (auto entry = reinterpret_cast<WindowMain>(::dlsym(module, "qinghe_window_main")))
            return entry;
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
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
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
        if (options.start == Start::CheckIn) {
            const int status = command::run(options.profile, options.atMidnight);
            // Every file of ours is written and closed, the line printed: the
            // libraries' own tear-down at exit (the crypto libraries, ICU)
            // would take a third as long again as the check-in.
            std::fflush(nullptr);
            ::_exit(status);
        }
        QString error;
        windowMain = loadWindow(error);
        if (!windowMain) {
            std::fprintf(stderr, "qinghe-checkin: %s\n", qUtf8Printable(error));
            return 1;
        }
    }
    return windowMain(&argc, argv, options.profile.toUtf8().constData(), options.start == Start::Hidden);
}
