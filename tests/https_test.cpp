// The forum over https: each certificate fault in the member's words, a
// certificate of the forum's own trusted on the member's word, and a forum
// that moved from http to https.
#include "CommandFixture.h"
#include "HttpsForum.h"

#include "core/history/History.h"
#include "core/net/HttpRequest.h"
#include "core/settings/IniFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <curl/curl.h>

using namespace std::chrono;

namespace {
const std::string checkinPost = "/plugin.php?id=dsu_paulsign:sign&operation=qiandao";
const QString noAnswer = QStringLiteral("论坛没有回答");

QString utcDateIn(long seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd"));
}
} // namespace

class HttpsTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        trust = std::make_unique<httpsforum::TrustedAuthority>(dir.filePath(QStringLiteral("test-ca.pem")));
        port = httpsforum::serve(sim, trust->forLoopback());
        ASSERT_GT(port, 0);
        useForum(sim.base());
    }
    void TearDown() override
    {
        CommandTest::TearDown();
        trust.reset();
    }
    void useForum(const std::string& base)
    {
        config.forumBase = QString::fromStdString(base);
        config.captchaApiBase = config.forumBase;
    }
    // The same forum, the same port, another certificate.
    void presentCertificate(const testcerts::Issued& issued) { ASSERT_EQ(httpsforum::serve(sim, issued, port), port); }
    // The profile's settings as the program reads them.
    std::optional<QString> stored(const QString& key) const
    {
        const AppConfig c = profileConfig();
        return IniFile(c.settingsPath(), c.codePage).find(settingskeys::forum, key);
    }
    void setProfileForum(const QString& address)
    {
        const AppConfig c = profileConfig();
        ASSERT_TRUE(writeForumChoice({c.settingsPath(), c.codePage, c.scrambleKey}, {address, {}, {}}));
    }
    CommandRun logIn()
    {
        sim.setLoginCaptcha(forumsim::LoginCaptcha::None); // the form asks for nothing: no terminal needed
        QProcess p;
        QProcessEnvironment env = commandEnvironment();
        env.insert(QStringLiteral("QINGHE_PASSWORD"), QString::fromStdString(sim.member("qinghe").password));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QH_APP_BINARY), {QStringLiteral("--login"), QStringLiteral("--user"), QStringLiteral("qinghe"),
                                                QStringLiteral("--question"), QStringLiteral("0")});
        p.closeWriteChannel(); // no member at a terminal: a question gets no answer
        const CommandRun run = finished(p, 30000);
        sim.setLoginCaptcha(forumsim::LoginCaptcha::Service); // as the test's own login over http expects
        return run;
    }
    std::vector<HistoryEntry> history() const
    {
        return history::read(profileConfig().historyFile, QDateTime::currentDateTimeUtc().addDays(-1));
    }

    std::unique_ptr<httpsforum::TrustedAuthority> trust;
    int port = 0;
};

