// The midnight check-in through the window (on the fake clock), and the
// logout.
#include "WindowFixture.h"
#include "gui/CountdownText.h"

#include "core/forum/Countdown.h"
#include "core/forum/ForumTime.h"
#include "core/forum/SignPage.h"

#include <QSystemTrayIcon>

#include "gui/TrayArea.h"

using namespace std::chrono;

namespace {
// 16:00:00 GMT of 2026-12-15: the forum's midnight.
const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);
}

class MidnightTest : public WindowFixture {
protected:
    MainWindow& loggedIn()
    {
        MainWindow& w = openLoggedIn(false);
        type(edit("sentenceEdit"), QStringLiteral("零点准时来签到"));
        return w;
    }
    void tick() { click(checkBox("midnightCheckBox")); }
    QString countdownText() const { return htmlLabel("countdownLabel")->caption(); }
};

TEST_F(MidnightTest, ArmedSecondsBeforeMidnightChecksInInTheNewDay)
{
    loggedIn();
    sim.setClock(forumMidnight - seconds(3) + milliseconds(500));
    alreadyCheckedInToday();
    const long long oldDay = sim.forumDay();
    tick();
    EXPECT_EQ(midnight->serverTime().hour, 15);
    EXPECT_EQ(midnight->countdown(), 3);
    EXPECT_EQ(panel(5), QStringLiteral("开启零点签到成功，签到面板已锁定"));
    EXPECT_FALSE(checkInBox()->isEnabled());
    // The seconds, and when the check-in goes out on the forum's clock.
    // (This machine's zone, whatever it is, beside the forum's time.)
    const QDateTime at = forumtime::nextMidnight(QDateTime::currentDateTimeUtc());
    const QString tonight = forumtime::clock(at, forumtime::Precision::Seconds);
    EXPECT_EQ(countdownText(), countdowntext::counting(3) + QStringLiteral(" 今晚 ") + tonight + QStringLiteral("，剩余 3 秒"));
    // (Ticking checked today in first.)
    EXPECT_EQ(window->trayIcon()->toolTip(),
              QStringLiteral("青禾论坛签到机\n零点自动签到：今日已签到，今晚 ") + forumtime::clock(at) + QStringLiteral(" 再签"));
    runFor(seconds(2));
    EXPECT_EQ(countdownText(), countdowntext::counting(1) + QStringLiteral(" 今晚 ") + tonight + QStringLiteral("，剩余 1 秒"));
    sim.setClock(forumMidnight + milliseconds(20));
    runFor(seconds(1));
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 "))) << panel(5).toStdString();
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, oldDay + 1);
    EXPECT_TRUE(checkInBox()->isEnabled());
    EXPECT_EQ(panel(3), QStringLiteral("已签到"));
    // The tick is remembered: the next night is armed at once, the panel stays open.
    QApplication::processEvents();
    settle();
    EXPECT_TRUE(checkBox("midnightCheckBox")->isChecked());
    EXPECT_TRUE(midnight->isArmed());
    EXPECT_GE(midnight->countdown(), 86398);
}

TEST_F(MidnightTest, RetriesCountInPanelFiveThenSayWhenTheNextGoes)
{
    loggedIn();
    sim.setClock(forumMidnight - hours(2));
    alreadyCheckedInToday();
    tick();
    alreadyCheckedInTomorrow();
    ASSERT_EQ(midnight->countdown(), 7200);
    runFor(seconds(7200) + milliseconds(50));
    EXPECT_EQ(panel(5), QStringLiteral("您今日已经签到"));
    for (int n = 1; n <= 4; ++n) {
        runFor(seconds(2));
        EXPECT_EQ(panel(5), QStringLiteral("重新尝试第 %1 次签到").arg(n));
        EXPECT_EQ(midnight->retriesLeft(), 5 - n);
        EXPECT_TRUE(checkBox("midnightCheckBox")->isChecked());
    }
    // The fifth, then further apart, and the member is told when and why.
    runFor(seconds(2));
    EXPECT_EQ(midnight->retriesLeft(), 0);
    const QString waiting = panel(5);
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到未成功（您今日已经签到），"))) << panel(5).toStdString();
    EXPECT_TRUE(panel(5).endsWith(QStringLiteral(" 再次尝试"))) << panel(5).toStdString();
    EXPECT_TRUE(window->trayIcon()->toolTip().contains(QStringLiteral(" 再次尝试（您今日已经签到）")))
        << window->trayIcon()->toolTip().toStdString();
    EXPECT_TRUE(midnight->isArmed());
    EXPECT_TRUE(checkInBox()->isEnabled());
    runFor(seconds(13)); // the sixth went, and failed: the seventh waits longer
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到未成功（您今日已经签到），"))) << panel(5).toStdString();
    EXPECT_NE(panel(5), waiting);
}

