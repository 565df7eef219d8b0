// The forum session's operations and the midnight check-in, without a
// window, against the simulated forum.
#include "Fixture.h"

#include "core/forum/SignPage.h"

#include <QSignalSpy>
#include <QUrl>

using namespace std::chrono;

namespace {
// 16:00:00 GMT of 2026-12-15: the forum's midnight.
const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);

} // namespace

using ForumSessionTest = SessionFixture;

TEST_F(ForumSessionTest, ProbeAdoptsAHeldLoginAndReadsTheRecord)
{
    QSignalSpy probes(session.get(), &ForumSession::probeFinished);
    session->probeLogin();
    settle();
    EXPECT_FALSE(lastResult<ProbeResult>(probes).greeted);
    EXPECT_FALSE(session->state().loggedIn);

    ASSERT_TRUE(loginOverHttp(false));
    session->probeLogin();
    settle();
    const ProbeResult r = lastResult<ProbeResult>(probes);
    EXPECT_TRUE(r.greeted);
    ASSERT_TRUE(r.record);
    EXPECT_EQ(r.record->today, signpage::SignPage::NotCheckedIn);
    EXPECT_TRUE(session->state().loggedIn);
    EXPECT_EQ(session->state().nickname, QStringLiteral("qinghe"));
    EXPECT_EQ(session->state().formhash.size(), 8);
}

TEST_F(ForumSessionTest, LoginChainSendsTheExactBody)
{
    answerCaptcha();
    const ForumState before = session->state();
    loginsubmit::Typed typed{QStringLiteral(" qinghe "), QString::fromStdString(sim.member("qinghe").password), {},
                             QString::fromStdString(sim.latestCaptchaAnswer()), 0, true};
    sim.clearRequests();
    QSignalSpy logins(session.get(), &ForumSession::loginFinished);
    ASSERT_FALSE(session->logIn(typed));
    settle();
    EXPECT_EQ(lastResult<LoginResult>(logins).answer.outcome, loginsubmit::Answer::Welcome);
    const auto posts = received("/member.php?mod=logging&action=login&loginsubmit=yes");
    ASSERT_EQ(posts.size(), 1u);
    const std::string port = std::to_string(QUrl(QString::fromStdString(sim.base())).port());
    EXPECT_EQ(posts[0].body, "formhash=" + before.formhash.toStdString() + "&referer=http%3A%2F%2F127.0.0.1%3A" + port
                                 + "%2Fplugin.php%3Fid%3Ddsu%5Fpaulsign%3Asign&loginfield=username&username=qinghe"
                                 + "&password=" + sim.member("qinghe").password + "&questionid=0&answer="
                                 + "&YXM_input_result=" + before.yxmResult.toStdString() + "&YXM_level=32"
                                 + "&YinXiangMa_response=" + sim.latestCaptchaAnswer()
                                 + "&YinXiangMa_pk=" + before.yxmPk.toStdString()
                                 + "&YinXiangMa_challenge=" + before.yxmChallenge.toStdString() + "&cookietime=2592000");
    // The record follows the greeting in the same operation.
    EXPECT_EQ(received("/plugin.php?id=dsu_paulsign:sign").size(), 1u);
    EXPECT_TRUE(session->state().loggedIn);
}

TEST_F(ForumSessionTest, LocalChecksSendNothing)
{
    sim.clearRequests();
    EXPECT_EQ(session->logIn({}).value_or(""), QStringLiteral("请输入用户名"));
    loginsubmit::Typed typed;
    typed.user = QStringLiteral("u");
    EXPECT_EQ(session->logIn(typed).value_or(""), QStringLiteral("请输入密码"));
    typed.password = QStringLiteral("p");
    EXPECT_EQ(session->logIn(typed).value_or(""), QStringLiteral("请输入正确的验证码"));
    EXPECT_EQ(session->checkIn({}).value_or(""), QStringLiteral("请先登录后获取信息"));
    EXPECT_EQ(session->logOut().value_or(""), QStringLiteral("您还未登录！"));
    session->validateCaptcha(QStringLiteral("1234")); // no challenge yet
    EXPECT_TRUE(session->isIdle());
    EXPECT_TRUE(sim.requests().empty());
}

