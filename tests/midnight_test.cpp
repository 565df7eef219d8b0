// The midnight check-in, its retries, and the logout.
#include "Fixture.h"

#include "checkin/Countdown.h"
#include "checkin/SignPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace std::chrono;

namespace {
// 16:00:00 GMT of 2026-12-15: the forum's midnight.
const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);
}

class MidnightTest : public FormFixture {
protected:
    TForm1& loggedIn()
    {
        TForm1& f = openLoggedIn(false);
        f.ui.sEdit5->setText(QStringLiteral("零点准时来签到"));
        return f;
    }
    // The member has already checked in on the forum's current day.
    void alreadyCheckedInToday()
    {
        forumsim::Member m = sim.member("qinghe");
        m.lastCheckinDay = sim.forumDay();
        sim.setMember(m);
    }
};

TEST_F(MidnightTest, ArmedSecondsBeforeMidnightChecksInInTheNewDay)
{
    TForm1& f = loggedIn();
    sim.setClock(forumMidnight - seconds(3));
    alreadyCheckedInToday();
    const long long oldDay = sim.forumDay();
    f.ui.sCheckBox1->setChecked(true);
    EXPECT_EQ(state().serverHour, 15);
    EXPECT_EQ(state().countdown, 3);
    EXPECT_EQ(panel(5), QStringLiteral("开启零点签到成功，签到面板已锁定"));
    EXPECT_FALSE(f.ui.sGroupBox2->isEnabled());
    EXPECT_EQ(f.ui.sHTMLLabel2->caption(), countdown::countingText(3));
    EXPECT_EQ(f.Timer2->interval(), 1000);

    QElapsedTimer wait;
    wait.start();
    while (f.ui.sCheckBox1->isChecked() && wait.elapsed() < 8000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(f.ui.sCheckBox1->isChecked());
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 "))) << panel(5).toStdString();
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, oldDay + 1);
    EXPECT_TRUE(f.ui.sGroupBox2->isEnabled());
    EXPECT_EQ(f.ui.sHTMLLabel2->caption(), countdown::countingText(0)); // not the idle text
    EXPECT_EQ(f.Timer2->interval(), 0);
    EXPECT_EQ(f.Timer3->interval(), 0);
}

TEST_F(MidnightTest, RetriesFiveTimesThenFails)
{
    TForm1& f = loggedIn();
    sim.setClock(forumMidnight - hours(2));
    alreadyCheckedInToday();
    f.ui.sCheckBox1->setChecked(true);
    ASSERT_EQ(state().countdown, 7200);
    f.qiandao(); // the countdown's call at zero, while the forum's day has not rolled over
    EXPECT_EQ(panel(5), QStringLiteral("您今日已经签到"));
    EXPECT_EQ(f.Timer3->interval(), 2000);
    for (int n = 1; n <= 5; ++n) {
        f.Timer3->fire();
        EXPECT_EQ(panel(5), QStringLiteral("重新尝试第 %1 次签到").arg(n));
        EXPECT_EQ(state().retriesLeft, 5 - n);
        EXPECT_TRUE(f.ui.sCheckBox1->isChecked());
    }
    f.Timer3->fire();
    EXPECT_EQ(panel(5), QStringLiteral("签到失败"));
    EXPECT_FALSE(f.ui.sCheckBox1->isChecked());
    EXPECT_EQ(f.Timer3->interval(), 0);
    EXPECT_TRUE(f.ui.sGroupBox2->isEnabled());
    EXPECT_EQ(f.ui.sHTMLLabel2->caption(), countdown::idleText());
}

TEST_F(MidnightTest, RetryLandsOnceTheDayRollsOver)
{
    TForm1& f = loggedIn();
    sim.setClock(forumMidnight - seconds(30));
    alreadyCheckedInToday();
    f.ui.sCheckBox1->setChecked(true);
    f.qiandao();
    f.Timer3->fire();
    EXPECT_EQ(panel(5), QStringLiteral("重新尝试第 1 次签到"));
    sim.setClock(forumMidnight + seconds(1));
    f.Timer3->fire();
    EXPECT_EQ(panel(5), QStringLiteral("重新尝试第 2 次签到")); // the retry's number, not the reward
    EXPECT_FALSE(f.ui.sCheckBox1->isChecked());
    EXPECT_EQ(f.Timer3->interval(), 0);
    EXPECT_EQ(panel(3), QStringLiteral("已签到"));
}

