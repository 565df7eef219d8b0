// Page parsing, body building and outcome decisions, without a window.
#include "core/terminal/PictureText.h"
#include "forumsim/ForumSim.h"

#include <QBuffer>
#include <QImage>
#include "core/forum/ForumState.h"
#include "core/forum/CheckinSubmit.h"
#include "core/forum/Countdown.h"
#include "core/forum/SignPage.h"
#include "core/forum/Captcha.h"
#include "core/forum/LoginPage.h"
#include "core/forum/LoginSubmit.h"
#include "core/forum/Logout.h"
#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"
#include "core/net/CodePage.h"
#include "core/text/HtmlSubset.h"
#include "core/text/PlainText.h"

#include <gtest/gtest.h>

TEST(FormEncode, Table)
{
    const std::pair<QByteArray, QByteArray> rows[] = {
        {"", ""},
        {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
        {" ", "+"},
        {"a b", "a+b"},
        {"~/&=+%", "%7E%2F%26%3D%2B%25"},
        {"\xC4\xE3", "%C4%E3"},
        {"\x01\x7F\xFF", "%01%7F%FF"},
        {QByteArray("ab\0cd", 5), "ab"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(FormEncode(in), out) << in.toHex().toStdString();
}

TEST(MatchFirst, GroupsAndLineBreaks)
{
    const Match m = MatchFirst(QStringLiteral("x a=1, b=22 y"), QStringLiteral("a=(\\d+), b=(\\d+)"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m.whole, QStringLiteral("a=1, b=22"));
    EXPECT_EQ(m.group(1), QStringLiteral("1"));
    EXPECT_EQ(m.group(2), QStringLiteral("22"));

    // "." never crosses a line ending of any kind.
    for (const char* sep : {"\r\n", "\n", "\r", "\xC2\x85", "\xE2\x80\xA8"})
        EXPECT_FALSE(MatchFirst(QStringLiteral("start") + QString::fromUtf8(sep) + QStringLiteral("end"),
                                QStringLiteral("start(.*?)end")))
            << sep;

    EXPECT_FALSE(MatchFirst(QStringLiteral("WELCOME"), QStringLiteral("welcome")));
    EXPECT_FALSE(MatchFirst(QStringLiteral("abc"), QStringLiteral("x*"))); // empty matches are refused
    const Match time = MatchFirst(QStringLiteral("HTTP/1.1 200 OK\r\nDate: Tue, 15 Dec 2026 16:05:09 GMT\r\n"),
                                  QStringLiteral("\\d{1,2}:\\d{1,2}:\\d{1,2}"));
    ASSERT_TRUE(time);
    EXPECT_EQ(time.whole, QStringLiteral("16:05:09"));
    // Chinese text and an unset optional group.
    const Match cn = MatchFirst(QStringLiteral("访问我的空间\">青禾</a></strong>"), QStringLiteral("空间\">(.*?)</a>(x)?"));
    ASSERT_TRUE(cn);
    EXPECT_EQ(cn.group(1), QStringLiteral("青禾"));
    EXPECT_EQ(cn.group(2), QString());
    EXPECT_FALSE(MatchFirst(QStringLiteral("abc"), QStringLiteral("(unclosed")));
}

TEST(HtmlSubset, KeepsOnlyTheSubset)
{
    const QString out = renderHtmlSubset(
        QStringLiteral("<B>bold</b><font color=\"#FF0000\">red</font><font color=green>g</font>\r\n<p>next"
                       "<img src=\"file:///etc/passwd\"><a href=\"http://x/\">link</a><script>alert(1)</script>"
                       "<font color=\"red;background:url(x)\">c</font>a&b"));
    EXPECT_TRUE(out.contains(QStringLiteral("<b>bold</b>")));
    EXPECT_TRUE(out.contains(QStringLiteral("color:#ff0000")));
    EXPECT_TRUE(out.contains(QStringLiteral("color:green")));
    EXPECT_TRUE(out.contains(QStringLiteral("<br>next")));
    for (const char* banned : {"<img", "<a ", "href", "script>", "url(", "\r", "\n"})
        EXPECT_FALSE(out.contains(QString::fromUtf8(banned))) << banned << " in " << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("linkalert(1)")));
    EXPECT_TRUE(out.contains(QStringLiteral("a&amp;b")));
    // Unclosed tags are closed; a stray closing tag is dropped.
    EXPECT_EQ(renderHtmlSubset(QStringLiteral("</b><b>x")), QStringLiteral("<span style=\"white-space:pre-wrap\"><b>x</b></span>"));
    // A leading <p> adds no empty first line.
    EXPECT_FALSE(renderHtmlSubset(QStringLiteral("<p>x")).contains(QStringLiteral("<br>")));
}

TEST(CodePage, GbkRoundTripAndUnrepresentable)
{
    const QString text = QStringLiteral("青禾签到机，一机在手");
    const QByteArray bytes = codepage::fromUnicode(text, QStringLiteral("CP936"));
    EXPECT_EQ(bytes.size(), 20);
    EXPECT_EQ(codepage::toUnicode(bytes, QStringLiteral("GBK")), text);
    // One "?" per UTF-16 unit that GBK cannot carry; the rest survives.
    EXPECT_EQ(codepage::fromUnicode(QStringLiteral("a😀b€"), QStringLiteral("CP936")), QByteArray("a??b\x80"));
    // A byte GBK does not use becomes one character and decoding goes on:
    // U+FFFD with iconv, the private-use character of Windows' own table there.
#ifdef _WIN32
    EXPECT_EQ(codepage::toUnicode(QByteArray("a\xFF" "b"), QStringLiteral("GBK")), QStringLiteral("a\uF8F5b"));
#else
    EXPECT_EQ(codepage::toUnicode(QByteArray("a\xFF" "b"), QStringLiteral("GBK")), QStringLiteral("a\uFFFDb"));
#endif
    bool known = true;
    codepage::toUnicode("x", QStringLiteral("no-such-charset"), &known);
    EXPECT_FALSE(known);
}

TEST(LoginPage, ReadsThreeSituations)
{
    const auto refused = loginpage::read(QStringLiteral("欢迎您回来 ... 无法访问本站点"));
    EXPECT_TRUE(refused.refused);
    const auto greeting = loginpage::read(QStringLiteral("<p>欢迎您回来，中级会员 qinghe，现在将转入登录前页面</p>"));
    EXPECT_TRUE(greeting.greeting);
    EXPECT_FALSE(greeting.formhash);
    const auto form = loginpage::read(QStringLiteral(
        "action=\"member.php?mod=logging&amp;action=login&amp;loginsubmit=yes&amp;loginhash=LaB12\">\n"
        "<input type=\"hidden\" name=\"formhash\" value=\"0a1b2c3d\" />\n"
        "<script type=\"text/javascript\" id='YXM_script' src='http://127.0.0.1/yxm.js?pk=1'></script>"));
    EXPECT_EQ(form.loginhash.value_or(""), QStringLiteral("LaB12"));
    EXPECT_EQ(form.formhash.value_or(""), QStringLiteral("0a1b2c3d"));
    EXPECT_EQ(form.captchaScript.value_or(""), QStringLiteral("http://127.0.0.1/yxm.js?pk=1"));
    const auto noScript = loginpage::read(QStringLiteral("name=\"formhash\" value=\"ff\""));
    EXPECT_EQ(noScript.formhash.value_or(""), QStringLiteral("ff"));
    EXPECT_FALSE(noScript.captchaScript);
}

TEST(Captcha, ScriptValidationAndPictureFormat)
{
    const auto s = captcha::readScript(QStringLiteral("var p = {\"pk\":\"PK1\",\"sid\":\"S9\"}; x = \"<img src='http://h/pic?sid=S9' />\";"));
    EXPECT_EQ(s.pk.value_or(""), QStringLiteral("PK1"));
    EXPECT_EQ(s.sid.value_or(""), QStringLiteral("S9"));
    EXPECT_EQ(s.pictureAddress.value_or(""), QStringLiteral("http://h/pic?sid=S9"));

    EXPECT_EQ(captcha::validationAddress(QStringLiteral("http://c"), QStringLiteral(" 3 4+青 "), QStringLiteral("a&b")),
              QStringLiteral("http://c/api3/yzm.validjs.php?input=3+4%2B%E9%9D%92&level=32&t=a%26b&a=1&check=undefined"));

    const auto ok = captcha::readValidation(QStringLiteral("YXM_ajax_result = 'true'; YXM_result_text ='tok1';"));
    EXPECT_EQ(ok.outcome, captcha::Validation::Accepted);
    EXPECT_EQ(ok.result, QStringLiteral("tok1"));
    EXPECT_EQ(captcha::readValidation(QStringLiteral("YXM_ajax_result = 'true';")).outcome,
              captcha::Validation::AcceptedWithoutResult);
    EXPECT_EQ(captcha::readValidation(QStringLiteral("YXM_ajax_result='true'; YXM_result_text ='x'")).outcome,
              captcha::Validation::Rejected);
    EXPECT_EQ(captcha::readValidation({}).outcome, captcha::Validation::Rejected);

    EXPECT_EQ(captcha::pictureFormat("GIF89a"), captcha::PictureFormat::Gif);
    EXPECT_EQ(captcha::pictureFormat("\x89PNG"), captcha::PictureFormat::Png);
    EXPECT_EQ(captcha::pictureFormat("<html>"), captcha::PictureFormat::Other);
    EXPECT_EQ(captcha::pictureFormat("G"), captcha::PictureFormat::Other);
}

TEST(LoginSubmit, BodyPiecesAndEncoding)
{
    ForumState state;
    state.formhash = QStringLiteral("fh01");
    state.yxmResult = QStringLiteral("RES");
    state.yxmPk = QStringLiteral("PK");
    state.yxmChallenge = QStringLiteral("SID");
    loginsubmit::Typed typed{QStringLiteral(" 青禾 "), QStringLiteral("a&b=c+d%e青"), QStringLiteral(" 北京 "),
                             QStringLiteral(" 1234 "), 3, true};
    const QString body = loginsubmit::buildBody(state, typed, QStringLiteral("http://127.0.0.1:80"), QStringLiteral("CP936"));
    EXPECT_EQ(body, QStringLiteral("formhash=fh01&referer=http%3A%2F%2F127.0.0.1%3A80%2Fplugin.php%3Fid%3Ddsu%5Fpaulsign%3Asign"
                                   "&loginfield=username&username=%C7%E0%BA%CC&password=a%26b%3Dc%2Bd%25e%C7%E0"
                                   "&questionid=3&answer=+%B1%B1%BE%A9+&YXM_input_result=RES&YXM_level=32"
                                   "&YinXiangMa_response=1234&YinXiangMa_pk=PK&YinXiangMa_challenge=SID&cookietime=2592000"));

    typed.questionId = 0;
    typed.rememberLogin = false;
    const QString plain = loginsubmit::buildBody(state, typed, QStringLiteral("http://h"), QStringLiteral("CP936"));
    EXPECT_TRUE(plain.contains(QStringLiteral("&questionid=0&answer=&YXM_input_result=")));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("&YinXiangMa_challenge=SID")));
}

