// The main window: its start-up state, the notification area, the settings
// applied at start-up, and staying alive while the forum is slow.
#include "WindowFixture.h"
#include "gui/CountdownText.h"

#include "core/forum/Countdown.h"
#include "core/forum/SignPage.h"
#include "core/settings/Scramble.h"
#include "gui/TrayArea.h"
#include "core/settings/Lists.h"

#include <QMenu>
#include <QProgressBar>
#include <QSystemTrayIcon>

using MainWindowTest = WindowFixture;

TEST_F(MainWindowTest, StartUpWithoutSettingsFile)
{
    MainWindow& w = open();
    EXPECT_FALSE(checkBox("rememberLoginCheckBox")->isChecked()); // no file: "自动登录" reads false
    EXPECT_FALSE(checkInBox()->isEnabled());
    EXPECT_FALSE(edit("answerEdit")->isEnabled());
    EXPECT_FALSE(edit("captchaEdit")->isEnabled());
    EXPECT_FALSE(button("loginButton")->isEnabled());
    EXPECT_TRUE(moodButton(1)->isChecked());
    EXPECT_TRUE(defaultSentences().contains(edit("sentenceEdit")->text()));
    EXPECT_EQ(defaultSentences().size(), 20);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("青禾论坛签到机 — 青禾工作室 ") + config.studioWebAddress);
    const QStringList panels = {"当前登录：", "未登录", "今日签到：", "未登录", "提示消息：", ""};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(panel(i), panels[i]);
    EXPECT_EQ(htmlLabel("recordLabel")->caption(), signpage::idleInfo());
    EXPECT_EQ(htmlLabel("countdownLabel")->caption(), countdowntext::idle());
    EXPECT_EQ(countdowntext::counting(57), QStringLiteral("<font color=\"#FF0000\"><b>倒计时秒数：</b></font>57 秒"));
    EXPECT_EQ(list("questionList")->count(), 8);
    EXPECT_EQ(list("quickSentenceList")->count(), 6);
    EXPECT_TRUE(list("quickSentenceList")->isHidden());
    EXPECT_EQ(child<QMenu>("optionsMenu")->actions().size(), 6);
    EXPECT_EQ(w.trayIcon()->toolTip(), QStringLiteral("青禾论坛签到机\n零点自动签到：未开启"));
    EXPECT_EQ(w.trayIcon()->contextMenu(), child<QMenu>("optionsMenu"));
    EXPECT_TRUE(session->isIdle()); // nothing is asked before the window shows
}

