// What the member typed and chose is kept: the name after a login, 自动登录,
// the settings dialog's 保存 at once (and 取消 taking back a previewed skin),
// the window's place; Enter in the captcha box logs in.
#include "WindowFixture.h"

#include "core/settings/Settings.h"
#include "gui/SettingsDialog.h"

#include <QSlider>

using RememberTest = WindowFixture;


TEST_F(RememberTest, LoginKeepsTheNameAndAutoLogin)
{
    open();
    loginThroughWindow(false);
    ASSERT_EQ(panel(5), QStringLiteral("登录成功"));
    const SettingsRecord stored = readSettings({settingsPath(), config.codePage, config.scrambleKey});
    EXPECT_EQ(stored.user, QStringLiteral("qinghe"));
    EXPECT_FALSE(stored.autoLogin);
    EXPECT_TRUE(stored.password.isEmpty()); // the password is kept only by 保存

    open();
    EXPECT_EQ(edit("userEdit")->text(), QStringLiteral("qinghe"));
    EXPECT_FALSE(checkBox("rememberLoginCheckBox")->isChecked());
}

TEST_F(RememberTest, AutomaticLoginShowsWhoseItIs)
{
    ASSERT_TRUE(loginOverHttp(true));
    open();
    checkBox("rememberLoginCheckBox")->setChecked(false);
    probe();
    EXPECT_EQ(edit("userEdit")->text(), QStringLiteral("qinghe"));
    EXPECT_TRUE(checkBox("rememberLoginCheckBox")->isChecked());
}

TEST_F(RememberTest, EnterInTheCaptchaBoxLogsIn)
{
    open();
    type(edit("userEdit"), QStringLiteral("qinghe"));
    type(edit("passwordEdit"), QStringLiteral("qinghe123"));
    click(button("captchaButton"));
    type(edit("captchaEdit"), QString::fromStdString(sim.latestCaptchaAnswer()));
    QTest::keyClick(edit("captchaEdit"), Qt::Key_Return);
    settle();
    EXPECT_EQ(panel(5), QStringLiteral("登录成功"));
}

TEST_F(RememberTest, SaveAppliesAtOnceCancelTakesBackTheSkin)
{
    open();
    whenDialogOpens([](QWidget& dialog) {
        auto* sentence = dialog.findChild<QLineEdit*>(QStringLiteral("sentenceEdit"));
        sentence->setText(QStringLiteral("保存以后马上就用"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    });
    trigger(QStringLiteral("参数设置"));
    EXPECT_EQ(edit("sentenceEdit")->text(), QStringLiteral("保存以后马上就用"));

    const int hue = window->skinManager().hueOffset();
    whenDialogOpens([hue](QWidget& dialog) {
        dialog.findChild<QSlider*>(QStringLiteral("hueSlider"))->setValue(hue + 90); // previewed live
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    trigger(QStringLiteral("参数设置"));
    EXPECT_EQ(window->skinManager().hueOffset(), hue);
}

TEST_F(RememberTest, TheWindowReopensWhereItWas)
{
    open();
    window->show();
    window->move(40, 30);
    QApplication::processEvents();
    const QPoint place = window->pos();
    trigger(QStringLiteral("退出软件"));
    open();
    EXPECT_EQ(window->pos(), place);

    // A new profile's first window does not lie on the default profile's first one.
    QFile::remove(settingsPath());
    open();
    const QPoint defaultFirst = window->pos();
    config.profile = QStringLiteral("work");
    open();
    EXPECT_NE(window->pos(), defaultFirst);
}

// The forum is the member's choice in 参数设置: an address the tool cannot
// use keeps the dialog open; a good one is used at once (the next request
// goes there, the old forum's login is not carried over).
TEST_F(RememberTest, ForumChosenInTheDialogIsUsedAtOnce)
{
    forumsim::ForumSim other;
    ASSERT_GT(other.start(0), 0);
    other.setLoginCaptcha(forumsim::LoginCaptcha::None);
    const QString otherBase = QString::fromStdString(other.base()).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    openLoggedIn(false);
    ASSERT_EQ(panel(1), QStringLiteral("qinghe"));

    bool refused = false;
    whenDialogOpens([&](QWidget& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("forumAddressEdit"))->setText(QStringLiteral("http://127.0.0.1:8080/forum.php"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        refused = dialog.isVisible();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    trigger(QStringLiteral("参数设置"));
    EXPECT_TRUE(refused);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("论坛地址不可用")));

    whenDialogOpens([&](QWidget& dialog) {
        // Another host (cookies are the same for every port of one host).
        dialog.findChild<QLineEdit*>(QStringLiteral("forumAddressEdit"))->setText(otherBase + "/");
        dialog.findChild<QLineEdit*>(QStringLiteral("captchaAddressEdit"))->clear();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    });
    sim.clearRequests();
    trigger(QStringLiteral("参数设置"));
    ASSERT_TRUE(waitFor([&] { return !other.requests().empty(); }));
    settle();
    EXPECT_TRUE(sim.requests().empty()); // nothing more to the old forum
    const forumsim::RecordedRequest first = other.requests()[0];
    EXPECT_EQ(first.target.rfind("/member.php?mod=logging&action=login", 0), 0u);
    for (const auto& [name, value] : first.headers) {
        if (name == "Cookie") {
            EXPECT_EQ(value.find("qh_auth"), std::string::npos) << value; // the old forum's login stays with it
        }
    }
    EXPECT_EQ(panel(1), QStringLiteral("未登录"));
    EXPECT_EQ(child<QLabel>("captchaPicture")->text(), QStringLiteral("论坛未要求验证码")); // the new forum's own form
    // Saved for the next start.
    AppConfig next = config;
    next.forumBase.clear();
    EXPECT_TRUE(applyForumSettings(next).isEmpty());
    EXPECT_EQ(next.forumBase, otherBase);
    EXPECT_TRUE(next.captchaApiBase.isEmpty());
    other.stop();
}

// A copy without a forum says where to set one, opens 参数设置, and sends nothing.
TEST_F(RememberTest, NoForumSetSaysWhereToSetIt)
{
    config.forumBase.clear();
    bool dialogOpened = false;
    whenDialogOpens([&](QWidget& dialog) {
        dialogOpened = dialog.objectName() == QStringLiteral("settingsDialog");
        dialog.close();
    });
    open();
    QApplication::processEvents();
    EXPECT_TRUE(dialogOpened);
    EXPECT_EQ(panel(5), QStringLiteral("请在“参数设置”中填写论坛地址"));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, QStringLiteral("请在“参数设置”中填写论坛地址"));
    sim.clearRequests();
    click(button("captchaButton"));
    EXPECT_EQ(boxes.back().text, QStringLiteral("请在“参数设置”中填写论坛地址"));
    EXPECT_TRUE(sim.requests().empty());
}