TEST(LoginSubmit, LocalChecksAndAnswers)
{
    EXPECT_EQ(loginsubmit::localCheck({"", "p", "", ""}, true).value_or(""), QStringLiteral("请输入用户名"));
    EXPECT_EQ(loginsubmit::localCheck({"u", "", "", ""}, true).value_or(""), QStringLiteral("请输入密码"));
    EXPECT_EQ(loginsubmit::localCheck({"u", "p", "", ""}, false).value_or(""), QStringLiteral("请输入正确的验证码"));
    EXPECT_FALSE(loginsubmit::localCheck({" ", " ", "", ""}, true));

    using A = loginsubmit::Answer;
    const std::pair<const char*, A::Outcome> rows[] = {
        {"欢迎您回来，中级会员 qinghe", A::Welcome},
        {"请选择安全提问以及填写正确的答案 登录失败", A::SecurityQuestion},
        {"登录失败，您还可以尝试 4 次", A::Failed},
        {"抱歉，验证码填写错误", A::CaptchaWrong},
        {"", A::None},
    };
    for (const auto& [text, outcome] : rows)
        EXPECT_EQ(loginsubmit::classify(QString::fromUtf8(text)).outcome, outcome) << text;
    const A failed = loginsubmit::classify(
        QStringLiteral("登录失败<script>errorhandle_('登录失败，您还可以尝试 4 次', {'loginperm':'4'});</script>"));
    EXPECT_EQ(failed.forumMessage.value_or(""), QStringLiteral("登录失败，您还可以尝试 4 次"));
    EXPECT_FALSE(loginsubmit::classify(QStringLiteral("登录失败")).forumMessage);
}

