// The member's check-in day, driven directly (no window) against the
// simulated forum on the fake clock: the ways a day was lost or misreported
// (the member's own time zone, a check-in straddling midnight, a proxy's
// page, a tick after the login, clocks that lie or stand still), each with
// what the member is told and what the forum received.
#include "Fixture.h"

#include "core/forum/CheckinDay.h"
#include "core/forum/SignPage.h"
#include "core/history/History.h"

using namespace std::chrono;

namespace {
// 16:00:00 GMT of 2026-12-15: the forum's midnight (00:00 of 12-16 in UTC+8).
const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);

// A time on the forum's UTC+8 calendar, as the simulator keeps a check-in.
std::string forumClockText(system_clock::time_point utc)
{
    const qint64 t = system_clock::to_time_t(utc + hours(8));
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString("yyyy-MM-dd HH:mm").toStdString();
}

forumsim::ClockAnswer shifted(int ms)
{
    forumsim::ClockAnswer a;
    a.shiftMs = ms;
    return a;
}

checkinsubmit::Choice choice()
{
    return {QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("零点准时来签到")};
}
} // namespace

class EveryDayTest : public SessionFixture {
public:
    // For the table's rows.
    using ForumFixture::sim;
    using SessionFixture::alreadyCheckedInToday;
    using SessionFixture::notCheckedInToday;

    struct Told {
        QString text;
        int exitStatus;
        CheckinDay::Reason reason;
    };

    void SetUp() override
    {
        SessionFixture::SetUp();
        MidnightCheckin::setJitterForTesting(0);
        sim.setWorkTime([this](milliseconds work) { clock.pass(work); });
        midnight = std::make_unique<MidnightCheckin>(*session, clock);
        day = std::make_unique<CheckinDay>(*session, *midnight, clock, [] { return choice(); });
        QObject::connect(day.get(), &CheckinDay::unattendedOutcome,
                         [this](const QString& text, int status, CheckinDay::Reason reason) {
                             told.push_back({text, status, reason});
                         });
    }
    void TearDown() override
    {
        day.reset();
        midnight.reset();
        MidnightCheckin::setJitterForTesting(0.2);
        SessionFixture::TearDown();
    }

    std::vector<forumsim::RecordedRequest> posts() const { return received("/plugin.php?id=dsu_paulsign:sign&operation"); }
    std::vector<forumsim::RecordedRequest> dayReads() const { return received("/plugin.php?id=dsu_paulsign:sign"); }
    // A start that finds the held login: the daily check-in is on.
    void startWithLogin()
    {
        day->setDailyFromSettings(true);
        day->loginKnown();
        settle();
    }
    void setMemberRecord(long long lastDay, system_clock::time_point at, int zoneMinutes = 8 * 60)
    {
        forumsim::Member m = sim.member("qinghe");
        m.lastCheckinDay = lastDay;
        m.lastCheckin = forumClockText(at);
        m.timeOffsetMinutes = zoneMinutes;
        sim.setMember(m);
    }

    std::unique_ptr<MidnightCheckin> midnight;
    std::unique_ptr<CheckinDay> day;
    std::vector<Told> told;
};