// Validations go out one per change, in order; an answer for a text that
// has changed since decides nothing.
TEST_F(ForumSessionTest, OnlyTheAnswerForTheLatestTextCounts)
{
    session->fetchCaptcha();
    settle();
    const QString right = QString::fromStdString(sim.latestCaptchaAnswer());
    QSignalSpy validations(session.get(), &ForumSession::captchaValidated);
    sim.clearRequests();
    session->validateCaptcha(right);                    // accepted, but stale when it lands
    session->validateCaptcha(right + QStringLiteral("9")); // the text now in the box: rejected
    settle();
    const auto checks = received("/api3/yzm.validjs.php");
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_NE(checks[0].target.find("input=" + right.toStdString() + "&"), std::string::npos);
    EXPECT_NE(checks[1].target.find("input=" + right.toStdString() + "9&"), std::string::npos);
    ASSERT_EQ(validations.size(), 1);
    EXPECT_EQ(lastResult<ValidationResult>(validations).outcome, captcha::Validation::Rejected);
    EXPECT_FALSE(session->state().captchaOk);
    EXPECT_TRUE(session->state().yxmResult.isEmpty());

    session->validateCaptcha(right);
    session->validateCaptcha(QString()); // cleared: the pending answer is stale too
    settle();
    EXPECT_EQ(validations.size(), 1);
    EXPECT_FALSE(session->state().captchaOk);
}

TEST_F(ForumSessionTest, CheckInChainAndLogout)
{
    logIn();
    sim.clearRequests();
    QSignalSpy checkins(session.get(), &ForumSession::checkInFinished);
    ASSERT_FALSE(session->checkIn({{QStringLiteral("ng"), QStringLiteral("1"), QStringLiteral("1"),
                                    QStringLiteral("{昵称}今天来了")},
                                   CheckinOrigin::Member,
                                   0}));
    settle();
    const CheckinResult r = lastResult<CheckinResult>(checkins);
    EXPECT_EQ(r.outcome, CheckinResult::Success);
    EXPECT_TRUE(r.reward);
    ASSERT_TRUE(r.record);
    EXPECT_EQ(r.record->today, signpage::SignPage::CheckedIn);
    const auto all = sim.requests();
    ASSERT_EQ(all.size(), 2u); // post, the record (this forum is not the author's)
    EXPECT_EQ(all[0].body.substr(0, 40), ("formhash=" + session->state().formhash + "&qdxq=ng&qdmode=1&todaysay=qinghe")
                                             .toStdString()
                                             .substr(0, 40));
    EXPECT_EQ(all[1].target, "/plugin.php?id=dsu_paulsign:sign");

    QSignalSpy logouts(session.get(), &ForumSession::logoutFinished);
    ASSERT_FALSE(session->logOut());
    settle();
    EXPECT_TRUE(lastResult<LogoutResult>(logouts).confirmed);
    EXPECT_FALSE(session->state().loggedIn);
    EXPECT_TRUE(session->state().nickname.isEmpty());
}

TEST_F(ForumSessionTest, OnlyTheAuthorsForumHasTheAuthorsSpaceVisited)
{
    // The forum's own spelling of the sim's address counts as the same forum.
    AppConfig authors = config;
    authors.authorForumBase = QStringLiteral("HTTP://127.0.0.1.:%1/").arg(QUrl(config.forumBase).port());
    ASSERT_TRUE(authors.onAuthorsForum());
    session.reset();
    session = std::make_unique<ForumSession>(authors, *cookies);
    logIn();
    sim.clearRequests();
    ASSERT_FALSE(session->checkIn({{QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("今天也来签到了")},
                                   CheckinOrigin::Member,
                                   0}));
    settle();
    const auto all = sim.requests();
    ASSERT_EQ(all.size(), 3u); // post, the author's space page, the record
    EXPECT_EQ(all[1].target, "/space-uid-1.html");
    EXPECT_EQ(all[2].target, "/plugin.php?id=dsu_paulsign:sign");
}