// A retry that lands shows its reward, not the retry's number.
TEST_F(MidnightTest, ASuccessfulRetryShowsItsOutcome)
{
    loggedIn();
    sim.setClock(forumMidnight - seconds(2));
    alreadyCheckedInToday();
    tick();
    alreadyCheckedInTomorrow();
    runFor(seconds(2) + milliseconds(50));
    EXPECT_EQ(panel(5), QStringLiteral("您今日已经签到"));
    forumsim::Member m = sim.member("qinghe");
    m.lastCheckinDay = -1; // the forum lets the next one through
    sim.setMember(m);
    runFor(seconds(2));
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 "))) << panel(5).toStdString();
    EXPECT_EQ(panel(3), QStringLiteral("已签到"));
}

// The forum's time cannot be read: nothing is armed, the member is told
// why, and the forum is asked again (sooner when it answers something else).
TEST_F(MidnightTest, UnreadableServerTimeArmsNothingAndSaysSo)
{
    loggedIn();
    sim.setClock(forumMidnight - hours(1));
    alreadyCheckedInToday();
    const int port = std::stoi(sim.base().substr(sim.base().rfind(':') + 1));
    sim.stop();
    tick();
    EXPECT_TRUE(checkBox("midnightCheckBox")->isChecked()); // the member's setting stays
    EXPECT_EQ(panel(5), QStringLiteral("无法读取青禾服务器时间，零点自动签到未能开启：无法连接论坛 %1：连接被拒绝").arg(config.forumBase));
    EXPECT_FALSE(midnight->isArmed());
    EXPECT_TRUE(checkInBox()->isEnabled());
    EXPECT_EQ(countdownText(), countdowntext::idle());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(window->trayIcon()->toolTip().contains(QStringLiteral("再次尝试（无法连接论坛")));
    ASSERT_EQ(sim.start(port), port);
    runFor(seconds(11));
    EXPECT_TRUE(midnight->isArmed());
    EXPECT_EQ(window->trayIcon()->toolTip(),
              QStringLiteral("青禾论坛签到机\n零点自动签到：今日已签到，今晚 %1 再签")
                  .arg(forumtime::clock(forumtime::nextMidnight(QDateTime::currentDateTimeUtc()))));
}

// Restoring the window while armed runs the login probe, which must not
// unlock the check-in panel: one click could cancel tonight's check-in.
TEST_F(MidnightTest, RestoreFromTheTrayKeepsThePanelLocked)
{
    MainWindow& w = loggedIn();
    sim.setClock(forumMidnight - hours(1));
    alreadyCheckedInToday();
    tick();
    ASSERT_FALSE(checkInBox()->isEnabled());
    w.hide();
    sim.clearRequests();
    emit w.trayIcon()->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(waitFor([this] { return !received("/member.php").empty(); }));
    settle();
    EXPECT_EQ(panel(5), QStringLiteral("检测到自动登录的账号"));
    EXPECT_FALSE(checkInBox()->isEnabled());
    EXPECT_TRUE(midnight->isArmed());
}

