// The unattended check-in against forums whose clock answers are odd in the
// ways real ones are: web servers whose clocks differ, a Date of 1970, a
// question that never returns, a forum that stamps its Date late, a lost
// answer with the forum busy after it, a day that turns while the time is
// being read. Each night ends checked in after the forum's midnight, or
// truthfully reported; no post ever leaves before it.
#include "Fixture.h"

#include "core/forum/MidnightCheckin.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <random>

using namespace std::chrono;

namespace {
// 16:00:00 GMT of 2026-12-15: the forum's midnight.
const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);

// Clock answers bent one way each.
forumsim::ClockAnswer shifted(int ms)
{
    forumsim::ClockAnswer a;
    a.shiftMs = ms;
    return a;
}
forumsim::ClockAnswer dated(const std::string& date)
{
    forumsim::ClockAnswer a;
    a.fixedDate = date;
    return a;
}
forumsim::ClockAnswer undated()
{
    forumsim::ClockAnswer a;
    a.noDate = true;
    return a;
}
forumsim::ClockAnswer held(int ms)
{
    forumsim::ClockAnswer a;
    a.holdMs = ms;
    return a;
}
forumsim::ClockAnswer workedOn(int ms)
{
    forumsim::ClockAnswer a;
    a.workMs = ms;
    return a;
}

std::string forumClockText(system_clock::time_point utc)
{
    const qint64 t = system_clock::to_time_t(utc + hours(8));
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString("yyyy-MM-dd HH:mm").toStdString();
}
} // namespace

namespace {
struct OddNight;
} // namespace

class OddClockTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        sim.setWorkTime([this](milliseconds d) { clock.pass(d); });
        // Only the tests of the limit itself keep the real 1 s: on a loaded
        // machine a question could outlive it and move the fake time later.
        ForumSession::setClockSampleLimitForTesting(10000);
        logIn();
        midnight = std::make_unique<MidnightCheckin>(*session, clock);
        QObject::connect(midnight.get(), &MidnightCheckin::stopped,
                         [this](MidnightCheckin::Stop s, const QString&) { stops.push_back(s); });
    }
    void TearDown() override
    {
        midnight.reset();
        SessionFixture::TearDown();
        ForumSession::setClockSampleLimitForTesting(ForumSession::clockSampleLimitMs);
    }
    // The member checked in on the forum day before `night`'s midnight.
    void checkedInTheDayBefore(system_clock::time_point night)
    {
        forumsim::Member m = sim.member("qinghe");
        m.lastCheckinDay = sim.forumDay();
        m.lastCheckin = forumClockText(night - hours(6));
        sim.setMember(m);
    }
    void arm()
    {
        midnight->arm({QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("零点准时来签到")});
        settle();
    }
    // Moves time on, timer by timer, until `done` or `limit` has passed.
    void runUntil(const std::function<bool()>& done, milliseconds limit)
    {
        const milliseconds end = clock.monotonic() + limit;
        while (!done() && clock.monotonic() < end) {
            const milliseconds next = clock.nextTimeout();
            const milliseconds left = end - clock.monotonic();
            clock.advance(next.count() < 0 || next > left ? left : next);
            settle();
        }
    }
    std::vector<forumsim::RecordedRequest> posts() const { return received("/plugin.php?id=dsu_paulsign:sign&operation"); }

    // One night: the check-in armed 20 s before `night` with the forum's
    // clock bent by `bend`; `duringPost` runs once the first post is out.
    void runNight(system_clock::time_point night, const std::function<void()>& bend,
                  const std::function<void()>& duringPost = {})
    {
        stops.clear();
        sim.setClock(night - seconds(20));
        sim.setClockPhase(0.37);
        checkedInTheDayBefore(night);
        sim.clearRequests();
        bend();
        arm();
        if (duringPost) {
            runUntil([this] { return !posts().empty(); }, seconds(40));
            duringPost();
        }
        runUntil([this] { return !stops.empty(); }, seconds(60));
        sim.queueClockAnswers({});
        sim.setStampDelay(0, 0);
        sim.setFault(forumsim::Fault::None);
    }
    // One night with the forum's clock bent as `odd` says.
    void runOddNight(system_clock::time_point night, const OddNight& odd);
    // Every post left after the forum's midnight, and the outcome is the truth.
    void expectTruthful(system_clock::time_point night)
    {
        ASSERT_EQ(stops.size(), 1u);
        for (const auto& post : posts())
            EXPECT_GE(post.at, night);
        const bool checkedIn = sim.member("qinghe").lastCheckinDay == sim.forumDay();
        EXPECT_EQ(stops[0] == MidnightCheckin::Stop::Succeeded, checkedIn) << static_cast<int>(stops[0]);
    }

    std::unique_ptr<MidnightCheckin> midnight;
    std::vector<MidnightCheckin::Stop> stops;
};