TEST(AppConfigTest, TheAuthorsForumIsOneForumInAnySpelling)
{
    struct Row {
        const char* author;
        const char* member;
        bool same;
    } rows[] = {
        {"https://bbs.example.org", "https://bbs.example.org", true},
        {"https://bbs.example.org", "HTTPS://BBS.example.org.:443/", true},
        {"http://bbs.example.org:80/forum", "http://bbs.example.org/forum", true},
        {"https://bbs.example.org", "http://bbs.example.org", false},
        {"https://bbs.example.org", "https://bbs.example.org:8443", false},
        {"https://bbs.example.org", "https://bbs.example.org.evil.example", false},
        {"https://bbs.example.org/forum", "https://bbs.example.org", false},
        {"", "https://bbs.example.org", false},
        {"", "", false},
    };
    for (const Row& row : rows) {
        AppConfig c;
        c.authorForumBase = QString::fromUtf8(row.author);
        c.authorMemberId = QStringLiteral("1");
        c.forumBase = QString::fromUtf8(row.member);
        EXPECT_EQ(c.onAuthorsForum(), row.same) << row.author << " / " << row.member;
    }
}

TEST_F(ForumSessionTest, UnreadableCheckInAnswersSaySo)
{
    logIn();
    struct Row {
        forumsim::Fault fault;
        CheckinResult::Outcome outcome;
    };
    const Row rows[] = {{forumsim::Fault::Error500, CheckinResult::Unreadable},
                        {forumsim::Fault::CutShort, CheckinResult::Unreadable},
                        {forumsim::Fault::Garbage, CheckinResult::Unreadable}};
    QSignalSpy checkins(session.get(), &ForumSession::checkInFinished);
    for (const Row& row : rows) {
        sim.setFault(row.fault);
        ASSERT_FALSE(session->checkIn({{QStringLiteral("kx"), QStringLiteral("2"), QStringLiteral("1"), {}},
                                       CheckinOrigin::Member, 0}));
        settle();
        const CheckinResult r = lastResult<CheckinResult>(checkins);
        EXPECT_EQ(r.outcome, row.outcome) << static_cast<int>(row.fault);
        if (row.fault == forumsim::Fault::Error500) {
            EXPECT_TRUE(r.forumText.isEmpty()); // an error page is not the forum's word
        }
    }
    sim.setFault(forumsim::Fault::None);
    EXPECT_EQ(checkinsubmit::unreadableStatus({}), QStringLiteral("签到失败：论坛没有回答"));
}

// A forum in debug mode echoes the request on an error page: neither the
// login cookie nor the password it echoes reaches what the member sees.
TEST_F(ForumSessionTest, AnEchoedRequestCarriesNoSecretOut)
{
    const QString password = QString::fromStdString(sim.member("qinghe").password);
    answerCaptcha();
    sim.setFault(forumsim::Fault::EchoPosts);
    QSignalSpy logins(session.get(), &ForumSession::loginFinished);
    ASSERT_FALSE(session->logIn({QStringLiteral("qinghe"), password, {}, QString::fromStdString(sim.latestCaptchaAnswer()), 0, true}));
    settle();
    const LoginResult login = lastResult<LoginResult>(logins);
    EXPECT_TRUE(login.forumText.contains(QStringLiteral("Database Error"))) << login.forumText.toStdString();
    EXPECT_TRUE(login.forumText.contains(QStringLiteral("password=***"))) << login.forumText.toStdString();
    EXPECT_FALSE(login.forumText.contains(password));

    sim.setFault(forumsim::Fault::None);
    answerCaptcha();
    ASSERT_FALSE(session->logIn({QStringLiteral("qinghe"), password, {}, QString::fromStdString(sim.latestCaptchaAnswer()), 0, true}));
    settle();
    ASSERT_TRUE(session->state().loggedIn);
    QFile jar(config.cookieFile);
    ASSERT_TRUE(jar.open(QIODevice::ReadOnly));
    QString auth;
    for (const QByteArray& line : jar.readAll().split('\n'))
        if (const QList<QByteArray> fields = line.split('\t'); fields.size() == 7 && fields[5].endsWith("_auth"))
            auth = QString::fromLatin1(fields[6]);
    ASSERT_GE(auth.size(), 12);
    sim.setFault(forumsim::Fault::EchoPosts);
    QSignalSpy checkins(session.get(), &ForumSession::checkInFinished);
    ASSERT_FALSE(session->checkIn({{QStringLiteral("kx"), QStringLiteral("2"), QStringLiteral("1"), {}}, CheckinOrigin::Member, 0}));
    settle();
    const CheckinResult r = lastResult<CheckinResult>(checkins);
    EXPECT_EQ(r.outcome, CheckinResult::Unreadable);
    EXPECT_TRUE(r.forumText.contains(QStringLiteral("Cookie: "))) << r.forumText.toStdString();
    EXPECT_FALSE(r.forumText.contains(auth)) << r.forumText.toStdString();
    EXPECT_FALSE(r.forumText.contains(QUrl::fromPercentEncoding(auth.toLatin1())));
    QFile history(config.historyFile);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_FALSE(history.readAll().contains(auth.toLatin1()));
    sim.setFault(forumsim::Fault::None);
}

