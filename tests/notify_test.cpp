// The push services against their loopback doubles, the push policy on the
// fake clock, and the [通知] settings with the commands that set and test them.
#include "FakeClock.h"
#include "PushDouble.h"
#include "SmtpDouble.h"

#include "core/command/WatchCommand.h"
#include "core/config/AppConfig.h"
#include "core/notify/MailPush.h"
#include "core/notify/NotifySettings.h"
#include "core/notify/PushNotifier.h"
#include "core/notify/PushPolicy.h"
#include "core/notify/PushSender.h"
#include "core/notify/PushServices.h"
#include "core/settings/IniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

bool waitFor(const std::function<bool()>& done, int timeoutMs = 15000)
{
    QElapsedTimer wait;
    wait.start();
    while (!done()) {
        if (wait.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A port on 127.0.0.1 where nothing listens.
int closedPort()
{
    int port = 0;
    const SocketHandle s = listenOnLoopback(1, port);
    closeSocket(s);
    return port;
}

PushMessage sampleMessage()
{
    PushMessage m;
    m.profile = QStringLiteral("work");
    m.forum = QStringLiteral("https://bbs.example.org");
    m.outcome = QStringLiteral("签到失败：论坛没有回答");
    m.exitStatus = 1;
    m.forumTime = QDateTime(QDate(2026, 3, 1), QTime(0, 0, 3), QTimeZone(8 * 3600));
    return m;
}

// Each service as the double knows it, pointed at `base`.
PushTarget targetFor(PushKind kind, const PushDouble::Known& k, const QString& base)
{
    PushTarget t;
    t.kind = kind;
    t.server = base;
    switch (kind) {
    case PushKind::Telegram: t.credential = k.telegramToken + u':' + k.telegramChat; break;
    case PushKind::WeCom: t.credential = k.wecomKey; break;
    case PushKind::DingTalk: t.credential = k.dingTalkToken + u':' + k.dingTalkSecret; break;
    case PushKind::Feishu: t.credential = k.feishuHook + u':' + k.feishuSecret; break;
    case PushKind::Bark: t.credential = k.barkKey; break;
    case PushKind::Ntfy: t.credential = k.ntfyTopic + u':' + k.ntfyToken; break;
    case PushKind::Gotify: t.credential = k.gotifyToken; break;
    case PushKind::ServerChan: t.credential = k.serverChanKey; break;
    case PushKind::PushPlus: t.credential = k.pushPlusToken; break;
    case PushKind::Webhook:
        t.server.clear();
        t.credential = base + QStringLiteral("/hook/") + k.webhookSecret;
        break;
    case PushKind::Mail: break;
    }
    return t;
}

// What a sender said about each service.
struct Report {
    QStringList delivered;
    QList<int> attempts;
    QStringList failures; // "service|reason"
    bool ended = false;
};

// Sends and runs until every service has ended, moving the fake clock
// through each pause as soon as no attempt is under way.
Report sendAll(PushSender& sender, FakeClock& clock, const QList<PushTarget>& targets, const PushMessage& message)
{
    Report r;
    QObject::connect(&sender, &PushSender::delivered, [&r](const QString& s, int n) {
        r.delivered << s;
        r.attempts << n;
    });
    QObject::connect(&sender, &PushSender::failed, [&r](const QString& s, const QString& why) { r.failures << s + u'|' + why; });
    QObject::connect(&sender, &PushSender::allEnded, [&r] { r.ended = true; });
    sender.send(targets, message);
    waitFor([&] {
        if (clock.nextTimeout() >= 0ms)
            clock.advance(clock.nextTimeout());
        return r.ended;
    });
    QObject::disconnect(&sender, nullptr, nullptr, nullptr);
    return r;
}

const std::vector<PushKind> httpServices{PushKind::Telegram, PushKind::WeCom, PushKind::DingTalk, PushKind::Feishu,
                                         PushKind::Bark, PushKind::Ntfy, PushKind::Gotify, PushKind::ServerChan,
                                         PushKind::PushPlus, PushKind::Webhook};

enum class Case { Accepted, Refused, NoAnswer, RetriedThenOk };

// The service's own words that a refusal must carry.
QString refusalWords(PushKind kind)
{
    switch (kind) {
    case PushKind::Telegram: return QStringLiteral("Unauthorized");
    case PushKind::WeCom: return QStringLiteral("invalid webhook url");
    case PushKind::DingTalk: return QStringLiteral("token is not exist");
    case PushKind::Feishu: return QStringLiteral("incoming webhook access token invalid");
    case PushKind::Bark: return QStringLiteral("failed to get device token");
    case PushKind::Ntfy: return QStringLiteral("forbidden");
    case PushKind::Gotify: return QStringLiteral("valid access token");
    case PushKind::ServerChan: return QStringLiteral("bad pushtoken");
    case PushKind::PushPlus: return QStringLiteral("无效的用户token");
    case PushKind::Webhook: return QStringLiteral("forbidden");
    case PushKind::Mail: break;
    }
    return {};
}

} // namespace

// Every HTTP service × accepted, refused with the service's error, no
// answer, and a busy service that takes the third try.
TEST(PushServices, EachServiceAgainstItsDouble)
{
    for (const Case c : {Case::Accepted, Case::Refused, Case::NoAnswer, Case::RetriedThenOk}) {
        for (const PushKind kind : httpServices) {
            const QString label = serviceInfo(kind).caption + QStringLiteral(" case %1").arg(int(c));
            SCOPED_TRACE(label.toStdString());
            PushDouble service;
            FakeClock clock;
            PushSender sender(clock);
            sender.setPauses({10s, 60s});
            const QString base = c == Case::NoAnswer ? QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) : service.base();
            const PushTarget target = targetFor(kind, service.known(), base);
            if (c == Case::Refused)
                service.setAnswer(PushDouble::Answer::Refuse);
            if (c == Case::RetriedThenOk)
                service.failNext(2);
            const auto start = clock.monotonic();
            const Report r = sendAll(sender, clock, {target}, sampleMessage());
            ASSERT_TRUE(r.ended);
            EXPECT_EQ(service.problems(), QStringList());
            for (const QString& failure : r.failures)
                for (const QString& secret : target.secrets())
                    EXPECT_FALSE(failure.contains(secret)) << failure.toStdString();
            switch (c) {
            case Case::Accepted:
                EXPECT_EQ(r.delivered, QStringList{serviceInfo(kind).caption});
                EXPECT_EQ(service.requests().size(), 1u);
                break;
            case Case::Refused:
                // Said at once, never tried again: the token will not get better.
                ASSERT_EQ(r.failures.size(), 1);
                EXPECT_TRUE(r.failures[0].contains(refusalWords(kind))) << r.failures[0].toStdString();
                EXPECT_EQ(service.requests().size(), 1u);
                EXPECT_EQ(clock.monotonic() - start, 0ms);
                break;
            case Case::NoAnswer:
                ASSERT_EQ(r.failures.size(), 1);
                EXPECT_TRUE(r.failures[0].endsWith(QStringLiteral("连接被拒绝"))) << r.failures[0].toStdString();
                EXPECT_EQ(clock.monotonic() - start, 70s); // both pauses waited, on the fake clock
                break;
            case Case::RetriedThenOk:
                EXPECT_EQ(r.delivered, QStringList{serviceInfo(kind).caption});
                EXPECT_EQ(r.attempts, QList<int>{3});
                EXPECT_EQ(service.requests().size(), 3u);
                break;
            }
        }
    }
}

// Several at once: one message, every service, each told apart.
TEST(PushServices, SeveralAtOnceEachEndsOnItsOwn)
{
    PushDouble service;
    FakeClock clock;
    PushSender sender(clock);
    QList<PushTarget> targets;
    for (const PushKind kind : httpServices)
        targets << targetFor(kind, service.known(), service.base());
    PushTarget wrong = targetFor(PushKind::Gotify, service.known(), service.base());
    wrong.credential = QStringLiteral("NotTheToken123");
    targets << wrong;
    const Report r = sendAll(sender, clock, targets, sampleMessage());
    EXPECT_EQ(r.delivered.size(), int(httpServices.size()));
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_TRUE(r.failures[0].startsWith(QStringLiteral("Gotify|")));
    EXPECT_EQ(service.requests().size(), httpServices.size() + 1);
}

// The message on the wire names the profile, the forum and the outcome; the
// webhook's JSON carries them as fields, the time on the forum's clock.
TEST(PushServices, MessageNamesProfileForumOutcome)
{
    PushDouble service;
    FakeClock clock;
    PushSender sender(clock);
    PushMessage m = sampleMessage();
    m.outcome = QStringLiteral("签到失败：论坛没有回答\x1b[2J");
    sendAll(sender, clock, {targetFor(PushKind::WeCom, service.known(), service.base()), targetFor(PushKind::Webhook, service.known(), service.base())}, m);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& q : requests) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(q.body)).object();
        if (q.path.rfind("/hook/", 0) == 0) {
            EXPECT_EQ(o.value(QStringLiteral("profile")).toString(), QStringLiteral("work"));
            EXPECT_EQ(o.value(QStringLiteral("forum")).toString(), QStringLiteral("https://bbs.example.org"));
            EXPECT_EQ(o.value(QStringLiteral("outcome")).toString(), QStringLiteral("签到失败：论坛没有回答 [2J"));
            EXPECT_EQ(o.value(QStringLiteral("exit_status")).toInt(), 1);
            EXPECT_EQ(o.value(QStringLiteral("time")).toString(), QStringLiteral("2026-03-01T00:00:03+08:00"));
        } else {
            const QString content = o.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString();
            EXPECT_TRUE(content.contains(QStringLiteral("配置：work"))) << content.toStdString();
            EXPECT_TRUE(content.contains(QStringLiteral("论坛：https://bbs.example.org")));
            EXPECT_TRUE(content.contains(QStringLiteral("签到失败：论坛没有回答")));
            EXPECT_TRUE(content.contains(QStringLiteral("qinghe-checkin --check-in"))); // what to do
            EXPECT_FALSE(content.contains(QChar(0x1b)));
        }
    }
}

