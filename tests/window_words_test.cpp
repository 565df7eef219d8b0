// What the window says when the member logs out, quits with tonight's
// check-in waiting, or ticks 自动登录 after the login.
#include "WindowFixture.h"

#include "core/settings/Settings.h"

#include <QRegularExpression>
#include <QSystemTrayIcon>

using namespace std::chrono;

namespace {
const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);
}

class WindowWordsTest : public WindowFixture {
protected:
    void TearDown() override
    {
        msgbox::setConfirmAnswerForTesting(true);
        WindowFixture::TearDown();
    }
    std::vector<ShownBox> questions() const
    {
        std::vector<ShownBox> out;
        for (const ShownBox& b : boxes)
            if (b.icon == msgbox::Icon::Question)
                out.push_back(b);
        return out;
    }
};

// Logged out after today's check-in: nothing of the member's day stays in
// the status bar, also with the nightly check-in on.
TEST_F(WindowWordsTest, LogoutLeavesNoCheckInShown)
{
    for (const bool daily : {false, true}) {
        SCOPED_TRACE(daily);
        QFile::remove(settingsPath());
        openLoggedIn(false);
        notCheckedInToday();
        click(button("checkInButton"));
        ASSERT_TRUE(panel(5).startsWith(QStringLiteral("签到成功"))) << panel(5).toStdString();
        if (daily) {
            click(checkBox("midnightCheckBox"));
            // When it was checked in, on the forum's clock (and this machine's where its zone differs).
            const QRegularExpression when(QStringLiteral("今日已于 (\\d\\d:\\d\\d:\\d\\d)（论坛时间(，本机 \\d\\d:\\d\\d:\\d\\d)?） 签到，今晚 00:00（论坛时间"));
            const QRegularExpressionMatch match = when.match(window->trayIcon()->toolTip());
            ASSERT_TRUE(match.hasMatch()) << window->trayIcon()->toolTip().toStdString();
            const QTime onForum = QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss"));
            const QTime forumNow = QDateTime::currentDateTimeUtc().toOffsetFromUtc(8 * 3600).time();
            EXPECT_LE(std::abs(onForum.secsTo(forumNow)), 5) << match.captured(1).toStdString();
        }
        ASSERT_EQ(panel(3), signpage::checkedInStatus);
        trigger(QStringLiteral("注销账号"));
        EXPECT_EQ(panel(3), QStringLiteral("未登录"));
        EXPECT_EQ(panel(1), QStringLiteral("未登录"));
        EXPECT_FALSE(window->trayIcon()->toolTip().contains(QStringLiteral("已签到"))) << window->trayIcon()->toolTip().toStdString();
    }
}

// 退出软件 while tonight's check-in waits asks first: quitting loses
// tonight. No keeps the window and the night; without a night it just quits.
TEST_F(WindowWordsTest, QuittingWithTonightWaitingAsks)
{
    const QString question = QStringLiteral("零点自动签到正在等待，退出后今晚不会自动签到。确定退出吗？");
    openLoggedIn(false);
    alreadyCheckedInToday();
    sim.setClock(forumMidnight - hours(1));
    type(edit("sentenceEdit"), QStringLiteral("零点准时来签到"));
    click(checkBox("midnightCheckBox"));
    ASSERT_TRUE(midnight->isArmed());

    msgbox::setConfirmAnswerForTesting(false);
    trigger(QStringLiteral("退出软件"));
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(questions()[0].text, question);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(midnight->isArmed());
    msgbox::setConfirmAnswerForTesting(true);
    trigger(QStringLiteral("退出软件"));
    EXPECT_EQ(questions().size(), 2u);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(midnight->isArmed());

    boxes.clear();
    QFile::remove(settingsPath());
    openLoggedIn(false);
    trigger(QStringLiteral("退出软件"));
    EXPECT_TRUE(questions().empty());
    EXPECT_FALSE(window->isVisible());
}

// 自动登录 ticked or unticked after the login: the forum gave this login's
// lifetime when it was made, so the window says the change counts from the
// next login, and keeps it for then.
TEST_F(WindowWordsTest, RememberLoginAfterTheLoginSaysWhenItCounts)
{
    openLoggedIn(false);
    QCheckBox* remember = checkBox("rememberLoginCheckBox");
    // (The start-up probe ticks it for a held login: that says nothing.)
    ASSERT_TRUE(remember->isChecked());
    click(remember);
    EXPECT_EQ(panel(5), QStringLiteral("取消自动登录将在下次登录时生效；要现在不再保持登录，请注销账号"));
    EXPECT_FALSE(readSettings({config.settingsPath(), config.codePage, config.scrambleKey}).autoLogin);
    click(remember);
    EXPECT_EQ(panel(5), QStringLiteral("自动登录将在下次登录时生效（论坛只在登录时决定是否保持登录）"));
    EXPECT_TRUE(readSettings({config.settingsPath(), config.codePage, config.scrambleKey}).autoLogin);

    // Before a login the tick is simply the login's to use.
    trigger(QStringLiteral("注销账号"));
    const QString loggedOut = panel(5);
    click(remember);
    EXPECT_EQ(panel(5), loggedOut);
}
