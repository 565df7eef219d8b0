// A held login found at start-up, the check-in record, and the check-in.
#include "Fixture.h"

#include "checkin/SignPage.h"

using CheckinTest = FormFixture;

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
    TForm1& f = open();
    f.Timer1->setInterval(100);
    f.Timer1Timer();
    EXPECT_EQ(f.Timer1->interval(), 0); // one probe per arming
    EXPECT_TRUE(state().loggedIn);
    EXPECT_TRUE(f.ui.sGroupBox2->isEnabled());
    EXPECT_EQ(panel(5), QStringLiteral("检测到自动登录的账号"));
    EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
    EXPECT_EQ(panel(3), QStringLiteral("未签到"));
    EXPECT_EQ(state().nickname, QStringLiteral("qinghe"));
    EXPECT_FALSE(state().formhash.isEmpty());
    const QString info = f.ui.sHTMLLabel1->caption();
    EXPECT_FALSE(info.contains(u'{')) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("<b>12</b> 天")));
    EXPECT_TRUE(f.ui.sHTMLLabel1->text().contains(QStringLiteral("初来乍到")));
}

TEST_F(CheckinTest, NoLoginNoChange)
{
    TForm1& f = open();
    f.Timer1Timer();
    EXPECT_FALSE(state().loggedIn);
    EXPECT_FALSE(f.ui.sGroupBox2->isEnabled());
    EXPECT_TRUE(panel(5).isEmpty());
}

TEST_F(CheckinTest, RefusedClient)
{
    sim.setBanned(true);
    TForm1& f = open();
    f.Timer1Timer(); // the probe does not look for the refusal
    EXPECT_TRUE(boxes.empty());
    f.sButton1Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Warning);
    EXPECT_EQ(boxes[0].text, QStringLiteral("抱歉，您的 IP 地址不在允许范围内，或您的账号被禁用，无法访问本站点！\r\n\r\n请更换IP后再进行尝试！"));
    EXPECT_TRUE(state().formhash.isEmpty());
}

TEST_F(CheckinTest, CaptchaButtonReadsTheFormKeys)
{
    TForm1& f = open();
    sim.setPictureKind(forumsim::PictureKind::Png);
    f.sButton1Click();
    EXPECT_EQ(state().formhash.size(), 8);
    EXPECT_TRUE(state().loginhash.startsWith(u'L'));
    EXPECT_FALSE(state().yxmChallenge.isEmpty());
    // Logged in elsewhere meanwhile: the same click adopts the login.
    ASSERT_TRUE(loginOverHttp(false));
    f.sButton1Click();
    EXPECT_TRUE(state().loggedIn);
    EXPECT_EQ(panel(5), QStringLiteral("检测到自动登录的账号"));
}

TEST_F(CheckinTest, OwnSentenceSentInTheForumsCodePage)
{
    ASSERT_TRUE(loginOverHttp(false));
    TForm1& f = open();
    f.Timer1Timer();
    f.ui.sSpeedButton[2]->click();
    f.ui.sEdit5->setText(QStringLiteral("  {昵称}今天也来了，{昵称}  "));
    sim.clearRequests();
    f.sButton3Click();
    const auto posts = received("/plugin.php?id=dsu_paulsign:sign&operation=qiandao");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, "formhash=" + state().formhash.toStdString() + "&qdxq=ym&qdmode=1&todaysay=qinghe"
                                 + "%BD%F1%CC%EC%D2%B2%C0%B4%C1%CB%A3%AC%7B%EA%C7%B3%C6%7D&fastreply=1");
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 ")));
    EXPECT_EQ(panel(3), QStringLiteral("已签到"));
    EXPECT_EQ(received("/space-uid-1.html").size(), 1u);
    EXPECT_EQ(sim.member("qinghe").totalDays, 13);
    EXPECT_TRUE(f.ui.sHTMLLabel1->caption().contains(QStringLiteral("<b>13</b> 天")));
}

TEST_F(CheckinTest, QuickSentenceMode)
{
    ASSERT_TRUE(loginOverHttp(false));
    TForm1& f = open();
    f.Timer1Timer();
    f.ui.sRadioButton2->setChecked(true);
    f.ui.sComboBox2->setCurrentIndex(2);
    emit f.ui.sComboBox2->activated(2);
    f.ui.sEdit5->setText(QString()); // not read in quick mode
    sim.clearRequests();
    f.sButton3Click();
    const auto posts = received("/plugin.php?id=dsu_paulsign:sign&operation=qiandao");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(fieldOf(posts[0].body, "qdmode"), "2");
    EXPECT_EQ(fieldOf(posts[0].body, "todaysay"), "");
    EXPECT_EQ(fieldOf(posts[0].body, "fastreply"), "3");
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功")));
}

TEST_F(CheckinTest, EachRefusalInPanelFive)
{
    ASSERT_TRUE(loginOverHttp(false));
    TForm1& f = open();
    f.Timer1Timer();
    f.ui.sEdit5->setText(QStringLiteral("短"));
    f.sButton3Click();
    EXPECT_EQ(panel(5), QStringLiteral("语句限制最少3个,最多50个中文字数"));
    f.ui.sEdit5->setText(QStringLiteral("今天天气很好"));
    f.sButton3Click();
    f.sButton3Click();
    EXPECT_EQ(panel(5), QStringLiteral("您今日已经签到"));
    EXPECT_EQ(f.Timer3->interval(), 0); // the midnight box is not ticked
    forumsim::Member m = sim.member("qinghe");
    m.mayCheckIn = false;
    sim.setMember(m);
    f.sButton3Click();
    EXPECT_EQ(panel(5), QStringLiteral("您的用户组不允许签到"));
}

TEST_F(CheckinTest, GuardsSendNothing)
{
    TForm1& f = open();
    f.sButton3Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("请先登录后获取信息"));

    ASSERT_TRUE(loginOverHttp(false));
    f.Timer1Timer();
    f.ui.sEdit5->setText(QStringLiteral(" \t "));
    sim.clearRequests();
    f.sButton3Click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, QStringLiteral("请输入签到的语句"));
    EXPECT_TRUE(received("/plugin.php").empty());

    state().formhash.clear(); // an empty form hash counts as no login
    f.sButton3Click();
    EXPECT_EQ(boxes.back().text, QStringLiteral("请先登录后获取信息"));
}

TEST_F(CheckinTest, UnreachableForumShowsTheBareTemplate)
{
    ASSERT_TRUE(loginOverHttp(false));
    TForm1& f = open();
    f.Timer1Timer();
    const QString formhash = state().formhash;
    sim.stop();
    f.getms();
    EXPECT_EQ(f.ui.sHTMLLabel1->caption(), signpage::infoTemplate());
    EXPECT_EQ(panel(1), QStringLiteral("qinghe"));
    EXPECT_EQ(panel(3), QStringLiteral("未签到"));
    EXPECT_EQ(state().formhash, formhash);
    const QString before = panel(5);
    f.sButton3Click(); // a failed exchange shows nothing
    EXPECT_EQ(panel(5), before);
    EXPECT_TRUE(boxes.empty());
}
