// The window under a failing forum and bad files: what the member sees, and
// that nothing is lost.
#include "WindowFixture.h"

#include "core/forum/SignPage.h"

#include <QDir>
#include <QFileInfo>

class FaultTest : public WindowFixture {
protected:
    void TearDown() override
    {
        HttpRequest::setTimeoutsForTesting(15000, 60000);
        WindowFixture::TearDown();
    }
};

TEST_F(FaultTest, BrokenAnswersChangeNothingButSaySo)
{
    // What 获取验证码 says in a box: why nothing came, in words for each cause
    // (a page that is not the forum's login page is something in front of
    // the forum); the check-in's failure says the same after "签到失败：".
    struct Case {
        forumsim::Fault fault;
        QString box;
        bool checkInSaysIt;
    };
    const Case faults[] = {
        {forumsim::Fault::Error500, QStringLiteral("论坛暂时无法访问（HTTP 500）"), true},
        {forumsim::Fault::NotFound, QStringLiteral("论坛拒绝了请求（HTTP 404）"), true},
        {forumsim::Fault::CutShort, QStringLiteral("无法连接论坛 %1：连接中断").arg(config.forumBase), true},
        {forumsim::Fault::Huge, {}, false},
        {forumsim::Fault::Garbage, QStringLiteral("论坛前面有浏览器验证，暂时无法签到"), false},
    };
    for (const auto& [fault, box, checkInSaysIt] : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        openLoggedIn(true);
        const QString formhash = session->state().formhash;
        sim.setFault(fault);
        session->readRecord();
        settle();
        EXPECT_EQ(htmlLabel("recordLabel")->caption(), signpage::idleInfo());
        EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
        EXPECT_EQ(panel(3), QStringLiteral("未签到"));
        EXPECT_EQ(session->state().formhash, formhash);
        click(button("checkInButton"));
        EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到失败：")));
        if (checkInSaysIt) {
            EXPECT_EQ(panel(5), QStringLiteral("签到失败：") + box);
        }
        click(button("captchaButton"));
        EXPECT_TRUE(session->state().loggedIn);
        if (box.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, box);
        }
        boxes.clear();
        sim.setFault(forumsim::Fault::None);
        // The login survived: the next start still finds it.
        window.reset();
        restartCookies();
        openLoggedIn(true);
    }
}

TEST_F(FaultTest, SilentForumEndsInATimeOutThatSaysSo)
{
    openLoggedIn(true);
    HttpRequest::setTimeoutsForTesting(300, 700);
    sim.setFault(forumsim::Fault::Slow, 2500);
    QElapsedTimer clock;
    clock.start();
    click(button("checkInButton"));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(panel(5), QStringLiteral("签到失败：无法连接论坛 %1：超时").arg(config.forumBase));
    sim.setFault(forumsim::Fault::None);
}

TEST_F(FaultTest, PagesInOtherCharsetsStillRead)
{
    for (auto charset : {forumsim::Charset::Utf8, forumsim::Charset::Undeclared}) {
        SCOPED_TRACE(static_cast<int>(charset));
        sim.setCharset(charset);
        openLoggedIn(false);
        EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
        EXPECT_TRUE(htmlLabel("recordLabel")->caption().contains(QStringLiteral("初来乍到")));
    }
}

