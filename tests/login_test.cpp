// The captcha and the login through the main window.
#include "WindowFixture.h"

#include <QUrl>

#include <QMovie>
#include <QElapsedTimer>
#include <QProcess>

using LoginTest = WindowFixture;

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
    open();
    QLabel* status = child<QLabel>("captchaStatusPicture");
    QLabel* picture = child<QLabel>("captchaPicture");
    EXPECT_TRUE(showsPicture(status, ":/r"));
    sim.setPictureKind(forumsim::PictureKind::Gif);
    click(button("captchaButton"));
    ASSERT_NE(picture->movie(), nullptr);
    EXPECT_EQ(picture->movie()->state(), QMovie::Running);
    EXPECT_TRUE(showsPicture(status, ":/l"));
    EXPECT_TRUE(edit("captchaEdit")->isEnabled());

    sim.setPictureKind(forumsim::PictureKind::Png);
    click(button("captchaButton"));
    EXPECT_EQ(picture->movie(), nullptr);
    EXPECT_EQ(picture->pixmap().size(), QSize(120, 48));
    const QImage png = picture->pixmap().toImage();

    sim.setPictureKind(forumsim::PictureKind::Garbage);
    type(edit("captchaEdit"), QStringLiteral("x"));
    click(button("captchaButton"));
    EXPECT_EQ(picture->pixmap().toImage(), png);     // not a picture: the old one stays
    EXPECT_TRUE(edit("captchaEdit")->text().isEmpty()); // yet the answer box is cleared
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LoginTest, UndecodablePictureChangesNothing)
{
    open();
    sim.setPictureKind(forumsim::PictureKind::Truncated);
    click(button("captchaButton"));
    EXPECT_FALSE(edit("captchaEdit")->isEnabled());
    EXPECT_TRUE(showsPicture(child<QLabel>("captchaStatusPicture"), ":/r"));
    EXPECT_TRUE(boxes.empty());
}

// A picture past the size cap is not decoded: the member hears why.
TEST_F(LoginTest, OversizedPictureIsRefused)
{
    open();
    sim.setPictureKind(forumsim::PictureKind::Oversized);
    click(button("captchaButton"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("图片太大"))) << boxes[0].text.toStdString();
    EXPECT_FALSE(edit("captchaEdit")->isEnabled());
    EXPECT_EQ(received("/yxm/picture.php").size(), 1u); // it was asked for, then refused
}

// A captcha script or picture the pages place on another server (or
// another scheme) is not asked for: the member hears why.
TEST_F(LoginTest, CaptchaFromAnotherServerIsNotFetched)
{
    forumsim::ForumSim other;
    ASSERT_GT(other.start(0), 0);
    const std::string port = std::to_string(QUrl(config.forumBase).port());
    struct Row {
        std::string script, picture;
        bool challengeKept; // what the script carried still counts
    } rows[] = {
        {{}, "file:///etc/hostname", true},
        {{}, other.base() + "/yxm/picture.php?sid=1", true},
        {{}, "http://localhost:" + port + "/yxm/picture.php?sid=1", true},
        {other.base() + "/yxm/script.php?pk=1", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script + row.picture);
        boxes.clear();
        sim.setCaptchaScriptAddress(row.script);
        sim.setPictureAddress(row.picture);
        sim.clearRequests();
        open();
        click(button("captchaButton"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, msgbox::Icon::Error);
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("另一个网站"))) << boxes[0].text.toStdString();
        EXPECT_FALSE(edit("captchaEdit")->isEnabled());
        EXPECT_EQ(session->state().yxmChallenge.isEmpty(), !row.challengeKept);
        EXPECT_TRUE(received("/yxm/picture.php").empty());
    }
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(LoginTest, EveryKeystrokeIsValidatedInOrder)
{
    open();
    click(button("captchaButton"));
    const QString answer = QString::fromStdString(sim.latestCaptchaAnswer());
    sim.clearRequests();
    edit("captchaEdit")->setFocus();
    QTest::keyClicks(edit("captchaEdit"), answer); // typed quickly: the answers come later
    settle();
    const auto checks = received("/api3/yzm.validjs.php");
    ASSERT_EQ(checks.size(), static_cast<size_t>(answer.size()));
    for (int n = 0; n < answer.size(); ++n)
        EXPECT_EQ(checks[n].target, "/api3/yzm.validjs.php?input=" + answer.left(n + 1).toStdString() + "&level=32&t="
                                        + session->state().yxmChallenge.toStdString() + "&a=1&check=undefined");
    EXPECT_TRUE(session->state().captchaOk);
    EXPECT_TRUE(button("loginButton")->isEnabled());
    EXPECT_TRUE(showsPicture(child<QLabel>("captchaStatusPicture"), ":/ri"));

    type(edit("captchaEdit"), QStringLiteral("0000x"));
    EXPECT_FALSE(session->state().captchaOk);
    EXPECT_TRUE(showsPicture(child<QLabel>("captchaStatusPicture"), ":/error"));
    EXPECT_TRUE(button("loginButton")->isEnabled()); // never disabled again

    sim.clearRequests();
    type(edit("captchaEdit"), QString()); // deleting sends nothing
    EXPECT_TRUE(received("/api3").empty());
}

// The right answer followed at once by one more key: the late "accepted"
// for the old text must not tick the box or open the login button.
TEST_F(LoginTest, AStaleAcceptDecidesNothing)
{
    open();
    click(button("captchaButton"));
    const QString answer = QString::fromStdString(sim.latestCaptchaAnswer());
    edit("captchaEdit")->setText(answer);
    edit("captchaEdit")->setText(answer + QStringLiteral("7"));
    settle();
    EXPECT_FALSE(button("loginButton")->isEnabled());
    EXPECT_TRUE(showsPicture(child<QLabel>("captchaStatusPicture"), ":/error"));
    EXPECT_FALSE(session->state().captchaOk);
}