TEST(Logout, LinkAndConfirmation)
{
    EXPECT_EQ(logout::linkFormhash(QStringLiteral("<a href=\"member.php?mod=logging&amp;action=logout&amp;formhash=ab12\">退出</a>"))
                  .value_or(""),
              QStringLiteral("ab12"));
    EXPECT_FALSE(logout::linkFormhash(QStringLiteral("<a href=\"x\">登录</a>")));
    EXPECT_TRUE(logout::confirmed(QStringLiteral("您已退出站点，现在将以游客身份")));
}

namespace {
const char* signPageFixture =
    "<strong class=\"vwmy\"><a href=\"space-uid-2.html\" title=\"访问我的空间\">qinghe</a></strong>\n"
    "<input type=\"hidden\" name=\"formhash\" value=\"beef0001\" />\n"
    "<h1>今天签到了吗？请选择</h1>\n"
    "<p>今日已签到 |3人</p><p>昨日共签到 |5人</p><p>历史最高数 |9人</p>\n"
    "<p><font color=\"#FF0000\"><b>青禾君</b></font> , 您累计已签到: <b>12</b> 天</p>\n"
    "<p>您本月已累计签到:<b>5</b> 天</p>\n"
    "<p>您上次签到时间:<font color=\"#ff00cc\">2026-12-14 00:00</font></p>\n"
    "<p>您目前获得的总奖励为:青贝 <font color=\"#ff00cc\"><b>48</b></font>  , 上次获得的奖励为:青贝 <font color=\"#ff00cc\"><b>4</b></font></p>\n"
    "<p>您目前的等级: <font color=green><b>初来乍到</b></font> , Tips: 您只需再签到 <font color=#FF0000><b>18</b></font> 天就可以提升到下一个等级: <font color=#FF0000><b>常驻居民</b></font></p>\n";
}