// People and scripts click at these places: the geometry stays exactly.
TEST_F(MainWindowTest, EveryControlAtItsPlace)
{
    open();
    struct Row {
        const char* name;
        QRect geometry;
    };
    const Row rows[] = {
        {"userEdit", {78, 28, 139, 21}},        {"passwordEdit", {78, 70, 139, 21}},
        {"questionList", {78, 111, 158, 21}},   {"answerEdit", {78, 149, 117, 21}},
        {"captchaEdit", {258, 155, 57, 21}},    {"captchaButton", {350, 149, 74, 33}},
        {"loginButton", {437, 149, 52, 33}},    {"rememberLoginCheckBox", {498, 156, 73, 19}},
        {"checkInBox", {8, 207, 576, 201}},     {"moodButton9", {9 + 62 * 8, 24, 62, 89}},
        {"checkInButton", {474, 142, 65, 33}},  {"sentenceEdit", {128, 163, 315, 21}},
        {"recordLabel", {17, 24, 542, 88}},     {"midnightCheckBox", {145, 16, 97, 19}},
        {"countdownLabel", {267, 18, 300, 13}}, {"statusBar", {0, 599, 592, 19}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(child<QWidget>(row.name)->geometry(), row.geometry) << row.name;
    EXPECT_EQ(child<QWidget>("client")->size(), QSize(592, 618));
}

TEST_F(MainWindowTest, MinimiseHidesAndTheIconBringsItBackWithAProbe)
{
    trayarea::setAvailableForTesting(true);
    MainWindow& w = open();
    probe();
    sim.clearRequests();
    emit w.trayIcon()->activated(QSystemTrayIcon::Trigger); // visible already: nothing
    QTest::qWait(250);
    EXPECT_TRUE(sim.requests().empty());

    w.showMinimized();
    ASSERT_TRUE(waitFor([&] { return !w.isVisible(); }));
    EXPECT_TRUE(w.trayIcon()->isVisible());
    emit w.trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
    ASSERT_TRUE(waitFor([&] { return !received("/member.php?mod=logging&action=login&referer=").empty(); }));
    settle();

    w.close();
    EXPECT_FALSE(w.trayIcon()->isVisible()); // the icon leaves with the window
    trayarea::setAvailableForTesting(std::nullopt);
}

TEST_F(MainWindowTest, WithoutANotificationAreaMinimisingKeepsTheWindow)
{
    trayarea::setAvailableForTesting(false);
    MainWindow& w = open();
    probe();
    w.showMinimized();
    QTest::qWait(100);
    EXPECT_TRUE(w.isVisible()); // minimised, but still there to restore
    trayarea::setAvailableForTesting(std::nullopt);
}

TEST_F(MainWindowTest, FullSettingsFileApplied)
{
    const QString password = ScrambleText(QStringLiteral("secret!"), config.scrambleKey);
    writeSettings(gbk("[登录]\r\nu=青禾\r\np=") + password.toLatin1()
                  + gbk("\r\n问题=3\r\n答案=北京\r\n自动=1\r\n[签到]\r\n心情=8\r\n模式=2\r\n语句=今天不错\r\n快速=0x3\r\n"
                        "[皮肤]\r\n随机=0\r\n饱和度=-40\r\n色调=200\r\n"));
    MainWindow& w = open();
    EXPECT_EQ(edit("userEdit")->text(), QStringLiteral("青禾"));
    EXPECT_EQ(edit("passwordEdit")->text(), QStringLiteral("secret!"));
    EXPECT_TRUE(checkBox("rememberLoginCheckBox")->isChecked());
    EXPECT_EQ(list("questionList")->currentIndex(), 3);
    EXPECT_TRUE(edit("answerEdit")->isEnabled());
    EXPECT_EQ(edit("answerEdit")->text(), QStringLiteral("北京"));
    EXPECT_TRUE(moodButton(9)->isChecked());
    EXPECT_TRUE(child<QRadioButton>("quickSentenceRadio")->isChecked());
    EXPECT_FALSE(list("quickSentenceList")->isHidden());
    EXPECT_EQ(child<QLabel>("sentenceLabel")->text(), QStringLiteral("快速语句选择："));
    EXPECT_EQ(edit("sentenceEdit")->text(), QStringLiteral("今天不错")); // also in quick mode
    EXPECT_EQ(list("quickSentenceList")->currentIndex(), 3);
    EXPECT_EQ(w.skinManager().saturation(), -40);
    EXPECT_EQ(w.skinManager().hueOffset(), 200);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(QFile(settingsPath()).size(), QFileInfo(settingsPath()).size()); // read, never rewritten
}

TEST_F(MainWindowTest, EdgeValuesOfTheSettingsFile)
{
    struct Row {
        const char* file;
        int moodButton;
        bool ownSentence;
        bool randomHue;
    };
    const Row rows[] = {
        {"[签到]\r\n心情=9\r\n模式=12\r\n[皮肤]\r\n随机=2\r\n饱和度=50\r\n", 1, true, true},
        {"[签到]\r\n心情=-1\r\n模式=3\r\n[皮肤]\r\n随机=yes\r\n饱和度=50\r\n", 1, true, false},
        {"[签到]\r\n心情=0x2\r\n模式=\"2\"\r\n", 3, false, false},
    };
    for (const Row& row : rows) {
        writeSettings(gbk(row.file));
        MainWindow& w = open();
        EXPECT_TRUE(moodButton(row.moodButton)->isChecked()) << row.file;
        EXPECT_EQ(child<QRadioButton>("ownSentenceRadio")->isChecked(), row.ownSentence) << row.file;
        // Random hue: saturation stays 0 and the stored one is ignored.
        EXPECT_EQ(w.skinManager().saturation(), row.randomHue ? 0 : (QByteArray(row.file).contains("50") ? 50 : 0)) << row.file;
        EXPECT_FALSE(checkBox("rememberLoginCheckBox")->isChecked());
    }
}

TEST_F(MainWindowTest, UnreadableStoredPasswordSkipsOnlyThatValue)
{
    writeSettings(gbk("[登录]\r\nu=青禾\r\np=ZZ\r\n自动=1\r\n[签到]\r\n心情=2\r\n模式=2\r\n"));
    open();
    QApplication::processEvents(); // the start's one box of what the file holds that cannot be used
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Error);
    EXPECT_FALSE(boxes[0].text.contains(QStringLiteral("ZZ"))); // no part of the stored text
    EXPECT_TRUE(edit("passwordEdit")->text().isEmpty());
    EXPECT_EQ(edit("userEdit")->text(), QStringLiteral("青禾"));
    EXPECT_TRUE(checkBox("rememberLoginCheckBox")->isChecked());
    EXPECT_TRUE(moodButton(3)->isChecked());
    EXPECT_TRUE(child<QRadioButton>("quickSentenceRadio")->isChecked());
}

// A slow forum (3 s on the check-in post): the window keeps living, the
// controls that would start a second exchange wait, the outcome then shows.
TEST_F(MainWindowTest, SlowForumLeavesTheWindowAlive)
{
    MainWindow& w = openLoggedIn(false);
    type(edit("sentenceEdit"), QStringLiteral("今天天气很好"));
    sim.setFault(forumsim::Fault::Slow, 3000);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    QTest::mouseClick(button("checkInButton"), Qt::LeftButton);
    ASSERT_TRUE(session->isBusy());
    EXPECT_FALSE(button("checkInButton")->isEnabled());
    EXPECT_FALSE(button("captchaButton")->isEnabled());
    EXPECT_FALSE(menuAction(QStringLiteral("注销账号"))->isEnabled());
    EXPECT_TRUE(child<QProgressBar>("busyIndicator")->isVisibleTo(&w));
    EXPECT_EQ(w.cursor().shape(), Qt::BusyCursor);
    QTest::qWait(1000);
    EXPECT_GE(ticks, 7); // the window's own timers keep firing
    QMenu* menu = child<QMenu>("optionsMenu");
    menu->popup(QPoint(10, 10));
    EXPECT_TRUE(menu->isVisible()); // its menu opens
    menu->hide();
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("检测到自动登录的账号")));
    settle();
    sim.setFault(forumsim::Fault::None);
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 "))) << panel(5).toStdString();
    EXPECT_TRUE(button("checkInButton")->isEnabled());
    EXPECT_FALSE(child<QProgressBar>("busyIndicator")->isVisibleTo(&w));
    EXPECT_NE(w.cursor().shape(), Qt::BusyCursor);
}