namespace {
struct OddNight {
    const char* name;
    std::vector<forumsim::ClockAnswer> answers; // the arming read's first, then the clock questions'
    int stampDelayMaxMs = 0;
    bool lostAnswerThenBusy = false;
};

const OddNight oddNights[] = {
    {"one server 13 s ahead", {{}, shifted(13000)}},
    {"a Date of 1970", {{}, dated("Thu, 01 Jan 1970 00:00:00 GMT")}},
    {"one server an hour behind", {{}, shifted(-3600000)}},
    {"two servers 3 s apart, in turn", {{}, shifted(3000), {}, shifted(3000), {}, shifted(3000), {}}},
    {"no Date on a clock answer", {{}, undated(), undated()}},
    {"a clock question that never returns", {{}, held(1500)}},
    {"stamped 0-30 ms late", {}, 30},
    {"answer lost, then the forum busy for 1.5 s", {}, 0, true},
};
} // namespace

void OddClockTest::runOddNight(system_clock::time_point night, const OddNight& odd)
{
    runNight(
        night,
        [&] {
            sim.queueClockAnswers(odd.answers);
            sim.setStampDelay(0, odd.stampDelayMaxMs);
            if (odd.lostAnswerThenBusy)
                sim.setFault(forumsim::Fault::LostAnswerAndPages);
        },
        [&] {
            if (odd.lostAnswerThenBusy) {
                runUntil([] { return false; }, milliseconds(1500));
                sim.setFault(forumsim::Fault::None);
            }
        });
}

TEST_F(OddClockTest, EachOddNightEndsCheckedInAfterMidnight)
{
    for (const OddNight& odd : oddNights) {
        SCOPED_TRACE(odd.name);
        runOddNight(forumMidnight, odd);
        expectTruthful(forumMidnight);
        ASSERT_FALSE(stops.empty());
        EXPECT_EQ(stops[0], MidnightCheckin::Stop::Succeeded);
        ASSERT_FALSE(posts().empty());
        EXPECT_LT(posts()[0].at, forumMidnight + milliseconds(100));
        EXPECT_LE(posts().size(), odd.lostAnswerThenBusy ? 2u : 1u);
    }
}

// The arming read leaves before midnight and the forum answers after it: the
// check-in is due now, not a day later. The same for the read after a sleep.
TEST_F(OddClockTest, AReadThatCrossesMidnightChecksInNow)
{
    sim.setClock(forumMidnight - milliseconds(500));
    checkedInTheDayBefore(forumMidnight);
    sim.queueClockAnswers({workedOn(1600)});
    arm();
    runUntil([this] { return !stops.empty(); }, seconds(5));
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], MidnightCheckin::Stop::Succeeded);
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_LT(posts()[0].at, forumMidnight + seconds(2));

    const auto nextNight = forumMidnight + hours(24);
    stops.clear();
    sim.clearRequests();
    sim.setClock(nextNight - minutes(10));
    checkedInTheDayBefore(nextNight);
    arm();
    runUntil([] { return false; }, minutes(5));
    clock.suspend(minutes(5) - milliseconds(500));
    sim.queueClockAnswers({workedOn(2000)});
    runUntil([this] { return !stops.empty(); }, seconds(5));
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], MidnightCheckin::Stop::Succeeded);
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_GE(posts()[0].at, nextNight);
}

// A clock question the forum holds does not hold the check-in behind it, and
// gives up after its own short limit.
TEST_F(OddClockTest, ACheckInNeverWaitsBehindAClockQuestion)
{
    ForumSession::setClockSampleLimitForTesting(ForumSession::clockSampleLimitMs);
    sim.queueClockAnswers({held(1500)});
    QSignalSpy samples(session.get(), &ForumSession::forumClockSampled);
    QSignalSpy checkins(session.get(), &ForumSession::checkInFinished);
    QElapsedTimer elapsed;
    elapsed.start();
    session->sampleForumClock(clock);
    QThread::msleep(50); // the question is with the forum
    ASSERT_FALSE(session->checkIn({{QStringLiteral("kx"), QStringLiteral("2"), QStringLiteral("1"), {}}}));
    ASSERT_TRUE(waitFor([&] { return checkins.count() == 1; }));
    EXPECT_LT(elapsed.elapsed(), 900);
    EXPECT_EQ(samples.count(), 0);
    settle();
    ASSERT_EQ(samples.count(), 1);
    EXPECT_FALSE(lastResult<ClockSample>(samples).time);
    EXPECT_LT(elapsed.elapsed(), 1400);
}

