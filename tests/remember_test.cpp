// What the member typed and chose is kept: the name after a login, 自动登录,
// the settings dialog's 保存 at once (and 取消 taking back a previewed skin),
// the window's place; Enter in the captcha box logs in.
#include "WindowFixture.h"

#include "core/settings/Settings.h"
#include "gui/SettingsDialog.h"

#include <QSlider>

using RememberTest = WindowFixture;

namespace {
// Runs `work` on the settings dialog once it is open (it is modal).
void whenDialogOpens(std::function<void(QWidget&)> work)
{
    QTimer::singleShot(0, [work] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        work(*dialog);
    });
}
} // namespace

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
}
