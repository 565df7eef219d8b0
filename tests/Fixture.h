#pragma once
// Shared test helpers: a simulated forum on a free loopback port, the
// program's configuration pointed at it and at a private cookie file and
// settings directory, and message boxes collected instead of shown.
#include "app/AppConfig.h"
#include "forumsim/ForumSim.h"
#include "net/MatchFirst.h"
#include "platform/CookieStore.h"
#include "platform/HttpRequest.h"
#include "platform/widgets/MessageBox.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

struct ShownBox {
    msgbox::Icon icon;
    QString text;
};

class ForumFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_GT(sim.start(0), 0);
        AppConfig config = AppConfig::defaults();
        config.forumBase = QString::fromStdString(sim.base());
        config.captchaApiBase = config.forumBase;
        config.cookieFile = dir.filePath(QStringLiteral("cookies.txt"));
        config.settingsDir = dir.path();
        AppConfig::setCurrent(config);
        CookieStore::resetShared();
        msgbox::setHook([this](msgbox::Icon icon, const QString& text) { boxes.push_back({icon, text}); });
    }

    void TearDown() override
    {
        msgbox::setHook({});
        CookieStore::resetShared();
        sim.stop();
        AppConfig::setCurrent(AppConfig::defaults());
    }

    QString settingsPath() const { return AppConfig::current().settingsPath(); }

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

    // Logs the demo member in over HTTP through the shared cookie store, as a
    // browser sharing the store would; returns the forum's answer (the
    // greeting page when the member is still logged in).
    // An empty password means the member's own.
    QString loginAnswerOverHttp(bool remember, const QString& password = {});
    bool loginOverHttp(bool remember) { return loginAnswerOverHttp(remember).contains(QStringLiteral("欢迎您回来")); }

    QTemporaryDir dir;
    forumsim::ForumSim sim;
    std::vector<ShownBox> boxes;
};

inline QString ForumFixture::loginAnswerOverHttp(bool remember, const QString& password)
{
    const QString base = QString::fromStdString(sim.base());
    auto get = [&](const QString& url, const QByteArray& body = {}, bool post = false) {
        HttpRequest request(&CookieStore::shared());
        request.open(post ? QStringLiteral("POST") : QStringLiteral("GET"), url);
        request.send(body, post);
        return request.responseText();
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
    const QString member = password.isEmpty() ? QString::fromStdString(sim.member("qinghe").password) : password;
    QString body = QStringLiteral("formhash=%1&username=qinghe&password=%2&questionid=0&answer=&YXM_input_result=%3"
                                  "&YinXiangMa_challenge=%4").arg(formhash, member, token, sid);
    if (remember)
        body += QStringLiteral("&cookietime=2592000");
    return get(base + QStringLiteral("/member.php?mod=logging&action=login&loginsubmit=yes&loginhash=%1&inajax=1").arg(loginhash),
               body.toLatin1(), true);
}

inline QByteArray gbk(const char* utf8) { return QByteArray::fromStdString(forumsim::utf8ToGbk(utf8)); }

#include "app/Unit1.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/HtmlLabel.h"
#include "platform/widgets/SkinManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <memory>

// The main window against the simulated forum.
class FormFixture : public ForumFixture {
protected:
    void TearDown() override
    {
        form.reset();
        ForumFixture::TearDown();
    }
    TForm1& open()
    {
        form = std::make_unique<TForm1>();
        return *form;
    }
    QString panel(int i) const { return form->ui.sStatusBar1->panelText(i); }
    ForumState& state() { return form->state(); }
    // "获取验证码", then the captcha answer typed as the member would.
    void fetchAndAnswerCaptcha()
    {
        form->sButton1Click();
        form->ui.sEdit4->setText(QString::fromStdString(sim.latestCaptchaAnswer()));
    }
    // The member logged in over HTTP, then found by the window's start-up probe.
    TForm1& openLoggedIn(bool remember)
    {
        EXPECT_TRUE(loginOverHttp(remember));
        TForm1& f = open();
        f.Timer1Timer();
        EXPECT_TRUE(state().loggedIn);
        return f;
    }
    // The whole login through the window.
    void loginThroughWindow(bool remember)
    {
        fetchAndAnswerCaptcha();
        form->ui.sEdit1->setText(QStringLiteral("qinghe"));
        form->ui.sEdit2->setText(QString::fromStdString(sim.member("qinghe").password));
        form->ui.sCheckBox2->setChecked(remember);
        form->sButton2Click();
    }
    std::unique_ptr<TForm1> form;
};
