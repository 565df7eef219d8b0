// The window under a failing forum and bad files: what the member sees, and
// that nothing is lost.
#include "Fixture.h"

#include "checkin/SignPage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

class FaultTest : public FormFixture {
protected:
    // A member logged in and shown, before the fault starts.
    TForm1& loggedInWindow() { return openLoggedIn(true); }
    void TearDown() override
    {
        HttpRequest::setTimeoutsForTesting(15000, 60000);
        FormFixture::TearDown();
    }
};

TEST_F(FaultTest, BrokenAnswersChangeNothingAndShowNothing)
{
    const forumsim::Fault faults[] = {forumsim::Fault::Error500, forumsim::Fault::NotFound, forumsim::Fault::CutShort,
                                      forumsim::Fault::Huge, forumsim::Fault::Garbage};
    for (auto fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        TForm1& f = loggedInWindow();
        const QString formhash = state().formhash;
        sim.setFault(fault);
        f.getms();
        EXPECT_EQ(f.ui.sHTMLLabel1->caption(), signpage::infoTemplate());
        EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
        EXPECT_EQ(panel(3), QStringLiteral("未签到"));
        EXPECT_EQ(state().formhash, formhash);
        f.sButton3Click();
        f.sButton1Click();
        f.Timer1Timer();
        EXPECT_EQ(panel(5), QStringLiteral("检测到自动登录的账号"));
        EXPECT_TRUE(state().loggedIn);
        EXPECT_TRUE(boxes.empty());
        sim.setFault(forumsim::Fault::None);
        // The login survived: the next start still finds it.
        form.reset();
        CookieStore::resetShared();
        TForm1& again = open();
        again.Timer1Timer();
        EXPECT_TRUE(state().loggedIn);
        form.reset();
    }
}

TEST_F(FaultTest, SilentForumReleasesTheWindowAfterTheTimeOut)
{
    TForm1& f = loggedInWindow();
    HttpRequest::setTimeoutsForTesting(300, 700);
    sim.setFault(forumsim::Fault::Slow, 2500);
    QElapsedTimer clock;
    clock.start();
    f.sButton3Click();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(panel(5), QStringLiteral("检测到自动登录的账号"));
    sim.setFault(forumsim::Fault::None);
}

TEST_F(FaultTest, PagesInOtherCharsetsStillRead)
{
    for (auto charset : {forumsim::Charset::Utf8, forumsim::Charset::Undeclared}) {
        SCOPED_TRACE(static_cast<int>(charset));
        sim.setCharset(charset);
        TForm1& f = loggedInWindow();
        EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
        EXPECT_TRUE(f.ui.sHTMLLabel1->caption().contains(QStringLiteral("初来乍到")));
        form.reset();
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
        writeSettings(bytes);
        QElapsedTimer clock;
        clock.start();
        TForm1& f = open();
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(state().mood, QStringLiteral("kx"));
        EXPECT_EQ(state().sayMode, QStringLiteral("1"));
        EXPECT_FALSE(state().rememberLogin);
        EXPECT_TRUE(f.ui.sEdit2->text().isEmpty());
        EXPECT_TRUE(boxes.empty());
        form.reset();
    }
}

TEST_F(FaultTest, Utf16SettingsFileApplied)
{
    const QString text = QStringLiteral("[登录]\r\nu=青禾\r\n自动=1\r\n[签到]\r\n心情=6\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    writeSettings(bytes);
    TForm1& f = open();
    EXPECT_EQ(f.ui.sEdit1->text(), QStringLiteral("青禾"));
    EXPECT_TRUE(state().rememberLogin);
    EXPECT_EQ(state().mood, QStringLiteral("fd"));
}

TEST_F(FaultTest, CookieStoreThatCannotBeWrittenKeepsTheSessionGoing)
{
    // The cookie file's place is taken by a directory: nothing can be saved.
    AppConfig config = AppConfig::current();
    config.cookieFile = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(config.cookieFile));
    AppConfig::setCurrent(config);
    CookieStore::resetShared();
    TForm1& f = open();
    loginThroughWindow(true);
    EXPECT_TRUE(state().loggedIn);
    EXPECT_EQ(panel(5), QStringLiteral("登录成功"));
    f.ui.sEdit5->setText(QStringLiteral("今天天气很好"));
    f.sButton3Click();
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功")));
    EXPECT_TRUE(QFileInfo(config.cookieFile).isDir());
}
