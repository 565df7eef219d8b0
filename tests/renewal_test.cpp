// A lapsed login logged in again with the remembered password, against the
// simulated forum without the captcha service: when it may be tried, what
// stops it, and that one forum day never sees more than one login post,
// whichever process (object) tries.
#include "Fixture.h"

#include "core/forum/CheckinDay.h"
#include "core/forum/LoginRenewal.h"
#include "core/history/History.h"
#include "core/settings/IniFile.h"

using namespace std::chrono;

namespace {
const std::string loginPost = "/member.php?mod=logging&action=login&loginsubmit=yes";
const QDate forumToday(2026, 12, 16);

checkinsubmit::Choice choice()
{
    return {QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("零点准时来签到")};
}
} // namespace

class RenewalTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The forum's own login form decides what it asks for.
        config.captchaApiBase.clear();
        session = std::make_unique<ForumSession>(config, *cookies);
        sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
        remember(QString::fromStdString(sim.member("qinghe").password));
    }

    SettingsFile settingsFile() const { return {config.settingsPath(), config.codePage, config.scrambleKey}; }

    // What 参数设置 saves: the member's name, password and question.
    void remember(const QString& password, int question = 0, const QString& answer = {})
    {
        QFile::remove(settingsFile().path); // a profile that has tried no login yet
        SettingsRecord record;
        record.user = QStringLiteral("qinghe");
        record.password = password;
        record.question = question;
        record.answer = answer;
        record.autoLogin = true;
        ASSERT_TRUE(::writeSettings(settingsFile(), record));
    }

    std::unique_ptr<LoginRenewal> renewal(const QDate& today = forumToday)
    {
        auto r = std::make_unique<LoginRenewal>(*session, settingsFile(), config.historyFile);
        r->setToday([today] { return today; });
        return r;
    }

    LoginRenewal::Result renewOnce(LoginRenewal& r)
    {
        std::optional<LoginRenewal::Result> result;
        QObject::connect(&r, &LoginRenewal::finished, [&](const LoginRenewal::Result& done) { result = done; });
        r.renew();
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        settle();
        return result.value_or(LoginRenewal::Result{});
    }

    QStringList historyOutcomes() const
    {
        QStringList outcomes;
        for (const HistoryEntry& e : history::read(config.historyFile, QDateTime::currentDateTimeUtc().addDays(-1)))
            outcomes << e.outcome;
        return outcomes;
    }
};

