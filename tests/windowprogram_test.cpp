// The window program's own wiring, through the real objects on the
// offscreen platform and the fake clock: the window's unattended outcomes
// reach the push services, a push that did not go reaches the status panel
// and the history, and the morning look runs at the member's hour on the
// forum's clock (the machine's clock is days away from the simulated
// forum's here, as a machine clock that is off would be).
#include "Fixture.h"
#include "PushDouble.h"

#include "core/history/History.h"
#include "core/notify/NotifySettings.h"
#include "gui/WindowProgram.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>

using namespace std::chrono;

namespace {
// 16:00:00 GMT of 2026-12-15: the forum's midnight (00:00 of 12-16 in UTC+8).
const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);
} // namespace

class WindowProgramTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        MidnightCheckin::setJitterForTesting(0);
        sim.setWorkTime([this](milliseconds work) { clock.pass(work); });
    }
    void TearDown() override
    {
        program.reset();
        MidnightCheckin::setJitterForTesting(0.2);
        SessionFixture::TearDown();
    }
    // The profile's pushes go to the double's WeCom bot with `mode`; `extra`: more notify.* values.
    void pushThroughWeCom(const char* mode, const QStringList& extra = {})
    {
        NotifyAssignments set;
        const SettingsFile file = settingsFileOf(config);
        ASSERT_FALSE(set.set(QStringLiteral("notify.wecom"), service.known().wecomKey, file.scrambleKey));
        ASSERT_FALSE(set.set(QStringLiteral("notify.wecom-server"), service.base(), file.scrambleKey));
        ASSERT_FALSE(set.set(QStringLiteral("notify.when"), QString::fromLatin1(mode), file.scrambleKey));
        for (const QString& assignment : extra)
            ASSERT_FALSE(set.set(assignment.section(u'=', 0, 0), assignment.section(u'=', 1), file.scrambleKey));
        ASSERT_TRUE(set.write(file));
    }
    // The window program starts as the entry starts it, and its start-up probe finds the held login.
    void start()
    {
        ASSERT_TRUE(cookies->save()); // the login held in the cookie file, as a window left it
        program = std::make_unique<WindowProgram>(config, clock);
        QSignalSpy probes(&program->session(), &ForumSession::probeFinished);
        program->window().show();
        ASSERT_TRUE(waitFor([&] { return !probes.isEmpty(); }, 5000));
        settleProgram();
        ASSERT_TRUE(program->session().state().loggedIn);
    }
    void settleProgram()
    {
        ASSERT_TRUE(waitFor([this] { return program->session().isIdle(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitFor([this] { return program->session().isIdle(); }));
    }
    // The fake clock on by `total`, timer by timer, the forum answering each request at its moment.
    void run(milliseconds total)
    {
        for (milliseconds left = total;;) {
            const milliseconds next = clock.nextTimeout();
            if (next.count() < 0 || next > left) {
                clock.advance(left);
                settleProgram();
                return;
            }
            clock.advance(next);
            left -= next;
            settleProgram();
        }
    }
    // The pushes under way end. The service here takes or refuses at once
    // (no pause to wait through), so the fake clock stands still meanwhile.
    void pushesEnd()
    {
        ASSERT_TRUE(waitFor([&] { return !program->pushes().busy(); }));
    }
    QString messagePanel() const
    {
        const QLabel* label = program->window().findChild<QLabel*>(QStringLiteral("panel5"));
        return label ? label->text() : QString();
    }
    QString pushedText(size_t i) const
    {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(service.requests().at(i).body)).object();
        return o.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString();
    }

    PushDouble service;
    std::unique_ptr<WindowProgram> program;
};

// 零点自动签到's night lost its login: the window's day tells the push
// services once; the service refuses, and that is said in the status
// panel and kept in the history, never with the token.
TEST_F(WindowProgramTest, TheNightsOutcomeReachesThePushesAndAFailedPushThePanel)
{
    sim.setClock(forumMidnight - seconds(20));
    ASSERT_TRUE(loginOverHttp(true));
    alreadyCheckedInToday();
    ASSERT_TRUE(writeDailyMidnight(settingsFileOf(config), true));
    pushThroughWeCom("failures");
    service.setAnswer(PushDouble::Answer::Refuse);
    start();
    ASSERT_TRUE(program->day().state().daily);
    sim.forgetLogins();
    run(seconds(30));
    pushesEnd();
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_TRUE(pushedText(0).contains(QStringLiteral("登录已失效"))) << pushedText(0).toStdString();
    EXPECT_TRUE(messagePanel().startsWith(QStringLiteral("推送失败（企业微信）"))) << messagePanel().toStdString();
    EXPECT_FALSE(messagePanel().contains(service.known().wecomKey));
    const auto entries = history::read(config.historyFile, QDateTime::currentDateTimeUtc().addYears(-2));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().outcome, QStringLiteral("push-failed"));
    EXPECT_EQ(entries.back().cause, messagePanel());
    // The rest of the night adds nothing; the morning look at 08:00 is the day's one more.
    service.setAnswer(PushDouble::Answer::Accept);
    run(hours(7));
    pushesEnd();
    EXPECT_EQ(service.requests().size(), 1u) << service.requests().back().body;
    run(hours(18));
    pushesEnd();
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_TRUE(pushedText(1).contains(QStringLiteral("今天还没有签到：登录已失效"))) << pushedText(1).toStdString();
}

// [通知] 提醒时刻=9: nothing at 08:00, one "今天还没有签到：…" at 09:00 of the
// forum's clock, in the panel and through the service, and no second one
// that day.
TEST_F(WindowProgramTest, TheMorningLookRunsAtTheMembersHourOnTheForumsClock)
{
    sim.setClock(forumMidnight + hours(7) + minutes(59)); // 07:59 on the forum's clock
    ASSERT_TRUE(loginOverHttp(true));
    notCheckedInToday();
    pushThroughWeCom("failures", {QStringLiteral("notify.watch-hour=9")});
    start();
    EXPECT_TRUE(program->forumClock().measured());
    EXPECT_EQ(program->forumClock().now().date(), QDate(2026, 12, 16));
    sim.clearRequests();
    run(minutes(30));
    EXPECT_TRUE(service.requests().empty()) << "nothing at 08:00 with 提醒时刻=9";
    EXPECT_TRUE(received("/plugin.php").empty()) << "the forum is not asked before 09:00";
    run(minutes(31));
    pushesEnd();
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_TRUE(pushedText(0).contains(QStringLiteral("今天还没有签到：论坛的 2026-12-16 尚未签到"))) << pushedText(0).toStdString();
    EXPECT_TRUE(messagePanel().startsWith(QStringLiteral("今天还没有签到："))) << messagePanel().toStdString();
    run(hours(12));
    pushesEnd();
    EXPECT_EQ(service.requests().size(), 1u);
}