TEST_F(MidnightTest, TickingRefusedWithoutLoginOrSentence)
{
    open();
    tick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("请先登录后再设置"));
    EXPECT_FALSE(checkBox("midnightCheckBox")->isChecked());
    EXPECT_TRUE(checkInBox()->isEnabled());

    loggedIn();
    type(edit("sentenceEdit"), QStringLiteral("   "));
    tick();
    EXPECT_EQ(boxes.back().text, QStringLiteral("请输入签到的语句"));
    EXPECT_FALSE(checkBox("midnightCheckBox")->isChecked());
    EXPECT_FALSE(midnight->isArmed());
}

TEST_F(MidnightTest, UntickingDisarmsAndUnlocks)
{
    loggedIn();
    sim.setClock(forumMidnight - minutes(10));
    tick();
    ASSERT_TRUE(midnight->isArmed());
    tick();
    EXPECT_FALSE(midnight->isArmed());
    EXPECT_TRUE(checkInBox()->isEnabled());
    EXPECT_EQ(countdownText(), countdowntext::idle());
    sim.clearRequests();
    runFor(minutes(11));
    EXPECT_TRUE(received("/plugin.php").empty());
}

TEST_F(MidnightTest, LogoutWithARunningCountdown)
{
    loggedIn();
    sim.setClock(forumMidnight - minutes(10));
    alreadyCheckedInToday();
    tick();
    ASSERT_TRUE(midnight->isArmed());
    sim.clearRequests();
    trigger(QStringLiteral("注销账号"));
    const std::string formhash = session->state().formhash.toStdString();
    EXPECT_EQ(received("/forum.php").size(), 1u);
    EXPECT_EQ(received("/member.php?mod=logging&action=logout&formhash=" + formhash).size(), 1u);
    EXPECT_EQ(received("/member.php?mod=clearcookies&formhash=" + formhash).size(), 1u);
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("您已成功退出"))) << panel(5).toStdString();
    EXPECT_TRUE(panel(5).contains(QStringLiteral("零点自动签到今晚不会进行")));
    EXPECT_EQ(panel(3), QStringLiteral("未登录"));
    EXPECT_EQ(panel(1), QStringLiteral("未登录"));
    EXPECT_EQ(htmlLabel("recordLabel")->caption(), signpage::idleInfo());
    EXPECT_FALSE(session->state().loggedIn);
    EXPECT_TRUE(checkBox("midnightCheckBox")->isChecked()); // the setting, for the next login
    EXPECT_FALSE(midnight->isArmed());
    EXPECT_TRUE(checkInBox()->isEnabled());
    EXPECT_EQ(countdownText(), countdowntext::idle());
    EXPECT_EQ(window->trayIcon()->toolTip(), QStringLiteral("青禾论坛签到机\n零点自动签到：已停止：已注销"));
    // The forum no longer knows the login.
    session->probeLogin();
    settle();
    EXPECT_FALSE(session->state().loggedIn);
}

TEST_F(MidnightTest, UnconfirmedLogoutChangesNothing)
{
    loggedIn();
    sim.stop();
    trigger(QStringLiteral("注销账号"));
    EXPECT_TRUE(session->state().loggedIn);
    EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
    ASSERT_EQ(boxes.size(), 1u); // the member learns why nothing happened
    EXPECT_EQ(boxes[0].text, QStringLiteral("注销失败：无法连接论坛 %1：连接被拒绝").arg(config.forumBase));
}