TEST(SignPage, TemplateIsExact)
{
    const QString t = signpage::infoTemplate();
    EXPECT_EQ(t.size(), 516);
    EXPECT_EQ(t.count(QStringLiteral("\r\n")), 5);
    EXPECT_EQ(t.count(QStringLiteral("<p>")), 5);
}

TEST(SignPage, FillsEveryValue)
{
    const auto page = signpage::read(QString::fromUtf8(signPageFixture), signpage::infoTemplate());
    EXPECT_EQ(page.today, signpage::SignPage::NotCheckedIn);
    EXPECT_EQ(page.formhash.value_or(""), QStringLiteral("beef0001"));
    EXPECT_EQ(page.nickname.value_or(""), QStringLiteral("qinghe"));
    EXPECT_FALSE(page.info.contains(u'{'));
    for (const char* value : {"<b>3</b>人", "<b>5</b>人", "<b>9</b>人", "<b>青禾君</b>", "<b>12</b> 天",
                              "<b>2026-12-14 00:00</b>", "<b>48</b>", "<b>4</b>", "<b>初来乍到</b>",
                              "<b>18</b>", "<b>常驻居民</b>"})
        EXPECT_TRUE(page.info.contains(QString::fromUtf8(value))) << value;
}

TEST(SignPage, MissingValuesShowADashOnACheckInPage)
{
    // Not a check-in page (logged out, no answer): the bare template.
    EXPECT_EQ(signpage::read({}, signpage::infoTemplate()).info, signpage::infoTemplate());
    EXPECT_EQ(signpage::read({}, signpage::infoTemplate()).today, signpage::SignPage::Unknown);

    QString withoutLevel = QString::fromUtf8(signPageFixture);
    withoutLevel.replace(QStringLiteral("您目前的等级"), QStringLiteral("等级"));
    withoutLevel.replace(QStringLiteral("今天签到了吗"), QStringLiteral("已经签到过了"));
    const auto page = signpage::read(withoutLevel, signpage::infoTemplate());
    EXPECT_EQ(page.today, signpage::SignPage::CheckedIn);
    EXPECT_FALSE(page.info.contains(u'{'));
    EXPECT_TRUE(page.info.contains(QStringLiteral("您目前的等级: <font color=green><b>-</b></font>")));
    EXPECT_TRUE(page.info.contains(QStringLiteral("<b>12</b> 天")));
    EXPECT_EQ(page.markup, signpage::SignPage::Classic);

    // Both markers: the first one wins.
    EXPECT_EQ(signpage::read(QStringLiteral("已经签到过了 今天签到了吗"), {}).today, signpage::SignPage::NotCheckedIn);
    // A form hash that is empty or not letters and digits counts as none.
    for (const char* hash : {"", "f00d&qdxq=shuai", "a b", "ab%26"})
        EXPECT_FALSE(signpage::read(QStringLiteral("name=\"formhash\" value=\"%1\" />").arg(QString::fromUtf8(hash)), {}).formhash) << hash;
    EXPECT_EQ(signpage::read(QStringLiteral("name=\"formhash\" value=\"A1b2\" />"), {}).formhash.value_or(""), QStringLiteral("A1b2"));
}