namespace {
using Phase = CheckinDay::Phase;
using Today = CheckinDay::Today;

enum class Start { Login, Tick };

struct Row {
    const char* name;
    system_clock::duration startAt; // the forum's clock at the start, from its midnight
    std::function<void(EveryDayTest&)> arrange; // after the login, before the start
    Start start;
    std::function<void(EveryDayTest&)> afterStart;
    milliseconds run;
    // What the member then sees and the forum got.
    Today today;
    Phase phase;
    std::vector<int> exitStatuses; // of each unattended outcome, in order
    const char* firstTold;         // the start of the first outcome's words ("": any)
    int posts;                     // check-in posts the forum received
    int lastDayFromStart;          // the forum day of the member's last check-in, from the start's; -9: unchanged
    int maxRequests;               // all requests during the run
};

const Row rows[] = {
    {"1 zone UTC+9, checked in at 23:30 yesterday: the page asks for today", -hours(14),
     [](EveryDayTest& t) { t.setMemberRecord(t.sim.forumDay() - 1, forumMidnight - hours(24) - minutes(30), 9 * 60); },
     Start::Login, {}, seconds(10), Today::Done, Phase::Armed, {0}, "签到成功!获得 青贝 ", 1, 0, 8},
    {"1 zone UTC+9 on a template without the zone footer: the page's own words", -hours(14),
     [](EveryDayTest& t) {
         t.setMemberRecord(t.sim.forumDay() - 1, forumMidnight - hours(24) - minutes(30), 9 * 60);
         forumsim::Member m = t.sim.member("qinghe");
         m.footerNamesZone = false;
         t.sim.setMember(m);
     },
     Start::Login, {}, seconds(10), Today::Done, Phase::Armed, {0}, "签到成功!获得 青贝 ", 1, 0, 8},
    {"1 zone UTC, checked in at 04:20: the page says done", -hours(14),
     [](EveryDayTest& t) { t.setMemberRecord(t.sim.forumDay(), forumMidnight - hours(24) + hours(4) + minutes(20), 0); },
     Start::Login, {}, seconds(10), Today::Done, Phase::Armed, {}, "", 0, -9, 3},
    {"2 a catch-up sent before midnight, answered after it", -seconds(1),
     [](EveryDayTest& t) {
         t.notCheckedInToday();
         t.sim.setPostAnswerDelay(1500);
     },
     Start::Login, {}, seconds(20), Today::Done, Phase::Armed, {0, 0}, "签到成功!获得 青贝 ", 2, 1, 12},
    {"3 a proxy's page without the form for 6 s at the start", -hours(2),
     [](EveryDayTest& t) {
         t.notCheckedInToday();
         t.sim.setFormlessPages(6);
     },
     Start::Login, {}, seconds(60), Today::Done, Phase::Armed, {0}, "签到成功!获得 青贝 ", 1, 0, 10},
    {"3 a lapsed login: the login page shows its form", -hours(2),
     [](EveryDayTest& t) { t.sim.forgetLogins(); }, Start::Login, {}, seconds(60), Today::Unknown, Phase::Stopped, {3},
     "零点自动签到今晚不会进行：登录已失效，请重新登录", 0, -9, 3},
    {"3 the login lapses before midnight", -seconds(20), [](EveryDayTest& t) { t.alreadyCheckedInToday(); },
     Start::Login, [](EveryDayTest& t) { t.sim.forgetLogins(); }, seconds(30), Today::NotDone, Phase::Stopped, {3},
     "零点自动签到今晚不会进行：登录已失效，请重新登录", 1, -9, 30},
    {"4 ticked after the login, today not done", -hours(3), [](EveryDayTest& t) { t.notCheckedInToday(); },
     Start::Tick, {}, seconds(10), Today::Done, Phase::Armed, {0}, "签到成功!获得 青贝 ", 1, 0, 8},
    {"6 a static file 0.8 s ahead of the pages", -seconds(30),
     [](EveryDayTest& t) {
         t.alreadyCheckedInToday();
         t.sim.setStaticDateShift(800);
     },
     Start::Login, {}, seconds(40), Today::Done, Phase::Armed, {0}, "签到成功!获得 青贝 ", 1, 1, 30},
    {"6b every Date stamped 30 ms after the request came, the static file's too", -seconds(30),
     [](EveryDayTest& t) {
         t.alreadyCheckedInToday();
         t.sim.setStampDelay(30, 30, true);
     },
     Start::Login, {}, seconds(40), Today::Done, Phase::Armed, {0}, "签到成功!获得 青贝 ", 1, 1, 30},
    {"7 one clock answer 200 s ahead at the re-read 3 min before midnight", -minutes(10),
     [](EveryDayTest& t) {
         t.alreadyCheckedInToday();
         t.sim.queueClockAnswers({{}, shifted(200000)}); // the arming read, then the re-read
     },
     Start::Login, {}, minutes(11), Today::Done, Phase::Armed, {0}, "签到成功!获得 青贝 ", 1, 1, 30},
    {"8 a Date standing still 30 s before midnight, every post unreadable", -seconds(30),
     [](EveryDayTest& t) {
         t.notCheckedInToday();
         t.sim.setDateStandingStill(true);
         t.sim.setFault(forumsim::Fault::EchoPosts);
     },
     Start::Login, {}, hours(1), Today::NotDone, Phase::Retrying, {1}, "签到失败：", 16, -9, 50},
};

class EveryDayTable : public EveryDayTest, public ::testing::WithParamInterface<Row> {};
} // namespace