TEST_F(ForumSessionTest, AbortEndsAPendingExchangeAtOnce)
{
    logIn();
    sim.setFault(forumsim::Fault::Slow, 20000);
    ASSERT_FALSE(session->checkIn({{QStringLiteral("kx"), QStringLiteral("2"), QStringLiteral("1"), {}},
                                   CheckinOrigin::Member, 0}));
    ASSERT_TRUE(session->isBusy());
    QThread::msleep(200); // the post is on the wire
    QElapsedTimer quit;
    quit.start();
    session.reset();
    EXPECT_LT(quit.elapsed(), 10000); // far below the 20 s the forum holds the answer
    sim.setFault(forumsim::Fault::None);
}

// ---- The midnight check-in on the fake clock ------------------------------------

class MidnightCheckinTest : public ForumSessionTest {
protected:
    void SetUp() override
    {
        ForumSessionTest::SetUp();
        logIn();
        midnight = std::make_unique<MidnightCheckin>(*session, clock);
        connect();
    }
    void TearDown() override
    {
        midnight.reset();
        ForumSessionTest::TearDown();
    }
    void connect()
    {
        QObject::connect(midnight.get(), &MidnightCheckin::countdownChanged,
                         [this](const MidnightCheckin::Countdown& shown) { label = shown; });
        QObject::connect(midnight.get(), &MidnightCheckin::retryStarted, [this](int n) { retries.push_back(n); });
        QObject::connect(midnight.get(), &MidnightCheckin::stopped,
                         [this](MidnightCheckin::Stop s, const QString&) { stops.push_back(s); });
    }
    void arm()
    {
        midnight->arm({QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("零点准时来签到")});
        settle();
    }
    std::vector<forumsim::RecordedRequest> posts() const { return received("/plugin.php?id=dsu_paulsign:sign&operation"); }
    static MidnightCheckin::Countdown counting(int seconds) { return {true, seconds}; }
    static constexpr MidnightCheckin::Countdown idle{};

    std::unique_ptr<MidnightCheckin> midnight;
    MidnightCheckin::Countdown label; // what the countdown shows
    std::vector<int> retries;
    std::vector<MidnightCheckin::Stop> stops;
};

TEST_F(MidnightCheckinTest, ArmingArithmeticFromTheForumsClock)
{
    // The forum's clock relative to its midnight, and the seconds counted.
    const std::pair<seconds, int> rows[] = {{seconds(-1), 1}, {seconds(-3600), 3600}, {seconds(0), 0}, {seconds(1), 86399}};
    for (const auto& [offset, countdown] : rows) {
        sim.setClock(forumMidnight + offset + milliseconds(300)); // inside the same second
        arm();
        EXPECT_EQ(midnight->countdown(), countdown) << offset.count();
        EXPECT_EQ(label, counting(countdown));
        if (countdown == 0) {
            // Due at once: the check-in goes out without waiting for a tick.
            settle();
            ASSERT_FALSE(stops.empty());
            EXPECT_EQ(stops.back(), MidnightCheckin::Stop::Succeeded);
            EXPECT_EQ(posts().size(), 1u);
        } else {
            EXPECT_TRUE(midnight->isArmed());
        }
        midnight->disarm();
        EXPECT_EQ(label, idle);
    }
}

TEST_F(MidnightCheckinTest, CountsDownAndChecksInAtTheDeadlineNeverBefore)
{
    sim.setClock(forumMidnight - seconds(3));
    alreadyCheckedInToday();
    arm();
    ASSERT_EQ(midnight->countdown(), 3);
    sim.clearRequests();
    runFor(milliseconds(2900));
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(label, counting(1));
    sim.setClock(forumMidnight + milliseconds(50)); // the forum's clock reaches its midnight too
    runFor(milliseconds(200));
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(label, counting(0)); // the midnight attempt leaves its 0
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], MidnightCheckin::Stop::Succeeded);
    EXPECT_FALSE(midnight->isArmed());
}