TEST(CheckinSubmit, SentenceBodyAndAnswers)
{
    EXPECT_FALSE(checkinsubmit::prepareSentence(QStringLiteral(" \t\x01 "), QStringLiteral("n")));
    EXPECT_EQ(checkinsubmit::prepareSentence(QStringLiteral(" {昵称}和{昵称} "), QStringLiteral("青")).value_or(""),
              QStringLiteral("青和{昵称}"));
    EXPECT_EQ(checkinsubmit::prepareSentence(QStringLiteral("{昵称}来了"), {}).value_or(""), QStringLiteral("{昵称}来了"));
    EXPECT_EQ(checkinsubmit::prepareSentence(QStringLiteral("\u3000好\u3000"), {}).value_or(""), QStringLiteral("\u3000好\u3000"));

    checkinsubmit::Choice choice{QStringLiteral("shuai"), QStringLiteral("1"), QStringLiteral("3"), {}};
    const QString formhash = QStringLiteral("f+1"); // encoded like any other value
    EXPECT_EQ(checkinsubmit::buildBody(formhash, choice, QStringLiteral("青禾 a"), QStringLiteral("CP936")),
              QStringLiteral("formhash=f%2B1&qdxq=shuai&qdmode=1&todaysay=%C7%E0%BA%CC+a&fastreply=1"));
    choice.sayMode = QStringLiteral("2");
    EXPECT_EQ(checkinsubmit::buildBody(formhash, choice, QStringLiteral("ignored"), QStringLiteral("CP936")),
              QStringLiteral("formhash=f%2B1&qdxq=shuai&qdmode=2&todaysay=&fastreply=3"));

    using A = checkinsubmit::Answer;
    const std::pair<const char*, A::Outcome> rows[] = {
        {"恭喜你签到成功!获得随机奖励 青贝 7 . </div> 您今日已经签到", A::Success},
        {"您今日已经签到，请明天再来！", A::AlreadyDone},
        {"对不起，您所在的用户组未被加入允许签到的行列.", A::GroupRefused},
        {"请修改后再次提交！", A::SentenceRefused},
        {"", A::None},
    };
    for (const auto& [text, outcome] : rows)
        EXPECT_EQ(checkinsubmit::classify(QString::fromUtf8(text)).outcome, outcome) << text;
    EXPECT_EQ(checkinsubmit::classify(QString::fromUtf8(rows[0].first)).reward.value_or(checkinsubmit::Reward{}).amount,
              QStringLiteral("7"));
    EXPECT_FALSE(checkinsubmit::classify(QStringLiteral("恭喜你签到成功")).reward);
}

