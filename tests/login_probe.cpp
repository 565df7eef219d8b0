// A separate process for the tests: opens the main window against the given
// forum and cookie file, runs the start-up login probe and prints whether it
// found a login.   login_probe FORUM_BASE COOKIE_FILE SETTINGS_DIR
#include "app/AppConfig.h"
#include "app/Unit1.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppConfig config = AppConfig::defaults();
    config.forumBase = config.captchaApiBase = QString::fromLocal8Bit(argv[1]);
    config.cookieFile = QString::fromLocal8Bit(argv[2]);
    config.settingsDir = QString::fromLocal8Bit(argv[3]);
    AppConfig::setCurrent(config);
    TForm1 form;
    form.Timer1Timer();
    std::printf("loggedIn=%d\n", form.state().loggedIn ? 1 : 0);
    return 0;
}