// A tick that comes 300 ms before the deadline waits out the rest instead
// of posting early.
// Every timer (ticks, clock requests, the post's departure) fires 300 ms
// early, as a coarse system timer may (a wait of 300 ms or less fires on
// time): the post still never arrives before the forum's midnight.
TEST_F(MidnightCheckinTest, TimersThatFireEarlyNeverMakeThePostEarly)
{
    for (const double phase : {0.0, 0.5}) {
        SCOPED_TRACE(phase);
        sim.setClock(forumMidnight - seconds(20));
        sim.setClockPhase(phase);
        alreadyCheckedInToday(); // the forum refuses a post that comes before its midnight
        arm();
        sim.clearRequests();
        for (int i = 0; i < 400 && posts().empty(); ++i) {
            const milliseconds next = clock.nextTimeout();
            if (next > milliseconds(300))
                clock.fireNextEarly(milliseconds(300));
            else
                clock.advance(std::max(next, milliseconds(0)));
            settle();
        }
        ASSERT_EQ(posts().size(), 1u);
        EXPECT_GE(posts()[0].at, forumMidnight);
        EXPECT_LT(posts()[0].at, forumMidnight + milliseconds(100));
        midnight->disarm();
        session->logOut();
        settle();
        logIn();
    }
}

// Whatever the forum clock's phase within the second, the post arrives 0 to
// 100 ms after its midnight, with at most a dozen clock requests, none of
// them earlier than two minutes before midnight.
TEST_F(MidnightCheckinTest, PostArrivesJustAfterMidnightAtAnyPhase)
{
    for (const double phase : {0.0, 0.3, 0.7, 0.99}) {
        SCOPED_TRACE(phase);
        sim.setClock(forumMidnight - minutes(5));
        sim.setClockPhase(phase);
        alreadyCheckedInToday();
        sim.clearRequests();
        arm();
        runFor(minutes(5) + seconds(1));
        ASSERT_EQ(posts().size(), 1u);
        EXPECT_GE(posts()[0].at, forumMidnight);
        EXPECT_LT(posts()[0].at, forumMidnight + milliseconds(100));
        EXPECT_LE(midnight->clockRequests(), 12);
        int clockReads = 0;
        for (const auto& r : sim.requests()) {
            if (r.method == "HEAD") {
                ++clockReads;
                EXPECT_GE(r.at, forumMidnight - minutes(2));
            }
        }
        EXPECT_EQ(clockReads + 1, midnight->clockRequests()); // the HEADs and the one read at arming
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0], MidnightCheckin::Stop::Succeeded);
        stops.clear();
        session->logOut();
        settle();
        logIn();
    }
}

// A machine that sleeps through the countdown and wakes after the forum's
// midnight checks in at once (on the next tick, at most a second later).
TEST_F(MidnightCheckinTest, WakeAfterMidnightChecksInAtOnce)
{
    sim.setClock(forumMidnight - minutes(10));
    arm();
    runFor(minutes(5));
    sim.clearRequests();
    clock.suspend(minutes(30));
    runFor(seconds(1));
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_GE(posts()[0].at, forumMidnight + minutes(25));
    EXPECT_LE(posts()[0].at, forumMidnight + minutes(25) + seconds(1));
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], MidnightCheckin::Stop::Succeeded);
}

// One that wakes before midnight reads the forum's time again (the label
// never shows the figure from before the sleep) and keeps counting.
TEST_F(MidnightCheckinTest, WakeBeforeMidnightReadsTheTimeAgain)
{
    sim.setClock(forumMidnight - minutes(10));
    alreadyCheckedInToday();
    arm();
    runFor(minutes(2));
    EXPECT_EQ(label, counting(480));
    const int readsBefore = midnight->clockRequests();
    clock.suspend(minutes(5));
    runFor(seconds(1));
    EXPECT_EQ(midnight->clockRequests(), readsBefore + 1);
    EXPECT_EQ(label, counting(179));
    EXPECT_TRUE(posts().empty());
    runFor(minutes(3) + seconds(1));
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_GE(posts()[0].at, forumMidnight);
    EXPECT_LT(posts()[0].at, forumMidnight + milliseconds(100));
}

