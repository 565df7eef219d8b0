// The pushes wired to the check-in day, end to end on the fake clock: the
// simulated forum's night as the check-in day lives it, the push policy of
// the profile's [通知] settings, and the loopback double of the service.
#include "Fixture.h"
#include "PushDouble.h"

#include "core/forum/CheckinDay.h"
#include "core/history/History.h"
#include "core/notify/NotifySettings.h"
#include "core/notify/MorningWatch.h"
#include "core/notify/UnattendedPushes.h"

#include <QTimeZone>

using namespace std::chrono;

namespace {
// 16:00:00 GMT of 2026-12-15: the forum's midnight (00:00 of 12-16 in UTC+8).
const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);
} // namespace

class PushesTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        MidnightCheckin::setJitterForTesting(0);
        sim.setWorkTime([this](milliseconds work) { clock.pass(work); });
        midnight = std::make_unique<MidnightCheckin>(*session, clock);
        day = std::make_unique<CheckinDay>(*session, *midnight, clock, [] {
            return checkinsubmit::Choice{QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("零点准时来签到")};
        });
        QObject::connect(day.get(), &CheckinDay::unattendedOutcome,
                         [this](const QString&, int status, CheckinDay::Reason) { told.push_back(status); });
    }
    void TearDown() override
    {
        pushes.reset();
        day.reset();
        midnight.reset();
        MidnightCheckin::setJitterForTesting(0.2);
        SessionFixture::TearDown();
    }
    // The profile pushes through the double's WeCom bot with `mode`.
    void pushThroughWeCom(const char* mode)
    {
        NotifyAssignments set;
        const SettingsFile file = settingsFileOf(config);
        ASSERT_FALSE(set.set(QStringLiteral("notify.wecom"), service.known().wecomKey, file.scrambleKey));
        ASSERT_FALSE(set.set(QStringLiteral("notify.wecom-server"), service.base(), file.scrambleKey));
        ASSERT_FALSE(set.set(QStringLiteral("notify.when"), QString::fromLatin1(mode), file.scrambleKey));
        ASSERT_TRUE(set.write(file));
        auto forumNow = [this] {
            return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(sim.now().time_since_epoch()).count(), QTimeZone(8 * 3600));
        };
        pushes = std::make_unique<UnattendedPushes>(clock, forumNow,
                                                    UnattendedPushes::Profile{file, QStringLiteral("default"), config.forumBase, config.historyFile});
        pushes->follow(*day);
        QObject::connect(pushes.get(), &UnattendedPushes::pushFailed, [this](const QString& line) { failed << line; });
    }
    void startWithLogin()
    {
        day->setDailyFromSettings(true);
        day->loginKnown();
        settle();
    }
    // The pushes under way end (their pauses on the fake clock).
    void pushesEnd()
    {
        ASSERT_TRUE(waitFor([&] {
            if (pushes->busy() && clock.nextTimeout() >= 0ms && clock.nextTimeout() <= 15min)
                clock.advance(clock.nextTimeout());
            return !pushes->busy();
        }));
    }
    size_t nightOfRetriesThenSuccess(const char* mode);
    std::vector<forumsim::RecordedRequest> posts() const { return received("/plugin.php?id=dsu_paulsign:sign&operation"); }

    PushDouble service;
    std::unique_ptr<MidnightCheckin> midnight;
    std::unique_ptr<CheckinDay> day;
    std::unique_ptr<UnattendedPushes> pushes;
    std::vector<int> told;
    QStringList failed;
};

// 仅失败: a night whose login lapsed before midnight is one push, at once;
// the rest of the day and its end add none.
TEST_F(PushesTest, AFailedNightIsExactlyOnePush)
{
    sim.setClock(forumMidnight - seconds(20));
    logIn();
    alreadyCheckedInToday();
    pushThroughWeCom("failures");
    startWithLogin();
    sim.forgetLogins();
    runFor(seconds(30));
    ASSERT_EQ(told, std::vector<int>{outcomeNoLogin});
    pushesEnd();
    ASSERT_EQ(service.requests().size(), 1u);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(service.requests()[0].body)).object();
    const QString text = o.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("登录已失效"))) << text.toStdString();
    EXPECT_FALSE(text.contains(service.known().wecomKey));
    runFor(hours(25));
    pushesEnd();
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_TRUE(service.problems().isEmpty()) << service.problems().join(u'\n').toStdString();
    EXPECT_TRUE(failed.isEmpty());
}

// A night of failing tries (every post unreadable for two minutes) that
// ends checked in; the pushes the service got through the next day (whose
// own night is checked in at once).
size_t PushesTest::nightOfRetriesThenSuccess(const char* mode)
{
    sim.setClock(forumMidnight - seconds(20));
    logIn();
    alreadyCheckedInToday();
    pushThroughWeCom(mode);
    startWithLogin();
    runFor(seconds(19));
    sim.setFault(forumsim::Fault::EchoPosts);
    sim.clearRequests();
    runFor(minutes(2));
    EXPECT_GE(posts().size(), 2u) << "the night tried more than once";
    sim.setFault(forumsim::Fault::None);
    runFor(minutes(30));
    EXPECT_EQ(told, std::vector<int>{outcomeDone});
    runFor(hours(25));
    pushesEnd();
    EXPECT_TRUE(service.problems().isEmpty()) << service.problems().join(u'\n').toStdString();
    return service.requests().size();
}

