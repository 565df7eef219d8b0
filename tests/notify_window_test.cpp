// The window's side of the pushes: 参数设置's 通知 page (saved to [通知] as
// --set writes it; 发送测试消息 through the loopback double, without
// waiting) and 签到记录's month calendar.
#include "Boxes.h"
#include "Fixture.h"
#include "PushDouble.h"

#include "core/forum/Countdown.h"
#include "core/net/CodePage.h"
#include "core/history/DayMarks.h"
#include "core/history/History.h"
#include "core/notify/NotifySettings.h"
#include "gui/HistoryDialog.h"
#include "gui/NotifyPage.h"
#include "gui/SettingsDialog.h"
#include "gui/SkinManager.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeZone>
#include <QtTest/QTest>

namespace {
template <typename T>
T* in(const QObject& parent, const QString& name)
{
    T* found = parent.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

void type(QLineEdit* e, const QString& text)
{
    e->selectAll();
    e->insert(text);
}

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? codepage::toUnicode(f.readAll(), QStringLiteral("GBK")) : QString();
}
} // namespace

class NotifyPageTest : public ForumFixture, public CollectsBoxes {
protected:
    SkinManager skin;
    PushDouble double_;
    SettingsFile file() const { return settingsFileOf(config); }
    QString telegram() const { return double_.known().telegramToken + u':' + double_.known().telegramChat; }
    void fillTelegram(const QObject& page, const QString& credential)
    {
        type(in<QLineEdit>(page, QStringLiteral("notify.telegram")), credential);
        type(in<QLineEdit>(page, QStringLiteral("notify.telegram-server")), double_.base());
    }
};

// 保存 writes what the page shows as --set would (the token scrambled as
// the password is), the page opens with it again, and a value --set
// refuses keeps the dialog open with nothing written.
TEST_F(NotifyPageTest, SavesToTheNotifySectionAsSetDoes)
{
    {
        SettingsDialog dialog(config, skin);
        QTest::mouseClick(in<QPushButton>(dialog, QStringLiteral("notifyButton")), Qt::LeftButton);
        auto* pageDialog = in<QDialog>(dialog, QStringLiteral("notifyDialog"));
        EXPECT_TRUE(pageDialog->isVisible());
        auto* page = in<NotifyPage>(dialog, QStringLiteral("notifyPage"));
        auto* token = in<QLineEdit>(*page, QStringLiteral("notify.telegram"));
        EXPECT_EQ(token->echoMode(), QLineEdit::Password);
        in<QComboBox>(*page, QStringLiteral("notifyModeList"))->setCurrentIndex(2);
        auto* hour = in<QSpinBox>(*page, QStringLiteral("summaryHourSpin"));
        EXPECT_TRUE(hour->isEnabled());
        hour->setValue(7);
        fillTelegram(*page, telegram());
        QTest::mouseClick(in<QPushButton>(*pageDialog, QStringLiteral("notifyDoneButton")), Qt::LeftButton);
        QTest::mouseClick(in<QPushButton>(dialog, QStringLiteral("saveButton")), Qt::LeftButton);
        EXPECT_TRUE(dialog.saved());
    }
    EXPECT_TRUE(boxes.empty());
    const NotifySettings saved = readNotifySettings(file());
    EXPECT_EQ(saved.mode, PushMode::DailySummary);
    EXPECT_EQ(saved.summaryHour, 7);
    ASSERT_EQ(saved.targets.size(), 1);
    EXPECT_EQ(saved.targets[0].kind, PushKind::Telegram);
    EXPECT_EQ(saved.targets[0].credential, telegram());
    EXPECT_EQ(saved.targets[0].server, double_.base());
    EXPECT_TRUE(saved.problems.isEmpty()) << saved.problems.join(u'\n').toStdString();
    const QString text = fileText(settingsPath());
    EXPECT_TRUE(text.contains(QStringLiteral("汇总时刻=7")));
    EXPECT_FALSE(text.contains(double_.known().telegramToken)) << "the token is stored scrambled";

    {
        SettingsDialog again(config, skin);
        EXPECT_EQ(in<QLineEdit>(again, QStringLiteral("notify.telegram"))->text(), telegram());
        EXPECT_EQ(in<QComboBox>(again, QStringLiteral("notifyModeList"))->currentText(), QStringLiteral("每日汇总"));
        // A token of the wrong shape: said, nothing written, the page shown.
        type(in<QLineEdit>(again, QStringLiteral("notify.telegram")), QStringLiteral("no-chat-here"));
        type(in<QLineEdit>(again, QStringLiteral("sentenceEdit")), QStringLiteral("不应保存"));
        QTest::mouseClick(in<QPushButton>(again, QStringLiteral("saveButton")), Qt::LeftButton);
        EXPECT_FALSE(again.saved());
        EXPECT_TRUE(in<QDialog>(again, QStringLiteral("notifyDialog"))->isVisible());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Telegram"))) << boxes[0].text.toStdString();
        EXPECT_FALSE(boxes[0].text.contains(QStringLiteral("no-chat-here")));
    }
    EXPECT_EQ(fileText(settingsPath()), text);
}