// Each forum and each remembered login: renewed, or stopped with the reason,
// and never a second login post on the same day.
TEST_F(RenewalTest, RenewsOnlyWhatMayBeSentUnattendedAndOncePerDay)
{
    using Outcome = LoginRenewal::Outcome;
    struct Case {
        const char* what;
        forumsim::LoginCaptcha captcha;
        bool forumQuestion;
        QString password;
        int question;
        Outcome outcome;
        const char* reason; // "": the forum's own words, checked apart
        size_t posts;       // login posts the forum received
    };
    const QString right = QString::fromStdString(sim.member("qinghe").password);
    const Case cases[] = {
        {"no captcha", forumsim::LoginCaptcha::None, false, right, 0, Outcome::Renewed, "", 1},
        {"the forum's picture", forumsim::LoginCaptcha::Picture, false, right, 0, Outcome::Blocked,
         "论坛的登录要求输入验证码", 0},
        {"the forum's question", forumsim::LoginCaptcha::None, true, right, 0, Outcome::Blocked,
         "论坛的登录要求回答验证问答", 0},
        {"a wrong password", forumsim::LoginCaptcha::None, false, QStringLiteral("not-the-password"), 0, Outcome::Refused,
         "", 1},
        {"no password kept", forumsim::LoginCaptcha::None, false, QString(), 0, Outcome::NotRemembered, "没有保存密码", 0},
        {"a security question without its answer", forumsim::LoginCaptcha::None, false, right, 1,
         Outcome::NotRemembered, "没有保存密码", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.forgetLogins();
        sim.setLoginCaptcha(c.captcha);
        sim.setLoginQuestion(c.forumQuestion);
        session = std::make_unique<ForumSession>(config, *cookies);
        remember(c.password, c.question);
        QFile::remove(config.historyFile);
        sim.clearRequests();

        auto first = renewal();
        const LoginRenewal::Result result = renewOnce(*first);
        EXPECT_EQ(result.outcome, c.outcome);
        if (*c.reason) {
            EXPECT_EQ(result.reason, QString::fromUtf8(c.reason));
        }
        EXPECT_EQ(received(loginPost).size(), c.posts);
        EXPECT_EQ(session->state().loggedIn, c.outcome == Outcome::Renewed);
        EXPECT_EQ(historyOutcomes(), c.outcome == Outcome::Renewed ? QStringList{LoginRenewal::historyOutcome} : QStringList{});
        if (c.outcome == Outcome::Refused) {
            EXPECT_FALSE(result.reason.isEmpty());
            EXPECT_FALSE(result.reason.contains(c.password));
            EXPECT_TRUE(LoginRenewal::stoppedText(result).endsWith(checkinsubmit::loginLapsedWarning));
        }
        // Another process on the same profile, later that day: a login was
        // posted, so none goes again; one that was never posted may be asked again.
        sim.forgetLogins();
        session = std::make_unique<ForumSession>(config, *cookies);
        auto later = renewal();
        EXPECT_EQ(later->mayTry(), c.posts == 0 && c.outcome != Outcome::NotRemembered);
        const LoginRenewal::Result again = renewOnce(*later);
        if (c.posts > 0) {
            EXPECT_EQ(again.outcome, Outcome::TriedToday);
            EXPECT_EQ(LoginRenewal::stoppedText(again),
                      QStringLiteral("自动登录未成功（今天已经尝试过自动登录），登录已失效，请重新登录"));
        }
        EXPECT_EQ(received(loginPost).size(), c.posts);
    }
    // The next forum day allows one try again.
    sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
    sim.setLoginQuestion(false);
    remember(right);
    IniFile ini(settingsFile().path, settingsFile().codePage);
    ini.writeString(settingskeys::login, LoginRenewal::lastTryKey, forumToday.toString(Qt::ISODate));
    ASSERT_TRUE(ini.save());
    EXPECT_FALSE(renewal()->mayTry());
    auto tomorrow = renewal(forumToday.addDays(1));
    EXPECT_TRUE(tomorrow->mayTry());
    sim.clearRequests();
    EXPECT_EQ(renewOnce(*tomorrow).outcome, Outcome::Renewed);
    EXPECT_EQ(received(loginPost).size(), 1u);

    // A member who logged out is not logged in again by the saved password,
    // until a login of the member's own.
    remember(right);
    ASSERT_TRUE(writeLoggedOut(settingsFile(), true));
    EXPECT_FALSE(renewal()->remembered());
    sim.forgetLogins();
    sim.clearRequests();
    EXPECT_EQ(renewOnce(*renewal()).outcome, Outcome::NotRemembered);
    EXPECT_TRUE(received(loginPost).empty());
    ASSERT_TRUE(writeRememberedLogin(settingsFile(), QStringLiteral("qinghe"), true));
    EXPECT_TRUE(renewal()->mayTry());
}

// A forum away when the renewal reads its form costs no try of the day.
TEST_F(RenewalTest, AForumAwayCostsNoTry)
{
    sim.forgetLogins();
    sim.setFault(forumsim::Fault::Error500);
    auto r = renewal();
    const LoginRenewal::Result away = renewOnce(*r);
    EXPECT_NE(away.outcome, LoginRenewal::Outcome::Renewed);
    EXPECT_TRUE(received(loginPost).empty());
    sim.setFault(forumsim::Fault::None);
    EXPECT_TRUE(r->mayTry());
    EXPECT_EQ(renewOnce(*r).outcome, LoginRenewal::Outcome::Renewed);
}

// The day finds the login lapsed: renewed, said once, and the day goes on
// to its check-in; a forum that asks a captcha stops it with the reason.
TEST_F(RenewalTest, TheDayGoesOnAfterARenewal)
{
    MidnightCheckin::setJitterForTesting(0);
    struct Case {
        const char* what;
        forumsim::LoginCaptcha captcha;
        CheckinDay::Phase phase;
        size_t checkinPosts;
        const char* stopped; // the day's reason when stopped
    };
    const Case cases[] = {
        {"no captcha", forumsim::LoginCaptcha::None, CheckinDay::Phase::Armed, 1, ""},
        {"captcha asked", forumsim::LoginCaptcha::Picture, CheckinDay::Phase::Stopped, 0,
         "自动登录未成功（论坛的登录要求输入验证码），登录已失效，请重新登录"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
        session = std::make_unique<ForumSession>(config, *cookies);
        remember(QString::fromStdString(sim.member("qinghe").password));
        loginsubmit::Typed typed;
        typed.user = QStringLiteral("qinghe");
        typed.password = QString::fromStdString(sim.member("qinghe").password);
        typed.rememberLogin = true;
        session->fetchCaptcha();
        settle();
        ASSERT_FALSE(session->logIn(typed));
        settle();
        ASSERT_TRUE(session->state().loggedIn);
        notCheckedInToday();
        QFile::remove(config.historyFile);

        MidnightCheckin midnight(*session, clock);
        CheckinDay day(*session, midnight, clock, [] { return choice(); });
        auto r = renewal(QDate(2000, 1, 1).addDays(static_cast<int>(&c - cases))); // a day of its own per case
        day.setLoginRenewal(r.get());
        QStringList messages;
        std::vector<int> told;
        QObject::connect(&day, &CheckinDay::message, [&](const QString& m) { messages << m; });
        QObject::connect(&day, &CheckinDay::unattendedOutcome, [&](const QString&, int status) { told.push_back(status); });

        sim.forgetLogins(); // the forum's login lapsed (a password change)
        sim.setLoginCaptcha(c.captcha);
        sim.clearRequests();
        day.setDailyFromSettings(true);
        day.loginKnown();
        settle();
        runFor(seconds(5));

        EXPECT_EQ(day.state().phase, c.phase) << day.summary().toStdString();
        EXPECT_EQ(received("/plugin.php?id=dsu_paulsign:sign&operation").size(), c.checkinPosts);
        EXPECT_EQ(received(loginPost).size(), c.captcha == forumsim::LoginCaptcha::None ? 1u : 0u);
        if (c.phase == CheckinDay::Phase::Armed) {
            EXPECT_EQ(messages.count(LoginRenewal::renewedWords), 1);
            EXPECT_EQ(day.state().today, CheckinDay::Today::Done);
            EXPECT_EQ(historyOutcomes().value(0), LoginRenewal::historyOutcome);
            EXPECT_EQ(told, std::vector<int>{outcomeDone});
        } else {
            EXPECT_EQ(day.state().reason, QString::fromUtf8(c.stopped));
            EXPECT_EQ(day.state().reasonCode, CheckinDay::Reason::LoginLapsed);
            EXPECT_EQ(told, std::vector<int>{outcomeNoLogin});
            EXPECT_FALSE(messages.contains(LoginRenewal::renewedWords));
        }
        day.setLoginRenewal(nullptr);
    }
    MidnightCheckin::setJitterForTesting(0.2);
}