TEST_F(MidnightTest, UnreadableServerTimeArmsNothingAndSaysSo)
{
    TForm1& f = loggedIn();
    sim.stop();
    f.ui.sCheckBox1->setChecked(true);
    EXPECT_FALSE(f.ui.sCheckBox1->isChecked());
    EXPECT_EQ(panel(5), QStringLiteral("无法读取青禾服务器时间，零点自动签到未能开启"));
    EXPECT_EQ(f.Timer2->interval(), 0);
    EXPECT_TRUE(f.ui.sGroupBox2->isEnabled());
    EXPECT_EQ(f.ui.sHTMLLabel2->caption(), countdown::idleText());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MidnightTest, UnreadableAnswerAtMidnightIsRetried)
{
    TForm1& f = loggedIn();
    sim.setClock(forumMidnight - seconds(40));
    f.ui.sCheckBox1->setChecked(true);
    sim.setFault(forumsim::Fault::Error500);
    f.qiandao();
    EXPECT_EQ(f.Timer3->interval(), 2000);
    sim.setFault(forumsim::Fault::None);
    sim.setClock(forumMidnight + seconds(1));
    f.Timer3->fire();
    EXPECT_FALSE(f.ui.sCheckBox1->isChecked());
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay());
}

TEST_F(MidnightTest, DelayedTicksDoNotMakeTheCheckInLate)
{
    TForm1& f = loggedIn();
    sim.setClock(forumMidnight - seconds(100));
    f.ui.sCheckBox1->setChecked(true);
    const int armed = state().countdown;
    QThread::msleep(2300); // a request or a dialog held the thread
    f.Timer2->fire();
    EXPECT_EQ(state().countdown, armed - 2);
    EXPECT_EQ(f.ui.sHTMLLabel2->caption(), countdown::countingText(armed - 2));
}

TEST_F(MidnightTest, TickingRefusedWithoutLoginOrSentence)
{
    TForm1& f = open();
    f.ui.sCheckBox1->setChecked(true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("请先登录后再设置"));
    EXPECT_FALSE(f.ui.sCheckBox1->isChecked());
    EXPECT_TRUE(f.ui.sGroupBox2->isEnabled());

    form.reset();
    TForm1& g = loggedIn();
    g.ui.sEdit5->setText(QStringLiteral("   "));
    g.ui.sCheckBox1->setChecked(true);
    EXPECT_EQ(boxes.back().text, QStringLiteral("请输入签到的语句"));
    EXPECT_FALSE(g.ui.sCheckBox1->isChecked());
    EXPECT_EQ(g.Timer2->interval(), 0);
}

TEST_F(MidnightTest, LogoutWithARunningCountdown)
{
    TForm1& f = loggedIn();
    sim.setClock(forumMidnight - minutes(10));
    f.ui.sCheckBox1->setChecked(true);
    ASSERT_EQ(f.Timer2->interval(), 1000);
    sim.clearRequests();
    f.N2Click();
    EXPECT_EQ(received("/forum.php").size(), 1u);
    EXPECT_EQ(received("/member.php?mod=logging&action=logout&formhash=" + state().formhash.toStdString()).size(), 1u);
    EXPECT_EQ(received("/member.php?mod=clearcookies&formhash=" + state().formhash.toStdString()).size(), 1u);
    EXPECT_EQ(panel(5), QStringLiteral("您已成功退出"));
    EXPECT_EQ(panel(3), QStringLiteral("未登录"));
    EXPECT_EQ(panel(1), QStringLiteral("未登录"));
    EXPECT_EQ(f.ui.sHTMLLabel1->caption(), signpage::infoTemplate());
    EXPECT_FALSE(state().loggedIn);
    EXPECT_TRUE(state().nickname.isEmpty());
    EXPECT_FALSE(f.ui.sCheckBox1->isChecked());
    EXPECT_EQ(f.Timer2->interval(), 0);
    EXPECT_TRUE(f.ui.sGroupBox2->isEnabled());
    EXPECT_EQ(f.ui.sHTMLLabel2->caption(), countdown::idleText());
    // The forum no longer knows the login.
    f.Timer1Timer();
    EXPECT_FALSE(state().loggedIn);
}

TEST_F(MidnightTest, UnconfirmedLogoutChangesNothing)
{
    TForm1& f = loggedIn();
    sim.stop();
    f.N2Click();
    EXPECT_TRUE(state().loggedIn);
    EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MidnightTest, LogoutBeforeLogin)
{
    TForm1& f = open();
    sim.clearRequests();
    f.N2Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("您还未登录！"));
    EXPECT_TRUE(sim.requests().empty());
}