TEST_P(EveryDayTable, WhatTheMemberSeesAndTheForumGets)
{
    const Row& row = GetParam();
    sim.setClock(forumMidnight + duration_cast<system_clock::duration>(row.startAt));
    sim.setClockPhase(0.37);
    logIn();
    const long long startDay = sim.forumDay();
    row.arrange(*this);
    const long long lastDayBefore = sim.member("qinghe").lastCheckinDay;
    // The panel lock never stands in the way of a check-in by hand while
    // today is not done.
    QObject::connect(day.get(), &CheckinDay::stateChanged, [this] {
        const CheckinDay::State& s = day->state();
        EXPECT_FALSE(s.panelLocked && s.today != Today::Done) << static_cast<int>(s.phase);
    });
    sim.clearRequests();
    if (row.start == Start::Login) {
        startWithLogin();
    } else {
        ASSERT_FALSE(day->setDaily(true));
        settle();
    }
    if (row.afterStart)
        row.afterStart(*this);
    runFor(row.run);
    QCoreApplication::processEvents();
    settle();

    const CheckinDay::State& state = day->state();
    EXPECT_EQ(state.today, row.today);
    EXPECT_EQ(state.phase, row.phase) << state.reason.toStdString();
    std::vector<int> statuses;
    for (const Told& t : told)
        statuses.push_back(t.exitStatus);
    EXPECT_EQ(statuses, row.exitStatuses);
    if (!told.empty()) {
        EXPECT_TRUE(told[0].text.startsWith(QString::fromUtf8(row.firstTold))) << told[0].text.toStdString();
    }
    for (const Told& t : told) {
        EXPECT_FALSE(t.text.contains(QStringLiteral("签到失败：签到失败"))) << t.text.toStdString();
        EXPECT_EQ(t.exitStatus == outcomeNoLogin, t.reason == CheckinDay::Reason::LoginLapsed);
    }
    if (row.exitStatuses == std::vector<int>{3}) {
        EXPECT_EQ(state.reasonCode, CheckinDay::Reason::LoginLapsed);
    }
    EXPECT_EQ(static_cast<int>(posts().size()), row.posts);
    // No post before the forum's midnight but for the day before's own.
    // The night's post never reaches the forum before its midnight.
    if (row.lastDayFromStart == 1 && row.startAt < -seconds(2)) {
        ASSERT_FALSE(posts().empty());
        EXPECT_GE(posts()[0].at, forumMidnight)
            << "early by " << duration_cast<milliseconds>(forumMidnight - posts()[0].at).count() << " ms";
    }
    const long long lastDay = sim.member("qinghe").lastCheckinDay;
    EXPECT_EQ(lastDay, row.lastDayFromStart == -9 ? lastDayBefore : startDay + row.lastDayFromStart);
    EXPECT_LE(static_cast<int>(sim.requests().size()), row.maxRequests);
    if (state.phase == Phase::Armed) {
        EXPECT_TRUE(midnight->isArmed());
    }
}

INSTANTIATE_TEST_SUITE_P(Days, EveryDayTable, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return "Item" + std::to_string(info.index); });

namespace {
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
} // namespace

// Clocks that lie, at phases of the forum's second across its range: the
// post never reaches the forum before its midnight (a static file on
// another clock, ahead or behind; every Date stamped late, the static
// file's too; pages that stamp a varying while late).
TEST_F(EveryDayTest, NoPostBeforeMidnightWhateverTheClocksSay)
{
    struct Lie {
        const char* name;
        std::function<void()> arrange;
    };
    const Lie lies[] = {
        {"static file 0.8 s ahead", [this] { sim.setStaticDateShift(800); }},
        {"static file 0.3 s ahead", [this] { sim.setStaticDateShift(300); }},
        {"static file 0.5 s behind", [this] { sim.setStaticDateShift(-500); }},
        {"every Date 30 ms late", [this] { sim.setStampDelay(30, 30, true); }},
        {"pages 0-40 ms late", [this] { sim.setStampDelay(0, 40); }},
    };
    logIn();
    long long worstMs = 0;
    for (const Lie& lie : lies) {
        for (const double phase : {0.05, 0.3, 0.55, 0.8, 0.97}) {
            SCOPED_TRACE(std::string(lie.name) + " at phase " + std::to_string(phase));
            sim.setStaticDateShift(0);
            sim.setStampDelay(0, 0);
            day.reset();
            midnight = std::make_unique<MidnightCheckin>(*session, clock);
            day = std::make_unique<CheckinDay>(*session, *midnight, clock, [] { return choice(); });
            sim.setClock(forumMidnight - seconds(30));
            sim.setClockPhase(phase);
            alreadyCheckedInToday();
            lie.arrange();
            sim.clearRequests();
            startWithLogin();
            runFor(seconds(40));
            ASSERT_FALSE(posts().empty());
            const auto late = duration_cast<milliseconds>(posts()[0].at - forumMidnight).count();
            if (qEnvironmentVariableIsSet("QH_TRACE_REQUESTS"))
                for (const auto& r : sim.requests())
                    std::printf("%s %s %lld\n", r.method.c_str(), r.target.c_str(),
                                static_cast<long long>(duration_cast<milliseconds>(r.at - forumMidnight).count()));
            EXPECT_GE(late, 0) << "early";
            // Pages that work before they stamp do not hold back a post
            // aimed by the static file's answers.
            if (std::string(lie.name) == "pages 0-40 ms late") {
                EXPECT_LT(late, 10);
            }
            EXPECT_EQ(posts().size(), 1u);
            EXPECT_EQ(day->state().today, Today::Done);
            worstMs = std::max<long long>(worstMs, late);
        }
    }
    // Never early, and not a second late either.
    EXPECT_LT(worstMs, 1000);
    std::printf("worst lateness %lld ms\n", worstMs);
}

