#include "core/config/AppConfig.h"
#include "core/forum/Clock.h"
#include "core/forum/ForumSession.h"
#include "core/forum/MidnightCheckin.h"
#include "core/net/CookieStore.h"
#include "core/settings/Settings.h"
#include "gui/MainWindow.h"
#include "gui/MessageBox.h"
#include "gui/SingleInstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <sys/prctl.h>

namespace {
enum class Start { Window, Hidden, Exit };

// --help and --version answer and end; any other argument is refused with
// one line and exit status 2.
Start parseArguments(const QStringList& arguments, int& exitCode, QString& profile)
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
    parser.addOptions({help, version, minimized, profileOption});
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
        std::fprintf(stderr, "qinghe-checkin: %s (try --help)\n", qUtf8Printable(error));
        exitCode = 2;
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
    profile = parser.value(profileOption);
    if (parser.isSet(profileOption) && !AppConfig::validProfileName(profile)) {
        std::fprintf(stderr, "qinghe-checkin: invalid profile name '%s' (1-32 of A-Z a-z 0-9 _ -)\n",
                     qUtf8Printable(profile.left(64)));
        exitCode = 2;
        return Start::Exit;
    }
    return parser.isSet(minimized) ? Start::Hidden : Start::Window;
}
} // namespace

int main(int argc, char** argv)
{
    // The password is in memory while the program runs: no core dump (and no
    // ptrace by other processes of the user) may carry it off.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // The arguments are answered before any window system is needed, so
    // --help and --version work without a display.
    Start start = Start::Window;
    QString profile;
    {
        QCoreApplication arguments(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("qinghe-checkin"));
        int exitCode = 0;
        start = parseArguments(QCoreApplication::arguments(), exitCode, profile);
        if (start == Start::Exit)
            return exitCode;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qinghe-checkin"));
    QApplication::setApplicationVersion(QStringLiteral(QH_VERSION));
    // The window belongs to its desktop entry (docks show its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.qinghe.checkin"));
    // The program ends when the main window closes, not when the last
    // visible window does (the window may be hidden in the notification area
    // while a dialog closes).
    QApplication::setQuitOnLastWindowClosed(false);

    AppConfig config = AppConfig::defaults();
    config.useProfile(profile);
    if (!config.ensureSettingsDir())
        qWarning("%s", qUtf8Printable(unableToWrite(config.settingsPath())));
    const QStringList problems = applyForumSettings(config);
    for (const QString& problem : problems)
        qWarning("%s", qUtf8Printable(problem));
    // A second copy would tear the first one's settings and cookies: it
    // brings the first copy's window forward instead.
    SingleInstance instance({config.settingsPath(), config.cookieFile, config.historyFile});
    switch (instance.claim()) {
    case SingleInstance::Claim::Only:
        break;
    case SingleInstance::Claim::AnotherCopy:
        qInfo("qinghe-checkin is already running; its window was brought forward.");
        return 0;
    case SingleInstance::Claim::FileShared: {
        // A portable and an installed copy would tear each other's cookies
        // or history: the second one does not start.
        const QString line = QStringLiteral("另一个正在运行的青禾论坛签到机（使用另一份设置）也在写 %1，本程序不启动")
                                 .arg(instance.sharedFile());
        std::fprintf(stderr, "qinghe-checkin: %s\n", qUtf8Printable(line));
        msgbox::error(line);
        return 1;
    }
    }
    // The clock outlives the session: a clock question still on the session's
    // thread when the program quits reads it.
    SystemClock clock;
    CookieStore cookies(config.cookieFile);
    ForumSession session(config, cookies);
    MidnightCheckin midnight(session, clock);
    MainWindow window(config, session, midnight);
    window.addStartupProblems(problems); // shown in the window too: a menu launch has no terminal
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, &MainWindow::bringForward);
    if (start == Start::Hidden)
        window.startHidden();
    else
        window.show();
    return QApplication::exec();
}
