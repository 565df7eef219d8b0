#include "core/config/AppConfig.h"
#include "core/forum/Clock.h"
#include "core/forum/ForumSession.h"
#include "core/forum/MidnightCheckin.h"
#include "core/net/CookieStore.h"
#include "gui/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qinghe-checkin"));
    // The program ends when the main window closes, not when the last
    // visible window does (the window may be hidden in the notification area
    // while a dialog closes).
    QApplication::setQuitOnLastWindowClosed(false);

    const AppConfig config = AppConfig::defaults();
    CookieStore cookies(config.cookieFile);
    ForumSession session(config, cookies);
    SystemClock clock;
    MidnightCheckin midnight(session, clock);
    MainWindow window(config, session, midnight);
    window.show();
    return QApplication::exec();
}