TEST_F(LoginTest, LoginBodyByteForByte)
{
    forumsim::Member m = sim.member("qinghe");
    m.password = "a&b=c+d%e青禾";
    m.questionId = 3;
    m.answer = " 北京 ";
    sim.setMember(m);
    open();
    choose(list("questionList"), 3);
    EXPECT_TRUE(edit("answerEdit")->isEnabled());
    type(edit("answerEdit"), QStringLiteral(" 北京 "));
    fetchAndAnswerCaptcha();
    type(edit("userEdit"), QStringLiteral("qinghe"));
    type(edit("passwordEdit"), QStringLiteral(" a&b=c+d%e青禾 "));
    checkBox("rememberLoginCheckBox")->setChecked(true);
    const ForumState before = session->state();
    sim.clearRequests();
    click(button("loginButton"));
    const auto posts = received("/member.php?mod=logging&action=login&loginsubmit=yes");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target, "/member.php?mod=logging&action=login&loginsubmit=yes&loginhash=" + before.loginhash.toStdString() + "&inajax=1");
    EXPECT_NE(posts[0].body.find("&password=a%26b%3Dc%2Bd%25e%C7%E0%BA%CC&questionid=3&answer=+%B1%B1%BE%A9+&"),
              std::string::npos)
        << posts[0].body;
    EXPECT_TRUE(posts[0].body.ends_with("&cookietime=2592000"));
    EXPECT_EQ(panel(5), QStringLiteral("登录成功"));
    EXPECT_TRUE(session->state().loggedIn);
    EXPECT_TRUE(checkInBox()->isEnabled());
    EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
}

TEST_F(LoginTest, TheForumsAnswers)
{
    open();
    // Local checks first.
    click(button("captchaButton"));
    button("loginButton")->setEnabled(true); // the local checks stand behind the button too
    click(button("loginButton"));
    EXPECT_EQ(boxes.back().text, QStringLiteral("请输入用户名"));
    type(edit("userEdit"), QStringLiteral("qinghe"));
    click(button("loginButton"));
    EXPECT_EQ(boxes.back().text, QStringLiteral("请输入密码"));
    type(edit("passwordEdit"), QStringLiteral("wrong"));
    click(button("loginButton"));
    EXPECT_EQ(boxes.back().text, QStringLiteral("请输入正确的验证码"));

    type(edit("captchaEdit"), QString::fromStdString(sim.latestCaptchaAnswer()));
    boxes.clear();
    click(button("loginButton"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Error);
    EXPECT_EQ(boxes[0].text, QStringLiteral("登录失败，您还可以尝试 4 次")); // the forum's own words

    forumsim::Member m = sim.member("qinghe");
    m.questionId = 2;
    m.answer = "x";
    sim.setMember(m);
    type(edit("passwordEdit"), QString::fromStdString(m.password));
    click(button("loginButton"));
    EXPECT_EQ(boxes.back().text, QStringLiteral("请选择安全提问以及填写正确的答案！"));
    EXPECT_EQ(boxes.back().icon, msgbox::Icon::Warning);

    // Too many failures: an answer with none of the four phrases is shown as it is.
    type(edit("passwordEdit"), QStringLiteral("wrong"));
    for (int n = 0; n < 5; ++n) // the fifth failure locks the account
        click(button("loginButton"));
    EXPECT_EQ(boxes.back().text, QStringLiteral("密码错误次数过多，请 15 分钟后重新登录"));
    EXPECT_EQ(boxes.back().icon, msgbox::Icon::Error);

    sim.stop(); // and no answer at all
    click(button("loginButton"));
    EXPECT_EQ(boxes.back().text, QStringLiteral("登录失败：无法连接论坛 %1：连接被拒绝").arg(config.forumBase));
    EXPECT_FALSE(session->state().loggedIn);
}

TEST_F(LoginTest, CaptchaRejectedByTheForum)
{
    open();
    fetchAndAnswerCaptcha();
    type(edit("userEdit"), QStringLiteral("qinghe"));
    type(edit("passwordEdit"), QString::fromStdString(sim.member("qinghe").password));
    click(button("captchaButton")); // a new challenge: the accepted token belongs to the old one
    button("loginButton")->setEnabled(true);
    click(button("loginButton"));
    EXPECT_EQ(boxes.back().text, QStringLiteral("验证码填写错误！"));
}

TEST_F(LoginTest, RememberedLoginSurvivesARestart)
{
    for (bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        open();
        loginThroughWindow(remember);
        ASSERT_TRUE(session->state().loggedIn);
        window.reset();
        restartCookies(); // a new process reading the same cookie file
        open();
        probe();
        EXPECT_EQ(session->state().loggedIn, remember);
        // Forget it for the next round.
        window.reset();
        QFile::remove(config.cookieFile);
        restartCookies();
    }
}

TEST_F(LoginTest, RememberedLoginFoundByAFreshProcess)
{
    for (bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        window.reset();
        QFile::remove(config.cookieFile);
        restartCookies();
        open();
        loginThroughWindow(remember);
        ASSERT_TRUE(session->state().loggedIn);
        QProcess probe;
        QElapsedTimer took;
        took.start();
        probe.start(QStringLiteral(QH_LOGIN_PROBE), {QString::fromStdString(sim.base()), config.cookieFile, dir.path()});
        // It ends by itself, soon after its answer (on Windows a process
        // holding a session with a login once hung in the libraries' exit code).
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_LT(took.elapsed(), 10000);
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_EQ(probe.readAllStandardOutput().trimmed(), remember ? QByteArray("loggedIn=1") : QByteArray("loggedIn=0"));
    }
}
