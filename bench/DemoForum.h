#pragma once
// For the bench programs: the whole tool (session, midnight check-in, main
// window) pointed at a simulated forum in this process, with a private
// cookie file and settings directory, and the demo member's login typed
// into the window as the member would.
#include "core/config/AppConfig.h"
#include "core/forum/Clock.h"
#include "core/forum/ForumSession.h"
#include "core/forum/MidnightCheckin.h"
#include "core/net/CookieStore.h"
#include "forumsim/ForumSim.h"
#include "gui/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

struct DemoTool {
    // captchaBase: where the captcha service is, when not at the forum's
    // address (a front before the simulator, which names its own address).
    DemoTool(const QString& forumBase, const QTemporaryDir& dir, const QString& captchaBase = {})
        : DemoTool(demoConfig(forumBase, dir, captchaBase))
    {
    }
    explicit DemoTool(const AppConfig& chosen) : config(chosen)
    {
        cookies = std::make_unique<CookieStore>(config.cookieFile);
        session = std::make_unique<ForumSession>(config, *cookies);
        midnight = std::make_unique<MidnightCheckin>(*session, clock);
        day = std::make_unique<CheckinDay>(*session, *midnight, clock, CheckinDay::ChoiceSource{});
        window = std::make_unique<MainWindow>(config, *session, *midnight, *day);
    }
    ~DemoTool()
    {
        window.reset();
        day.reset();
        midnight.reset();
        session.reset();
    }
    static AppConfig demoConfig(const QString& forumBase, const QTemporaryDir& dir, const QString& captchaBase = {})
    {
        AppConfig c = AppConfig::defaults();
        c.forumBase = forumBase;
        c.captchaApiBase = captchaBase.isEmpty() ? forumBase : captchaBase;
        c.cookieFile = dir.filePath(QStringLiteral("cookies.txt"));
        c.historyFile = dir.filePath(QStringLiteral("history.jsonl"));
        c.settingsDir = dir.path();
        return c;
    }
    template <typename T>
    T* child(const char* name) const { return window->findChild<T*>(QString::fromLatin1(name)); }
    void settle() const
    {
        while (!session->isIdle())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    AppConfig config;
    SystemClock clock;
    std::unique_ptr<CookieStore> cookies;
    std::unique_ptr<ForumSession> session;
    std::unique_ptr<MidnightCheckin> midnight;
    std::unique_ptr<CheckinDay> day;
    std::unique_ptr<MainWindow> window;
};

inline void loginThroughWindow(DemoTool& tool, const forumsim::ForumSim& sim, bool remember)
{
    tool.child<QPushButton>("captchaButton")->click();
    tool.settle();
    tool.child<QLineEdit>("captchaEdit")->setText(QString::fromStdString(sim.latestCaptchaAnswer()));
    tool.settle();
    tool.child<QLineEdit>("userEdit")->setText(QString::fromLatin1(forumsim::ForumSim::demoName));
    tool.child<QLineEdit>("passwordEdit")->setText(QString::fromLatin1(forumsim::ForumSim::demoPassword));
    tool.child<QCheckBox>("rememberLoginCheckBox")->setChecked(remember);
    tool.child<QPushButton>("loginButton")->click();
    tool.settle();
}
