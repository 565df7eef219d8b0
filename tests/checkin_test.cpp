// A held login found at start-up, the check-in record, and the check-in,
// through the main window.
#include "WindowFixture.h"

#include "core/forum/SignPage.h"
#include "gui/MainWindowLayout.h"

#include <QElapsedTimer>

using CheckinTest = WindowFixture;

namespace {
// The form fields of a recorded body, still encoded.
std::string fieldOf(const std::string& body, const std::string& name)
{
    const size_t at = ("&" + body).find("&" + name + "=");
    if (at == std::string::npos)
        return "<absent>";
    const size_t start = at + name.size() + 1;
    const size_t end = body.find('&', start);
    return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
} // namespace

TEST_F(CheckinTest, HeldLoginAdoptedByTheStartUpProbe)
{
    ASSERT_TRUE(loginOverHttp(true));
    open();
    sim.clearRequests();
    probe();
    EXPECT_EQ(received("/member.php").size(), 1u); // one probe per showing
    EXPECT_TRUE(session->state().loggedIn);
    EXPECT_TRUE(checkInBox()->isEnabled());
    EXPECT_EQ(panel(5), QStringLiteral("检测到自动登录的账号"));
    EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
    EXPECT_EQ(panel(3), QStringLiteral("未签到"));
    const QString info = htmlLabel("recordLabel")->caption();
    EXPECT_FALSE(info.contains(u'{')) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("<b>12</b> 天")));
    EXPECT_TRUE(htmlLabel("recordLabel")->text().contains(QStringLiteral("初来乍到")));
}

TEST_F(CheckinTest, NoLoginNoChange)
{
    open();
    probe();
    EXPECT_FALSE(session->state().loggedIn);
    EXPECT_FALSE(checkInBox()->isEnabled());
    EXPECT_TRUE(panel(5).isEmpty());
}

TEST_F(CheckinTest, RefusedClient)
{
    sim.setBanned(true);
    open();
    probe(); // the probe does not look for the refusal
    EXPECT_TRUE(boxes.empty());
    click(button("captchaButton"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Warning);
    EXPECT_EQ(boxes[0].text, QStringLiteral("抱歉，您的 IP 地址不在允许范围内，或您的账号被禁用，无法访问本站点！\r\n\r\n请更换IP后再进行尝试！"));
    EXPECT_TRUE(session->state().formhash.isEmpty());
}

TEST_F(CheckinTest, CaptchaButtonReadsTheFormKeysOrAdoptsALogin)
{
    open();
    sim.setPictureKind(forumsim::PictureKind::Png);
    click(button("captchaButton"));
    EXPECT_EQ(session->state().formhash.size(), 8);
    EXPECT_TRUE(session->state().loginhash.startsWith(u'L'));
    EXPECT_FALSE(session->state().yxmChallenge.isEmpty());
    // Logged in elsewhere meanwhile: the same click adopts the login.
    ASSERT_TRUE(loginOverHttp(false));
    click(button("captchaButton"));
    EXPECT_TRUE(session->state().loggedIn);
    EXPECT_EQ(panel(5), QStringLiteral("检测到自动登录的账号"));
}

TEST_F(CheckinTest, OwnSentenceSentInTheForumsCodePage)
{
    openLoggedIn(false);
    click(moodButton(3));
    type(edit("sentenceEdit"), QStringLiteral("  {昵称}今天也来了，{昵称}  "));
    sim.clearRequests();
    click(button("checkInButton"));
    const auto posts = received("/plugin.php?id=dsu_paulsign:sign&operation=qiandao");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body.substr(posts[0].body.find("&qdxq=")),
              "&qdxq=ym&qdmode=1&todaysay=qinghe%BD%F1%CC%EC%D2%B2%C0%B4%C1%CB%A3%AC%7B%EA%C7%B3%C6%7D&fastreply=1");
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 ")));
    EXPECT_EQ(panel(3), QStringLiteral("已签到"));
    EXPECT_TRUE(received("/space-uid-").empty()); // another forum's member 1 is not the author
    EXPECT_EQ(sim.member("qinghe").totalDays, 13);
    EXPECT_TRUE(htmlLabel("recordLabel")->caption().contains(QStringLiteral("<b>13</b> 天")));
}

namespace {
QImage iconImage(const QIcon& icon) { return icon.pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32); }
} // namespace