// A month of nights, each with a fault drawn at random (or none): every
// night checked in after its midnight or truthfully reported.
TEST_F(OddClockTest, AMonthOfOddNights)
{
    std::mt19937 random(20261215);
    for (int night = 0; night < 30; ++night) {
        const auto midnightOfNight = forumMidnight + hours(24) * night;
        const size_t pick = std::uniform_int_distribution<size_t>(0, std::size(oddNights))(random);
        const OddNight none{"no fault", {}};
        const OddNight& odd = pick < std::size(oddNights) ? oddNights[pick] : none;
        SCOPED_TRACE(std::to_string(night) + ": " + odd.name);
        runOddNight(midnightOfNight, odd);
        expectTruthful(midnightOfNight);
    }
}

// A forum (its web server too) that works 0 to 30 ms before it stamps its
// Date makes each clock answer look up to that much ahead; at any phase of its clock the post
// still arrives after its midnight, at its first try.
TEST_F(OddClockTest, StampedLateNeverMakesThePostEarly)
{
    for (int i = 0; i < 20; ++i) {
        const auto night = forumMidnight + hours(24) * i;
        SCOPED_TRACE(i);
        stops.clear();
        sim.setClock(night - seconds(20));
        sim.setClockPhase(i / 20.0);
        checkedInTheDayBefore(night);
        sim.clearRequests();
        sim.setStampDelay(0, 30, true); // every answer, the static file's too
        arm();
        runUntil([this] { return !stops.empty(); }, seconds(60));
        sim.setStampDelay(0, 0);
        ASSERT_EQ(posts().size(), 1u);
        EXPECT_GE(posts()[0].at, night);
        EXPECT_LT(posts()[0].at, night + milliseconds(100));
    }
}

// Quitting while a clock question is with the forum ends at once and cleanly
// (the sanitizer build runs this too): the session's threads stop before the
// clock they read goes.
TEST_F(OddClockTest, QuittingDuringAClockQuestionIsClean)
{
    ForumSession::setClockSampleLimitForTesting(ForumSession::clockSampleLimitMs);
    sim.queueClockAnswers({held(1500)});
    session->sampleForumClock(clock);
    QThread::msleep(50);
    QElapsedTimer quit;
    quit.start();
    midnight.reset();
    session.reset();
    EXPECT_LT(quit.elapsed(), 1000);
}

// The clock questions go to a static file, whose Date no page at work
// delays, after the page's first answers; one served on another clock (3 s
// ahead: another server) disagrees with the page at its first answer, and
// the questions go to the page from then on. Either way the post leaves after the forum's midnight.
TEST_F(OddClockTest, AStaticFileOnAnotherClockIsLeftForThePage)
{
    for (const int shiftMs : {0, 3000}) {
        SCOPED_TRACE(shiftMs);
        runNight(forumMidnight + hours(24) * (shiftMs > 0), [&] {
            sim.setStaticDateShift(shiftMs);
            sim.setStampDelay(0, 30); // the forum's pages stamp late; the static file does not
        });
        sim.setStaticDateShift(0);
        const auto night = forumMidnight + hours(24) * (shiftMs > 0);
        expectTruthful(night);
        ASSERT_FALSE(posts().empty());
        EXPECT_LT(posts()[0].at, night + milliseconds(100));
        // The last HEAD before the post only keeps its connection warm.
        std::vector<forumsim::RecordedRequest> heads;
        for (const auto& r : sim.requests())
            if (r.method == "HEAD" && r.at < posts()[0].at)
                heads.push_back(r);
        ASSERT_FALSE(heads.empty());
        EXPECT_EQ(heads.back().target, forumsim::ForumSim::staticClockPath);
        heads.pop_back();
        int staticQuestions = 0, pageQuestions = 0;
        for (const auto& r : heads)
            (r.target == forumsim::ForumSim::staticClockPath ? staticQuestions : pageQuestions)++;
        // The first questions go to the page, whose answers the static
        // file's must agree with.
        if (shiftMs == 0) {
            EXPECT_GE(staticQuestions, 2);
            EXPECT_EQ(pageQuestions, MidnightCheckin::pageSamplesFirst);
        } else {
            EXPECT_EQ(staticQuestions, 1);
            EXPECT_GE(pageQuestions, MidnightCheckin::pageSamplesFirst + 2);
        }
        session->logOut();
        settle();
        logIn();
    }
}

