// The nightly check-in from one tick: it stays armed night after night and
// across restarts, says why when it cannot, and keeps the program running
// when its window is closed.
#include "WindowFixture.h"

#include "core/forum/Countdown.h"
#include "core/history/History.h"
#include "gui/HistoryDialog.h"
#include "gui/TrayArea.h"

#include <QListWidget>
#include <QSystemTrayIcon>

using namespace std::chrono;

namespace {
const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);
}

class DailyTest : public WindowFixture {
protected:
    void TearDown() override
    {
        trayarea::setAvailableForTesting(std::nullopt);
        msgbox::setConfirmAnswerForTesting(true);
        WindowFixture::TearDown();
    }
    MainWindow& loggedIn()
    {
        MainWindow& w = openLoggedIn(false);
        type(edit("sentenceEdit"), QStringLiteral("零点准时来签到"));
        return w;
    }
    QCheckBox* midnightBox() const { return checkBox("midnightCheckBox"); }
    std::vector<HistoryEntry> unattended() const
    {
        std::vector<HistoryEntry> out;
        for (const HistoryEntry& e : history::read(config.historyFile, QDateTime::fromSecsSinceEpoch(0)))
            if (e.unattended)
                out.push_back(e);
        return out;
    }
};

// Ticked once: three nights checked in, the machine asleep between them.
TEST_F(DailyTest, ThreeNightsFromOneTick)
{
    loggedIn();
    sim.setClock(forumMidnight - seconds(10));
    alreadyCheckedInToday(); // (a day not checked in would be caught up first)
    const long long firstDay = sim.forumDay() + 1;
    click(midnightBox());
    for (int night = 0; night < 3; ++night) {
        SCOPED_TRACE(night);
        runFor(seconds(60));
        EXPECT_EQ(sim.member("qinghe").lastCheckinDay, firstDay + night);
        EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 "))) << panel(5).toStdString();
        EXPECT_TRUE(midnightBox()->isChecked());
        EXPECT_TRUE(midnight->isArmed());
        EXPECT_TRUE(checkInBox()->isEnabled()); // re-armed by itself: the panel stays the member's
        // Asleep until shortly before the next midnight; waking reads the time again.
        clock.suspend(hours(24) - seconds(70));
    }
    const auto entries = unattended();
    ASSERT_EQ(entries.size(), 3u);
    for (size_t n = 0; n < entries.size(); ++n)
        EXPECT_EQ(entries[n].outcome, QStringLiteral("success"));
    EXPECT_TRUE(boxes.empty());
}

// The tick is kept in the settings file: a new start (an autostart) arms
// without a click once the held login is found; unticking forgets it.
TEST_F(DailyTest, RestartWithTheSettingOnArmsWithoutAClick)
{
    loggedIn();
    sim.setClock(forumMidnight - hours(3));
    click(midnightBox());
    ASSERT_TRUE(midnight->isArmed());
    alreadyCheckedInToday();

    sim.clearRequests();
    openLoggedIn(false);
    EXPECT_TRUE(received("/plugin.php?id=dsu_paulsign:sign&operation").empty()); // the day is done: nothing posted
    EXPECT_TRUE(midnightBox()->isChecked());
    EXPECT_TRUE(midnight->isArmed());
    EXPECT_EQ(midnight->countdown(), 3 * 3600);
    EXPECT_EQ(panel(5), QStringLiteral("检测到自动登录的账号"));

    click(midnightBox()); // unticked by the member: forgotten
    EXPECT_FALSE(midnight->isArmed());
    openLoggedIn(false);
    EXPECT_FALSE(midnightBox()->isChecked());
    EXPECT_FALSE(midnight->isArmed());
}