TEST(PushServices, CredentialAndServerShapes)
{
    struct Row {
        PushKind kind;
        QString value;
        bool usable;
    };
    const std::vector<Row> rows{
        {PushKind::Telegram, QStringLiteral("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw:-1001234567890"), true},
        {PushKind::Telegram, QStringLiteral("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw:@my_channel"), true},
        {PushKind::Telegram, QStringLiteral("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw"), false}, // no chat
        {PushKind::Telegram, QStringLiteral("123456789:AAHdqTcvCH1vGWJ/../x:-100"), false},
        {PushKind::DingTalk, QStringLiteral("abc123"), true},
        {PushKind::DingTalk, QStringLiteral("abc123:SECxyz"), true},
        {PushKind::DingTalk, QStringLiteral("abc?x=1"), false},
        {PushKind::Bark, QStringLiteral("key/../../admin"), false},
        {PushKind::ServerChan, QStringLiteral("SCT1 23"), false},
        {PushKind::Mail, QStringLiteral("me@example.org:pa:ss word"), true},
        {PushKind::Mail, QStringLiteral("me@example.org"), false},
        {PushKind::Mail, QStringLiteral("me@example.org\r\nBcc: x:pw"), false},
        {PushKind::Webhook, QStringLiteral("https://hooks.example.org/x?token=1"), true},
        {PushKind::Webhook, QStringLiteral("file:///etc/passwd"), false},
    };
    for (const Row& row : rows) {
        const auto problem = credentialProblem(row.kind, row.value);
        EXPECT_EQ(!problem.has_value(), row.usable) << row.value.toStdString();
        if (problem) {
            EXPECT_FALSE(problem->contains(row.value)) << problem->toStdString();
        }
    }
    EXPECT_FALSE(serverProblem(PushKind::Gotify, QStringLiteral("https://push.example.org/gotify")));
    EXPECT_TRUE(serverProblem(PushKind::Gotify, QStringLiteral("ftp://push.example.org")));
    EXPECT_TRUE(serverProblem(PushKind::Bark, QStringLiteral("https://user:pw@api.example.org")));
    EXPECT_FALSE(serverProblem(PushKind::Mail, QStringLiteral("smtps://smtp.example.org:465")));
    EXPECT_TRUE(serverProblem(PushKind::Mail, QStringLiteral("https://smtp.example.org")));
    // TLS is required except towards this machine.
    EXPECT_TRUE(mailTlsRequired(QUrl(QStringLiteral("smtp://smtp.example.org:587"))));
    EXPECT_TRUE(mailTlsRequired(QUrl(QStringLiteral("smtp://127.example.org"))));
    EXPECT_FALSE(mailTlsRequired(QUrl(QStringLiteral("smtp://127.0.0.1:25"))));
    EXPECT_FALSE(mailTlsRequired(QUrl(QStringLiteral("smtp://localhost"))));
}