// A day that cannot be read is asked again after the growing pauses (10 s,
// 30 s, 1 min, ...), not in a burst, and the state says when and why.
TEST_F(EveryDayTest, AnUnreadableDayIsAskedAgainAfterGrowingPauses)
{
    sim.setClock(forumMidnight - hours(5));
    logIn();
    sim.setFault(forumsim::Fault::Error500);
    sim.clearRequests();
    const milliseconds start = clock.monotonic();
    startWithLogin();
    EXPECT_EQ(day->state().phase, Phase::Retrying);
    EXPECT_EQ(day->state().reasonCode, CheckinDay::Reason::ForumFailed);
    EXPECT_FALSE(day->state().reason.isEmpty());
    std::vector<size_t> reads;
    for (const seconds at : {seconds(9), seconds(11), seconds(39), seconds(41), seconds(99), seconds(101)}) {
        runFor(start + at - clock.monotonic());
        reads.push_back(dayReads().size());
    }
    EXPECT_EQ(reads, (std::vector<size_t>{1, 2, 2, 3, 3, 4}));
    sim.setFault(forumsim::Fault::None);
    notCheckedInToday();
    runFor(minutes(2) + seconds(1));
    EXPECT_EQ(day->state().today, Today::Done);
    EXPECT_EQ(day->state().phase, Phase::Armed);
}

// A post whose answer was lost, settled by the check-in page: today is done
// (the member is told so, exit status 0) and the next night is armed.
TEST_F(EveryDayTest, ASettledLostAnswerIsTodayDone)
{
    sim.setClock(forumMidnight - seconds(5));
    logIn();
    alreadyCheckedInToday();
    startWithLogin();
    ASSERT_EQ(day->state().phase, Phase::Armed);
    sim.setFault(forumsim::Fault::LostAnswer);
    runFor(seconds(6));
    QCoreApplication::processEvents();
    settle();
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(day->state().today, Today::Done);
    EXPECT_EQ(day->state().phase, Phase::Armed);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].exitStatus, outcomeDone);
    EXPECT_EQ(told[0].text, checkinsubmit::confirmedStatus);
}

// A check-in by hand that the forum answers "已经签到" leaves today done.
TEST_F(EveryDayTest, AByHandAlreadyKeepsTodayDone)
{
    sim.setClock(forumMidnight - hours(5));
    logIn();
    alreadyCheckedInToday();
    startWithLogin();
    ASSERT_EQ(day->state().today, Today::Done);
    ASSERT_FALSE(session->checkIn(CheckinRequest(choice())));
    settle();
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(day->state().today, Today::Done);
    EXPECT_EQ(day->state().phase, Phase::Armed);
    EXPECT_TRUE(told.empty());
}

// The forum's clock corrected after the arming (its midnight 40 s later):
// the re-read 3 min before midnight and the answer that confirms it move
// the count, and the post follows the forum's midnight.
TEST_F(EveryDayTest, TheReReadFollowsACorrectedClock)
{
    sim.setClock(forumMidnight - minutes(10));
    logIn();
    alreadyCheckedInToday();
    startWithLogin();
    ASSERT_EQ(day->state().phase, Phase::Armed);
    ASSERT_NEAR(midnight->countdown(), 600, 1);
    sim.setClock(sim.now() - seconds(40));
    runFor(minutes(7) + seconds(10)); // 170 s before the old midnight, 210 s before the forum's
    EXPECT_NEAR(midnight->countdown(), 210, 2);
    runFor(minutes(4));
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_GE(posts()[0].at, forumMidnight);
    EXPECT_LT(posts()[0].at, forumMidnight + milliseconds(200));
    EXPECT_EQ(day->state().today, Today::Done);
}

