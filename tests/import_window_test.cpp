// 导入登录 in the window: the member pastes the browser's cookie string; the
// forum is asked, and the window shows the name and the record of a login
// it greets, or says why it took none. The window keeps no cookie itself.
#include "Boxes.h"
#include "WindowFixture.h"

#include "core/browser/LoginImport.h"
#include "gui/HtmlLabel.h"

#include <QApplication>
#include <QTimer>


class ImportWindowTest : public WindowFixture {
protected:
    // The cookie string a browser logged in to the forum would send.
    QString browserCookieString()
    {
        const QString jar = dir.filePath(QStringLiteral("browser.txt"));
        auto browser = std::make_unique<CookieStore>(jar);
        std::swap(cookies, browser);
        const bool greeted = loginOverHttp(true);
        cookies->save();
        std::swap(cookies, browser);
        EXPECT_TRUE(greeted);
        browser.reset();
        QFile f(jar);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList pairs;
        for (QByteArray line : f.readAll().split('\n')) {
            if (line.startsWith("#HttpOnly_"))
                line.remove(0, 10);
            const QList<QByteArray> fields = line.split('\t');
            if (!line.startsWith('#') && fields.size() >= 7)
                pairs << QString::fromUtf8(fields[5] + '=' + fields[6]);
        }
        return pairs.join(QStringLiteral("; "));
    }

    void importPasted(const QString& text)
    {
        whenDialogOpens([this, text](QWidget& dialog) {
            auto* sources = dialog.findChild<QComboBox*>(QStringLiteral("importSourceList"));
            ASSERT_NE(sources, nullptr);
            sources->setCurrentIndex(sources->findText(QStringLiteral("粘贴 Cookie 字符串")));
            auto* paste = dialog.findChild<QLineEdit*>(QStringLiteral("importPasteEdit"));
            ASSERT_NE(paste, nullptr);
            ASSERT_TRUE(paste->isEnabled());
            paste->setText(text);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("importOkButton")), Qt::LeftButton);
        });
        click(button("importLoginButton"));
    }
};

TEST_F(ImportWindowTest, PastedLoginIsCheckedThenShown)
{
    const QString pasted = browserCookieString();
    ASSERT_TRUE(pasted.contains(QStringLiteral("_auth=")));
    MainWindow& w = open();
    probe();
    ASSERT_FALSE(checkInBox()->isEnabled());
    ASSERT_EQ(panel(1), QStringLiteral("未登录"));

    // A string the forum does not know: said, nothing held.
    importPasted(QStringLiteral("zz_auth=nothing; zz_saltkey=abc"));
    ASSERT_TRUE(waitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes.back().text, loginimport::notGreetedError);
    EXPECT_FALSE(checkInBox()->isEnabled());
    EXPECT_TRUE(button("importLoginButton")->isEnabled());

    // The browser's own: greeted, the name and record shown, the login held.
    boxes.clear();
    importPasted(QStringLiteral("Cookie: ") + pasted);
    ASSERT_TRUE(waitFor([&] { return checkInBox()->isEnabled(); })) << panel(5).toStdString();
    settle();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
    EXPECT_TRUE(child<HtmlLabel>("recordLabel")->caption().contains(QStringLiteral("qinghe")));
    EXPECT_TRUE(w.findChild<QCheckBox*>(QStringLiteral("rememberLoginCheckBox"))->isChecked());
    // The next start finds it in the cookie file.
    window.reset();
    restartCookies();
    open();
    probe();
    EXPECT_TRUE(checkInBox()->isEnabled());
}

// The window's start finds the held login lapsed with the password saved:
// logged in again, once that day; a second start the same day sends none.
TEST_F(ImportWindowTest, LapsedLoginRenewedAtStartOnceADay)
{
    config.captchaApiBase.clear(); // the forum's own login form, without a captcha
    ASSERT_TRUE(loginOverHttp(true));
    cookies->save();
    sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
    SettingsRecord saved;
    saved.user = QStringLiteral("qinghe");
    saved.password = QString::fromStdString(sim.member("qinghe").password);
    saved.autoLogin = true;
    ASSERT_TRUE(::writeSettings({settingsPath(), config.codePage, config.scrambleKey}, saved));
    const std::string loginPost = "/member.php?mod=logging&action=login&loginsubmit=yes";

    sim.forgetLogins();
    sim.clearRequests();
    open();
    probe();
    ASSERT_TRUE(waitFor([&] { return checkInBox()->isEnabled(); })) << panel(5).toStdString();
    settle();
    EXPECT_EQ(panel(5), LoginRenewal::renewedWords);
    EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
    EXPECT_EQ(received(loginPost).size(), 1u);
    EXPECT_TRUE(boxes.empty());

    // Lapsed again the same day: the window waits for the member.
    sim.forgetLogins();
    sim.clearRequests();
    window.reset();
    open();
    probe();
    settle();
    EXPECT_FALSE(checkInBox()->isEnabled());
    EXPECT_TRUE(received(loginPost).empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(panel(5).contains(QStringLiteral("自动登录"))) << panel(5).toStdString(); // nothing was tried
}
