#pragma once
// Shared test helpers: a simulated forum on a free loopback port, the
// program's configuration pointed at it and at a private cookie file and
// settings directory. Core only: the window's tests add Boxes.h.
#include "FakeClock.h"

#include "core/config/AppConfig.h"
#include "core/forum/ForumSession.h"
#include "core/forum/MidnightCheckin.h"
#include "core/net/CookieStore.h"
#include "core/net/HttpRequest.h"
#include "core/net/MatchFirst.h"
#include "forumsim/ForumSim.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// Runs the event loop until done() holds or the time is up.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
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

class ForumFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_GT(sim.start(0), 0);
        config = AppConfig::defaults();
        config.forumBase = QString::fromStdString(sim.base());
        config.captchaApiBase = config.forumBase;
        config.cookieFile = dir.filePath(QStringLiteral("cookies.txt"));
        config.historyFile = dir.filePath(QStringLiteral("history.jsonl"));
        config.settingsDir = dir.path();
        cookies = std::make_unique<CookieStore>(config.cookieFile);
    }

    void TearDown() override
    {
        cookies.reset();
        sim.stop();
    }

    // A new cookie store on the same file, as a restarted program has.
    void restartCookies()
    {
        cookies.reset();
        cookies = std::make_unique<CookieStore>(config.cookieFile);
    }

    QString settingsPath() const { return config.settingsPath(); }

    void writeSettings(const QByteArray& bytes)
    {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The requests the forum received whose target starts with prefix.
    std::vector<forumsim::RecordedRequest> received(const std::string& prefix) const
    {
        std::vector<forumsim::RecordedRequest> out;
        for (auto& r : sim.requests())
            if (r.target.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }

    // Logs the demo member in over HTTP through the test's cookie store, as a
    // browser sharing the store would; returns the forum's answer (the
    // greeting page when the member is still logged in).
    // An empty password means the member's own.
    QString loginAnswerOverHttp(bool remember, const QString& password = {}, const QString& name = QStringLiteral("qinghe"));
    bool loginOverHttp(bool remember) { return loginAnswerOverHttp(remember).contains(QStringLiteral("欢迎您回来")); }

    QTemporaryDir dir;
    forumsim::ForumSim sim;
    AppConfig config;
    std::unique_ptr<CookieStore> cookies;
};

inline QString ForumFixture::loginAnswerOverHttp(bool remember, const QString& password, const QString& name)
{
    const QString base = QString::fromStdString(sim.base());
    auto get = [&](const QString& url, const QByteArray& body = {}, bool post = false) {
        HttpRequest request(cookies.get());
        request.open(post ? QStringLiteral("POST") : QStringLiteral("GET"), url);
        request.send(body, post);
        return request.responseText(QStringLiteral("CP936"));
    };
    const QString page = get(base + QStringLiteral("/member.php?mod=logging&action=login&referer="));
    if (page.contains(QStringLiteral("欢迎您回来")))
        return page; // still logged in
    const QString formhash = MatchFirst(page, QStringLiteral("name=\"formhash\" value=\"(.*?)\"")).group(1);
    const QString loginhash = MatchFirst(page, QStringLiteral("loginhash=(.*?)\"")).group(1);
    const QString script = get(MatchFirst(page, QStringLiteral("id='YXM_script' src='(.*?)'><")).group(1));
    const QString sid = MatchFirst(script, QStringLiteral("\"sid\":\"(.*?)\"")).group(1);
    const QString check = get(base + QStringLiteral("/api3/yzm.validjs.php?input=%1&level=32&t=%2&a=1&check=undefined")
                                         .arg(QString::fromStdString(sim.latestCaptchaAnswer()), sid));
    const QString token = MatchFirst(check, QStringLiteral("YXM_result_text ='(.*?)'")).group(1);
    const QString member = password.isEmpty() ? QString::fromStdString(sim.member(name.toStdString()).password) : password;
    QString body = QStringLiteral("formhash=%1&username=%5&password=%2&questionid=0&answer=&YXM_input_result=%3"
                                  "&YinXiangMa_challenge=%4").arg(formhash, member, token, sid, name);
    if (remember)
        body += QStringLiteral("&cookietime=2592000");
    return get(base + QStringLiteral("/member.php?mod=logging&action=login&loginsubmit=yes&loginhash=%1&inajax=1").arg(loginhash),
               body.toLatin1(), true);
}

// The argument of the latest signal a spy caught.
template <typename T>
T lastResult(const QSignalSpy& spy)
{
    EXPECT_FALSE(spy.isEmpty());
    return spy.isEmpty() ? T{} : spy.last().at(0).value<T>();
}

inline QByteArray gbk(const char* utf8) { return QByteArray::fromStdString(forumsim::utf8ToGbk(utf8)); }

// The forum session and the midnight check-in on a fake clock, without a
// window.
class SessionFixture : public ForumFixture {
protected:
    void SetUp() override
    {
        ForumFixture::SetUp();
        // The forum's clock runs on the test's clock, as a real one runs on
        // real time: it stands still until the test moves time on.
        sim.setTimeSource([this] { return std::chrono::system_clock::duration(clock.monotonic()); });
        session = std::make_unique<ForumSession>(config, *cookies);
    }
    void TearDown() override
    {
        session.reset();
        ForumFixture::TearDown();
    }
    // Waits until every operation asked for has been answered and applied,
    // and what the answers set off in turn (queued calls) has run.
    void settle()
    {
        ASSERT_TRUE(waitFor([this] { return session->isIdle(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitFor([this] { return session->isIdle(); }));
    }
    // Moves the fake clock on by `total`, timer by timer, letting the forum
    // answer each request at the moment it was made.
    void runFor(std::chrono::milliseconds total)
    {
        std::chrono::milliseconds left = total;
        for (;;) {
            const std::chrono::milliseconds next = clock.nextTimeout();
            if (next.count() < 0 || next > left) {
                clock.advance(left);
                settle();
                return;
            }
            clock.advance(next);
            left -= next;
            settle();
        }
    }
    // The member has already checked in on the forum's current day.
    void alreadyCheckedInToday()
    {
        forumsim::Member m = sim.member("qinghe");
        m.lastCheckinDay = sim.forumDay();
        // The page's "上次签到时间" names the same day (on the forum's UTC+8 calendar).
        const qint64 t = std::chrono::system_clock::to_time_t(sim.now()) + 8 * 3600;
        m.lastCheckin = QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString("yyyy-MM-dd 00:01").toStdString();
        sim.setMember(m);
    }
    // The member has not checked in on the forum's current day (nor, says
    // the page, lately).
    void notCheckedInToday()
    {
        forumsim::Member m = sim.member("qinghe");
        m.lastCheckinDay = -1;
        m.lastCheckin = "2026-12-01 08:00";
        sim.setMember(m);
    }
    // Every post after the forum's midnight meets "您今日已经签到" while the
    // check-in page names an older day as the last check-in (a forum whose
    // check-in day turns at another hour than its clock's midnight).
    void alreadyCheckedInTomorrow()
    {
        forumsim::Member m = sim.member("qinghe");
        m.lastCheckinDay = sim.forumDay() + 1;
        m.lastCheckin = "2026-01-01 08:00";
        sim.setMember(m);
    }
    // The captcha fetched and answered through the session.
    void answerCaptcha()
    {
        session->fetchCaptcha();
        settle();
        session->validateCaptcha(QString::fromStdString(sim.latestCaptchaAnswer()));
        settle();
        ASSERT_TRUE(session->state().captchaOk);
    }
    void logIn()
    {
        answerCaptcha();
        loginsubmit::Typed typed;
        typed.user = QStringLiteral("qinghe");
        typed.password = QString::fromStdString(sim.member("qinghe").password);
        ASSERT_FALSE(session->logIn(typed));
        settle();
        ASSERT_TRUE(session->state().loggedIn);
    }

    FakeClock clock;
    std::unique_ptr<ForumSession> session;
};