// Each certificate a forum may present, at login, status and check-in: the
// member reads what is wrong with it, never that the forum did not answer;
// nothing lands on a connection that cannot be trusted.
TEST_F(HttpsTest, EachCertificateFaultInTheMembersWords)
{
    const testcerts::Authority stranger; // an authority nobody handed the tool
    struct Case {
        const char* what;
        std::function<testcerts::Issued()> certificate;
        QString words; // empty: all is well
        bool plainServer = false; // the https address is answered by a plain http server
    };
    const std::vector<Case> cases{
        {"trusted", [&] { return trust->forLoopback(); }, {}},
        {"self-signed", [] { return testcerts::selfSigned(testcerts::forLoopback()); }, QStringLiteral("论坛的证书不受信任")},
        {"private authority", [&] { return stranger.issue(testcerts::forLoopback()); }, QStringLiteral("论坛的证书不受信任")},
        {"expired", [&] { return trust->authority().issue(testcerts::forLoopback(-40L * 86400, -10L * 86400)); },
         QStringLiteral("论坛的证书已过期（到 %1）").arg(utcDateIn(-10L * 86400))},
        {"another site's", [&] { return trust->authority().issue({"forum.example.net", "DNS:forum.example.net"}); },
         QStringLiteral("论坛的证书属于另一个网站（forum.example.net）")},
        {"no https at all", [&] { return trust->forLoopback(); }, QStringLiteral("与论坛的加密连接失败："), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presentCertificate(trust->forLoopback());
        resetMember("qinghe");
        prepareProfile({}, QStringLiteral("qinghe"), true);
        QFile::remove(profileConfig().historyFile);
        presentCertificate(c.certificate());
        if (c.plainServer) {
            const int plain = sim.startMovedFront("https://127.0.0.1:1");
            ASSERT_GT(plain, 0);
            setProfileForum(QStringLiteral("https://127.0.0.1:%1").arg(plain));
        }
        const long long before = sim.member("qinghe").lastCheckinDay;
        const bool fine = c.words.isEmpty();
        sim.clearRequests();

        const CommandRun status = runProgram({QStringLiteral("--status"), QStringLiteral("--json")});
        const QJsonObject o = QJsonDocument::fromJson(status.out.toUtf8()).object();
        EXPECT_EQ(o.value(QStringLiteral("state")).toString(), fine ? QStringLiteral("not-checked-in") : QStringLiteral("unreachable"))
            << status.out.toStdString();
        const CommandRun statusText = runProgram({QStringLiteral("--status")});
        EXPECT_EQ(statusText.exitCode, 1);
        if (!fine) {
            EXPECT_TRUE(statusText.out.contains(QStringLiteral("会员：无法得知（") + c.words)) << statusText.out.toStdString();
        }

        const CommandRun checkin = runCommand();
        EXPECT_EQ(checkin.exitCode, fine ? 0 : 1) << checkin.out.toStdString() << checkin.err.toStdString();
        EXPECT_EQ(sim.member("qinghe").lastCheckinDay, fine ? sim.forumDay() : before);
        if (!fine) {
            EXPECT_TRUE(checkin.out.startsWith(QStringLiteral("签到失败：") + c.words)) << checkin.out.toStdString();
            // The connection failed before anything was sent: nothing of
            // it, nor of the look that named the certificate, reached the forum.
            EXPECT_TRUE(sim.requests().empty()) << sim.requests().front().target;
        }

        sim.forgetLogins();
        const CommandRun login = logIn();
        EXPECT_EQ(login.exitCode, fine ? 0 : 1) << login.out.toStdString() << login.err.toStdString();
        if (!fine) {
            EXPECT_TRUE(login.err.contains(QStringLiteral("登录失败：") + c.words)) << login.err.toStdString();
        }
        // Only a certificate valid for this forum that no authority vouches
        // for is offered to be trusted; an expired or another site's is named alone.
        EXPECT_EQ(login.out.contains(QStringLiteral("SHA-256 指纹：")), c.words == QStringLiteral("论坛的证书不受信任"))
            << login.out.toStdString();
        for (const CommandRun* r : {&statusText, &checkin, &login})
            EXPECT_FALSE((r->out + r->err).contains(noAnswer)) << (r->out + r->err).toStdString();
    }
}

// A forum's own certificate, trusted on the member's yes after --login
// showed it: that certificate alone is trusted for the forum; another one in
// its place is refused with both fingerprints; --set forgets it.
TEST_F(HttpsTest, OneCertificateTrustedOnTheMembersWord)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    const testcerts::Issued own = testcerts::selfSigned(testcerts::forLoopback());
    presentCertificate(own);
    const QString fingerprint = QString::fromStdString(testcerts::fingerprintOf(own.certificatePem));
    ASSERT_EQ(fingerprint.size(), 95);
    QProcessEnvironment env = commandEnvironment();
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    env.insert(QStringLiteral("QINGHE_PASSWORD"), QString::fromStdString(sim.member("qinghe").password));
    const QStringList login{QStringLiteral("--login"), QStringLiteral("--user"), QStringLiteral("qinghe"),
                            QStringLiteral("--question"), QStringLiteral("0")};
    {
        PtyRun no(env, login);
        ASSERT_TRUE(no.expect(QStringLiteral("SHA-256 指纹：") + fingerprint)) << no.output().toStdString();
        // (The question may have come in the same read as the fingerprint.)
        if (!no.output().contains(QStringLiteral("只为这个论坛信任这个证书吗"))) {
            ASSERT_TRUE(no.expect(QStringLiteral("只为这个论坛信任这个证书吗"))) << no.output().toStdString();
        }
        EXPECT_TRUE(no.output().contains(QRegularExpression(QStringLiteral("有效期：\\d{4}-\\d\\d-\\d\\d .* 至 \\d{4}-"))))
            << no.output().toStdString();
        no.type(QStringLiteral("n"));
        EXPECT_EQ(no.finish(), 1) << no.output().toStdString();
        EXPECT_FALSE(stored(settingskeys::trustedCertificate).value_or(QString()).size() > 0);
    }
    {
        PtyRun yes(env, login);
        ASSERT_TRUE(yes.expect(QStringLiteral("只为这个论坛信任这个证书吗"))) << yes.output().toStdString();
        yes.type(QStringLiteral("y"));
        EXPECT_EQ(yes.finish(), 0) << yes.output().toStdString();
        EXPECT_TRUE(yes.output().contains(QStringLiteral("已信任这个证书"))) << yes.output().toStdString();
    }
    ASSERT_TRUE(stored(settingskeys::trustedCertificate).has_value());
    const CommandRun trusted = runCommand();
    EXPECT_EQ(trusted.exitCode, 0) << trusted.out.toStdString() << trusted.err.toStdString();
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay());

    // Another certificate for the same name, even one the machine's
    // authority vouches for: not the one the member trusted.
    resetMember("qinghe");
    const testcerts::Issued other = trust->forLoopback();
    presentCertificate(other);
    const CommandRun changed = runCommand();
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_TRUE(changed.out.contains(fingerprint)) << changed.out.toStdString();
    EXPECT_TRUE(changed.out.contains(QString::fromStdString(testcerts::fingerprintOf(other.certificatePem))))
        << changed.out.toStdString();
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, -1);

    // Forgotten: the machine's authorities again (which vouch for this one).
    EXPECT_EQ(runProgram({QStringLiteral("--set"), QStringLiteral("certificate=x")}).exitCode, 2);
    EXPECT_EQ(runProgram({QStringLiteral("--set"), QStringLiteral("certificate=")}).exitCode, 0);
    EXPECT_TRUE(stored(settingskeys::trustedCertificate).value_or(QStringLiteral("x")).isEmpty());
    const CommandRun again = runCommand();
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
    // And the self-signed one is untrusted again.
    resetMember("qinghe");
    presentCertificate(own);
    EXPECT_TRUE(runCommand().out.startsWith(QStringLiteral("签到失败：论坛的证书不受信任")));
}

