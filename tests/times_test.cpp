// Times of the forum's day are the forum's, named so, wherever they are
// shown; the machine's reading stands beside them where its zone differs,
// so a machine outside UTC+8 shows no time off by hours without saying so.
#include "Fixture.h"

#include "core/forum/ForumTime.h"
#include "core/history/History.h"
#include "core/settings/Settings.h"
#include "gui/HistoryDialog.h"

#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <QTimeZone>

using forumtime::Precision;

TEST(ForumTime, NamedAndBesideTheMachinesZone)
{
    // 2026-12-18 16:00:00 GMT: the forum's midnight of the 19th.
    const QDateTime midnight(QDate(2026, 12, 18), QTime(16, 0), Qt::UTC);
    const struct {
        const char* zone;
        QDateTime at;
        Precision precision;
        bool withDate;
        const char* shown;
    } cases[] = {
        {"Asia/Shanghai", midnight, Precision::Minutes, false, "00:00（论坛时间）"},
        {"Asia/Shanghai", midnight, Precision::Seconds, true, "2026-12-19 00:00:00（论坛时间）"},
        {"UTC", midnight, Precision::Minutes, false, "00:00（论坛时间，本机 16:00）"},
        {"UTC", midnight, Precision::Minutes, true, "2026-12-19 00:00（论坛时间，本机 2026-12-18 16:00）"},
        {"Asia/Tokyo", midnight.addSecs(-1800), Precision::Seconds, false, "23:30:00（论坛时间，本机 00:30:00）"},
        // Summer time: the machine's offset of that day, not of today.
        {"America/New_York", QDateTime(QDate(2026, 7, 1), QTime(4, 20, 5), Qt::UTC), Precision::Seconds, true,
         "2026-07-01 12:20:05（论坛时间，本机 2026-07-01 00:20:05）"},
        {"America/New_York", QDateTime(QDate(2026, 1, 1), QTime(4, 20, 5), Qt::UTC), Precision::Minutes, true,
         "2026-01-01 12:20（论坛时间，本机 2025-12-31 23:20）"},
    };
    for (const auto& c : cases) {
        const QTimeZone zone(QByteArray(c.zone));
        ASSERT_TRUE(zone.isValid()) << c.zone;
        const QString shown = c.withDate ? forumtime::dateAndClock(c.at, c.precision, zone) : forumtime::clock(c.at, c.precision, zone);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.zone;
    }
    // The next midnight is the forum's, also from a moment just before it.
    EXPECT_EQ(forumtime::nextMidnight(midnight.addMSecs(-1)), midnight);
    EXPECT_EQ(forumtime::nextMidnight(midnight), midnight.addDays(1));
}

// --status on a machine in UTC+8 and on one in UTC: the same forum times,
// the second with the machine's beside them.
class StatusTimesTest : public ForumFixture {};

TEST_F(StatusTimesTest, StatusShowsTheForumsTimeAndTheMachinesBeside)
{
#ifdef _WIN32
    GTEST_SKIP() << "TZ names the machine's zone on Unix only";
#else
    sim.setTimeSource({}); // the command runs on the machine's clock
    AppConfig c = config;
    c.settingsDir = dir.filePath(QStringLiteral("config/qinghe-checkin"));
    c.cookieFile = dir.filePath(QStringLiteral("data/qinghe-checkin/cookies.txt"));
    c.historyFile = dir.filePath(QStringLiteral("data/qinghe-checkin/history.jsonl"));
    ASSERT_TRUE(c.ensureSettingsDir());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("data/qinghe-checkin"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("run"))));
    ASSERT_TRUE(QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const SettingsFile file{c.settingsPath(), c.codePage, c.scrambleKey};
    SettingsRecord record;
    record.user = QStringLiteral("qinghe");
    ASSERT_TRUE(::writeSettings(file, record));
    ASSERT_TRUE(writeForumChoice(file, {config.forumBase, {}, {}}));
    ASSERT_TRUE(writeDailyMidnight(file, true));
    cookies = std::make_unique<CookieStore>(c.cookieFile);
    ASSERT_TRUE(loginOverHttp(true));
    ASSERT_TRUE(cookies->save());
    const QDateTime forumNow = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(sim.now().time_since_epoch()).count(), Qt::UTC);
    const QDateTime next = forumtime::nextMidnight(forumNow);
    HistoryEntry entry;
    entry.forumTime = QDateTime::fromSecsSinceEpoch(forumNow.toSecsSinceEpoch() / 60 * 60 - 7200, Qt::UTC);
    entry.outcome = QStringLiteral("success");
    ASSERT_TRUE(history::append(c.historyFile, entry));
    const QString minutes = QStringLiteral("yyyy-MM-dd HH:mm");
    const QString entryOnForum = entry.forumTime.toOffsetFromUtc(8 * 3600).toString(minutes);
    const struct {
        const char* tz;
        QString nextLine;
        QString recentLine;
    } cases[] = {
        {"Asia/Shanghai", QStringLiteral("零点签到：开，下一次 %1（论坛时间）").arg(next.toOffsetFromUtc(8 * 3600).toString(minutes)),
         QStringLiteral("  %1（论坛时间） 签到成功").arg(entryOnForum)},
        {"UTC", QStringLiteral("零点签到：开，下一次 %1（论坛时间，本机 %2）")
                    .arg(next.toOffsetFromUtc(8 * 3600).toString(minutes), next.toString(minutes)),
         QStringLiteral("  %1（论坛时间，本机 %2） 签到成功").arg(entryOnForum, entry.forumTime.toString(minutes))},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.tz);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(row.tz));
        QProcess status;
        status.setProcessEnvironment(env);
        status.start(QStringLiteral(QH_APP_BINARY), {QStringLiteral("--status")});
        ASSERT_TRUE(status.waitForFinished(20000));
        const QStringList lines = QString::fromUtf8(status.readAllStandardOutput()).split(u'\n');
        EXPECT_TRUE(lines.contains(row.nextLine)) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(row.recentLine)) << lines.join(u'\n').toStdString();
    }