// The mail: logged in, the envelope and the headers as RFC 5322 wants, the
// subject encoded, the text readable after base64.
TEST(PushServices, MailThroughSmtp)
{
    SmtpDouble smtp("checkin@example.org", "s3cret:pw");
    FakeClock clock;
    PushSender sender(clock);
    sender.setPauses({5s});
    PushTarget mail;
    mail.kind = PushKind::Mail;
    mail.credential = QStringLiteral("checkin@example.org:s3cret:pw");
    mail.server = smtp.url();
    mail.mailTo = QStringLiteral("me@example.org");

    Report r = sendAll(sender, clock, {mail}, sampleMessage());
    EXPECT_EQ(r.delivered, QStringList{QStringLiteral("邮件")});
    auto mails = smtp.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "<checkin@example.org>");
    EXPECT_EQ(mails[0].to, "<me@example.org>");
    const QByteArray data = mails[0].data;
    const qsizetype split = data.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    const QByteArray head = data.left(split);
    EXPECT_TRUE(head.contains("\r\nSubject: =?UTF-8?B?" + QStringLiteral("青禾签到：未签到").toUtf8().toBase64() + "?=")) << head.toStdString();
    EXPECT_TRUE(head.contains("To: <me@example.org>"));
    EXPECT_TRUE(head.contains("From: <checkin@example.org>"));
    EXPECT_TRUE(head.contains("Content-Transfer-Encoding: base64"));
    EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(head.mid(head.indexOf("Date: ") + 6).split('\r').first()), Qt::RFC2822Date).isValid());
    const QString text = QString::fromUtf8(QByteArray::fromBase64(data.mid(split + 4)));
    EXPECT_TRUE(text.contains(QStringLiteral("签到失败：论坛没有回答"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("配置：work")));

    // A deferred mail (451) is tried again; a wrong password is said at once, without it.
    smtp.deferNext(1);
    r = sendAll(sender, clock, {mail}, sampleMessage());
    EXPECT_EQ(r.attempts, QList<int>{2});
    EXPECT_EQ(smtp.mails().size(), 2u);
    mail.credential = QStringLiteral("checkin@example.org:wrongpass");
    r = sendAll(sender, clock, {mail}, sampleMessage());
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_TRUE(r.failures[0].contains(QStringLiteral("拒绝了登录"))) << r.failures[0].toStdString();
    EXPECT_FALSE(r.failures[0].contains(QStringLiteral("wrongpass")));
}