// Which redirects are a forum that moved to https.
TEST(HttpsUpgrade, OnlyTheSameAddressOnHttps)
{
    struct Case {
        const char* from;
        const char* to;
        bool upgrade;
    };
    const Case cases[] = {
        {"http://bbs.example.org/member.php?mod=logging", "https://bbs.example.org/member.php?mod=logging", true},
        {"http://bbs.example.org:8080/bbs/plugin.php?id=x", "https://BBS.example.org:8443/bbs/plugin.php?id=x", true},
        {"http://bbs.example.org/plugin.php?id=x", "https://bbs.example.org/plugin.php?id=y", false},
        {"http://bbs.example.org/plugin.php", "https://bbs.example.org/new/plugin.php", false},
        {"http://bbs.example.org/plugin.php", "https://evil.example.net/plugin.php", false},
        {"http://bbs.example.org/plugin.php", "https://user@bbs.example.org/plugin.php", false},
        {"http://bbs.example.org/plugin.php", "http://bbs.example.org:8080/plugin.php", false},
        {"https://bbs.example.org/plugin.php", "https://bbs.example.org:8443/plugin.php", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpRequest::isHttpsUpgrade(QString::fromLatin1(c.from), QString::fromLatin1(c.to)), c.upgrade)
            << c.from << " -> " << c.to;
}

// A plain front answering every request with a redirect: to the same
// address on https the forum's address is adopted (said once, kept in the
// profile) and the post that met it lands there; any other redirect of a
// post stays refused, the profile as it was.
TEST_F(HttpsTest, AForumThatMovedToHttps)
{
    struct Case {
        const char* what;
        std::string target; // where the front points
        bool adopted;
    };
    const std::string https = sim.base();
    const std::vector<Case> cases{
        {"the same address on https", https, true},
        {"another host", "https://localhost:" + std::to_string(port), false},
        {"another folder", https + "/bbs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presentCertificate(trust->forLoopback());
        resetMember("qinghe");
        prepareProfile({}, QStringLiteral("qinghe"), true);
        const int front = sim.startMovedFront(c.target);
        ASSERT_GT(front, 0);
        const QString frontBase = QString::fromStdString(sim.frontBase());
        setProfileForum(frontBase);
        const QString said = QStringLiteral("论坛已改用 %1，地址已更新").arg(QString::fromStdString(https));

        // Moved after the member logged in: the status does not read as all well.
        const CommandRun status = runProgram({QStringLiteral("--status"), QStringLiteral("--json")});
        const QJsonObject o = QJsonDocument::fromJson(status.out.toUtf8()).object();
        if (c.adopted) {
            EXPECT_EQ(o.value(QStringLiteral("state")).toString(), QStringLiteral("forum-moved")) << status.out.toStdString();
            EXPECT_EQ(o.value(QStringLiteral("movedTo")).toString(), QString::fromStdString(https));
        }
        EXPECT_NE(status.exitCode, 0);
        EXPECT_EQ(stored(settingskeys::forumAddress), frontBase); // a look only

        const CommandRun checkin = runCommand();
        const auto posts = received(checkinPost);
        if (c.adopted) {
            EXPECT_EQ(checkin.exitCode, 0) << checkin.out.toStdString() << checkin.err.toStdString();
            EXPECT_EQ(checkin.err.count(said), 1) << checkin.err.toStdString();
            EXPECT_EQ(stored(settingskeys::forumAddress), QString::fromStdString(https));
            EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay());
            EXPECT_EQ(posts.size(), 1u);
            // The check-in page was read through the redirect, the post met
            // it and was sent again on https; the next run goes straight there.
            const auto front = sim.frontRequests();
            EXPECT_EQ(std::count_if(front.begin(), front.end(), [](const std::string& r) { return r.rfind("POST ", 0) == 0; }), 1);
            const CommandRun next = runCommand();
            EXPECT_EQ(next.exitCode, 0);
            EXPECT_FALSE(next.err.contains(QStringLiteral("论坛已改用"))) << next.err.toStdString();
        } else {
            EXPECT_EQ(checkin.exitCode, 1) << checkin.out.toStdString();
            EXPECT_FALSE((checkin.out + checkin.err).contains(QStringLiteral("论坛已改用")));
            EXPECT_EQ(stored(settingskeys::forumAddress), frontBase);
            EXPECT_NE(sim.member("qinghe").lastCheckinDay, sim.forumDay());
        }

        // A login made through the front: its post is sent again on https.
        setProfileForum(frontBase);
        sim.forgetLogins();
        const CommandRun login = logIn();
        if (c.adopted) {
            EXPECT_EQ(login.exitCode, 0) << login.out.toStdString() << login.err.toStdString();
            EXPECT_EQ(login.out.count(said), 1) << login.out.toStdString();
            EXPECT_EQ(stored(settingskeys::forumAddress), QString::fromStdString(https));
        } else {
            EXPECT_NE(login.exitCode, 0) << login.out.toStdString();
            EXPECT_EQ(stored(settingskeys::forumAddress), frontBase);
        }
        sim.stop(); // the front too
    }
}

// The window's night on a forum that moved to https after the member logged
// in on http (the front now answers on the old address): the move is taken
// up once, kept in the settings, and the midnight check-in lands on https.
class MovedMidnightTest : public WindowFixture {};

TEST_F(MovedMidnightTest, TheNightLandsOnTheAdoptedAddress)
{
    const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);
    ASSERT_TRUE(writeForumChoice({config.settingsPath(), config.codePage, config.scrambleKey}, {config.forumBase, {}, {}}));
    MainWindow& w = openLoggedIn(false);
    type(edit("sentenceEdit"), QStringLiteral("零点准时来签到"));
    QSignalSpy moved(session.get(), &ForumSession::forumMoved);

    // The forum turns https on: the old http port answers with redirects.
    const int httpPort = QUrl(config.forumBase).port();
    httpsforum::TrustedAuthority trust(dir.filePath(QStringLiteral("test-ca.pem")));
    ASSERT_GT(httpsforum::serve(sim, trust.forLoopback()), 0);
    ASSERT_EQ(sim.startMovedFront(sim.base(), 301, httpPort), httpPort);
    const QString https = QString::fromStdString(sim.base());

    sim.setClock(forumMidnight - seconds(3) + milliseconds(500));
    alreadyCheckedInToday();
    const long long oldDay = sim.forumDay();
    click(checkBox("midnightCheckBox"));
    ASSERT_TRUE(midnight->isArmed()) << panel(5).toStdString();
    runFor(seconds(2));
    sim.setClock(forumMidnight + milliseconds(20));
    runFor(seconds(1));
    settle();
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, oldDay + 1) << panel(5).toStdString();
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 "))) << panel(5).toStdString();
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.front().at(0).toString(), https);
    EXPECT_EQ(moved.front().at(1).toString(), QStringLiteral("论坛已改用 %1，地址已更新").arg(https));
    EXPECT_EQ(IniFile(config.settingsPath(), config.codePage).find(settingskeys::forum, settingskeys::forumAddress), https);
    EXPECT_EQ(session->config().forumBase, https);
    // The post reached the forum once, on https.
    EXPECT_EQ(received(checkinPost).size(), 1u);
    (void)w;
}

