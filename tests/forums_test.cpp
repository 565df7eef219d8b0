// Any forum of this kind: both generations of the check-in plugin's markup,
// any credit name, GBK and UTF-8 forums, the forum chosen in the settings file.
#include "Fixture.h"
#include "core/forum/CheckinSubmit.h"
#include "core/forum/SignPage.h"
#include "core/settings/Settings.h"
#include "gui/SettingsDialog.h"
#include "gui/SkinManager.h"

#include <QComboBox>
#include <QLineEdit>

namespace {
const checkinsubmit::Choice quickChoice{QStringLiteral("kx"), QStringLiteral("2"), QStringLiteral("1"), {}};
}

class AnyForumTest : public SessionFixture {
protected:
    signpage::SignPage readRecord()
    {
        QSignalSpy records(session.get(), &ForumSession::recordRead);
        session->readRecord();
        settle();
        return lastResult<signpage::SignPage>(records);
    }
    CheckinResult checkIn(const checkinsubmit::Choice& choice = quickChoice)
    {
        QSignalSpy checkins(session.get(), &ForumSession::checkInFinished);
        EXPECT_FALSE(session->checkIn({choice, CheckinOrigin::Member, 0}));
        settle();
        return lastResult<CheckinResult>(checkins);
    }
};

TEST_F(AnyForumTest, RecordFromBothMarkupsBothCharsetsAnyCredit)
{
    const struct {
        bool plugin48;
        forumsim::Charset charset;
        const char* credit;
    } rows[] = {
        {false, forumsim::Charset::Gbk, "青贝"},   {false, forumsim::Charset::Utf8, "金钱"},
        {true, forumsim::Charset::Gbk, "金钱"},    {true, forumsim::Charset::Utf8, "威望"},
        {true, forumsim::Charset::Utf8, "青贝"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.plugin48 ? "4.8 " : "older ") + row.credit);
        forumsim::Member m = sim.member("qinghe");
        m.totalDays = 0; // a member who never checked in
        m.lastCheckinDay = -1;
        sim.setMember(m);
        sim.setPlugin48(row.plugin48);
        sim.setCharset(row.charset);
        sim.setCreditName(row.credit);
        logIn();
        const signpage::SignPage before = readRecord();
        EXPECT_EQ(before.markup, row.plugin48 ? signpage::SignPage::Plugin48 : signpage::SignPage::Classic);
        EXPECT_FALSE(before.info.contains(u'{')) << before.info.toStdString();
        EXPECT_TRUE(before.info.contains(QStringLiteral("今日已签到:<b>0</b>人")));

        const CheckinResult done = checkIn();
        ASSERT_EQ(done.outcome, CheckinResult::Success);
        ASSERT_TRUE(done.reward);
        EXPECT_EQ(done.reward->credit, QString::fromUtf8(row.credit));
        ASSERT_TRUE(done.record);
        const QString info = done.record->info;
        EXPECT_FALSE(info.contains(u'{')) << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("今日已签到:<b>1</b>人")));
        EXPECT_TRUE(info.contains(QStringLiteral("您累计已签到: <b>1</b> 天")));
        // The template's 青贝 becomes the forum's own credit name.
        EXPECT_EQ(info.count(QString::fromUtf8(row.credit) + QStringLiteral(" <font color=\"#ff00cc\"><b>")), 2);
        // The record's last reward is what the answer gave, the extra included.
        const int earned = done.reward->amount.toInt() + done.reward->extraAmount.toInt();
        EXPECT_TRUE(info.contains(QStringLiteral("上次获得的奖励为:%1 <font color=\"#ff00cc\"><b>%2</b>")
                                      .arg(QString::fromUtf8(row.credit))
                                      .arg(earned)))
            << info.toStdString();
        session->logOut();
        settle();
        sim.setClock(sim.now() + std::chrono::hours(24)); // the next forum day
    }
}

TEST_F(AnyForumTest, RecordBeforeTheFirstCheckInShowsDashes)
{
    forumsim::Member m = sim.member("qinghe");
    m.totalDays = 0;
    sim.setMember(m);
    sim.setPlugin48(true);
    logIn();
    const signpage::SignPage record = readRecord();
    EXPECT_EQ(record.markup, signpage::SignPage::Plugin48);
    EXPECT_TRUE(record.info.contains(QStringLiteral("您累计已签到: <b>-</b> 天")));
    EXPECT_TRUE(record.info.contains(QStringLiteral("您目前的等级: <font color=green><b>-</b></font>")));
    EXPECT_FALSE(record.info.contains(u'{'));
    // The sign form's own hash (no " />") is what the check-in carries.
    EXPECT_EQ(session->state().formhash.size(), 8);
}

