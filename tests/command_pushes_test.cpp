// The timer's night (qinghe-checkin --check-in --at-midnight) and the push
// services: the outcome goes out as the policy says, and the command ends
// after the push, not before it (nor with a token on its lines).
#include "CommandFixture.h"
#include "PushDouble.h"

#include "core/history/History.h"
#include "core/notify/NotifySettings.h"

#include <QTimeZone>

class CommandPushesTest : public CommandTest {
protected:
    void pushThroughWebhook()
    {
        const AppConfig c = profileConfig();
        NotifyAssignments set;
        ASSERT_FALSE(set.set(QStringLiteral("notify.webhook"), service.base() + QStringLiteral("/hook/") + service.known().webhookSecret,
                             c.scrambleKey));
        ASSERT_TRUE(set.write({c.settingsPath(), c.codePage, c.scrambleKey}));
    }
    PushDouble service;
};

// 仅失败 (the default): a night whose login is gone is one push, sent
// before the command ends; a night caught up is none.
TEST_F(CommandPushesTest, TheNightsOutcomeIsPushedBeforeTheCommandEnds)
{
    using namespace std::chrono;
    const sys_seconds midnight = sys_days(year_month_day(year(2026), month(12), std::chrono::day(15))) + hours(16);
    prepareProfile({}, QStringLiteral("qinghe"), true);
    pushThroughWebhook();

    sim.setClock(midnight + minutes(10));
    resetMember("qinghe");
    const CommandRun done = runCommand({QStringLiteral("--at-midnight")}, 20000);
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_TRUE(service.requests().empty()) << "a night that came right is not pushed with 仅失败";

    sim.forgetLogins();
    const CommandRun gone = runCommand({QStringLiteral("--at-midnight")}, 20000);
    EXPECT_EQ(gone.exitCode, 3) << gone.out.toStdString() << gone.err.toStdString();
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u) << "pushed before the command ended";
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(requests[0].body)).object();
    EXPECT_EQ(o.value(QStringLiteral("exit_status")).toInt(), 3);
    EXPECT_EQ(o.value(QStringLiteral("outcome")).toString() + u'\n', gone.out);
    for (const CommandRun& run : {done, gone}) {
        EXPECT_FALSE(run.out.contains(service.known().webhookSecret));
        EXPECT_FALSE(run.err.contains(service.known().webhookSecret));
    }
    EXPECT_TRUE(service.problems().isEmpty()) << service.problems().join(u'\n').toStdString();
}

// 每日汇总 without a window: the timer's night sends the digest of the day
// whose hour has passed, once; --watch the next morning sends none; past
// the hour, --watch sends the new day's (the night's own outcome in it).
TEST_F(CommandPushesTest, TheDigestGoesOnceFromTheCommandSide)
{
    using namespace std::chrono;
    const sys_seconds midnight = sys_days(year_month_day(year(2026), month(12), std::chrono::day(15))) + hours(16);
    prepareProfile({}, QStringLiteral("qinghe"), true);
    pushThroughWebhook();
    const AppConfig c = profileConfig();
    {
        NotifyAssignments set;
        ASSERT_FALSE(set.set(QStringLiteral("notify.when"), QStringLiteral("daily"), c.scrambleKey));
        ASSERT_FALSE(set.set(QStringLiteral("notify.daily-hour"), QStringLiteral("21"), c.scrambleKey));
        ASSERT_TRUE(set.write({c.settingsPath(), c.codePage, c.scrambleKey}));
    }
    // The forum day 2026-12-15 was checked in at its midnight.
    HistoryEntry before;
    before.forumTime = QDateTime(QDate(2026, 12, 14), QTime(16, 0, 3), QTimeZone::utc());
    before.unattended = true;
    before.outcome = QStringLiteral("success");
    before.reward = QStringLiteral("青贝 7");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(c.historyFile).path()));
    ASSERT_TRUE(history::append(c.historyFile, before));

    // The night of 12-16, ten minutes in: the digest of 12-15 (its 21:00 has passed).
    sim.setClock(midnight + minutes(10));
    resetMember("qinghe");
    const CommandRun night = runCommand({QStringLiteral("--at-midnight")}, 20000);
    EXPECT_EQ(night.exitCode, 0) << night.err.toStdString();
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u) << night.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(requests[0].body)).object();
    EXPECT_EQ(o.value(QStringLiteral("outcome")).toString(), QStringLiteral("每日汇总 2026-12-15：已签到（零点签到），获得 青贝 7"));
    EXPECT_EQ(o.value(QStringLiteral("exit_status")).toInt(), 0);

    // --watch at 08:00 of the same forum day: no second digest.
    sim.setClock(midnight + hours(8));
    const CommandRun watch = runProgram({QStringLiteral("--watch")});
    EXPECT_EQ(watch.exitCode, 0) << watch.out.toStdString() << watch.err.toStdString();
    EXPECT_EQ(service.requests().size(), 1u);

    // Past 21:00 of 12-16: --watch sends 12-16's, the night's check-in in it.
    sim.setClock(midnight + hours(21) + minutes(5));
    const CommandRun evening = runProgram({QStringLiteral("--watch")});
    EXPECT_EQ(evening.exitCode, 0) << evening.out.toStdString() << evening.err.toStdString();
    requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    const QJsonObject second = QJsonDocument::fromJson(QByteArray::fromStdString(requests[1].body)).object();
    EXPECT_TRUE(second.value(QStringLiteral("outcome")).toString().startsWith(QStringLiteral("每日汇总 2026-12-16：已签到")))
        << second.value(QStringLiteral("outcome")).toString().toStdString();
    EXPECT_TRUE(service.problems().isEmpty()) << service.problems().join(u'\n').toStdString();
}

// --set notify.watch-hour writes the hour and moves the systemd watch timer
// with a drop-in (none for the default hour); a value out of range is refused.
TEST_F(CommandPushesTest, TheWatchHourMovesTheSystemTimer)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: the watch task is the Task Scheduler's (NightlyTask)";
#else
    prepareProfile({}, QStringLiteral("qinghe"), false);
    const QString dropIn = dir.filePath(QStringLiteral("config/systemd/user/qinghe-checkin-watch@default.timer.d/watch-hour.conf"));
    const CommandRun set = runProgram({QStringLiteral("--set"), QStringLiteral("notify.watch-hour=10")});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_TRUE(set.out.contains(QStringLiteral("qinghe-checkin-watch@default.timer 改为论坛时间 10:00"))) << set.out.toStdString();
    QFile f(dropIn);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("OnCalendar=*-*-* 10:00:00 Asia/Shanghai\n"));
    f.close();
    const AppConfig c = profileConfig();
    EXPECT_EQ(readNotifySettings({c.settingsPath(), c.codePage, c.scrambleKey}).watchHour, 10);

    const CommandRun refused = runProgram({QStringLiteral("--set"), QStringLiteral("notify.watch-hour=24")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("notify.watch-hour 应为 0 到 23"))) << refused.err.toStdString();
    EXPECT_EQ(readNotifySettings({c.settingsPath(), c.codePage, c.scrambleKey}).watchHour, 10);

    // Other values leave the timer alone; the default hour takes the drop-in away.
    EXPECT_EQ(runProgram({QStringLiteral("--set"), QStringLiteral("notify.when=every")}).out, QString());
    EXPECT_TRUE(QFileInfo::exists(dropIn));
    EXPECT_EQ(runProgram({QStringLiteral("--set"), QStringLiteral("notify.watch-hour=8")}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(dropIn));
#endif
}
