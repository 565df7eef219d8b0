// The main window: its start-up state, the notification area, the control
// behaviour the handlers rely on, and the settings applied at start-up.
#include "Fixture.h"

#include "settings/Scramble.h"

#include <QElapsedTimer>

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

using MainWindowTest = FormFixture;

TEST_F(MainWindowTest, StartUpWithoutSettingsFile)
{
    TForm1& f = open();
    const ForumState& s = f.state();
    EXPECT_EQ(s.mood, QStringLiteral("kx"));
    EXPECT_EQ(s.sayMode, QStringLiteral("1"));
    EXPECT_EQ(s.fastReply, QStringLiteral("1"));
    EXPECT_EQ(s.questionId, 0);
    EXPECT_FALSE(s.rememberLogin); // no file: "自动登录" reads false
    EXPECT_FALSE(s.loggedIn);
    EXPECT_FALSE(s.captchaOk);
    EXPECT_EQ(s.retriesLeft, 5);
    EXPECT_TRUE(s.formhash.isEmpty() && s.loginhash.isEmpty() && s.nickname.isEmpty() && s.yxmChallenge.isEmpty());
    EXPECT_EQ(s.infoTemplate, f.ui.sHTMLLabel1->caption());
    EXPECT_EQ(s.trayIcon.structureSize, 936);
    EXPECT_EQ(s.trayIcon.flags, 0x17u);
    EXPECT_EQ(s.trayIcon.callbackMessage, 0x0465);
    EXPECT_EQ(s.trayIcon.balloonText, QStringLiteral("今天你逛青禾了吗？"));
    EXPECT_EQ(s.trayIcon.balloonTitle, QStringLiteral("青禾工作室"));

    EXPECT_FALSE(f.ui.sCheckBox2->isChecked());
    EXPECT_FALSE(f.ui.sGroupBox2->isEnabled());
    EXPECT_FALSE(f.ui.sEdit3->isEnabled());
    EXPECT_FALSE(f.ui.sEdit4->isEnabled());
    EXPECT_FALSE(f.ui.sButton2->isEnabled());
    EXPECT_TRUE(f.ui.sSpeedButton[0]->isChecked());
    EXPECT_TRUE(TForm1::defaultSentences().contains(f.ui.sEdit5->text()));
    EXPECT_EQ(TForm1::defaultSentences().size(), 20);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("青禾论坛签到机 — 青禾工作室 ") + AppConfig::current().studioWebAddress);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(panel(i), (QStringList{"当前登录：", "未登录", "今日签到：", "未登录", "提示消息：", ""})[i]);
    EXPECT_EQ(f.ui.sEdit1->geometry(), QRect(78, 28, 139, 21));
    EXPECT_EQ(f.ui.sSpeedButton[8]->geometry(), QRect(9 + 62 * 8, 24, 62, 89));
    EXPECT_EQ(f.ui.sComboBox1->count(), 8);
    EXPECT_EQ(f.ui.sComboBox2->count(), 6);
    EXPECT_TRUE(f.ui.sComboBox2->isHidden());
    EXPECT_EQ(f.ui.sHTMLLabel2->caption(), QStringLiteral("<font color=\"#FF0000\"><b>倒计时秒数：</b></font> 未开启自动签到"));
    EXPECT_EQ(f.ui.PopupMenu1->actions().size(), 4);
    EXPECT_EQ(f.ui.N3->text(), QStringLiteral("退出软件"));
    EXPECT_EQ(f.Timer1->interval(), 0);
}

TEST_F(MainWindowTest, MinimiseHidesAndTrayClickBringsBackWithAProbe)
{
    TForm1& f = open();
    f.show();
    EXPECT_EQ(f.Timer1->interval(), 100); // shown: the probe is armed
    f.Timer1->setInterval(0);
    f.OnTrayNotify(WM_LBUTTONDOWN); // visible already: nothing
    EXPECT_EQ(f.Timer1->interval(), 0);

    f.OnSysCommand(SC_MINIMIZE | 0x0003);
    EXPECT_FALSE(f.isVisible());
    f.OnTrayNotify(WM_RBUTTONDOWN); // the options menu, also while hidden
    EXPECT_TRUE(f.ui.PopupMenu1->isVisible());
    f.ui.PopupMenu1->hide();
    EXPECT_FALSE(f.isVisible());
    f.OnTrayNotify(0x0202); // a button release does nothing
    EXPECT_FALSE(f.isVisible());
    f.OnTrayNotify(WM_LBUTTONDOWN);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.Timer1->interval(), 100);

    f.close();
    EXPECT_FALSE(f.trayIcon()->isVisible()); // the icon leaves with the window
}

TEST_F(MainWindowTest, ControlBehaviourWhenCodeChangesControls)
{
    TForm1& f = open();
    f.ui.sGroupBox2->setEnabled(true);
    // A list selected from code runs no change handler.
    f.ui.sComboBox2->setCurrentIndex(3);
    EXPECT_EQ(f.state().fastReply, QStringLiteral("1"));
    emit f.ui.sComboBox2->activated(3); // the member's choice does
    EXPECT_EQ(f.state().fastReply, QStringLiteral("4"));
    // A mood button put down from code runs no click handler.
    f.ui.sSpeedButton[4]->setChecked(true);
    EXPECT_EQ(f.state().mood, QStringLiteral("kx"));
    EXPECT_FALSE(f.ui.sSpeedButton[0]->isChecked());
    f.ui.sSpeedButton[6]->click();
    EXPECT_EQ(f.state().mood, QStringLiteral("fd"));
    // A radio button checked from code runs its click handler.
    f.ui.sRadioButton2->setChecked(true);
    EXPECT_EQ(f.state().sayMode, QStringLiteral("2"));
    EXPECT_EQ(f.ui.sLabel7->text(), QStringLiteral("快速语句选择："));
    EXPECT_TRUE(f.ui.sEdit5->isHidden());
    // A check box changed from code runs its click handler, only on a change.
    f.ui.sCheckBox2->setChecked(true);
    EXPECT_TRUE(f.state().rememberLogin);
    f.state().rememberLogin = false;
    f.ui.sCheckBox2->setChecked(true);
    EXPECT_FALSE(f.state().rememberLogin);
}