// A forum that fails from its midnight on (every page and post answered
// 500) for a while: five quick retries, then growing pauses; the check-in
// lands at the first try after the forum answers again, and an hour of
// failing costs at most about twenty posts.
TEST_F(MidnightCheckinTest, AFailingMidnightIsCaughtOnceTheForumAnswers)
{
    MidnightCheckin::setJitterForTesting(0);
    const struct {
        seconds outage;
        seconds landsAt; // the try after the outage, counted from midnight
    } cases[] = {{seconds(11), seconds(20)}, {seconds(90), seconds(110)}, {minutes(20), seconds(1730)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outage.count());
        sim.setClock(forumMidnight - seconds(30));
        forumsim::Member m = sim.member("qinghe");
        m.lastCheckinDay = sim.forumDay() - 1;
        sim.setMember(m);
        stops.clear();
        retries.clear();
        arm();
        runFor(seconds(29));
        sim.clearRequests();
        sim.setFault(forumsim::Fault::Error500);
        runFor(seconds(1) + c.outage);
        sim.setFault(forumsim::Fault::None);
        EXPECT_TRUE(stops.empty());
        runFor(c.landsAt - c.outage + seconds(1));
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0], MidnightCheckin::Stop::Succeeded);
        EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay());
        const auto sent = posts();
        ASSERT_GE(sent.size(), 2u);
        EXPECT_LT(sent.back().at - forumMidnight, c.landsAt + seconds(1));
        EXPECT_GE(sent.back().at - forumMidnight, c.landsAt);
        // Two seconds apart five times, then each pause as long as the last or longer.
        for (size_t n = 1; n < sent.size(); ++n) {
            const auto pause = duration_cast<milliseconds>(sent[n].at - sent[n - 1].at);
            if (n <= 5)
                EXPECT_NEAR(static_cast<double>(pause.count()), 2000.0, 100.0) << n;
            else
                EXPECT_GE(pause, duration_cast<milliseconds>(sent[n - 1].at - sent[n - 2].at)) << n;
        }
        int inFirstHour = 0;
        for (const auto& post : sent)
            inFirstHour += post.at < forumMidnight + hours(1);
        EXPECT_LE(inFirstHour, 20);
        session->logOut();
        settle();
        logIn();
    }
    MidnightCheckin::setJitterForTesting(0.2);
}

// A forum that answers "已经签到" all day (its check-in day turns at another
// hour): the tries go on, further and further apart, until the forum's day
// ends, and then it gives up.
TEST_F(MidnightCheckinTest, RetriesGoOnUntilTheForumsDayEnds)
{
    sim.setClock(forumMidnight - hours(2));
    alreadyCheckedInTomorrow();
    arm();
    const int countdown = midnight->countdown();
    sim.clearRequests();
    runFor(seconds(countdown) + milliseconds(50));
    ASSERT_EQ(posts().size(), 1u);
    runFor(seconds(11));
    EXPECT_EQ(retries, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(stops.empty());
    runFor(hours(23) + minutes(59));
    EXPECT_TRUE(stops.empty());
    const size_t dayPosts = posts().size();
    EXPECT_GT(dayPosts, 140u); // every ten minutes at last
    EXPECT_LT(dayPosts, 160u);
    runFor(minutes(1));
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], MidnightCheckin::Stop::GaveUp);
    EXPECT_EQ(label, idle);
}

TEST_F(MidnightCheckinTest, ARetryLandsOnceTheDayRollsOver)
{
    sim.setClock(forumMidnight - seconds(2));
    alreadyCheckedInTomorrow();
    arm();
    runFor(seconds(2) + milliseconds(50)); // the post meets "您今日已经签到"
    EXPECT_TRUE(midnight->isArmed());
    ASSERT_EQ(posts().size(), 1u);
    forumsim::Member m = sim.member("qinghe");
    m.lastCheckinDay = -1; // the forum lets the next one through
    sim.setMember(m);
    runFor(seconds(2));
    EXPECT_EQ(retries, std::vector<int>{1});
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], MidnightCheckin::Stop::Succeeded);
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay());
}