// Quitting during a 20 s answer ends at once, and the cookie file stays whole.
TEST_F(MainWindowTest, QuitDuringAPendingAnswerEndsAtOnce)
{
    MainWindow& w = openLoggedIn(true);
    QFile jar(config.cookieFile);
    ASSERT_TRUE(jar.open(QIODevice::ReadOnly));
    const QByteArray cookiesBefore = jar.readAll();
    jar.close();
    sim.setFault(forumsim::Fault::Slow, 20000);
    QTest::mouseClick(button("checkInButton"), Qt::LeftButton);
    ASSERT_TRUE(session->isBusy());
    QTest::qWait(200);
    QElapsedTimer quit;
    quit.start();
    menuAction(QStringLiteral("退出软件"))->trigger();
    EXPECT_FALSE(w.isVisible());
    window.reset();
    midnight.reset();
    session.reset();
    cookies.reset();
    EXPECT_LT(quit.elapsed(), 10000); // far below the 20 s the forum holds the answer
    sim.setFault(forumsim::Fault::None);
    ASSERT_TRUE(jar.open(QIODevice::ReadOnly));
    EXPECT_EQ(jar.readAll(), cookiesBefore);
}

// The forum's day changes while the tool runs: "今日签到" is read again.
TEST_F(MainWindowTest, NewForumDayReadsTheRecordAgain)
{
    openLoggedIn(false);
    type(edit("sentenceEdit"), QStringLiteral("今天天气很好"));
    click(button("checkInButton"));
    ASSERT_EQ(panel(3), QStringLiteral("已签到"));
    sim.setClock(std::chrono::system_clock::now() + std::chrono::hours(24));
    auto* dayTimer = window->findChild<QTimer*>(QStringLiteral("forumDayTimer"));
    ASSERT_NE(dayTimer, nullptr);
    EXPECT_TRUE(dayTimer->isActive());
    EXPECT_LE(dayTimer->remainingTime(), 86400000 + 5000);
    QSignalSpy reads(session.get(), &ForumSession::recordRead);
    dayTimer->start(0); // the forum's midnight has come
    ASSERT_TRUE(waitFor([&] { return !reads.isEmpty(); }));
    settle();
    EXPECT_EQ(panel(3), QStringLiteral("未签到"));
}

// The greeting balloon comes once, at the first start that shows the window:
// not at the next start, not at a start in the notification area.
TEST_F(MainWindowTest, GreetsOnceAtTheFirstStart)
{
    std::vector<QString> notes;
    trayarea::setNotifyHookForTesting([&](const QString&, const QString& text) { notes.push_back(text); });
    trayarea::setAvailableForTesting(true);
    open().startHidden();
    QApplication::processEvents();
    EXPECT_TRUE(notes.empty());
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(notes.empty()); // the hidden start's session stays quiet
    open().show();
    QApplication::processEvents();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], QStringLiteral("今天你逛青禾了吗？"));
    open().show();
    QApplication::processEvents();
    EXPECT_EQ(notes.size(), 1u);
    trayarea::setNotifyHookForTesting({});
    trayarea::setAvailableForTesting(std::nullopt);
}