// Towards a server that is not this machine, TLS is required: a server
// that offers no STARTTLS never sees the password.
TEST(PushServices, MailNeverLogsInWithoutTls)
{
    SmtpDouble smtp("checkin@example.org", "s3cret");
    setMailResolveForTesting(QStringLiteral("smtp.example.org:%1:127.0.0.1").arg(smtp.port()));
    FakeClock clock;
    PushSender sender(clock);
    PushTarget mail;
    mail.kind = PushKind::Mail;
    mail.credential = QStringLiteral("checkin@example.org:s3cret");
    mail.server = QStringLiteral("smtp://smtp.example.org:%1").arg(smtp.port());
    const Report r = sendAll(sender, clock, {mail}, sampleMessage());
    setMailResolveForTesting({});
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_TRUE(r.failures[0].contains(QStringLiteral("STARTTLS"))) << r.failures[0].toStdString();
    EXPECT_EQ(smtp.connections(), 1);
    EXPECT_EQ(smtp.logins(), 0);
    EXPECT_TRUE(smtp.mails().empty());
}

// STARTTLS as mail servers offer it: towards a server that is not this
// machine the login and the mail go only over TLS, its certificate checked
// (by name) against the authorities; one no authority vouches for is never
// given the password.
TEST(PushServices, MailOverStartTls)
{
#ifndef QH_TEST_TLS
    GTEST_SKIP() << "built without OpenSSL's headers (libssl-dev): the double cannot speak TLS";
#else
    const TestCertificate own = makeTestCertificate("DNS:smtp.example.org,IP:127.0.0.1");
    const TestCertificate stranger = makeTestCertificate("DNS:smtp.example.org");
    QTemporaryDir dir;
    auto writePem = [&](const char* name, const std::string& pem) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pem.data(), static_cast<qint64>(pem.size()));
        return f.fileName();
    };
    const QString trusted = writePem("trusted.pem", own.certificatePem);
    const QString untrusted = writePem("untrusted.pem", stranger.certificatePem);

    SmtpDouble smtp("checkin@example.org", "s3cret");
    smtp.offerStartTls(own.certificatePem, own.keyPem);
    setMailResolveForTesting(QStringLiteral("smtp.example.org:%1:127.0.0.1").arg(smtp.port()));
    FakeClock clock;
    PushSender sender(clock);
    sender.setPauses({});
    PushTarget mail;
    mail.kind = PushKind::Mail;
    mail.credential = QStringLiteral("checkin@example.org:s3cret");
    mail.server = QStringLiteral("smtp://smtp.example.org:%1").arg(smtp.port());
    ASSERT_TRUE(mailTlsRequired(QUrl(mail.server)));

    setMailCaForTesting(trusted);
    Report r = sendAll(sender, clock, {mail}, sampleMessage());
    EXPECT_EQ(r.delivered, QStringList{QStringLiteral("邮件")}) << r.failures.join(u'\n').toStdString();
    ASSERT_EQ(smtp.mails().size(), 1u);
    EXPECT_TRUE(smtp.mails()[0].tls);
    EXPECT_EQ(smtp.mails()[0].login, "checkin@example.org:s3cret");
    EXPECT_EQ(smtp.handshakes(), 1);
    EXPECT_TRUE(QString::fromUtf8(QByteArray::fromBase64(smtp.mails()[0].data.mid(smtp.mails()[0].data.indexOf("\r\n\r\n") + 4)))
                    .contains(QStringLiteral("签到失败：论坛没有回答")));

    setMailCaForTesting(untrusted);
    const int loginsBefore = smtp.logins();
    r = sendAll(sender, clock, {mail}, sampleMessage());
    setMailCaForTesting({});
    setMailResolveForTesting({});
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_FALSE(r.failures[0].contains(QStringLiteral("s3cret")));
    EXPECT_EQ(smtp.logins(), loginsBefore);
    EXPECT_EQ(smtp.mails().size(), 1u);
#endif
}

