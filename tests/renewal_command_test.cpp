// The check-in command meets a lapsed login with the password remembered:
// it logs in again and checks in, or stops with the reason; two runs on one
// forum day post the login form once at most.
#include "CommandFixture.h"

#include "core/forum/LoginRenewal.h"
#include "core/history/History.h"

namespace {
const std::string loginPost = "/member.php?mod=logging&action=login&loginsubmit=yes";
const std::string checkinPost = "/plugin.php?id=dsu_paulsign:sign&operation=qiandao";
} // namespace

class RenewalCommandTest : public CommandTest {
protected:
    // The login held in the profile's cookie file; from now on the forum's
    // own login form asks for no captcha.
    void prepareHeldLogin()
    {
        prepareProfile({}, QStringLiteral("qinghe"), true);
        sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
    }
    void rememberPassword(const QString& password)
    {
        const AppConfig c = profileConfig();
        const SettingsFile file{c.settingsPath(), c.codePage, c.scrambleKey};
        SettingsRecord record = readSettings(file);
        record.password = password;
        ASSERT_TRUE(::writeSettings(file, record));
    }
    QStringList historyOutcomes() const
    {
        QStringList outcomes;
        for (const HistoryEntry& e : history::read(profileConfig().historyFile, {}))
            outcomes << e.outcome;
        return outcomes;
    }
};

TEST_F(RenewalCommandTest, ALapsedLoginIsRenewedOnceADay)
{
    const QString right = QString::fromStdString(sim.member("qinghe").password);
    const QString lapsedTail = QStringLiteral("登录已失效，请重新登录（qinghe-checkin --login）\n");
    struct Case {
        const char* what;
        forumsim::LoginCaptcha captcha;
        QString password;
        QStringList arguments;
        int exitCode;
        QString out;         // "": a check-in's success line
        size_t loginPosts;   // of this run
        size_t checkinPosts; // of this run
    };
    const std::vector<Case> cases{
        {"renewed, then checked in", forumsim::LoginCaptcha::None, right, {}, 0, {}, 1, 2},
        {"the same day: no second try", forumsim::LoginCaptcha::None, right, {}, 3,
         QStringLiteral("自动登录未成功（今天已经尝试过自动登录），") + lapsedTail, 0, 1},
    };
    prepareHeldLogin();
    rememberPassword(right);
    resetMember("qinghe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.forgetLogins();
        sim.clearRequests();
        const CommandRun run = runCommand(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out.toStdString() << run.err.toStdString();
        if (c.out.isEmpty()) {
            EXPECT_TRUE(run.out.startsWith(QStringLiteral("签到成功!获得 青贝 "))) << run.out.toStdString();
            EXPECT_EQ(run.err, QStringLiteral("qinghe-checkin: ") + LoginRenewal::renewedWords + u'\n');
        } else {
            EXPECT_EQ(run.out, c.out);
        }
        EXPECT_EQ(received(loginPost).size(), c.loginPosts);
        // (The first post met the lapsed login: no form hash, nothing sent; the page is read for one.)
        EXPECT_LE(received(checkinPost).size(), c.checkinPosts);
        EXPECT_FALSE(run.out.contains(right));
        EXPECT_FALSE(run.err.contains(right));
    }
    EXPECT_TRUE(historyOutcomes().contains(LoginRenewal::historyOutcome));
    const CommandRun status = runProgram({QStringLiteral("--status")});
    EXPECT_TRUE(status.out.contains(LoginRenewal::renewedWords)) << status.out.toStdString();
}

// What stops a renewal, said in the command's line: the forum's captcha, the
// forum's refusal of the password (tried once only), and the nightly run.
TEST_F(RenewalCommandTest, WhatStopsARenewalIsSaid)
{
    const QString right = QString::fromStdString(sim.member("qinghe").password);
    const QString lapsedTail = QStringLiteral("登录已失效，请重新登录（qinghe-checkin --login）\n");
    struct Case {
        const char* what;
        forumsim::LoginCaptcha captcha;
        QString password;
        QStringList arguments;
        int exitCode;
        QString outPattern;
        size_t loginPosts;
    };
    const std::vector<Case> cases{
        {"captcha asked", forumsim::LoginCaptcha::Picture, right, {}, 3,
         QStringLiteral("自动登录未成功（论坛的登录要求输入验证码），") + lapsedTail, 0},
        {"wrong password", forumsim::LoginCaptcha::None, QStringLiteral("wrong-password"), {}, 3,
         QStringLiteral("自动登录未成功（.+），") + lapsedTail, 1},
        {"wrong password, again that day", forumsim::LoginCaptcha::None, QStringLiteral("wrong-password"),
         {QStringLiteral("--at-midnight")}, 3, QStringLiteral("自动登录未成功（今天已经尝试过自动登录），") + lapsedTail, 0},
    };
    prepareHeldLogin();
    resetMember("qinghe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.setLoginCaptcha(c.captcha);
        rememberPassword(c.password);
        sim.forgetLogins();
        sim.clearRequests();
        const CommandRun run = runCommand(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + c.outPattern + QStringLiteral("$")).match(run.out).hasMatch())
            << run.out.toStdString();
        EXPECT_EQ(received(loginPost).size(), c.loginPosts);
        EXPECT_TRUE(received(checkinPost).empty() || c.arguments.isEmpty());
        EXPECT_FALSE(run.out.contains(c.password));
    }
    EXPECT_FALSE(historyOutcomes().contains(LoginRenewal::historyOutcome));
}

// A profile whose password is not kept behaves as before: no login is sent.
TEST_F(RenewalCommandTest, NoPasswordKeptNoLoginSent)
{
    prepareHeldLogin();
    sim.forgetLogins();
    sim.clearRequests();
    const std::pair<QStringList, QString> runs[] = {
        {{}, QStringLiteral("登录已失效，请重新登录（qinghe-checkin --login）\n")},
        {{QStringLiteral("--at-midnight")}, QStringLiteral("请先登录后获取信息\n")},
    };
    for (const auto& [arguments, out] : runs) {
        const CommandRun run = runCommand(arguments);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, out);
    }
    EXPECT_TRUE(received(loginPost).empty());
}
