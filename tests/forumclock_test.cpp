// The push policy's forum clock and the daily digest without a window: the
// forum's day and hours come from the forum's own answers, so a machine
// clock hours off neither pushes twice nor skips a day; a day is digested
// once, by the window's policy or by the command side, whichever comes first.
#include "FakeClock.h"

#include "core/command/WatchCommand.h"
#include "core/history/History.h"
#include "core/notify/DailyDigest.h"
#include "core/notify/ForumWallClock.h"
#include "core/notify/PushPolicy.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
const QTimeZone forumZone(8 * 3600);

// The true forum time on the fake clock, and a machine clock `off` from it.
struct Times {
    FakeClock clock;
    const std::chrono::milliseconds origin = clock.monotonic();
    QDateTime start{QDate(2026, 3, 1), QTime(0, 0, 1), forumZone};
    std::chrono::hours off{0};

    QDateTime forum() const { return start.addMSecs((clock.monotonic() - origin).count()); }
    QDateTime machineUtc() const { return forum().addSecs(std::chrono::seconds(off).count()).toUTC(); }
};
} // namespace

TEST(ForumWallClock, FollowsTheForumsAnswersNotTheMachine)
{
    Times t;
    t.off = -10h;
    ForumWallClock forum(t.clock, [&] { return t.machineUtc(); });
    // Before the forum answered: the machine's clock, shown in the forum's zone.
    EXPECT_FALSE(forum.measured());
    EXPECT_EQ(forum.now(), t.machineUtc().toTimeZone(forumZone));
    EXPECT_EQ(forum.now().offsetFromUtc(), 8 * 3600);

    // Dates that are no reading change nothing.
    forum.reading(QDateTime());
    forum.reading(QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()));
    EXPECT_FALSE(forum.measured());

    // The first answer sets it; the clock carries it on.
    forum.reading(t.forum());
    t.clock.advance(5h);
    EXPECT_TRUE(forum.measured());
    EXPECT_EQ(forum.now(), t.forum());

    struct Step {
        const char* what;
        qint64 dateOff; // seconds the answer's Date is off the true time
        qint64 after;   // how far now() is off the true time afterwards
    };
    const Step steps[] = {
        {"a Date a second behind (whole seconds, a slow answer) moves nothing", -1, 0},
        {"one Date of another server, hours off, moves nothing", 7200, 0},
        {"the forum again: nothing to move", 0, 0},
        {"the forum's clock corrected by a minute: the first answer waits", 60, 0},
        {"... a second one agrees: followed", 60, 60},
        {"within the tolerance of the new estimate: it stays", 58, 60},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        forum.reading(t.forum().addSecs(s.dateOff));
        t.clock.advance(10s);
        EXPECT_EQ(t.forum().secsTo(forum.now()), s.after);
    }
}

namespace {
// A policy on the measured forum clock: the check-in day's outcome every
// forum midnight (as the night's check-in answers, with its Date).
struct ClockedPolicy {
    Times t;
    ForumWallClock forum{t.clock, [this] { return t.machineUtc(); }};
    PushPolicy policy{t.clock, [this] { return forum.now(); }};
    QList<QDateTime> pushedAt; // on the true forum clock
    QStringList texts;

    ClockedPolicy(std::chrono::hours off, PushMode mode)
    {
        t.off = off;
        policy.setMode(mode, 21);
        QObject::connect(&policy, &PushPolicy::push, [this](const PushMessage& m) {
            pushedAt << t.forum();
            texts << m.outcome;
        });
    }
    // Three forum days, each with one final outcome at its midnight.
    void threeNights(int exitStatus)
    {
        for (int night = 0; night < 3; ++night) {
            forum.reading(t.forum()); // the check-in's answer
            policy.outcome({QStringLiteral("签到失败：论坛没有回答"), exitStatus, t.forum().date(), exitStatus == 0});
            t.clock.advance(24h);
        }
        t.clock.advance(24h);
    }
};
} // namespace

// A machine clock ten hours ahead or behind: the digest comes at 21:00 of
// each forum day, once, and a day that never came right is told at its end.
TEST(ForumWallClock, APolicyOnAMachineClockHoursOff)
{
    for (const auto off : {-10h, 0h, 10h}) {
        SCOPED_TRACE(off.count());
        {
            ClockedPolicy run(off, PushMode::DailySummary);
            run.threeNights(0);
            ASSERT_EQ(run.pushedAt.size(), 3) << run.texts.join(u'\n').toStdString();
            for (int day = 0; day < 3; ++day) {
                EXPECT_EQ(run.pushedAt[day], QDateTime(QDate(2026, 3, 1 + day), QTime(21, 0), forumZone));
                EXPECT_TRUE(run.texts[day].startsWith(QStringLiteral("每日汇总 2026-03-0%1：").arg(1 + day)));
            }
        }
        {
            ClockedPolicy run(off, PushMode::FailuresOnly);
            // Not final: the night's retries go on until the day's end.
            for (int night = 0; night < 3; ++night) {
                run.forum.reading(run.t.forum());
                run.policy.outcome({QStringLiteral("签到未成功（论坛没有回答）"), 1, run.t.forum().date(), false});
                run.t.clock.advance(24h);
            }
            ASSERT_EQ(run.pushedAt.size(), 3) << run.texts.join(u'\n').toStdString();
            for (int day = 0; day < 3; ++day)
                EXPECT_EQ(run.pushedAt[day].date(), QDate(2026, 3, 2 + day)) << run.pushedAt[day].toString().toStdString();
        }
    }
}