// The forum's own moods on the buttons: its captions, the bundled picture
// for an install key and the forum's picture for the others (fetched from
// the forum, nothing for a key with a bundled one); the stored key checked
// and the key of the button clicked sent.
TEST_F(CheckinTest, ForumsOwnMoodsOnTheButtons)
{
    sim.setCustomMoods(true);
    writeSettings(gbk("[签到]\r\n心情=0\r\n心情键=7fd\r\n"));
    ASSERT_TRUE(loginOverHttp(false));
    open();
    sim.clearRequests();
    probe();
    settle();
    struct Shown {
        const char* caption;
        const char* drawn; // the forum's picture of that name; nullptr: the bundled one
    };
    const Shown shown[] = {{"美滋滋", "KX2"}, {"么么哒", "KISS"}, {"拼了", "7fd"}, {"帅", nullptr}, {"累成狗", "lei"}};
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const Shown& s = shown[n - 1];
        EXPECT_FALSE(moodButton(n)->isHidden());
        EXPECT_EQ(moodButton(n)->text(), QString::fromUtf8(s.caption));
        const QIcon want = s.drawn ? *moodIcon(QByteArray::fromStdString(forumsim::drawCaptchaGif(s.drawn)))
                                   : QIcon(QStringLiteral(":/mood9.png"));
        EXPECT_EQ(iconImage(moodButton(n)->icon()), iconImage(want));
    }
    for (int n = 6; n <= 10; ++n)
        EXPECT_TRUE(moodButton(n)->isHidden()) << n;
    EXPECT_TRUE(moodButton(3)->isChecked());
    EXPECT_EQ(received("/source/plugin/dsu_paulsign/img/emot/").size(), 4u);
    EXPECT_TRUE(received("/source/plugin/dsu_paulsign/img/emot/shuai").empty());
    EXPECT_FALSE(panel(5).contains(QStringLiteral("论坛已没有心情"))) << panel(5).toStdString();

    click(moodButton(5));
    click(button("checkInButton"));
    const auto posts = received("/plugin.php?id=dsu_paulsign:sign&operation=qiandao");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(fieldOf(posts[0].body, "qdxq"), "lei");
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功"))) << panel(5).toStdString();
}

// A stored mood the forum no longer has gives way to the forum's first: the
// check-in is not refused, and its outcome says which mood went instead
// (also after the login's own words took the status bar); a mood the member
// clicks is the member's, said no more.
TEST_F(CheckinTest, StoredMoodTheForumLacksGivesWayWithAWord)
{
    sim.setCustomMoods(true);
    writeSettings(gbk("[签到]\r\n心情=0\r\n"));
    openLoggedIn(false);
    settle();
    EXPECT_TRUE(moodButton(1)->isChecked());
    sim.clearRequests();
    click(button("checkInButton"));
    auto posts = received("/plugin.php?id=dsu_paulsign:sign&operation=qiandao");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(fieldOf(posts[0].body, "qdxq"), "KX2");
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功"))) << panel(5).toStdString();
    EXPECT_TRUE(panel(5).endsWith(QStringLiteral("；论坛已没有心情“kx”，这次用“美滋滋”"))) << panel(5).toStdString();

    sim.resetCheckins("qinghe");
    notCheckedInToday();
    click(moodButton(2));
    sim.clearRequests();
    click(button("checkInButton"));
    posts = received("/plugin.php?id=dsu_paulsign:sign&operation=qiandao");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(fieldOf(posts[0].body, "qdxq"), "KISS");
    EXPECT_FALSE(panel(5).contains(QStringLiteral("论坛已没有心情"))) << panel(5).toStdString();

    // A file that names no mood: the default gives way without a word.
    writeSettings(gbk("[签到]\r\n模式=1\r\n"));
    sim.resetCheckins("qinghe");
    notCheckedInToday();
    openLoggedIn(false);
    settle();
    sim.clearRequests();
    click(button("checkInButton"));
    posts = received("/plugin.php?id=dsu_paulsign:sign&operation=qiandao");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(fieldOf(posts[0].body, "qdxq"), "KX2");
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功"))) << panel(5).toStdString();
    EXPECT_FALSE(panel(5).contains(QStringLiteral("论坛已没有心情"))) << panel(5).toStdString();
}