// The window asks about a forum's own certificate through the same object
// the command uses: shown, trusted on yes (kept in the settings, the forum
// then read over it), left untrusted and named on no.
class WindowTrustTest : public WindowFixture {
protected:
    void TearDown() override
    {
        msgbox::setConfirmAnswerForTesting(true);
        WindowFixture::TearDown();
    }
};

TEST_F(WindowTrustTest, TheMemberSaysWhetherToTrustTheForumsOwnCertificate)
{
    httpsforum::TrustedAuthority trust(dir.filePath(QStringLiteral("test-ca.pem")));
    ASSERT_GT(httpsforum::serve(sim, trust.forLoopback()), 0);
    config.forumBase = QString::fromStdString(sim.base());
    config.captchaApiBase = config.forumBase;
    ASSERT_TRUE(loginOverHttp(true));
    const testcerts::Issued own = testcerts::selfSigned(testcerts::forLoopback());
    ASSERT_GT(httpsforum::serve(sim, own, QUrl(config.forumBase).port()), 0);
    const QString fingerprint = QString::fromStdString(testcerts::fingerprintOf(own.certificatePem));
    const auto pinned = [&] {
        return IniFile(config.settingsPath(), config.codePage).find(settingskeys::forum, settingskeys::trustedCertificate);
    };
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        boxes.clear();
        msgbox::setConfirmAnswerForTesting(yes);
        open();
        probe();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front().icon, msgbox::Icon::Question);
        EXPECT_TRUE(boxes.front().text.contains(QStringLiteral("SHA-256 指纹：") + fingerprint)) << boxes.front().text.toStdString();
        EXPECT_TRUE(boxes.front().text.endsWith(QStringLiteral("只为这个论坛信任这个证书吗？")));
        if (!yes) {
            EXPECT_EQ(panel(5), QStringLiteral("论坛的证书不受信任"));
            EXPECT_FALSE(pinned().has_value());
            EXPECT_FALSE(session->state().loggedIn);
            continue;
        }
        // Asked again over the trusted certificate: the held login greets.
        ASSERT_TRUE(waitFor([&] { return session->state().loggedIn; })) << panel(5).toStdString();
        EXPECT_EQ(boxes.size(), 1u);
        ASSERT_TRUE(pinned().has_value());
        EXPECT_EQ(ServerCertificate::fromPem(QByteArray::fromBase64(pinned()->toLatin1()))->fingerprint(), fingerprint);
    }
}