// The morning look's hour: saved to [通知] as --set writes it, and the
// system's watch timer follows it once saved (Linux: the drop-in beside the
// packaged timer), only when the hour was changed.
TEST_F(NotifyPageTest, TheWatchHourIsSavedAndTheTimerFollows)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: the watch task is the Task Scheduler's (NightlyTask); no member's task is touched from a test";
#else
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg")).toUtf8());
    const QString dropIn = dir.filePath(QStringLiteral("xdg/systemd/user/qinghe-checkin-watch@default.timer.d/watch-hour.conf"));
    auto saveWith = [&](const std::function<void(NotifyPage&)>& change) {
        SettingsDialog dialog(config, skin);
        auto* page = in<NotifyPage>(dialog, QStringLiteral("notifyPage"));
        change(*page);
        QTest::mouseClick(in<QPushButton>(dialog, QStringLiteral("saveButton")), Qt::LeftButton);
        EXPECT_TRUE(dialog.saved());
    };
    {
        SettingsDialog dialog(config, skin);
        EXPECT_EQ(in<QSpinBox>(dialog, QStringLiteral("watchHourSpin"))->value(), 8);
    }
    saveWith([](NotifyPage& page) { in<QSpinBox>(page, QStringLiteral("watchHourSpin"))->setValue(10); });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(readNotifySettings(file()).watchHour, 10);
    EXPECT_TRUE(fileText(settingsPath()).contains(QStringLiteral("提醒时刻=10")));
    QFile timer(dropIn);
    ASSERT_TRUE(timer.open(QIODevice::ReadOnly));
    EXPECT_TRUE(timer.readAll().contains("OnCalendar=*-*-* 10:00:00 Asia/Shanghai\n"));
    timer.close();
    {
        SettingsDialog dialog(config, skin);
        EXPECT_EQ(in<QSpinBox>(dialog, QStringLiteral("watchHourSpin"))->value(), 10);
    }
    // Saved with the hour untouched: the timer is left as the member made it.
    ASSERT_TRUE(QFile::remove(dropIn));
    saveWith([](NotifyPage& page) { in<QComboBox>(page, QStringLiteral("notifyModeList"))->setCurrentIndex(0); });
    EXPECT_FALSE(QFileInfo::exists(dropIn));
    // A timer that cannot follow is said; the hour is saved all the same.
    QDir(dir.filePath(QStringLiteral("xdg/systemd"))).removeRecursively();
    QFile blocker(dir.filePath(QStringLiteral("xdg/systemd")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    saveWith([](NotifyPage& page) { in<QSpinBox>(page, QStringLiteral("watchHourSpin"))->setValue(6); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("watch-hour.conf"))) << boxes[0].text.toStdString();
    EXPECT_EQ(readNotifySettings(file()).watchHour, 6);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
#endif
}

// 发送测试消息 sends --notify-test's message through the services as
// filled in (saved or not), returns at once, and shows each one's answer
// without its token.
TEST_F(NotifyPageTest, TestButtonSendsThroughEachServiceAndShowsTheAnswer)
{
    struct Case {
        const char* what;
        PushDouble::Answer answer;
        const char* line; // the result's last line starts so
    };
    const Case cases[] = {
        {"the service takes it", PushDouble::Answer::Accept, "Telegram：已发送"},
        {"the service refuses the token", PushDouble::Answer::Refuse, "Telegram：未发送（"},
    };
    size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double_.setAnswer(c.answer);
        NotifyPage page(config);
        fillTelegram(page, telegram());
        QSignalSpy ended(&page, &NotifyPage::testEnded);
        auto* button = in<QPushButton>(page, QStringLiteral("notifyTestButton"));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(page.testing()) << "the click does not wait for the service";
        EXPECT_FALSE(button->isEnabled());
        ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }));
        EXPECT_TRUE(button->isEnabled());
        const QString result = in<QLabel>(page, QStringLiteral("notifyTestResult"))->text();
        EXPECT_TRUE(result.section(u'\n', -1).startsWith(QString::fromUtf8(c.line))) << result.toStdString();
        EXPECT_FALSE(result.contains(double_.known().telegramToken));
        const auto requests = double_.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_TRUE(QString::fromStdString(requests.back().body).contains(QStringLiteral("测试消息")));
        before = requests.size();
    }
    EXPECT_TRUE(double_.problems().isEmpty()) << double_.problems().join(u'\n').toStdString();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(QFile::exists(settingsPath())) << "a test sends, it saves nothing";

    // No usable service: said in a box, nothing sent.
    NotifyPage empty(config);
    QTest::mouseClick(in<QPushButton>(empty, QStringLiteral("notifyTestButton")), Qt::LeftButton);
    EXPECT_FALSE(empty.testing());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Warning);
    EXPECT_EQ(double_.requests().size(), before);
}