// A push never holds the caller up: send() returns at once however slow
// the service, and the sender's end cuts every attempt short.
TEST(PushServices, NeverHoldsTheCallerUp)
{
    int port = 0;
    const SocketHandle silent = listenOnLoopback(4, port); // accepts, never answers
    FakeClock clock;
    QElapsedTimer took;
    {
        PushSender sender(clock);
        PushTarget t;
        t.kind = PushKind::Webhook;
        t.credential = QStringLiteral("http://127.0.0.1:%1/hook/x").arg(port);
        took.start();
        sender.send({t}, sampleMessage());
        EXPECT_LT(took.elapsed(), 200);
        EXPECT_TRUE(sender.busy());
    }
    EXPECT_LT(took.elapsed(), 3000);
    closeSocket(silent);
}

namespace {
// The policy on the fake clock; the forum's clock is that clock from
// 2026-03-01 00:00:00 at UTC+8.
struct PolicyRun {
    FakeClock clock;
    const std::chrono::milliseconds origin = clock.monotonic();
    QDateTime forumStart{QDate(2026, 3, 1), QTime(0, 0), QTimeZone(8 * 3600)};
    PushPolicy policy{clock, [this] { return forumStart.addMSecs((clock.monotonic() - origin).count()); }};
    QList<PushMessage> pushed;

    explicit PolicyRun(PushMode mode, int hour = 21)
    {
        policy.setSource(QStringLiteral("work"), QStringLiteral("https://bbs.example.org"));
        policy.setMode(mode, hour);
        QObject::connect(&policy, &PushPolicy::push, [this](const PushMessage& m) { pushed << m; });
    }
    QDate today() const { return forumStart.addMSecs((clock.monotonic() - origin).count()).date(); }
    void said(int exitStatus, bool final, const QString& text = QStringLiteral("签到失败：论坛没有回答"))
    {
        policy.outcome({text, exitStatus, today(), final});
    }
    // A night of `n` failed tries 2 s apart.
    void failedTries(int n)
    {
        for (int i = 0; i < n; ++i) {
            said(1, false, QStringLiteral("签到未成功（论坛没有回答），00:00:%1 再次尝试").arg(2 * i + 2, 2, 10, QChar(u'0')));
            clock.advance(2s);
        }
    }
};
} // namespace

TEST(PushPolicy, OneMessagePerDayAndOutcome)
{
    {
        SCOPED_TRACE("仅失败: five retries then success: nothing, not even at the day's end");
        PolicyRun run(PushMode::FailuresOnly);
        run.failedTries(5);
        run.said(0, true, QStringLiteral("签到成功!获得 青贝 7"));
        run.clock.advance(30h);
        EXPECT_EQ(run.pushed.size(), 0);
    }
    {
        SCOPED_TRACE("仅失败: retries that never came right: one push at the day's end");
        PolicyRun run(PushMode::FailuresOnly);
        run.failedTries(5);
        run.clock.advance(23h);
        EXPECT_EQ(run.pushed.size(), 0);
        run.clock.advance(1h);
        ASSERT_EQ(run.pushed.size(), 1);
        EXPECT_EQ(run.pushed[0].exitStatus, 1);
        EXPECT_TRUE(run.pushed[0].outcome.startsWith(QStringLiteral("论坛的这一天已结束，仍未签到：")));
        EXPECT_EQ(run.pushed[0].forumTime, QDateTime(QDate(2026, 3, 2), QTime(0, 0), QTimeZone(8 * 3600)));
        run.clock.advance(48h);
        EXPECT_EQ(run.pushed.size(), 1);
    }
    {
        SCOPED_TRACE("仅失败: the night's last retry: at once, once; a later catch-up is told too");
        PolicyRun run(PushMode::FailuresOnly);
        run.failedTries(3);
        run.said(1, true, QStringLiteral("签到失败：已重试多次"));
        run.said(1, true, QStringLiteral("签到失败：已重试多次"));
        ASSERT_EQ(run.pushed.size(), 1);
        EXPECT_EQ(run.pushed[0].outcome, QStringLiteral("签到失败：已重试多次"));
        EXPECT_EQ(run.pushed[0].profile, QStringLiteral("work"));
        EXPECT_EQ(run.pushed[0].forum, QStringLiteral("https://bbs.example.org"));
        run.clock.advance(8h);
        run.said(0, true, QStringLiteral("签到成功!获得 青贝 3"));
        ASSERT_EQ(run.pushed.size(), 2);
        EXPECT_EQ(run.pushed[1].exitStatus, 0);
        run.clock.advance(30h);
        EXPECT_EQ(run.pushed.size(), 2);
    }
    {
        SCOPED_TRACE("仅失败: a lost login is told at once, with what to do");
        PolicyRun run(PushMode::FailuresOnly);
        run.said(3, true, QStringLiteral("已停止：请先登录后获取信息"));
        ASSERT_EQ(run.pushed.size(), 1);
        EXPECT_TRUE(run.pushed[0].text().contains(QStringLiteral("qinghe-checkin --login")));
    }
    {
        SCOPED_TRACE("仅失败: every day its own message");
        PolicyRun run(PushMode::FailuresOnly);
        run.said(1, true);
        run.clock.advance(24h);
        run.said(1, true);
        EXPECT_EQ(run.pushed.size(), 2);
    }
    {
        SCOPED_TRACE("每次: retries then success: one push, the success");
        PolicyRun run(PushMode::EveryTime);
        run.failedTries(5);
        EXPECT_EQ(run.pushed.size(), 0);
        run.said(0, true, QStringLiteral("签到成功!获得 青贝 7"));
        ASSERT_EQ(run.pushed.size(), 1);
        EXPECT_EQ(run.pushed[0].outcome, QStringLiteral("签到成功!获得 青贝 7"));
        run.clock.advance(30h);
        EXPECT_EQ(run.pushed.size(), 1);
    }
    {
        SCOPED_TRACE("每日汇总 at 21:00: nothing before, one push then, naming the day");
        PolicyRun run(PushMode::DailySummary, 21);
        run.failedTries(2);
        run.said(0, true, QStringLiteral("签到成功!获得 青贝 7"));
        run.clock.advance(20h);
        EXPECT_EQ(run.pushed.size(), 0);
        run.clock.advance(1h);
        ASSERT_EQ(run.pushed.size(), 1);
        EXPECT_EQ(run.pushed[0].exitStatus, 0);
        EXPECT_EQ(run.pushed[0].outcome, QStringLiteral("每日汇总 2026-03-01：签到成功!获得 青贝 7"));
        run.clock.advance(24h); // a day without an outcome: nothing to sum up
        EXPECT_EQ(run.pushed.size(), 1);
    }
}