#endif
}

// 签到记录 names the forum's clock too (this machine's zone beside it, whatever it is).
TEST(HistoryTimes, RecordListShowsTheForumsTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.jsonl"));
    HistoryEntry entry;
    entry.forumTime = QDateTime::currentDateTimeUtc().addSecs(-3600);
    entry.outcome = QStringLiteral("success");
    ASSERT_TRUE(history::append(path, entry));
    HistoryDialog dialog(path);
    const auto* list = dialog.findChild<QListWidget*>(QStringLiteral("historyList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    const QString expected = forumtime::dateAndClock(entry.forumTime, forumtime::Precision::Seconds) + QStringLiteral("  手动  签到成功");
    EXPECT_EQ(list->item(0)->text(), expected);
    EXPECT_TRUE(list->item(0)->text().contains(QStringLiteral("（论坛时间")));
}

// 签到记录 says how each attempt was made (a catch-up is not the midnight's)
// and why a failure failed: one that never reached the forum, or the
// forum's own words.
TEST(HistoryTimes, RecordListSaysHowAndWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.jsonl"));
    struct Row {
        QTime forumClock;
        bool unattended;
        bool caughtUp;
        bool byCommand;
        const char* outcome;
        const char* cause;
        bool answered;
        const char* shown; // after the time
    };
    const Row rows[] = {
        {QTime(0, 0, 5), true, false, false, "unreadable", "论坛前面有浏览器验证，暂时无法签到", false,
         "  零点  未送达（论坛前面有浏览器验证，暂时无法签到）"},
        {QTime(0, 0, 7), true, false, false, "unreadable", "论坛的回答无法识别", true, "  零点  签到失败（论坛的回答无法识别）"},
        {QTime(0, 0, 9), true, false, false, "success", "", false, "  零点  签到成功"},
        {QTime(9, 51), true, true, true, "success", "", false, "  补签（命令）  签到成功"},
        {QTime(10, 2), false, false, true, "already", "", false, "  手动（命令）  今日已签到"},
    };
    const QTimeZone forumZone(8 * 3600);
    const QDate yesterday = QDateTime::currentDateTimeUtc().toTimeZone(forumZone).date().addDays(-1);
    std::vector<QDateTime> times;
    for (const Row& r : rows) {
        HistoryEntry e;
        e.forumTime = QDateTime(yesterday, r.forumClock, forumZone).toUTC();
        e.unattended = r.unattended;
        e.caughtUp = r.caughtUp;
        e.byCommand = r.byCommand;
        e.outcome = QString::fromLatin1(r.outcome);
        e.cause = QString::fromUtf8(r.cause);
        e.answered = r.answered;
        ASSERT_TRUE(history::append(path, e));
        times.push_back(e.forumTime);
    }
    HistoryDialog dialog(path);
    const auto* list = dialog.findChild<QListWidget*>(QStringLiteral("historyList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), static_cast<int>(std::size(rows)));
    for (int i = 0; i < list->count(); ++i) {
        const size_t row = std::size(rows) - 1 - static_cast<size_t>(i); // newest first
        EXPECT_EQ(list->item(i)->text(), forumtime::dateAndClock(times[row], forumtime::Precision::Seconds)
                                             + QString::fromUtf8(rows[row].shown));
    }
}