// The month at a glance: each day's mark as the history says it, the streak
// and the month's count.
TEST_F(NotifyPageTest, CalendarMarksEachDayOfTheMonth)
{
    const QTimeZone forumZone = QTimeZone(8 * 3600);
    const QDate today = countdown::forumDay(QDateTime::currentDateTimeUtc());
    auto at = [&](int daysBack, QTime forumClock) { return QDateTime(today.addDays(-daysBack), forumClock, forumZone).toUTC(); };
    struct Day {
        int back;
        QTime clock;
        bool unattended;
        const char* outcome;
        DayMark::Kind kind;
    };
    const Day days[] = {
        {1, QTime(9, 30), false, "success", DayMark::Kind::ByHand},
        {2, QTime(0, 0, 4), true, "success", DayMark::Kind::AtMidnight},
        {3, QTime(0, 0, 2), true, "unreadable", DayMark::Kind::CaughtUp}, // the night failed,
        {3, QTime(7, 15), true, "success", DayMark::Kind::CaughtUp},      // the morning caught it up
        {4, QTime(0, 0, 3), true, "unreadable", DayMark::Kind::Missed},
        {6, QTime(12, 0), false, "already", DayMark::Kind::ByHand},
    };
    for (const Day& d : days) {
        HistoryEntry e;
        e.forumTime = at(d.back, d.clock);
        e.unattended = d.unattended;
        e.outcome = QString::fromLatin1(d.outcome);
        ASSERT_TRUE(history::append(config.historyFile, e));
    }
    HistoryDialog dialog(config.historyFile, nullptr, today);
    EXPECT_EQ(dialog.shownMonth(), QDate(today.year(), today.month(), 1));
    auto markShown = [&](const QDate& day) {
        dialog.showMonth(day);
        const QLabel* label = in<QLabel>(dialog, QStringLiteral("day-") + day.toString(Qt::ISODate));
        return label ? label->text() : QString();
    };
    int doneThisMonth = 0;
    for (const Day& d : days) {
        const QDate day = today.addDays(-d.back);
        EXPECT_EQ(markShown(day), QString::number(day.day()) + u'\n' + daymarks::markOf(d.kind)) << day.toString(Qt::ISODate).toStdString();
    }
    for (int back : {1, 2, 3, 6})
        doneThisMonth += today.addDays(-back).month() == today.month() ? 1 : 0;
    EXPECT_EQ(markShown(today.addDays(-5)), QString::number(today.addDays(-5).day()) + u'\n' + daymarks::markOf(DayMark::Kind::NotTried));
    EXPECT_EQ(markShown(today), QString::number(today.day()) + u'\n' + daymarks::markOf(DayMark::Kind::NotTried));
    dialog.showMonth(today);
    EXPECT_EQ(in<QLabel>(dialog, QStringLiteral("monthCount"))->text(),
              QStringLiteral("连续 3 天，%1 月 %2 天").arg(today.month()).arg(doneThisMonth));
    // No month after today's.
    EXPECT_FALSE(in<QPushButton>(dialog, QStringLiteral("laterMonthButton"))->isEnabled());
}