TEST(Countdown, SecondsToForumMidnight)
{
    const std::pair<const char*, int> rows[] = {
        {"Date: Tue, 15 Dec 2026 15:59:59 GMT", 1},
        {"Date: Tue, 15 Dec 2026 16:00:00 GMT", 0}, // the new day has begun: due now
        {"Date: Tue, 15 Dec 2026 00:00:00 GMT", 57600},
        {"Date: Tue, 15 Dec 2026 23:59:59 GMT", 57601},
        // Times in other headers, before Date, are not the forum's clock.
        {"X-Served: 01:02:03\r\nDate: Tue, 15 Dec 2026 15:00:00 GMT", 3600},
        {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; expires=Wed, 16 Dec 2026 06:00:00 GMT\r\n"
         "date: Tue, 15 Dec 2026 15:59:30 GMT\r\n", 30},
        // A bare CR, a form feed or a NEL inside another header's value starts
        // no line; a name that only ends in "Date" is another header.
        {"X-A: x\rDate: Tue, 15 Dec 2026 01:00:00 GMT\r\nDate: Tue, 15 Dec 2026 15:00:00 GMT\r\n", 3600},
        {"X-A: x\fDate: Tue, 15 Dec 2026 01:00:00 GMT\r\nDate: Tue, 15 Dec 2026 15:00:00 GMT\r\n", 3600},
        {"X-A: x\x85" "Date: Tue, 15 Dec 2026 01:00:00 GMT\r\nDate: Tue, 15 Dec 2026 15:00:00 GMT\r\n", 3600},
        {"X-Date: Tue, 15 Dec 2026 01:00:00 GMT\r\nDate: Tue, 15 Dec 2026 15:00:00 GMT\r\n", 3600},
    };
    for (const auto& [headers, seconds] : rows) {
        const auto t = countdown::readServerTime(QString::fromLatin1(headers));
        ASSERT_TRUE(t) << headers;
        EXPECT_EQ(countdown::secondsToForumMidnight(*t), seconds) << headers;
    }
    EXPECT_FALSE(countdown::readServerTime(QStringLiteral("HTTP/1.1 200 OK\r\nServer: x\r\n")));
    EXPECT_FALSE(countdown::readServerTime(QStringLiteral("HTTP/1.1 200 OK\r\nExpires: Tue, 15 Dec 2026 15:00:00 GMT\r\n")));
    EXPECT_FALSE(countdown::readServerTime({}));
    // Only another header's value holds a time: there is no Date to read.
    EXPECT_FALSE(countdown::readServerTime(QStringLiteral("X-A: x\rDate: Tue, 15 Dec 2026 01:00:00 GMT\r\n")));
    EXPECT_FALSE(countdown::readServerTime(QStringLiteral("Dated: Tue, 15 Dec 2026 01:00:00 GMT\r\n")));
}

TEST(Countdown, TimeToTheNextForumDay)
{
    using namespace std::chrono;
    const auto at = [](sys_days day, hours h, minutes m = minutes(0), milliseconds ms = milliseconds(0)) {
        return duration_cast<milliseconds>((day + h + m + ms).time_since_epoch()).count();
    };
    const sys_days day = 2026y / 12 / 15;
    EXPECT_EQ(countdown::msToNextForumDay(at(day, hours(15), minutes(59), seconds(59))), 1000);
    EXPECT_EQ(countdown::msToNextForumDay(at(day, hours(16))), 86400000); // at midnight: the next one
    EXPECT_EQ(countdown::msToNextForumDay(at(day, hours(16), minutes(0), milliseconds(1))), 86399999);
    EXPECT_EQ(countdown::msToNextForumDay(at(day, hours(0))), 16 * 3600000);
}