TEST_F(FaultTest, BadSettingsFilesLeaveDefaults)
{
    static const char binary[] = "\x00\xff\xfe\x01[\xb5\xc7\xc2\xbc]\r\nu=\xff\xff\r\n\x00\x00";
    static const char broken[] = "[\xb5\xc7\xc2\xbc\r\nu\r\n=\r\n==\r\n[]\r\n]]";
    const QByteArray files[] = {
        QByteArray(binary, sizeof binary - 1),
        QByteArray(20 * 1024 * 1024, 'x') + "\r\n[x]\r\n",
        QByteArray(broken, sizeof broken - 1),
    };
    for (const QByteArray& bytes : files) {
        writeSettings(bytes); // how fast a huge file is read: bench/benchmarks.cpp
        open();
        EXPECT_TRUE(moodButton(1)->isChecked());
        EXPECT_TRUE(child<QRadioButton>("ownSentenceRadio")->isChecked());
        EXPECT_FALSE(checkBox("rememberLoginCheckBox")->isChecked());
        EXPECT_TRUE(edit("passwordEdit")->text().isEmpty());
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(FaultTest, Utf16SettingsFileApplied)
{
    const QString text = QStringLiteral("[登录]\r\nu=青禾\r\n自动=1\r\n[签到]\r\n心情=6\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    writeSettings(bytes);
    open();
    EXPECT_EQ(edit("userEdit")->text(), QStringLiteral("青禾"));
    EXPECT_TRUE(checkBox("rememberLoginCheckBox")->isChecked());
    EXPECT_TRUE(moodButton(7)->isChecked());
}

TEST_F(FaultTest, CookieStoreThatCannotBeWrittenKeepsTheSessionGoing)
{
    // The cookie file's place is taken by a directory: nothing can be saved.
    config.cookieFile = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(config.cookieFile));
    restartCookies();
    open();
    loginThroughWindow(true);
    EXPECT_TRUE(session->state().loggedIn);
    EXPECT_EQ(panel(5), QStringLiteral("登录成功"));
    type(edit("sentenceEdit"), QStringLiteral("今天天气很好"));
    click(button("checkInButton"));
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功")));
    EXPECT_TRUE(QFileInfo(config.cookieFile).isDir());
}

// The start-up page carried no usable form hash while the forum knows the
// member: 签到 and the midnight box read the check-in page again and go on
// with the hash found there; only a page still without one refuses, and
// then nothing is posted.
TEST_F(FaultTest, AMissingFormHashIsReadAgainBeforeRefusing)
{
    sim.setFormhashOverride("not a hash!");
    openLoggedIn(true);
    ASSERT_TRUE(session->state().formhash.isEmpty());
    sim.setFormhashOverride("");
    sim.clearRequests();
    click(button("checkInButton"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功"))) << panel(5).toStdString();
    EXPECT_EQ(received("/plugin.php?id=dsu_paulsign:sign&operation").size(), 1u);

    // The midnight box, the same way.
    sim.setFormhashOverride("not a hash!");
    openLoggedIn(true);
    ASSERT_TRUE(session->state().formhash.isEmpty());
    sim.setFormhashOverride("");
    click(checkBox("midnightCheckBox"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(midnight->isArmed());
    EXPECT_TRUE(checkBox("midnightCheckBox")->isChecked());
    click(checkBox("midnightCheckBox"));

    // A check-in page that still has none while the login page greets the
    // member: the page is unreadable (the login holds), nothing is posted.
    sim.setFormhashOverride("not a hash!");
    openLoggedIn(true);
    sim.clearRequests();
    click(button("checkInButton"));
    EXPECT_EQ(panel(5), QStringLiteral("签到失败：论坛的签到页面无法识别"));
    EXPECT_TRUE(received("/plugin.php?id=dsu_paulsign:sign&operation").empty());
    EXPECT_TRUE(session->state().loggedIn);
    EXPECT_TRUE(boxes.empty());
    // And once the forum forgets the login too, it is a lapsed login.
    sim.forgetLogins();
    click(button("checkInButton"));
    EXPECT_EQ(panel(5), checkinsubmit::loginLapsedWarning);
    EXPECT_TRUE(received("/plugin.php?id=dsu_paulsign:sign&operation").empty());
    click(checkBox("midnightCheckBox"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, countdown::loginFirstWarning);
    EXPECT_FALSE(midnight->isArmed());
    EXPECT_FALSE(checkBox("midnightCheckBox")->isChecked());
    sim.setFormhashOverride("");
}