// A forum's mood picture that is no picture, or larger than the captcha
// picture may be (in bytes, or in pixels by its headers), is left out: the
// button keeps its caption, the window goes on.
TEST_F(CheckinTest, ForumMoodPicturesBoundedLikeTheCaptcha)
{
    sim.setCustomMoods(true);
    for (const auto kind : {forumsim::PictureKind::Png, forumsim::PictureKind::GifBomb, forumsim::PictureKind::PngBomb,
                            forumsim::PictureKind::Oversized, forumsim::PictureKind::Garbage,
                            forumsim::PictureKind::Truncated}) {
        SCOPED_TRACE(static_cast<int>(kind));
        sim.setMoodPictureKind(kind);
        openLoggedIn(false);
        settle();
        EXPECT_EQ(moodButton(1)->text(), QStringLiteral("美滋滋"));
        EXPECT_EQ(moodButton(1)->icon().isNull(), kind != forumsim::PictureKind::Png);
        EXPECT_FALSE(moodButton(4)->icon().isNull()); // the bundled one
    }
}

TEST_F(CheckinTest, QuickSentenceMode)
{
    openLoggedIn(false);
    QTest::mouseClick(child<QRadioButton>("quickSentenceRadio"), Qt::LeftButton);
    EXPECT_EQ(child<QLabel>("sentenceLabel")->text(), QStringLiteral("快速语句选择："));
    EXPECT_TRUE(edit("sentenceEdit")->isHidden());
    choose(list("quickSentenceList"), 2);
    edit("sentenceEdit")->clear(); // not read in quick mode
    sim.clearRequests();
    click(button("checkInButton"));
    const auto posts = received("/plugin.php?id=dsu_paulsign:sign&operation=qiandao");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(fieldOf(posts[0].body, "qdmode"), "2");
    EXPECT_EQ(fieldOf(posts[0].body, "todaysay"), "");
    EXPECT_EQ(fieldOf(posts[0].body, "fastreply"), "3");
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功")));
}

TEST_F(CheckinTest, EachOutcomeInPanelFive)
{
    openLoggedIn(false);
    type(edit("sentenceEdit"), QStringLiteral("短"));
    click(button("checkInButton"));
    EXPECT_EQ(panel(5), QStringLiteral("语句限制最少3个,最多50个中文字数"));
    type(edit("sentenceEdit"), QStringLiteral("今天天气很好"));
    click(button("checkInButton"));
    ASSERT_TRUE(panel(5).startsWith(QStringLiteral("签到成功")));
    // An answer that cannot be read never leaves the earlier success standing.
    sim.setFault(forumsim::Fault::Error500);
    click(button("checkInButton"));
    EXPECT_EQ(panel(5), QStringLiteral("签到失败：论坛暂时无法访问（HTTP 500）"));
    sim.setFault(forumsim::Fault::CutShort);
    click(button("checkInButton"));
    EXPECT_EQ(panel(5), QStringLiteral("签到失败：无法连接论坛 %1：连接中断").arg(config.forumBase));
    sim.setFault(forumsim::Fault::None);
    click(button("checkInButton"));
    EXPECT_EQ(panel(5), QStringLiteral("您今日已经签到"));
    forumsim::Member m = sim.member("qinghe");
    m.mayCheckIn = false;
    sim.setMember(m);
    click(button("checkInButton"));
    EXPECT_EQ(panel(5), QStringLiteral("您的用户组不允许签到"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CheckinTest, GuardsSendNothing)
{
    open();
    checkInBox()->setEnabled(true); // the guard stands behind the locked panel too
    click(button("checkInButton"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("请先登录后获取信息"));

    ASSERT_TRUE(loginOverHttp(false));
    probe();
    type(edit("sentenceEdit"), QStringLiteral(" \t "));
    sim.clearRequests();
    click(button("checkInButton"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, QStringLiteral("请输入签到的语句"));
    EXPECT_TRUE(edit("sentenceEdit")->hasFocus());
    EXPECT_TRUE(received("/plugin.php").empty());
}

TEST_F(CheckinTest, UnreachableForumShowsTheBareTemplate)
{
    openLoggedIn(false);
    const QString formhash = session->state().formhash;
    sim.stop();
    session->readRecord();
    settle();
    EXPECT_EQ(htmlLabel("recordLabel")->caption(), signpage::idleInfo());
    EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
    EXPECT_EQ(panel(3), QStringLiteral("未签到"));
    EXPECT_EQ(session->state().formhash, formhash);
    EXPECT_EQ(panel(5), QStringLiteral("无法连接论坛 %1：连接被拒绝").arg(config.forumBase));
    click(button("checkInButton"));
    EXPECT_EQ(panel(5), QStringLiteral("签到失败：无法连接论坛 %1：连接被拒绝").arg(config.forumBase));
    EXPECT_TRUE(boxes.empty());
}