// A forum that fails for the first 20 minutes of its day: how many
// requests the first hour brings (the quick tries, then the growing pauses).
TEST_F(EveryDayTest, RequestsInTheFirstHourOfAnOutageAtMidnight)
{
    sim.setClock(forumMidnight - seconds(10));
    logIn();
    alreadyCheckedInToday();
    startWithLogin();
    ASSERT_EQ(day->state().phase, Phase::Armed);
    runFor(seconds(10) - milliseconds(200));
    sim.setFault(forumsim::Fault::Error500);
    sim.clearRequests();
    runFor(minutes(20));
    const size_t duringOutage = sim.requests().size();
    sim.setFault(forumsim::Fault::None);
    runFor(minutes(40));
    const size_t inTheHour = sim.requests().size();
    std::printf("requests in the first hour: %zu (%zu during the 20-minute outage)\n", inTheHour, duringOutage);
    EXPECT_EQ(day->state().today, Today::Done);
    EXPECT_LE(inTheHour, 31u);
}

// A day caught up in the morning is kept as a catch-up; the next night's
// check-in as the midnight's (the recent list and the marks tell them apart
// by this, not by the hour).
TEST_F(EveryDayTest, TheHistoryTellsACatchUpFromTheMidnight)
{
    sim.setClock(forumMidnight - hours(14) - minutes(9)); // 09:51 on the forum's clock
    logIn();
    notCheckedInToday();
    startWithLogin();
    runFor(seconds(10));
    auto entries = history::read(config.historyFile, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, QStringLiteral("success"));
    EXPECT_TRUE(entries[0].unattended);
    EXPECT_TRUE(entries[0].caughtUp);
    runFor(hours(14) + minutes(9) + seconds(20));
    entries = history::read(config.historyFile, {});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].outcome, QStringLiteral("success"));
    EXPECT_TRUE(entries[1].unattended);
    EXPECT_FALSE(entries[1].caughtUp);
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay());
}

// A rate limit in front of the forum when the day is asked about: its
// Retry-After is waited out before the next question (longer than the
// usual first pause of 10 s), and the state says why.
TEST_F(EveryDayTest, ARateLimitOnTheDaysQuestionIsWaitedOut)
{
    sim.setClock(forumMidnight - hours(5));
    logIn();
    notCheckedInToday();
    sim.setFront(forumsim::Front::RateLimit429, 30, 0, 40);
    sim.clearRequests();
    const milliseconds start = clock.monotonic();
    startWithLogin();
    EXPECT_EQ(day->state().phase, Phase::Retrying);
    EXPECT_EQ(day->state().reason, QStringLiteral("论坛要求稍后再试（40 秒后）"));
    std::vector<size_t> reads;
    for (const seconds at : {seconds(11), seconds(39), seconds(41)}) {
        runFor(start + at - clock.monotonic());
        reads.push_back(dayReads().size());
    }
    // Asked at the start and again 40 s on: nothing inside the wait.
    EXPECT_EQ(reads[0], 1u);
    EXPECT_EQ(reads[1], 1u);
    EXPECT_GT(reads[2], 1u);
    EXPECT_EQ(day->state().today, Today::Done);
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay());
}

// The night's command started behind a browser check that stands for
// three hours: the day is asked about again and again (more often than a
// forum that never answers would be), and lands once the check has gone.
TEST_F(EveryDayTest, ANightBehindABrowserCheckIsWaitedOut)
{
    sim.setClock(forumMidnight - minutes(3));
    logIn();
    alreadyCheckedInToday();
    std::optional<CheckinDay::NightOutcome> ended;
    QObject::connect(day.get(), &CheckinDay::tonightEnded, [&](const CheckinDay::NightOutcome& night) { ended = night; });
    sim.setFront(forumsim::Front::Check403, 3 * 3600);
    sim.clearRequests();
    day->armTonight();
    settle();
    runFor(hours(3) - seconds(10));
    EXPECT_FALSE(ended.has_value()) << (ended ? ended->text.toStdString() : std::string());
    EXPECT_GT(static_cast<int>(dayReads().size()), CheckinDay::maxTonightReads);
    EXPECT_EQ(day->state().phase, Phase::Retrying);
    EXPECT_EQ(day->state().reason, QStringLiteral("论坛前面有浏览器验证，暂时无法签到"));
    runFor(minutes(15));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->reason, MidnightCheckin::Stop::Succeeded) << ended->text.toStdString();
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay());
}