// A post that meets a certificate no longer trusted (the page was read
// before it changed): told in the member's words, and the history keeps
// the HTTP client's own beside them.
class HttpsSessionTest : public SessionFixture {};

TEST_F(HttpsSessionTest, APostOverAnUntrustedConnectionKeepsTheClientsWords)
{
    httpsforum::TrustedAuthority trust(dir.filePath(QStringLiteral("test-ca.pem")));
    const int port = httpsforum::serve(sim, trust.forLoopback());
    ASSERT_GT(port, 0);
    config.forumBase = QString::fromStdString(sim.base());
    config.captchaApiBase = config.forumBase;
    session = std::make_unique<ForumSession>(config, *cookies);
    logIn();
    session->readRecord();
    settle();
    ASSERT_FALSE(session->state().formhash.isEmpty());

    ASSERT_EQ(httpsforum::serve(sim, testcerts::selfSigned(testcerts::forLoopback()), port), port);
    sim.clearRequests();
    QSignalSpy finished(session.get(), &ForumSession::checkInFinished);
    ASSERT_FALSE(session->checkIn(CheckinRequest(checkinsubmit::Choice{QStringLiteral("kx"), QStringLiteral("1"),
                                                                       QStringLiteral("1"), QStringLiteral("零点准时来签到")})));
    settle();
    ASSERT_EQ(finished.size(), 1);
    const auto result = finished.front().at(0).value<CheckinResult>();
    EXPECT_EQ(statusOf(result), QStringLiteral("签到失败：论坛的证书不受信任"));
    ASSERT_TRUE(result.tls);
    EXPECT_EQ(result.tls->kind, TlsProblem::Kind::Untrusted);
    EXPECT_TRUE(sim.requests().empty());
    const auto kept = history::read(config.historyFile, QDateTime::currentDateTimeUtc().addDays(-1));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.back().outcome, QStringLiteral("unreadable"));
    EXPECT_TRUE(kept.back().cause.startsWith(QStringLiteral("论坛的证书不受信任（"))) << kept.back().cause.toStdString();
    EXPECT_TRUE(kept.back().cause.contains(QStringLiteral("certificate"))) << kept.back().cause.toStdString();
}

