// Logs the demo member in through the main window against an in-process
// simulated forum and saves a picture of the window.
#include "app/AppConfig.h"
#include "app/Unit1.h"
#include "forumsim/ForumSim.h"
#include "platform/CookieStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    forumsim::ForumSim sim;
    sim.start(0);
    QTemporaryDir dir;
    AppConfig config = AppConfig::defaults();
    config.forumBase = config.captchaApiBase = QString::fromStdString(sim.base());
    config.cookieFile = dir.filePath(QStringLiteral("cookies.txt"));
    config.settingsDir = dir.path();
    AppConfig::setCurrent(config);
    {
        TForm1 form;
        form.show();
        form.sButton1Click();
        form.ui.sEdit4->setText(QString::fromStdString(sim.latestCaptchaAnswer()));
        form.ui.sEdit1->setText(QStringLiteral("qinghe"));
        form.ui.sEdit2->setText(QStringLiteral("qinghe123"));
        form.ui.sCheckBox2->setChecked(true);
        form.sButton2Click();
        QApplication::processEvents();
        if (!form.grab().save(QString::fromLocal8Bit(argv[1])))
            return 1;
    }
    CookieStore::resetShared();
    sim.stop();
    return 0;
}
