#pragma once
// For the bench programs: the program's configuration pointed at a simulated
// forum in this process, with a private cookie file and settings directory,
// and the demo member's login typed into a window as the member would.
#include "core/config/AppConfig.h"
#include "gui/MainWindow.h"
#include "forumsim/ForumSim.h"
#include "core/net/CookieStore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>

inline void pointAtForum(const forumsim::ForumSim& sim, const QTemporaryDir& dir)
{
    AppConfig config = AppConfig::defaults();
    config.forumBase = config.captchaApiBase = QString::fromStdString(sim.base());
    config.cookieFile = dir.filePath(QStringLiteral("cookies.txt"));
    config.settingsDir = dir.path();
    AppConfig::setCurrent(config);
    CookieStore::resetShared();
}

inline void loginThroughWindow(TForm1& form, const forumsim::ForumSim& sim, bool remember)
{
    form.sButton1Click();
    form.ui.sEdit4->setText(QString::fromStdString(sim.latestCaptchaAnswer()));
    form.ui.sEdit1->setText(QString::fromLatin1(forumsim::ForumSim::demoName));
    form.ui.sEdit2->setText(QString::fromLatin1(forumsim::ForumSim::demoPassword));
    form.ui.sCheckBox2->setChecked(remember);
    form.sButton2Click();
}