TEST(STimer, IntervalSemantics)
{
    STimer timer;
    int ticks = 0;
    timer.onTimer([&] { ++ticks; });
    EXPECT_FALSE(timer.isRunning());
    timer.setInterval(1000);
    EXPECT_TRUE(timer.isRunning());
    timer.setInterval(1000); // the same interval does not restart it
    EXPECT_EQ(timer.interval(), 1000);
    timer.setInterval(0);
    EXPECT_FALSE(timer.isRunning());
    timer.setInterval(5);
    QElapsedTimer wait;
    wait.start();
    while (ticks < 2 && wait.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(ticks, 2);
}

TEST_F(MainWindowTest, FullSettingsFileApplied)
{
    const QString password = ScrambleText(QStringLiteral("secret!"), AppConfig::current().scrambleKey);
    writeSettings(gbk("[登录]\r\nu=青禾\r\np=") + password.toLatin1()
                  + gbk("\r\n问题=3\r\n答案=北京\r\n自动=1\r\n[签到]\r\n心情=8\r\n模式=2\r\n语句=今天不错\r\n快速=0x3\r\n"
                        "[皮肤]\r\n随机=0\r\n饱和度=-40\r\n色调=200\r\n"));
    TForm1& f = open();
    EXPECT_EQ(f.ui.sEdit1->text(), QStringLiteral("青禾"));
    EXPECT_EQ(f.ui.sEdit2->text(), QStringLiteral("secret!"));
    EXPECT_TRUE(f.ui.sCheckBox2->isChecked());
    EXPECT_TRUE(state().rememberLogin);
    EXPECT_EQ(f.ui.sComboBox1->currentIndex(), 3);
    EXPECT_EQ(state().questionId, 3);
    EXPECT_TRUE(f.ui.sEdit3->isEnabled());
    EXPECT_EQ(f.ui.sEdit3->text(), QStringLiteral("北京"));
    EXPECT_EQ(state().mood, QStringLiteral("shuai"));
    EXPECT_TRUE(f.ui.sSpeedButton[8]->isChecked());
    EXPECT_EQ(state().sayMode, QStringLiteral("2"));
    EXPECT_TRUE(f.ui.sRadioButton2->isChecked());
    EXPECT_FALSE(f.ui.sComboBox2->isHidden());
    EXPECT_EQ(f.ui.sEdit5->text(), QStringLiteral("今天不错")); // also in quick mode
    EXPECT_EQ(f.ui.sComboBox2->currentIndex(), 3);
    EXPECT_EQ(state().fastReply, QStringLiteral("4"));
    EXPECT_EQ(f.skinManager().saturation(), -40);
    EXPECT_EQ(f.skinManager().hueOffset(), 200);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, EdgeValuesOfTheSettingsFile)
{
    struct Row {
        const char* file;
        const char* mood;
        const char* sayMode;
        bool randomHue;
    };
    const Row rows[] = {
        {"[签到]\r\n心情=9\r\n模式=12\r\n[皮肤]\r\n随机=2\r\n饱和度=50\r\n", "kx", "1", true},
        {"[签到]\r\n心情=-1\r\n模式=3\r\n[皮肤]\r\n随机=yes\r\n饱和度=50\r\n", "kx", "1", false},
        {"[签到]\r\n心情=0x2\r\n模式=\"2\"\r\n", "ym", "2", false},
    };
    for (const Row& row : rows) {
        writeSettings(gbk(row.file));
        TForm1& f = open();
        EXPECT_EQ(state().mood, QString::fromLatin1(row.mood)) << row.file;
        EXPECT_EQ(state().sayMode, QString::fromLatin1(row.sayMode)) << row.file;
        // Random hue: saturation stays 0 and the stored one is ignored.
        EXPECT_EQ(f.skinManager().saturation(), row.randomHue ? 0 : (QByteArray(row.file).contains("50") ? 50 : 0)) << row.file;
        EXPECT_FALSE(f.ui.sCheckBox2->isChecked());
    }
}

TEST_F(MainWindowTest, UnreadableStoredPasswordSkipsOnlyThatValue)
{
    writeSettings(gbk("[登录]\r\nu=青禾\r\np=ZZ\r\n自动=1\r\n[签到]\r\n心情=2\r\n模式=2\r\n"));
    TForm1& f = open();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Error);
    EXPECT_TRUE(f.ui.sEdit2->text().isEmpty());
    EXPECT_EQ(f.ui.sEdit1->text(), QStringLiteral("青禾"));
    EXPECT_TRUE(state().rememberLogin);
    EXPECT_EQ(state().mood, QStringLiteral("ym"));
    EXPECT_EQ(state().sayMode, QStringLiteral("2"));
}