TEST_F(MidnightTest, LogoutBeforeLogin)
{
    open();
    sim.clearRequests();
    trigger(QStringLiteral("注销账号"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("您还未登录！"));
    EXPECT_TRUE(sim.requests().empty());
}

// An unattended check-in that ends while the window is hidden reaches the
// member through the notification icon; with the window on screen only the
// status bar says it.
TEST_F(MidnightTest, HiddenWindowNotifiesEachUnattendedOutcome)
{
    std::vector<std::pair<QString, QString>> messages;
    trayarea::setNotifyHookForTesting([&](const QString& title, const QString& text) {
        if (title != QStringLiteral("青禾工作室")) // the first start's greeting
            messages.emplace_back(title, text);
    });
    // A failure, or what the member has to act on, never shows a success's icon.
    std::vector<trayarea::Level> levels;
    trayarea::setNotifyLevelHookForTesting([&](trayarea::Level level, const QString& title, const QString&) {
        if (title != QStringLiteral("青禾工作室"))
            levels.push_back(level);
    });
    using trayarea::Level;
    struct Row {
        const char* name;
        std::function<void()> arrange;
        milliseconds run;
        const char* startOfText;
        Level level;
    };
    const Row rows[] = {
        {"success", [] {}, seconds(3), "签到成功!获得 青贝 ", Level::Information},
        {"gave up at the day's end", [&] { alreadyCheckedInTomorrow(); }, hours(24) + seconds(5), "签到失败：您今日已经签到",
         Level::Warning},
        {"login gone", [] {}, seconds(3), "零点自动签到今晚不会进行：登录已失效，请重新登录", Level::Warning},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        messages.clear();
        levels.clear();
        QFile::remove(settingsPath()); // each row ticks the box itself
        MainWindow& w = loggedIn();
        sim.setClock(forumMidnight - seconds(2));
        forumsim::Member m = sim.member("qinghe");
        m.lastCheckinDay = -1;
        sim.setMember(m);
        tick();
        ASSERT_TRUE(midnight->isArmed());
        if (std::string(row.name) == "login gone") {
            session->logOut(); // the forum forgot the login; the armed check-in finds it gone
            settle();
            midnight->arm({QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("零点准时来签到")});
            settle();
        } else {
            row.arrange();
        }
        w.hide();
        runFor(row.run);
        QApplication::processEvents();
        // (A day given up is followed by the new day's check-in once the
        // pause that was under way has passed: seldom within these 5 s, and
        // then it is the new day's own outcome, never the old day's again.)
        QString said;
        for (const auto& [title, text] : messages)
            said += title + QStringLiteral(": ") + text + u'\n';
        const bool gaveUp = std::string(row.name) == "gave up at the day's end";
        ASSERT_TRUE(messages.size() == 1u || (gaveUp && messages.size() == 2u && messages[1] != messages[0]))
            << said.toStdString();
        messages.resize(1);
        levels.resize(std::min<size_t>(levels.size(), 1));
        EXPECT_EQ(messages[0].first, QStringLiteral("零点自动签到"));
        EXPECT_TRUE(messages[0].second.startsWith(QString::fromUtf8(row.startOfText))) << messages[0].second.toStdString();
        ASSERT_EQ(levels.size(), messages.size());
        EXPECT_EQ(levels[0], row.level);
    }

    // On screen: nothing extra.
    messages.clear();
    QFile::remove(settingsPath());
    loggedIn();
    sim.setClock(forumMidnight - seconds(2) + hours(24));
    tick();
    runFor(seconds(3));
    QApplication::processEvents();
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功")));
    EXPECT_TRUE(messages.empty());
    trayarea::setNotifyHookForTesting({});
    trayarea::setNotifyLevelHookForTesting({});
}

// Ticked after the login with today not checked in: today is checked in at
// once, as a login does, and the panel locks only once it is done.
TEST_F(MidnightTest, TickingWithTodayNotDoneChecksTodayIn)
{
    loggedIn();
    sim.setClock(forumMidnight - hours(3));
    notCheckedInToday();
    const long long today = sim.forumDay();
    sim.clearRequests();
    tick();
    runFor(seconds(1));
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, today);
    EXPECT_EQ(received("/plugin.php?id=dsu_paulsign:sign&operation").size(), 1u);
    EXPECT_EQ(panel(3), QStringLiteral("已签到"));
    EXPECT_TRUE(midnight->isArmed());
    EXPECT_EQ(panel(5), QStringLiteral("开启零点签到成功，签到面板已锁定"));
    EXPECT_FALSE(checkInBox()->isEnabled());
    EXPECT_TRUE(boxes.empty());
}