// The login form was read on http; by the time the member logs in the forum
// has moved to https: the post that met the redirect is sent again there,
// with the keys of the form read there, and the address is taken up once.
TEST_F(HttpsSessionTest, ALoginPostThatMetTheMoveIsSentAgainOnHttps)
{
    const QString http = config.forumBase;
    answerCaptcha();
    const QString keyOnHttp = session->state().loginhash;
    ASSERT_FALSE(keyOnHttp.isEmpty());

    httpsforum::TrustedAuthority trust(dir.filePath(QStringLiteral("test-ca.pem")));
    ASSERT_GT(httpsforum::serve(sim, trust.forLoopback()), 0);
    ASSERT_EQ(sim.startMovedFront(sim.base(), 301, QUrl(http).port()), QUrl(http).port());
    const QString https = QString::fromStdString(sim.base());
    sim.clearRequests();
    QSignalSpy moved(session.get(), &ForumSession::forumMoved);
    QSignalSpy finished(session.get(), &ForumSession::loginFinished);
    loginsubmit::Typed typed;
    typed.user = QStringLiteral("qinghe");
    typed.password = QString::fromStdString(sim.member("qinghe").password);
    ASSERT_FALSE(session->logIn(typed));
    settle();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().at(0).value<LoginResult>().answer.outcome, loginsubmit::Answer::Welcome);
    EXPECT_TRUE(session->state().loggedIn);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.front().at(0).toString(), https);
    EXPECT_EQ(session->config().forumBase, https);
    // Met once on the old address, sent once on the new one after its form was read.
    const auto front = sim.frontRequests();
    EXPECT_EQ(std::count_if(front.begin(), front.end(), [](const std::string& r) { return r.rfind("POST /member.php", 0) == 0; }), 1);
    EXPECT_EQ(received("/member.php?mod=logging&action=login&loginsubmit=yes").size(), 1u);
    EXPECT_EQ(received("/member.php?mod=logging&action=login").size(), 2u); // the form, then the post
}

