// The captcha and the login through the main window.
#include "Fixture.h"

#include <QMovie>
#include <QProcess>
#include <QUrl>

using LoginTest = FormFixture;

namespace {
bool showsPicture(QLabel* label, const char* resource)
{
    const QImage expected = QPixmap(QString::fromLatin1(resource)).toImage();
    EXPECT_EQ(expected.size(), QSize(24, 24)) << resource;
    return label->pixmap().toImage() == expected;
}
} // namespace

TEST_F(LoginTest, GifPlaysPngStandsStillOtherLeavesThePicture)
{
    TForm1& f = open();
    EXPECT_TRUE(showsPicture(f.ui.Image2, ":/r"));
    sim.setPictureKind(forumsim::PictureKind::Gif);
    f.sButton1Click();
    ASSERT_NE(f.ui.Image1->movie(), nullptr);
    EXPECT_EQ(f.ui.Image1->movie()->state(), QMovie::Running);
    EXPECT_TRUE(showsPicture(f.ui.Image2, ":/l"));
    EXPECT_TRUE(f.ui.sEdit4->isEnabled());

    sim.setPictureKind(forumsim::PictureKind::Png);
    f.sButton1Click();
    EXPECT_EQ(f.ui.Image1->movie(), nullptr);
    EXPECT_EQ(f.ui.Image1->pixmap().size(), QSize(120, 48));
    const QImage png = f.ui.Image1->pixmap().toImage();

    sim.setPictureKind(forumsim::PictureKind::Garbage);
    f.ui.sEdit4->setText(QStringLiteral("x"));
    f.sButton1Click();
    EXPECT_EQ(f.ui.Image1->pixmap().toImage(), png); // not a picture: the old one stays
    EXPECT_TRUE(f.ui.sEdit4->text().isEmpty());      // yet the answer box is cleared
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LoginTest, UndecodablePictureChangesNothing)
{
    TForm1& f = open();
    sim.setPictureKind(forumsim::PictureKind::Truncated);
    f.sButton1Click();
    EXPECT_FALSE(f.ui.sEdit4->isEnabled());
    EXPECT_TRUE(showsPicture(f.ui.Image2, ":/r"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LoginTest, PictureAddressOfAnotherSchemeReachesTheErrorBox)
{
    TForm1& f = open();
    sim.setPictureAddress("file:///etc/hostname");
    emit f.ui.sButton1->clicked(); // through the handler's guard, as a click
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Error);
    EXPECT_FALSE(f.ui.sEdit4->isEnabled());
}

TEST_F(LoginTest, EveryChangeIsValidatedOnce)
{
    TForm1& f = open();
    f.sButton1Click();
    const QString answer = QString::fromStdString(sim.latestCaptchaAnswer());
    sim.clearRequests();
    for (int n = 1; n <= answer.size(); ++n)
        f.ui.sEdit4->setText(answer.left(n));
    const auto checks = received("/api3/yzm.validjs.php");
    ASSERT_EQ(checks.size(), static_cast<size_t>(answer.size()));
    EXPECT_EQ(checks.back().target, "/api3/yzm.validjs.php?input=" + answer.toStdString() + "&level=32&t="
                                         + state().yxmChallenge.toStdString() + "&a=1&check=undefined");
    EXPECT_TRUE(state().captchaOk);
    EXPECT_TRUE(f.ui.sButton2->isEnabled());
    EXPECT_TRUE(showsPicture(f.ui.Image2, ":/ri"));

    f.ui.sEdit4->setText(QStringLiteral("0000x"));
    EXPECT_FALSE(state().captchaOk);
    EXPECT_TRUE(showsPicture(f.ui.Image2, ":/error"));
    EXPECT_TRUE(f.ui.sButton2->isEnabled()); // never disabled again

    sim.clearRequests();
    f.ui.sEdit4->setText(QString()); // deleting sends nothing
    EXPECT_TRUE(received("/api3").empty());
}

TEST_F(LoginTest, LoginBodyByteForByte)
{
    forumsim::Member m = sim.member("qinghe");
    m.password = "a&b=c+d%e青禾";
    m.questionId = 3;
    m.answer = " 北京 ";
    sim.setMember(m);
    TForm1& f = open();
    f.ui.sComboBox1->setCurrentIndex(3);
    emit f.ui.sComboBox1->activated(3);
    f.ui.sEdit3->setText(QStringLiteral(" 北京 "));
    fetchAndAnswerCaptcha();
    f.ui.sEdit1->setText(QStringLiteral("qinghe"));
    f.ui.sEdit2->setText(QStringLiteral(" a&b=c+d%e青禾 "));
    f.ui.sCheckBox2->setChecked(true);
    const std::string formhash = state().formhash.toStdString();
    sim.clearRequests();
    f.sButton2Click();
    const auto posts = received("/member.php?mod=logging&action=login&loginsubmit=yes");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target, "/member.php?mod=logging&action=login&loginsubmit=yes&loginhash=" + state().loginhash.toStdString() + "&inajax=1");
    const std::string port = std::to_string(QUrl(QString::fromStdString(sim.base())).port());
    EXPECT_EQ(posts[0].body, "formhash=" + formhash
                                 + "&referer=http%3A%2F%2F127.0.0.1%3A" + port + "%2Fplugin.php%3Fid%3Ddsu%5Fpaulsign%3Asign"
                                 + "&loginfield=username&username=qinghe&password=a%26b%3Dc%2Bd%25e%C7%E0%BA%CC"
                                 + "&questionid=3&answer=+%B1%B1%BE%A9+&YXM_input_result=" + state().yxmResult.toStdString()
                                 + "&YXM_level=32&YinXiangMa_response=" + sim.latestCaptchaAnswer()
                                 + "&YinXiangMa_pk=" + state().yxmPk.toStdString()
                                 + "&YinXiangMa_challenge=" + state().yxmChallenge.toStdString() + "&cookietime=2592000");
    EXPECT_EQ(panel(5), QStringLiteral("登录成功"));
    EXPECT_TRUE(state().loggedIn);
    EXPECT_TRUE(f.ui.sGroupBox2->isEnabled());
    EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
}

