#include "core/config/AppConfig.h"
#include "core/forum/Clock.h"
#include "core/forum/ForumSession.h"
#include "core/forum/MidnightCheckin.h"
#include "core/net/CookieStore.h"
#include "core/settings/Settings.h"
#include "gui/MainWindow.h"
#include "gui/SingleInstance.h"

#include <QApplication>
#include <sys/prctl.h>

int main(int argc, char** argv)
{
    // The password is in memory while the program runs: no core dump (and no
    // ptrace by other processes of the user) may carry it off.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qinghe-checkin"));
    // The program ends when the main window closes, not when the last
    // visible window does (the window may be hidden in the notification area
    // while a dialog closes).
    QApplication::setQuitOnLastWindowClosed(false);

    AppConfig config = AppConfig::defaults();
    for (const QString& problem : applyForumSettings(config))
        qWarning("%s", qUtf8Printable(problem));
    // A second copy would tear the first one's settings and cookies: it
    // brings the first copy's window forward instead.
    SingleInstance instance(config.settingsPath());
    if (!instance.claim()) {
        qInfo("qinghe-checkin is already running; its window was brought forward.");
        return 0;
    }
    CookieStore cookies(config.cookieFile);
    ForumSession session(config, cookies);
    SystemClock clock;
    MidnightCheckin midnight(session, clock);
    MainWindow window(config, session, midnight);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, &MainWindow::bringForward);
    window.show();
    return QApplication::exec();
}