// Night two finds the login lapsed: nothing is posted again and again, the
// member is told why nothing will happen (also while hidden), and the next
// login arms again.
TEST_F(DailyTest, LapsedLoginOnNightTwoDisarmsAndTells)
{
    std::vector<QString> notes;
    trayarea::setAvailableForTesting(true);
    trayarea::setNotifyHookForTesting([&](const QString&, const QString& text) { notes.push_back(text); });
    MainWindow& w = loggedIn();
    sim.setClock(forumMidnight - seconds(10));
    click(midnightBox());
    runFor(seconds(40));
    ASSERT_TRUE(panel(5).startsWith(QStringLiteral("签到成功")));
    sim.forgetLogins();
    w.hide();
    clock.suspend(hours(24) - seconds(70));
    sim.clearRequests();
    runFor(seconds(60));
    QApplication::processEvents();
    EXPECT_EQ(received("/plugin.php?id=dsu_paulsign:sign&operation=qiandao").size(), 1u);
    EXPECT_EQ(panel(5), QStringLiteral("零点自动签到今晚不会进行：登录已失效，请重新登录"));
    EXPECT_FALSE(midnight->isArmed());
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), panel(5));
    // The setting stays: the box says so, the tip says why nothing happens.
    EXPECT_TRUE(midnightBox()->isChecked());
    EXPECT_EQ(w.trayIcon()->toolTip(), QStringLiteral("青禾论坛签到机\n零点自动签到：已停止：登录已失效，请重新登录"));
    trayarea::setNotifyHookForTesting({});

    // Logged in again: armed again, without a click.
    EXPECT_TRUE(loginOverHttp(false));
    probe();
    EXPECT_TRUE(midnight->isArmed());
}

// A missed midnight (asleep through it) checks in at once on waking, then
// arms the next night.
TEST_F(DailyTest, WakeAfterAMissedMidnightChecksInAndRearms)
{
    loggedIn();
    sim.setClock(forumMidnight - minutes(5));
    click(midnightBox());
    clock.suspend(minutes(30));
    runFor(seconds(2));
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功"))) << panel(5).toStdString();
    EXPECT_TRUE(midnight->isArmed());
    EXPECT_GT(midnight->countdown(), 80000);
}

// The title bar's close while armed keeps the program running in the
// notification area (one notice); without one it asks first.
TEST_F(DailyTest, CloseWhileArmedHidesOrAsks)
{
    std::vector<QString> notes;
    trayarea::setNotifyHookForTesting([&](const QString& title, const QString& text) {
        if (title != QStringLiteral("青禾工作室")) // the first start's greeting
            notes.push_back(text);
    });
    trayarea::setAvailableForTesting(true);
    MainWindow& w = loggedIn();
    sim.setClock(forumMidnight - hours(1));
    click(midnightBox());
    w.show();
    w.close();
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(midnight->isArmed()); // still running
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("退出软件")));
    w.show();
    w.close();
    QApplication::processEvents();
    EXPECT_EQ(notes.size(), 1u); // said once

    trayarea::setAvailableForTesting(false);
    msgbox::setConfirmAnswerForTesting(false);
    w.show();
    w.close();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().icon, msgbox::Icon::Question);
    EXPECT_TRUE(w.isVisible()); // the member said no
    EXPECT_TRUE(midnight->isArmed());
    trayarea::setNotifyHookForTesting({});
}

// The history keeps the forum's time, whatever this machine's clock says.
TEST_F(DailyTest, HistoryTimesAreTheForumsClock)
{
    const auto forumNow = sys_days{2027y / 3 / 9} + hours(4) + minutes(5) + seconds(6);
    sim.setClock(forumNow);
    loggedIn();
    click(button("checkInButton"));
    const auto entries = history::read(config.historyFile, QDateTime::fromSecsSinceEpoch(0));
    ASSERT_EQ(entries.size(), 1u);
    const QDateTime expected = QDateTime(QDate(2027, 3, 9), QTime(4, 5, 6), Qt::UTC);
    EXPECT_LE(std::abs(entries[0].forumTime.secsTo(expected)), 1) << entries[0].forumTime.toString(Qt::ISODate).toStdString();
    EXPECT_FALSE(entries[0].localClock);
    // The list shows it on the forum's clock (UTC+8).
    HistoryDialog dialog(config.historyFile);
    const QString line = dialog.findChild<QListWidget*>(QStringLiteral("historyList"))->item(0)->text();
    EXPECT_TRUE(line.startsWith(QStringLiteral("2027-03-09 12:05:0"))) << line.toStdString();
}