// The rules of the post's departure, each at twelve phases of the forum's
// clock: it never leaves before the arming read's lower bound, even when
// two later clock answers agree with each other 1 s ahead; round trips that
// vary (a forum that works 40 or 10 ms before it stamps) send it half the
// longest round trip after the bound; a steady forum that works 3 ms before
// every Date is covered by the margin. (Each row fails without its rule.)
TEST_F(OddClockTest, SendTimeRules)
{
    auto repeat = [](std::initializer_list<forumsim::ClockAnswer> pattern) {
        std::vector<forumsim::ClockAnswer> answers{{}}; // the arming read
        while (answers.size() < 12)
            for (const auto& a : pattern)
                answers.push_back(a);
        return answers;
    };
    struct Row {
        const char* name;
        std::vector<forumsim::ClockAnswer> answers;
        int stampMs;
        bool atOrAfterMidnight; // else: not before the arming read's lower bound
    };
    const Row rows[] = {
        {"two answers agree 1 s ahead", repeat({shifted(1000)}), 0, false},
        {"work 40 and 10 ms in turn", repeat({workedOn(40), workedOn(10)}), 0, true},
        {"work 3 ms before every Date", {}, 3, true},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(std::string(row.name) + ", phase " + std::to_string(i));
            const auto night = forumMidnight + hours(24) * i;
            const double phase = i / 12.0 + 0.01;
            stops.clear();
            sim.setClock(night - seconds(20));
            sim.setClockPhase(phase);
            checkedInTheDayBefore(night);
            sim.clearRequests();
            sim.queueClockAnswers(row.answers);
            sim.setStampDelay(row.stampMs, row.stampMs, true);
            arm();
            runUntil([this] { return !stops.empty(); }, seconds(60));
            sim.setStampDelay(0, 0);
            sim.queueClockAnswers({});
            ASSERT_FALSE(posts().empty());
            const auto late = duration_cast<milliseconds>(posts()[0].at - night);
            if (row.atOrAfterMidnight) {
                EXPECT_GE(late.count(), 0);
                EXPECT_LT(late.count(), 100);
            } else {
                // The arming read put the midnight within the second its Date named.
                EXPECT_GE(late.count(), -1000 * (1 - phase) - 10);
            }
        }
    }
}

// The night's clock questions and its post share one connection: the post
// pays no connection (nor TLS) set-up after the forum's midnight. A light
// request shortly before the post keeps that connection from going idle
// after the last clock question (the simulator, like many servers, closes
// one idle for a second); none of the clock questions carries a cookie.
TEST_F(OddClockTest, ThePostGoesOverTheClockQuestionsConnection)
{
    const int acceptedBefore = sim.acceptedConnections();
    runNight(forumMidnight, [] {});
    expectTruthful(forumMidnight);
    ASSERT_EQ(posts().size(), 1u);
    const forumsim::RecordedRequest post = posts()[0];

    const auto requests = sim.requests();
    std::vector<forumsim::RecordedRequest> questions;
    for (const auto& r : requests)
        if (r.method == "HEAD" && r.at < post.at)
            questions.push_back(r);
    ASSERT_GE(questions.size(), 3u);
    for (const auto& r : requests) {
        SCOPED_TRACE(r.method + " " + r.target);
        EXPECT_EQ(r.clientPort, post.clientPort);
    }
    for (const auto& q : questions)
        for (const auto& [name, value] : q.headers)
            EXPECT_NE(name, "Cookie") << q.target;
    // At most the one connection the night's first request opened (none
    // when the login's was still open).
    EXPECT_LE(sim.acceptedConnections() - acceptedBefore, 1);

    // The last question before the post is the light one, sent shortly
    // before it; the one before is a clock question of the second before
    // midnight.
    const auto lastGap = duration_cast<milliseconds>(post.at - questions.back().at);
    EXPECT_EQ(questions.back().target, forumsim::ForumSim::staticClockPath);
    EXPECT_GE(lastGap, MidnightCheckin::warmLead - milliseconds(20));
    EXPECT_LE(lastGap, MidnightCheckin::warmLead + milliseconds(60));
    EXPECT_GT(post.at - questions[questions.size() - 2].at, milliseconds(500));
}

// A server that closes its connection now and then (every third answer)
// makes some clock questions open a connection, and each set-up (250 ms
// here) lengthens their round trip before the forum stamps them. The
// bounds of such an answer still count, its round trip does not: the post
// is aimed by the questions over the kept connection, just after midnight,
// not held back by half the set-up as for a network that varies.
TEST_F(OddClockTest, AQuestionThatOpenedItsConnectionDoesNotSetTheAim)
{
    for (const double phase : {0.1, 0.45, 0.8}) {
        SCOPED_TRACE(phase);
        const auto night = forumMidnight + hours(24) * static_cast<int>(phase * 10);
        sim.setNewConnectionCost(250);
        sim.setCloseEvery(3);
        runNight(night, [&] { sim.setClockPhase(phase); });
        sim.setCloseEvery(0);
        expectTruthful(night);
        ASSERT_EQ(posts().size(), 1u);
        EXPECT_LT(posts()[0].at, night + milliseconds(60));
    }
}
