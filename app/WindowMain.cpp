#include "app/WindowMain.h"

#include "core/config/AppConfig.h"
#include "core/settings/Settings.h"
#include "gui/MessageBox.h"
#include "core/config/QtWords.h"
#include "gui/SingleInstance.h"
#include "gui/WindowProgram.h"

#include <QApplication>
#include <cstdio>

int qinghe_window_main(int* argc, char** argv, const char* profile, int hidden)
{
    QApplication app(*argc, argv);
    qtwords::load(app);
    QApplication::setApplicationName(QStringLiteral("qinghe-checkin"));
    QApplication::setApplicationVersion(QStringLiteral(QH_VERSION));
    // The window belongs to its desktop entry (docks show its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.qinghe.checkin"));
    // The program ends when the main window closes, not when the last
    // visible window does (the window may be hidden in the notification area
    // while a dialog closes).
    QApplication::setQuitOnLastWindowClosed(false);

    AppConfig config = AppConfig::defaults();
    config.useProfile(QString::fromUtf8(profile));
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
        if (instance.raised()) {
            std::fprintf(stderr, "qinghe-checkin: %s\n", qUtf8Printable(QStringLiteral("青禾论坛签到机已在运行，已把它的窗口带到前面")));
            return 0;
        } else {
            // The check-in command holds the profile (a timer's, waiting for
            // the forum's midnight): the window would write the same files.
            const QString line = QStringLiteral("签到命令（qinghe-checkin --check-in）正在使用这个配置，窗口不启动；"
                                                "请在它结束后再打开");
            std::fprintf(stderr, "qinghe-checkin: %s\n", qUtf8Printable(line));
            msgbox::error(line);
            return 1;
        }
    case SingleInstance::Claim::FileShared:
    case SingleInstance::Claim::Unusable: {
        // A portable and an installed copy would tear each other's cookies
        // or history; without a lock a second copy or the command would.
        const QString line = instance.refusal() + QStringLiteral("，本程序不启动");
        std::fprintf(stderr, "qinghe-checkin: %s\n", qUtf8Printable(line));
        msgbox::error(line);
        return 1;
    }
    }
    // The clock outlives the session: a clock question still on the session's
    // thread when the program quits reads it.
    SystemClock clock;
    WindowProgram program(config, clock);
    MainWindow& window = program.window();
    window.addStartupProblems(problems); // shown in the window too: a menu launch has no terminal
    if (!instance.listenRefusal().isEmpty()) {
        qWarning("%s", qUtf8Printable(instance.listenRefusal()));
        window.addStartupProblems({instance.listenRefusal()});
    }
    // The command's hand-overs are the server's; the window is only brought forward.
    HandoverServer& handover = program.handover();
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, &MainWindow::bringForward);
    QObject::connect(&instance, &SingleInstance::checkInRequested, &handover, &HandoverServer::checkIn);
    QObject::connect(&instance, &SingleInstance::nightRequested, &handover, &HandoverServer::night);
    QObject::connect(&handover, &HandoverServer::answered, &instance, &SingleInstance::answerCheckIn);
    if (hidden)
        window.startHidden();
    else
        window.show();
    return QApplication::exec();
}