// The post landed but its answer was lost: the check-in page shows today's
// check-in, so it counts as done and no retry meets "您今日已经签到".
TEST_F(MidnightCheckinTest, LostAnswerConfirmedByTheCheckInPage)
{
    sim.setClock(forumMidnight - seconds(1));
    arm();
    sim.setClock(forumMidnight + milliseconds(10));
    sim.clearRequests();
    QSignalSpy checkins(session.get(), &ForumSession::checkInFinished);
    sim.setFault(forumsim::Fault::LostAnswer);
    runFor(milliseconds(1100));
    sim.setFault(forumsim::Fault::None);
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay()); // it landed
    EXPECT_EQ(lastResult<CheckinResult>(checkins).outcome, CheckinResult::ConfirmedByPage);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], MidnightCheckin::Stop::Succeeded);
    runFor(seconds(4));
    EXPECT_TRUE(retries.empty());
    EXPECT_EQ(posts().size(), 1u);
}

// A member's check-in whose answer was lost is settled by the check-in
// page, as the midnight's is: landed when the page names today, else the
// forum did not answer.
TEST_F(ForumSessionTest, LostAnswerOfAMembersCheckInIsSettledByThePage)
{
    logIn();
    QSignalSpy checkins(session.get(), &ForumSession::checkInFinished);
    const struct {
        forumsim::Fault fault;
        CheckinResult::Outcome outcome;
    } cases[] = {{forumsim::Fault::LostAnswer, CheckinResult::ConfirmedByPage},
                 {forumsim::Fault::Error500, CheckinResult::Unreadable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        forumsim::Member m = sim.member("qinghe");
        m.lastCheckinDay = sim.forumDay() - 1;
        sim.setMember(m);
        sim.setFault(c.fault);
        ASSERT_FALSE(session->checkIn({{QStringLiteral("kx"), QStringLiteral("2"), QStringLiteral("1"), {}},
                                       CheckinOrigin::Member, 0}));
        settle();
        sim.setFault(forumsim::Fault::None);
        const CheckinResult r = lastResult<CheckinResult>(checkins);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.succeeded(), sim.member("qinghe").lastCheckinDay == sim.forumDay());
    }
}

// Answers of the old forum that come after the member changed the forum are
// dropped, whatever their timing: they log nobody in, and no value of the
// old forum (its form hash) is sent to the new one.
TEST_F(ForumSessionTest, AnOldForumsLateAnswersReachNothing)
{
    forumsim::ForumSim other;
    ASSERT_GT(other.start(0), 0);
    other.setLoginCaptcha(forumsim::LoginCaptcha::None);
    answerCaptcha();
    const std::string oldFormhash = session->state().formhash.toStdString();
    ASSERT_FALSE(oldFormhash.empty());
    QSignalSpy logins(session.get(), &ForumSession::loginFinished);
    QSignalSpy probes(session.get(), &ForumSession::probeFinished);
    sim.setFault(forumsim::Fault::Slow, 300); // the login post is answered late
    loginsubmit::Typed typed;
    typed.user = QStringLiteral("qinghe");
    typed.password = QString::fromStdString(sim.member("qinghe").password);
    ASSERT_FALSE(session->logIn(typed));
    session->probeLogin(); // behind it: the old forum would greet the member
    AppConfig next = config;
    next.forumBase = QString::fromStdString(other.base()).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    next.captchaApiBase.clear();
    session->changeForum(next);
    settle();
    EXPECT_TRUE(logins.isEmpty());
    EXPECT_TRUE(probes.isEmpty());
    EXPECT_FALSE(session->state().loggedIn);
    EXPECT_TRUE(session->state().formhash.isEmpty());
    EXPECT_EQ(session->checkIn({{QStringLiteral("kx"), QStringLiteral("2"), QStringLiteral("1"), {}}}),
              checkinsubmit::notLoggedInWarning);
    session->probeLogin();
    session->fetchCaptcha();
    settle();
    EXPECT_FALSE(session->state().loggedIn);
    ASSERT_FALSE(other.requests().empty());
    for (const auto& request : other.requests()) {
        EXPECT_EQ(request.target.find(oldFormhash), std::string::npos) << request.target;
        EXPECT_EQ(request.body.find(oldFormhash), std::string::npos) << request.body;
    }
    sim.setFault(forumsim::Fault::None);
}