// Restoring the window after the night runs the login probe; the night's
// outcome stays in panel 5 until the member acts.
TEST_F(DailyTest, RestoreAfterTheNightKeepsItsOutcome)
{
    trayarea::setAvailableForTesting(true);
    MainWindow& w = loggedIn();
    sim.setClock(forumMidnight - seconds(5));
    click(midnightBox());
    w.hide();
    runFor(seconds(10));
    const QString outcome = panel(5);
    ASSERT_TRUE(outcome.startsWith(QStringLiteral("签到成功"))) << outcome.toStdString();
    sim.clearRequests();
    emit w.trayIcon()->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(waitFor([this] { return !received("/member.php").empty(); }));
    settle();
    EXPECT_EQ(panel(5), outcome);
    EXPECT_EQ(child<QLabel>("panel5")->toolTip(), outcome);
}

// With the daily setting on, a forum day not yet checked in is checked in at
// once when the tool starts, when the member logs in, when the forum answers
// again after it could not be reached, and on waking from a sleep through a
// whole day; a day the check-in page shows as done is not posted again.
TEST_F(DailyTest, ADayNotCheckedInIsCaughtUp)
{
    const SettingsFile file{settingsPath(), config.codePage, config.scrambleKey};
    auto posts = [this] { return received("/plugin.php?id=dsu_paulsign:sign&operation").size(); };
    const int port = std::stoi(sim.base().substr(sim.base().rfind(':') + 1));
    struct Case {
        const char* when;
        std::function<void()> act;
        size_t posts;
    };
    const Case cases[] = {
        {"start", [&] { openLoggedIn(false); }, 1},
        {"start, the day done", [&] { alreadyCheckedInToday(); openLoggedIn(false); }, 0},
        {"login", [&] {
             sim.forgetLogins();
             open();
             probe();
             EXPECT_EQ(sim.requests().size(), received("/member.php").size()); // nothing but the probe
             loginThroughWindow(false);
         }, 1},
        {"the forum answers again", [&] {
             EXPECT_TRUE(loginOverHttp(false));
             sim.stop();
             open();
             probe();
             EXPECT_TRUE(window->trayIcon()->toolTip().contains(QStringLiteral("再次尝试（无法连接论坛")));
             ASSERT_EQ(sim.start(port), port);
             runFor(seconds(12));
         }, 1},
        {"waking after a whole day", [&] {
             alreadyCheckedInToday();
             openLoggedIn(false);
             ASSERT_TRUE(midnight->isArmed());
             EXPECT_EQ(posts(), 0u);
             clock.suspend(hours(30));
             runFor(seconds(2));
         }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        QFile::remove(settingsPath());
        ASSERT_TRUE(writeDailyMidnight(file, true));
        sim.setClock(forumMidnight - hours(3));
        notCheckedInToday();
        sim.clearRequests();
        c.act();
        settle();
        EXPECT_EQ(posts(), c.posts);
        EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay());
        EXPECT_EQ(panel(3), QStringLiteral("已签到"));
        EXPECT_TRUE(midnight->isArmed()); // for the coming midnight
        EXPECT_GT(midnight->countdown(), 0);
        EXPECT_TRUE(midnightBox()->isChecked());
        if (c.posts > 0) {
            EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 "))) << panel(5).toStdString();
            EXPECT_TRUE(window->trayIcon()->toolTip().contains(QStringLiteral("签到，今晚 00:00（论坛时间")))
                << window->trayIcon()->toolTip().toStdString();
            const auto entries = unattended();
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(entries.back().outcome, QStringLiteral("success"));
        }
        window.reset();
    }
}