TEST_F(LoginTest, TheFourAnswers)
{
    TForm1& f = open();
    // Local checks first.
    f.sButton2Click();
    EXPECT_EQ(boxes.back().text, QStringLiteral("请输入用户名"));
    f.ui.sEdit1->setText(QStringLiteral("qinghe"));
    f.sButton2Click();
    EXPECT_EQ(boxes.back().text, QStringLiteral("请输入密码"));
    f.ui.sEdit2->setText(QStringLiteral("wrong"));
    f.sButton2Click();
    EXPECT_EQ(boxes.back().text, QStringLiteral("请输入正确的验证码"));

    fetchAndAnswerCaptcha();
    boxes.clear();
    f.sButton2Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Error);
    EXPECT_EQ(boxes[0].text, QStringLiteral("登录失败，您还可以尝试 4 次")); // the forum's own words, as plain text

    forumsim::Member m = sim.member("qinghe");
    m.questionId = 2;
    m.answer = "x";
    sim.setMember(m);
    f.ui.sEdit2->setText(QString::fromStdString(m.password));
    f.sButton2Click();
    EXPECT_EQ(boxes.back().text, QStringLiteral("请选择安全提问以及填写正确的答案！"));
    EXPECT_EQ(boxes.back().icon, msgbox::Icon::Warning);

    state().yxmResult = QStringLiteral("forged");
    f.sButton2Click();
    EXPECT_EQ(boxes.back().text, QStringLiteral("验证码填写错误！"));
    EXPECT_FALSE(state().loggedIn);
}

TEST_F(LoginTest, RememberedLoginSurvivesARestart)
{
    for (bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        open();
        loginThroughWindow(remember);
        ASSERT_TRUE(state().loggedIn);
        form.reset();
        CookieStore::resetShared(); // a new process reading the same cookie file
        TForm1& again = open();
        again.Timer1Timer();
        EXPECT_EQ(state().loggedIn, remember);
        // Forget it for the next round.
        QFile::remove(AppConfig::current().cookieFile);
        form.reset();
        CookieStore::resetShared();
    }
}

TEST_F(LoginTest, RememberedLoginFoundByAFreshProcess)
{
    for (bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        QFile::remove(AppConfig::current().cookieFile);
        CookieStore::resetShared();
        open();
        loginThroughWindow(remember);
        ASSERT_TRUE(state().loggedIn);
        QProcess probe;
        probe.start(QStringLiteral(QH_LOGIN_PROBE),
                    {QString::fromStdString(sim.base()), AppConfig::current().cookieFile, dir.path()});
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_EQ(probe.readAllStandardOutput().trimmed(), remember ? QByteArray("loggedIn=1") : QByteArray("loggedIn=0"));
        form.reset();
    }
}