// What libcurl reads of a certificate (OpenSSL's fields and dates, or its
// own reader's over Schannel), and what each kind of fault is named.
TEST(ServerCertificateTable, ReadAndNamed)
{
    const testcerts::Issued own = testcerts::selfSigned(testcerts::forLoopback());
    const std::string pemLine = "Cert:" + own.certificatePem;
    struct Reading {
        const char* what;
        std::vector<std::string> fields;
        const char* names;
    };
    const std::vector<Reading> readings{
        {"OpenSSL", {"Subject:O = Qinghe Test, CN = 127.0.0.1", "Start date:Oct  1 00:00:00 2026 GMT",
                     "Expire date:Oct 31 00:00:00 2026 GMT", "X509v3 Subject Alternative Name:IP Address:127.0.0.1, DNS:bbs.example.org"},
         "127.0.0.1 bbs.example.org"},
        {"Schannel", {"Subject:CN=127.0.0.1", "Start Date:2026-10-01 00:00:00 GMT", "Expire Date:2026-10-31 00:00:00 GMT"},
         "127.0.0.1"},
    };
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.what);
        curl_slist* list = nullptr;
        for (const std::string& f : r.fields)
            list = curl_slist_append(list, f.c_str());
        list = curl_slist_append(list, pemLine.c_str());
        curl_slist* chain[1] = {list};
        const curl_certinfo info{1, chain};
        const auto c = serverCertificateOf(&info);
        curl_slist_free_all(list);
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(c->fingerprint(), QString::fromStdString(testcerts::fingerprintOf(own.certificatePem)));
        EXPECT_EQ(c->notBefore, QDateTime(QDate(2026, 10, 1), QTime(0, 0), Qt::UTC));
        EXPECT_EQ(c->notAfter, QDateTime(QDate(2026, 10, 31), QTime(0, 0), Qt::UTC));
        EXPECT_EQ(c->names.join(u' '), QString::fromLatin1(r.names));
    }

    ServerCertificate c;
    c.der = "not a real certificate";
    c.names = {QStringLiteral("bbs.example.org"), QStringLiteral("*.example.net")};
    c.notBefore = QDateTime(QDate(2026, 10, 1), QTime(0, 0), Qt::UTC);
    c.notAfter = QDateTime(QDate(2026, 12, 31), QTime(0, 0), Qt::UTC);
    const QDateTime now(QDate(2026, 12, 18), QTime(6, 0), Qt::UTC);
    using Kind = TlsProblem::Kind;
    struct Case {
        const char* host;
        QString pin;
        QDateTime at;
        Kind kind;
        QString words;
    };
    const QString other = QStringLiteral("AB:CD");
    const std::vector<Case> cases{
        {"bbs.example.org", {}, now, Kind::Untrusted, QStringLiteral("论坛的证书不受信任")},
        {"www.example.net", {}, now, Kind::Untrusted, QStringLiteral("论坛的证书不受信任")},
        {"a.b.example.net", {}, now, Kind::WrongName, QStringLiteral("论坛的证书属于另一个网站（bbs.example.org、*.example.net）")},
        {"example.net", {}, now, Kind::WrongName, QStringLiteral("论坛的证书属于另一个网站（bbs.example.org、*.example.net）")},
        {"bbs.example.org", {}, now.addMonths(1), Kind::Expired, QStringLiteral("论坛的证书已过期（到 2026-12-31）")},
        {"bbs.example.org", other, now, Kind::Changed,
         QStringLiteral("论坛的证书已更换，与信任的不同（信任的 SHA-256 AB:CD，现在的 %1），没有连接").arg(c.fingerprint())},
        {"bbs.example.org", c.fingerprint(), now, Kind::Failed,
         QStringLiteral("与论坛的加密连接失败：信任的证书没有被加密库接受（the client's words）")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.host);
        const TlsProblem p = tlsProblemOf(QString::fromLatin1(k.host), QStringLiteral("the client's words"), c, k.pin, k.at);
        EXPECT_EQ(p.kind, k.kind);
        EXPECT_EQ(p.words(), k.words);
    }
    EXPECT_EQ(tlsProblemOf(QStringLiteral("bbs.example.org"), QStringLiteral("SSL connect error"), std::nullopt, {}, now).words(),
              QStringLiteral("与论坛的加密连接失败：SSL connect error"));
}