TEST(PlainText, ForumWordsFromAnAnswer)
{
    const std::pair<const char*, const char*> rows[] = {
        {"<?xml version=\"1.0\" encoding=\"gbk\"?><root><![CDATA[密码错误次数过多，请 15 分钟后重新登录]]></root>",
         "密码错误次数过多，请 15 分钟后重新登录"},
        {"<div class=\"c\">a &amp; b</div><script>alert('x')</script>\r\n  c", "a & b c"},
        {"<html><body>   </body></html>", ""},
        {"text <unclosed", "text"},
    };
    for (const auto& [answer, words] : rows)
        EXPECT_EQ(readableText(QString::fromUtf8(answer)), QString::fromUtf8(words)) << answer;
    const QString longText = readableText(QString(5000, u'长'), 200);
    EXPECT_EQ(longText.size(), 200);
    EXPECT_TRUE(longText.endsWith(QChar(0x2026)));
}

// A captcha picture drawn in a terminal: two pixel rows per line; ink is
// what is clearly darker than its surroundings, a light-to-dark background
// staying paper; colours as the terminal says it can show them.
TEST(PictureTextTest, HalfBlocksOfASmallPicture)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: built without libpng and giflib; --login saves the picture to a file there";
#else
    // B W B W / B B W W / W B W B, as a PNG.
    QImage image(4, 3, QImage::Format_RGB32);
    const char* rows[] = {"BWBW", "BBWW", "WBWB"};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, rows[y][x] == 'B' ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const auto pixels = picturetext::decode(png);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(picturetext::halfBlocks(*pixels, picturetext::Colours::None), (QStringList{QStringLiteral("█▄▀ "), QStringLiteral(" ▀ ▀")}));
    const QStringList colour = picturetext::halfBlocks(*pixels, picturetext::Colours::TrueColour);
    ASSERT_EQ(colour.size(), 2);
    EXPECT_TRUE(colour[0].startsWith(QStringLiteral("\x1b[38;2;0;0;0m\x1b[48;2;0;0;0m▀\x1b[38;2;255;255;255m\x1b[48;2;0;0;0m▀")));
    EXPECT_TRUE(colour[0].endsWith(QStringLiteral("\x1b[0m")));
    EXPECT_TRUE(picturetext::halfBlocks(*pixels, picturetext::Colours::Palette)[0].startsWith(
        QStringLiteral("\x1b[38;5;16m\x1b[48;5;16m▀\x1b[38;5;231m")));

    // Dark glyphs on a background running from white to mid grey: only the glyphs are ink.
    QImage gradient(60, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            const int paper = 255 - x * 2;
            const bool glyph = (x % 20 >= 8 && x % 20 < 12) && y >= 4 && y < 16;
            gradient.setPixel(x, y, glyph ? qRgb(paper / 3, paper / 3, paper / 3) : qRgb(paper, paper, paper));
        }
    png.clear();
    buffer.close();
    ASSERT_TRUE(gradient.save(&buffer, "PNG"));
    const QStringList drawn = picturetext::halfBlocks(*picturetext::decode(png), picturetext::Colours::None);
    ASSERT_EQ(drawn.size(), 10);
    EXPECT_EQ(drawn[0], QString(60, u' '));
    const QString bar = QString(8, u' ') + QString(4, u'█') + QString(8, u' ');
    EXPECT_EQ(drawn[4], bar + bar + bar);

    // The simulated forum's GIF, and anything else.
    const std::string gif = forumsim::drawCaptchaGif("AB12");
    const auto fromGif = picturetext::decode(QByteArray::fromStdString(gif));
    ASSERT_TRUE(fromGif);
    EXPECT_EQ(picturetext::shrinkToWidth(*fromGif, 100).width, fromGif->width / ((fromGif->width + 99) / 100));
    EXPECT_FALSE(picturetext::decode("<html>not a picture</html>"));
    EXPECT_FALSE(picturetext::decode(QByteArray::fromStdString(gif).left(40)));

    EXPECT_EQ(picturetext::coloursOf("xterm-256color", "truecolor"), picturetext::Colours::TrueColour);
    EXPECT_EQ(picturetext::coloursOf("xterm-256color", ""), picturetext::Colours::Palette);
    EXPECT_EQ(picturetext::coloursOf("vt100", ""), picturetext::Colours::None);
    EXPECT_EQ(picturetext::coloursOf("dumb", "truecolor"), picturetext::Colours::None);
#endif
}