// 仅失败: no push for the retries, none for the success, none at the day's end.
TEST_F(PushesTest, RetriesThenSuccessPushNothingWithFailuresOnly) { EXPECT_EQ(nightOfRetriesThenSuccess("failures"), 0u); }

// 每次: each night's one outcome (this one's and the next's), not one per retry.
TEST_F(PushesTest, RetriesThenSuccessPushOncePerNightWithEveryTime)
{
    EXPECT_EQ(nightOfRetriesThenSuccess("every"), 2u);
    EXPECT_EQ(told, (std::vector<int>{outcomeDone, outcomeDone}));
}

// A push that does not go is kept in the history (never the token) and
// said; the check-in's own line in the history stays as it was.
TEST_F(PushesTest, AFailedPushIsKeptInTheHistory)
{
    sim.setClock(forumMidnight - seconds(20));
    logIn();
    alreadyCheckedInToday();
    pushThroughWeCom("failures");
    service.setAnswer(PushDouble::Answer::Refuse);
    startWithLogin();
    sim.forgetLogins();
    runFor(seconds(30));
    pushesEnd();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].startsWith(QStringLiteral("推送失败（企业微信）"))) << failed[0].toStdString();
    const auto entries = history::read(config.historyFile, QDateTime::currentDateTimeUtc().addDays(-400));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().outcome, QStringLiteral("push-failed"));
    EXPECT_EQ(entries.back().cause, failed[0]);
    for (const HistoryEntry& e : entries)
        EXPECT_FALSE(e.cause.contains(service.known().wecomKey));
}

// The window's morning look at 08:00 on the forum's clock: nothing for a day
// done; one "今天还没有签到：…" for a day not done or a forum that cannot be
// asked, and no second one that day.
TEST_F(PushesTest, TheMorningLookTellsADayNotDoneOnce)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* told; // the start of the line; nullptr: nothing told
    };
    const Case cases[] = {
        {"done before 08:00", [this] { alreadyCheckedInToday(); }, nullptr},
        {"not done", [this] { notCheckedInToday(); }, "今天还没有签到：论坛的 "},
        {"the forum cannot be asked", [this] { sim.setRedirect("/plugin.php", 503, "/"); }, "今天还没有签到：论坛暂时无法访问"},
    };
    int dayNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a day of its own, a minute before 08:00.
        sim.setRedirect({}, 0, {});
        sim.setClock(forumMidnight + hours(24 * dayNumber++) + hours(7) + minutes(59));
        logIn();
        c.arrange();
        const QString toldFile = dir.filePath(QStringLiteral("told-%1").arg(dayNumber));
        auto forumNow = [this] {
            return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(sim.now().time_since_epoch()).count(), QTimeZone(8 * 3600));
        };
        MorningWatch watch(*session, *day, clock, forumNow, toldFile, [] { return 8; });
        QStringList lines;
        QObject::connect(&watch, &MorningWatch::notDone, [&](const QString& line, int) { lines << line; });
        sim.clearRequests();
        runFor(seconds(50));
        EXPECT_TRUE(lines.isEmpty()) << "nothing before 08:00";
        EXPECT_TRUE(sim.requests().empty()) << "the forum is not asked before 08:00";
        runFor(minutes(2));
        if (!c.told) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
            continue;
        }
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8(c.told))) << lines[0].toStdString();
        // A second window started the same day (the timer's --watch reads the same file) tells nothing.
        MorningWatch again(*session, *day, clock, forumNow, toldFile, [] { return 8; });
        QObject::connect(&again, &MorningWatch::notDone, [&](const QString& line, int) { lines << line; });
        runFor(MorningWatch::afterStart + minutes(1));
        runFor(hours(10));
        EXPECT_EQ(lines.size(), 1);
    }
}

// A look whose day cannot be kept (no history file, a full disk) still
// tells the day once, not at every wake of the hour after.
TEST_F(PushesTest, TheMorningLookTellsOnceWithoutItsFile)
{
    sim.setClock(forumMidnight + hours(7) + minutes(59));
    logIn();
    notCheckedInToday();
    auto forumNow = [this] {
        return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(sim.now().time_since_epoch()).count(), QTimeZone(8 * 3600));
    };
    MorningWatch watch(*session, *day, clock, forumNow, QString(), [] { return 8; });
    QStringList lines;
    QObject::connect(&watch, &MorningWatch::notDone, [&](const QString& line, int) { lines << line; });
    runFor(minutes(2));
    ASSERT_EQ(lines.size(), 1);
    sim.clearRequests();
    runFor(hours(6));
    EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(received("/plugin.php").empty()) << "the forum is asked once that day";
    // The next forum day is looked at again.
    runFor(hours(18));
    EXPECT_EQ(lines.size(), 2);
}