TEST_F(AnyForumTest, LoggedOutTheBareTemplateStays)
{
    const signpage::SignPage record = readRecord();
    EXPECT_EQ(record.info, signpage::infoTemplate());
    EXPECT_EQ(record.today, signpage::SignPage::Unknown);
}

TEST(CheckinAnswers, RewardsWithAndWithoutExtraAnyCredit)
{
    const struct {
        const char* answer;
        const char* status;
    } rows[] = {
        {"<div class=\"c\">恭喜你签到成功!获得随机奖励 青贝 7 . </div>", "签到成功!获得 青贝 7"},
        {"<div class=\"c\">恭喜你签到成功!获得随机奖励 金钱 4 . </div>", "签到成功!获得 金钱 4"},
        {"<div class=\"c\">恭喜你签到成功!您是今天第2个签到的会员,获得随机奖励 金钱 7  , 另外还获得了额外奖励 金钱 9 .</div>",
         "签到成功!获得 金钱 7，额外奖励 金钱 9"},
        {"<div class=\"c\">恭喜你签到成功!您是今天第12个签到的会员,获得随机奖励 威望 3  .</div>", "签到成功!获得 威望 3"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><root><![CDATA[<div class=\"c\">恭喜你签到成功!您是今天第1个签到的会员,"
         "获得随机奖励 青贝 5  , 另外还获得了额外奖励 金钱 9 .</div>]]></root>",
         "签到成功!获得 青贝 5，额外奖励 金钱 9"},
    };
    for (const auto& row : rows) {
        const auto answer = checkinsubmit::classify(QString::fromUtf8(row.answer));
        ASSERT_EQ(answer.outcome, checkinsubmit::Answer::Success) << row.answer;
        ASSERT_TRUE(answer.reward) << row.answer;
        EXPECT_EQ(checkinsubmit::successStatus(*answer.reward), QString::fromUtf8(row.status));
    }
}

TEST_F(AnyForumTest, FirstMembersSeeTheirExtraReward)
{
    sim.setPlugin48(true);
    sim.setCreditName("金钱");
    logIn();
    const CheckinResult r = checkIn();
    ASSERT_TRUE(r.reward);
    EXPECT_EQ(r.reward->credit, QStringLiteral("金钱"));
    EXPECT_EQ(r.reward->extraCredit, QStringLiteral("金钱"));
    EXPECT_EQ(r.reward->extraAmount, QStringLiteral("9"));
}

// A UTF-8 forum, sending "as the forum's pages declare": a Chinese member
// name and sentence reach the forum as UTF-8 bytes.
TEST_F(AnyForumTest, Utf8ForumChineseNameAndSentenceExactBytes)
{
    forumsim::Member m = sim.member("qinghe");
    m.uid = 7;
    m.name = "青禾"; // E9 9D 92 E7 A6 BE
    m.password = "密码123";
    sim.addMember(m);
    sim.setCharset(forumsim::Charset::Utf8);
    config.forumCodePage.clear();
    session = std::make_unique<ForumSession>(config, *cookies);

    answerCaptcha();
    loginsubmit::Typed typed;
    typed.user = QStringLiteral("青禾");
    typed.password = QStringLiteral("密码123");
    sim.clearRequests();
    ASSERT_FALSE(session->logIn(typed));
    settle();
    ASSERT_TRUE(session->state().loggedIn);
    const auto logins = received("/member.php?mod=logging&action=login&loginsubmit=yes");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_NE(logins[0].body.find("&username=%E9%9D%92%E7%A6%BE&password=%E5%AF%86%E7%A0%81123&"), std::string::npos)
        << logins[0].body;

    sim.clearRequests();
    const CheckinResult r = checkIn({QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("天天好心情")});
    EXPECT_EQ(r.outcome, CheckinResult::Success);
    const auto posts = received("/plugin.php?id=dsu_paulsign:sign&operation");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(posts[0].body.find("&todaysay=%E5%A4%A9%E5%A4%A9%E5%A5%BD%E5%BF%83%E6%83%85&"), std::string::npos)
        << posts[0].body;
}

// A GBK forum named in the settings file keeps sending GBK whatever a page says.
TEST_F(AnyForumTest, ConfiguredCodePageWins)
{
    sim.setCharset(forumsim::Charset::Utf8);
    config.forumCodePage = QStringLiteral("GBK");
    session = std::make_unique<ForumSession>(config, *cookies);
    logIn();
    sim.clearRequests();
    checkIn({QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("天天好心情")});
    const auto posts = received("/plugin.php?id=dsu_paulsign:sign&operation");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(posts[0].body.find("&todaysay=%CC%EC%CC%EC%BA%C3%D0%C4%C7%E9&"), std::string::npos) << posts[0].body;
}

TEST_F(AnyForumTest, ForumChosenInTheSettingsFile)
{
    const AppConfig build = config;
    const struct {
        const char* file;
        const char* base;    // nullptr: the build's; "": no forum (an unusable address is never replaced)
        const char* captcha; // nullptr: the build's
        const char* codePage;
        int problems;
    } rows[] = {
        {"", nullptr, nullptr, "", 0},
        {"[登录]\r\nu=x\r\n", nullptr, nullptr, "", 0},
        {"[论坛]\r\n地址=https://bbs.example.org/\r\n验证码地址=http://api.example.net\r\n编码=UTF-8\r\n",
         "https://bbs.example.org", "http://api.example.net", "UTF-8", 0},
        {"[论坛]\r\n编码=\r\n", nullptr, nullptr, "", 0},
        {"[论坛]\r\n编码=gbk\r\n", nullptr, nullptr, "GBK", 0},
        {"[论坛]\r\n地址=ftp://bbs.example.org\r\n验证码地址=javascript:x\r\n编码=latin1\r\n",
         "", nullptr, "", 3},
        {"[论坛]\r\n地址=http://user:pw@bbs.example.org\r\n", "", nullptr, "", 1},
        {"[论坛]\r\n地址=http://bbs.example.org/forum.php\r\n", "", nullptr, "", 1},
        {"[论坛]\r\n地址=http://bbs.example.org:0\r\n", "", nullptr, "", 1},
        {"[论坛]\r\n地址=http://bbs.example.org/bbs/\r\n验证码地址=\r\n", "http://bbs.example.org/bbs", "", "", 0},
        {"[论坛]\r\n地址=http://bbs.example.org./bbs/\r\n", "http://bbs.example.org/bbs", nullptr, "", 0},
        {"[论坛]\r\n地址=https://bbs.example.org.:8443\r\n", "https://bbs.example.org:8443", nullptr, "", 0},
        {"[论坛]\r\n地址=http://bbs.example.org\r\n验证码地址=http://x/a.php\r\n", "", nullptr, "", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        writeSettings(gbk(row.file));
        AppConfig c = build;
        EXPECT_EQ(applyForumSettings(c).size(), row.problems);
        EXPECT_EQ(c.forumBase, row.base ? QString::fromUtf8(row.base) : build.forumBase);
        EXPECT_EQ(c.captchaApiBase, row.captcha ? QString::fromUtf8(row.captcha) : build.captchaApiBase);
        EXPECT_EQ(c.forumCodePage, QString::fromUtf8(row.codePage));
        EXPECT_EQ(c.codePage, QStringLiteral("CP936")); // the settings file's own code page never changes
    }
}

TEST_F(AnyForumTest, SettingsDialogShowsTheForum)
{
    SkinManager skin;
    config.forumBase = QStringLiteral("https://bbs.example.org");
    config.captchaApiBase.clear();
    config.forumCodePage = QStringLiteral("UTF-8");
    SettingsDialog dialog(config, skin);
    auto* address = dialog.findChild<QLineEdit*>(QStringLiteral("forumAddressEdit"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), QStringLiteral("https://bbs.example.org"));
    EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("captchaAddressEdit"))->text().isEmpty());
    EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("encodingList"))->currentText(), QStringLiteral("UTF-8"));
    // The forum's rows follow the old controls, above 保存/取消.
    EXPECT_EQ(address->geometry(), QRect(80, 313, 353, 21));
    EXPECT_EQ(dialog.size(), QSize(445, 449));
}