namespace {
// The command in a private home of its own.
struct CommandHome {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    CommandHome()
    {
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        QDir().mkpath(dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(dir.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString settingsPath() const { return dir.filePath(QStringLiteral("config/qinghe-checkin/配置文件.ini")); }
    struct Run {
        int exit = -1;
        QString out, err;
    };
    Run run(const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QH_APP_BINARY), arguments);
        Run r;
        // The doubles answer on threads of their own: waiting here blocks nothing they need.
        if (!p.waitForFinished(30000))
            p.kill();
        r.exit = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
};
} // namespace

// --set stores every token scrambled; --notify-test sends through each
// service and says per service whether it went; no token is ever printed.
TEST(NotifyCommand, SetStoresScrambledAndTestSendsThroughEach)
{
    if (QFileInfo::exists(QFileInfo(QStringLiteral(QH_APP_BINARY)).dir().filePath(QStringLiteral("配置文件.ini"))))
        GTEST_SKIP() << "a settings file beside the program is used instead of the test's";
    CommandHome home;
    PushDouble service;
    const auto& k = service.known();
    const QString telegram = k.telegramToken + u':' + k.telegramChat;
    const QString dingtalk = k.dingTalkToken + u':' + k.dingTalkSecret;
    CommandHome::Run r = home.run({QStringLiteral("--set"), QStringLiteral("notify.telegram=") + telegram,
                                   QStringLiteral("--set"), QStringLiteral("notify.telegram-server=") + service.base(),
                                   QStringLiteral("--set"), QStringLiteral("notify.dingtalk=") + dingtalk,
                                   QStringLiteral("--set"), QStringLiteral("notify.dingtalk-server=") + service.base(),
                                   QStringLiteral("--set"), QStringLiteral("notify.gotify=") + k.gotifyToken,
                                   QStringLiteral("--set"), QStringLiteral("notify.gotify-server=") + service.base(),
                                   QStringLiteral("--set"), QStringLiteral("notify.when=every")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();

    QFile stored(home.settingsPath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray raw = stored.readAll();
    for (const QString& secret : {k.telegramToken, k.dingTalkToken, k.dingTalkSecret, k.gotifyToken})
        EXPECT_FALSE(raw.contains(secret.toUtf8())) << raw.toStdString();
    const NotifySettings read = readNotifySettings({home.settingsPath(), AppConfig::defaults().codePage, AppConfig::defaults().scrambleKey});
    EXPECT_EQ(read.problems, QStringList());
    EXPECT_EQ(read.mode, PushMode::EveryTime);
    ASSERT_EQ(read.targets.size(), 3);
    EXPECT_EQ(read.targets[0].credential, telegram);
    EXPECT_EQ(read.targets[1].credential, dingtalk);

    r = home.run({QStringLiteral("--notify-test")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Telegram：已发送"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("钉钉：已发送")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Gotify：已发送")));
    EXPECT_EQ(service.requests().size(), 3u);
    EXPECT_EQ(service.problems(), QStringList());

    // A refusing service: said, exit 1, still no token.
    service.setAnswer(PushDouble::Answer::Refuse);
    r = home.run({QStringLiteral("--notify-test")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Telegram：未发送（HTTP 401：Unauthorized）"))) << r.out.toStdString();

    // A value refused by --set is not repeated in the refusal, nor is anything written.
    const QString bad = QStringLiteral("NoColonSecretToken123");
    const CommandHome::Run refused = home.run({QStringLiteral("--set"), QStringLiteral("notify.telegram=") + bad});
    EXPECT_EQ(refused.exit, 2);
    EXPECT_FALSE(refused.err.contains(bad)) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("BOT_TOKEN:CHAT_ID")));
    for (const CommandHome::Run& any : {r, refused})
        for (const QString& secret : {k.telegramToken, k.dingTalkToken, k.dingTalkSecret, k.gotifyToken, bad})
            EXPECT_FALSE((any.out + any.err).contains(secret));

    // The keys are listed in --help.
    const CommandHome::Run help = home.run({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains(QStringLiteral("notify.telegram=BOT_TOKEN:CHAT_ID")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("--notify-test")));
}

TEST(NotifyCommand, NothingSetIsSaid)
{
    if (QFileInfo::exists(QFileInfo(QStringLiteral(QH_APP_BINARY)).dir().filePath(QStringLiteral("配置文件.ini"))))
        GTEST_SKIP() << "a settings file beside the program is used instead of the test's";
    CommandHome home;
    const CommandHome::Run r = home.run({QStringLiteral("--notify-test")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有设置推送服务"))) << r.err.toStdString();
}

// Stored values that cannot be used are described without their value.
TEST(NotifySettingsFile, UnusableValuesAreNamedNotShown)
{
    QTemporaryDir dir;
    const SettingsFile file{dir.filePath(QStringLiteral("配置文件.ini")), QStringLiteral("CP936"), QStringLiteral("quvimol")};
    NotifyAssignments set;
    ASSERT_FALSE(set.set(QStringLiteral("notify.gotify"), QStringLiteral("AiOLxxDxYOCc7bY"), file.scrambleKey));
    ASSERT_FALSE(set.set(QStringLiteral("notify.mail"), QStringLiteral("checkin:pw"), file.scrambleKey));
    ASSERT_FALSE(set.set(QStringLiteral("notify.mail-server"), QStringLiteral("smtps://smtp.example.org"), file.scrambleKey));
    ASSERT_FALSE(set.set(QStringLiteral("notify.bark"), QStringLiteral("ynJ5Ft4atkMkWeo2PAvFhF"), file.scrambleKey));
    EXPECT_TRUE(set.set(QStringLiteral("notify.daily-hour"), QStringLiteral("24"), file.scrambleKey));
    EXPECT_TRUE(set.set(QStringLiteral("notify.nosuch"), QStringLiteral("x"), file.scrambleKey));
    ASSERT_TRUE(set.write(file));
    {
        IniFile ini(file.path, file.codePage);
        ini.writeString(QStringLiteral("通知"), QStringLiteral("Telegram"), QStringLiteral("not hex at all"));
        ini.writeString(QStringLiteral("通知"), QStringLiteral("方式"), QStringLiteral("sometimes"));
        ASSERT_TRUE(ini.save());
    }
    const NotifySettings s = readNotifySettings(file);
    // Gotify has no server of its own, the mail no recipient (the login is no address): neither is used.
    ASSERT_EQ(s.targets.size(), 1);
    EXPECT_EQ(s.targets[0].kind, PushKind::Bark);
    EXPECT_EQ(s.mode, PushMode::FailuresOnly);
    EXPECT_EQ(s.problems.size(), 4) << s.problems.join(u'\n').toStdString();
    for (const QString& p : s.problems) {
        EXPECT_FALSE(p.contains(QStringLiteral("AiOLxxDxYOCc7bY")));
        EXPECT_FALSE(p.contains(QStringLiteral("not hex")));
        EXPECT_FALSE(p.contains(QStringLiteral("pw")));
    }
}

// The dead-man's look: a push only when the day is not done.
TEST(WatchCommand, PushesOnlyWhenTheDayIsNotDone)
{
    ProbeResult greeted;
    greeted.greeted = true;
    DayResult done;
    done.received = true;
    done.checkedIn = true;
    done.forumDay = QDate(2026, 3, 1);
    DayResult notDone = done;
    notDone.checkedIn = false;
    DayResult gone = notDone;
    gone.loginGone = true;
    ProbeResult unreachable;
    unreachable.unreachable = QStringLiteral("无法连接论坛 http://127.0.0.1:9：连接被拒绝");
    ProbeResult loggedOut;
    loggedOut.loginForm = loginpage::LoginPage{};
    DayResult noAnswer;
    noAnswer.unreachable = QStringLiteral("论坛暂时无法访问（HTTP 503）");

    struct Row {
        std::optional<ProbeResult> probe;
        std::optional<DayResult> day;
        bool push;
        int exit;
        QString line;
    };
    const std::vector<Row> rows{
        {greeted, done, false, 0, QStringLiteral("今日已签到")},
        {greeted, notDone, true, 1, QStringLiteral("今天还没有签到：论坛的 2026-03-01 尚未签到")},
        {greeted, gone, true, 3, QStringLiteral("今天还没有签到：登录已失效，请重新登录")},
        {loggedOut, std::nullopt, true, 3, QStringLiteral("今天还没有签到：登录已失效，请重新登录")},
        {unreachable, std::nullopt, true, 1, QStringLiteral("今天还没有签到：无法连接论坛 http://127.0.0.1:9：连接被拒绝")},
        {std::nullopt, std::nullopt, true, 1, QStringLiteral("今天还没有签到：论坛没有回答")},
        {greeted, noAnswer, true, 1, QStringLiteral("今天还没有签到：论坛暂时无法访问（HTTP 503）")},
    };
    for (const Row& row : rows) {
        const command::WatchVerdict v = command::watchVerdict(row.probe, row.day);
        EXPECT_EQ(v.push, row.push) << row.line.toStdString();
        EXPECT_EQ(v.exitStatus, row.exit) << row.line.toStdString();
        EXPECT_EQ(v.line, row.line);
    }
}

// A forum that cannot be reached in the morning: one push saying so.
TEST(WatchCommand, UnreachableForumIsPushedOnce)
{
    if (QFileInfo::exists(QFileInfo(QStringLiteral(QH_APP_BINARY)).dir().filePath(QStringLiteral("配置文件.ini"))))
        GTEST_SKIP() << "a settings file beside the program is used instead of the test's";
    CommandHome home;
    PushDouble service;
    const QString forum = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    ASSERT_EQ(home.run({QStringLiteral("--set"), QStringLiteral("forum=") + forum, QStringLiteral("--set"),
                        QStringLiteral("notify.webhook=") + service.base() + QStringLiteral("/hook/") + service.known().webhookSecret})
                  .exit,
              0);
    const CommandHome::Run r = home.run({QStringLiteral("--watch")});
    EXPECT_EQ(r.exit, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("今天还没有签到：无法连接论坛"))) << r.out.toStdString();
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(requests[0].body)).object();
    EXPECT_TRUE(o.value(QStringLiteral("outcome")).toString().startsWith(QStringLiteral("今天还没有签到：无法连接论坛")));
    EXPECT_EQ(o.value(QStringLiteral("exit_status")).toInt(), 1);
    EXPECT_EQ(o.value(QStringLiteral("forum")).toString(), forum);

    // A second look the same forum day (the timer caught up, the window's) says it, pushes nothing.
    const CommandHome::Run again = home.run({QStringLiteral("--watch")});
    EXPECT_EQ(again.exit, 1);
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("今天还没有签到：无法连接论坛"))) << again.out.toStdString();
    EXPECT_TRUE(again.err.contains(QStringLiteral("今天已经提醒过"))) << again.err.toStdString();
    EXPECT_EQ(service.requests().size(), 1u);
}

// Policy and sender together, as the check-in day will feed them: a night
// of retries that ends well sends nothing; one that never does, one push at
// the day's end, through the service.
TEST(PushNotifier, TheNightAsTheServiceSeesIt)
{
    PushDouble service;
    FakeClock clock;
    const auto origin = clock.monotonic();
    const QDateTime start(QDate(2026, 3, 1), QTime(0, 0), QTimeZone(8 * 3600));
    auto forumNow = [&] { return start.addMSecs((clock.monotonic() - origin).count()); };
    PushNotifier notifier(clock, forumNow);
    NotifySettings settings;
    settings.targets << targetFor(PushKind::WeCom, service.known(), service.base());
    notifier.configure(settings, QStringLiteral("work"), QStringLiteral("https://bbs.example.org"));
    QStringList failures;
    QObject::connect(&notifier, &PushNotifier::pushFailed, [&](const QString& line) { failures << line; });

    for (int i = 0; i < 5; ++i) {
        notifier.outcome({QStringLiteral("签到未成功（论坛没有回答）"), 1, forumNow().date(), false});
        clock.advance(2s);
    }
    notifier.outcome({QStringLiteral("签到成功!获得 青贝 7"), 0, forumNow().date(), true});
    clock.advance(25h);
    EXPECT_FALSE(notifier.busy());
    EXPECT_TRUE(service.requests().empty());

    // The next day never comes right; the service is busy at first.
    service.failNext(1);
    notifier.outcome({QStringLiteral("签到未成功（论坛没有回答）"), 1, forumNow().date(), false});
    clock.advance(22h);
    EXPECT_TRUE(service.requests().empty());
    clock.advance(1h);
    ASSERT_TRUE(notifier.busy());
    ASSERT_TRUE(waitFor([&] {
        if (clock.nextTimeout() >= 0ms && clock.nextTimeout() < 1h)
            clock.advance(clock.nextTimeout());
        return !notifier.busy();
    }));
    ASSERT_EQ(service.requests().size(), 2u); // 503, then taken
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(service.requests()[1].body)).object();
    EXPECT_TRUE(o.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString().contains(QStringLiteral("论坛的这一天已结束，仍未签到")));
    EXPECT_EQ(failures, QStringList());
}