namespace {
HistoryEntry attempt(int day, QTime time, const char* outcome, bool unattended, const char* reward = "")
{
    HistoryEntry e;
    e.forumTime = QDateTime(QDate(2026, 3, day), time, forumZone).toUTC();
    e.outcome = QString::fromLatin1(outcome);
    e.unattended = unattended;
    e.reward = QString::fromUtf8(reward);
    return e;
}
} // namespace

TEST(DailyDigest, TheDayInTheMembersWords)
{
    const std::vector<HistoryEntry> history{
        attempt(1, QTime(0, 0, 2), "success", true, "青贝 7"),
        attempt(2, QTime(0, 0, 1), "unreadable", true),
        attempt(2, QTime(9, 15), "success", false, "青贝 3"),
        attempt(3, QTime(0, 0, 1), "unreadable", true),
        attempt(3, QTime(0, 10), "login-gone", true),
        attempt(4, QTime(7, 30), "confirmed", true),
        attempt(6, QTime(0, 0, 1), "unreadable", true),
    };
    struct Row {
        int day;
        const char* line;
        int exitStatus;
    };
    const Row rows[] = {
        {1, "每日汇总 2026-03-01：已签到（零点签到），获得 青贝 7", 0},
        {2, "每日汇总 2026-03-02：已签到（手动签到），获得 青贝 3", 0},
        {3, "每日汇总 2026-03-03：未签到：登录已失效", 3},
        {4, "每日汇总 2026-03-04：已签到（补签）", 0},
        {5, "每日汇总 2026-03-05：未签到：这一天没有签到记录", 1},
        {6, "每日汇总 2026-03-06：未签到：签到失败：论坛的回答无法识别", 1},
    };
    for (const Row& row : rows) {
        const digest::Digest d = digest::of(history, QDate(2026, 3, row.day));
        EXPECT_EQ(d.line, QString::fromUtf8(row.line));
        EXPECT_EQ(d.exitStatus, row.exitStatus) << row.line;
    }
    // Due once its hour has come on the forum's clock; before it, yesterday's.
    EXPECT_EQ(digest::dueDay(QDateTime(QDate(2026, 3, 5), QTime(20, 59, 59), forumZone), 21), QDate(2026, 3, 4));
    EXPECT_EQ(digest::dueDay(QDateTime(QDate(2026, 3, 5), QTime(21, 0), forumZone), 21), QDate(2026, 3, 5));
    EXPECT_EQ(digest::dueDay(QDateTime(QDate(2026, 3, 5), QTime(0, 0), forumZone), 0), QDate(2026, 3, 5));
}

// The command side's digest and the window's policy keep one ledger: each
// forum day is digested once, whichever sends it first.
TEST(DailyDigest, OncePerDayWhoeverSendsIt)
{
    QTemporaryDir dir;
    const QString historyFile = dir.filePath(QStringLiteral("history.jsonl"));
    ASSERT_TRUE(history::append(historyFile, attempt(1, QTime(0, 0, 2), "success", true, "青贝 7")));
    NotifySettings settings;
    settings.mode = PushMode::DailySummary;
    settings.summaryHour = 21;
    PushTarget hook;
    hook.kind = PushKind::Webhook;
    hook.credential = QStringLiteral("http://127.0.0.1:9/hook/x");
    settings.targets << hook;
    const QDateTime evening(QDate(2026, 3, 1), QTime(23, 57), forumZone);

    {
        SCOPED_TRACE("only with 每日汇总 and a service to send it through");
        NotifySettings failures = settings;
        failures.mode = PushMode::FailuresOnly;
        EXPECT_FALSE(digest::take(historyFile, failures, evening));
        NotifySettings none = settings;
        none.targets.clear();
        EXPECT_FALSE(digest::take(historyFile, none, evening));
    }
    {
        SCOPED_TRACE("the nightly command at 23:57, then --watch the next morning");
        const auto first = digest::take(historyFile, settings, evening);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->line, QStringLiteral("每日汇总 2026-03-01：已签到（零点签到），获得 青贝 7"));
        EXPECT_FALSE(digest::take(historyFile, settings, evening.addSecs(60)));
        EXPECT_FALSE(digest::take(historyFile, settings, QDateTime(QDate(2026, 3, 2), QTime(8, 0), forumZone)));
    }
    {
        SCOPED_TRACE("the window's policy finds the day digested and sends nothing for it");
        FakeClock clock;
        const auto origin = clock.monotonic();
        const QDateTime start(QDate(2026, 3, 1), QTime(0, 0, 2), forumZone);
        PushPolicy policy(clock, [&] { return start.addMSecs((clock.monotonic() - origin).count()); });
        policy.setSummaryLedger(digest::ledgerFile(historyFile));
        policy.setMode(PushMode::DailySummary, 21);
        QStringList pushed;
        QObject::connect(&policy, &PushPolicy::push, [&](const PushMessage& m) { pushed << m.outcome; });
        policy.outcome({QStringLiteral("签到成功!获得 青贝 7"), 0, QDate(2026, 3, 1), true});
        clock.advance(22h);
        EXPECT_TRUE(pushed.isEmpty()) << pushed.join(u'\n').toStdString();
        // The next day is the window's: sent at its hour, and then not by the command.
        policy.outcome({QStringLiteral("签到成功!获得 青贝 5"), 0, QDate(2026, 3, 2), true});
        clock.advance(24h);
        ASSERT_EQ(pushed.size(), 1);
        EXPECT_TRUE(pushed[0].startsWith(QStringLiteral("每日汇总 2026-03-02："))) << pushed[0].toStdString();
        EXPECT_EQ(command::watchedDay(digest::ledgerFile(historyFile)), QDate(2026, 3, 2));
        EXPECT_FALSE(digest::take(historyFile, settings, QDateTime(QDate(2026, 3, 2), QTime(23, 57), forumZone)));
    }
}
