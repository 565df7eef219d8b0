// Logging in on a forum without the captcha service: its own picture
// captcha, its login question, or nothing at all, read from its login form.
#include "WindowFixture.h"

#include "core/forum/ForumCaptcha.h"
#include "core/forum/ForumState.h"
#include "core/forum/LoginPage.h"
#include "core/forum/LoginSubmit.h"

// ---- Reading the forum's login form and its answers ---------------------------

TEST(ForumLoginForm, WhatTheFormAsksFor)
{
    // The markup of a Discuz! X3.5 login page, as the forum serves it.
    const QString picture = QStringLiteral(
        "<form method=\"post\" action=\"member.php?mod=logging&amp;action=login&amp;loginsubmit=yes&amp;loginhash=Lt7QQ\">"
        "<input type=\"hidden\" name=\"formhash\" value=\"69eed85b\" />"
        "<span id=\"seccode_cSViZCU6\"></span><script type=\"text/javascript\" reload=\"1\">updateseccode('cSViZCU6', "
        "'<div class=\"rfm\"><table><tr><th><sec>: </th><td><sec><br /><sec></td></tr></table></div>', 'member::logging');"
        "</script>");
    const QString question = QStringLiteral(
        "<span id=\"secqaa_qSViZCU6\"></span><script type=\"text/javascript\" reload=\"1\">updatesecqaa('qSViZCU6', "
        "'<div class=\"rfm\"><sec></div>', 'member::logging');</script>");
    struct Row {
        QString page;
        bool asksPicture;
        std::optional<QString> seccodeHash;
        bool asksQuestion;
        std::optional<QString> secqaaHash;
    } rows[] = {
        {QStringLiteral("<form><input type=\"hidden\" name=\"formhash\" value=\"ab12\" /></form>"), false, {}, false, {}},
        {picture, true, QStringLiteral("cSViZCU6"), false, {}},
        {picture + question, true, QStringLiteral("cSViZCU6"), true, QStringLiteral("qSViZCU6")},
        {question, false, {}, true, QStringLiteral("qSViZCU6")},
        // Hashes that do not look like the forum's are never used.
        {QStringLiteral("<span id=\"seccode_cS&username=evil\"></span>"), true, {}, false, {}},
        {QStringLiteral("updatesecqaa('qS/../x', '', 'member::logging')"), false, {}, true, {}},
    };
    for (const Row& row : rows) {
        const loginpage::LoginPage form = loginpage::read(row.page);
        SCOPED_TRACE(row.page.left(60).toStdString());
        EXPECT_EQ(form.asksPicture, row.asksPicture);
        EXPECT_EQ(form.seccodeHash, row.seccodeHash);
        EXPECT_EQ(form.asksQuestion, row.asksQuestion);
        EXPECT_EQ(form.secqaaHash, row.secqaaHash);
    }
    const loginpage::LoginPage form = loginpage::read(picture);
    EXPECT_EQ(form.formhash, QStringLiteral("69eed85b"));
    EXPECT_EQ(form.loginhash, QStringLiteral("Lt7QQ"));
}

TEST(ForumLoginForm, ChecksQuestionsAndCodes)
{
    using C = forumcaptcha::CheckOutcome;
    EXPECT_EQ(forumcaptcha::readCheck(QStringLiteral("<?xml version=\"1.0\" encoding=\"gbk\"?><root><![CDATA[succeed]]></root>")), C::Succeed);
    EXPECT_EQ(forumcaptcha::readCheck(QStringLiteral("<root><![CDATA[invalid]]></root>")), C::Invalid);
    EXPECT_EQ(forumcaptcha::readCheck(QStringLiteral("Access Denied")), C::Unknown);

    // The question script as the forum sends it; quotes inside come escaped.
    const QString script = QStringLiteral(
        "if($('secqaa_qSViZCU6')) {\n\tvar string = '<input name=\"secqaahash\" type=\"hidden\" value=\"qSViZCU6\" />' + "
        "sectplcode[0] + '验证问答' + sectplcode[1] + '<input name=\"secanswer\" onblur=\"checksec(\\'qaa\\', \\'qSViZCU6\\')\" />' +\n"
        "\t\tsectplcode[2] + '%1' + sectplcode[3];\n}");
    EXPECT_EQ(forumcaptcha::readQuestion(script.arg(QStringLiteral("中国的首都是哪座城市？"))), QStringLiteral("中国的首都是哪座城市？"));
    EXPECT_EQ(forumcaptcha::readQuestion(script.arg(QStringLiteral("<b>1 + 2</b> = ? it\\'s easy"))), QStringLiteral("1 + 2 = ? it's easy"));
    EXPECT_FALSE(forumcaptcha::readQuestion(QStringLiteral("Access Denied")));
    EXPECT_EQ(forumcaptcha::readQuestion(script.arg(QString(5000, QChar(u'问'))))->size(), 200);

    // Only a code that looks whole is worth one of a picture's few checks.
    for (const auto& [code, complete] : std::vector<std::pair<QString, bool>>{
             {QStringLiteral("B3K"), false}, {QStringLiteral(" B3K7 "), true}, {QStringLiteral("青禾"), true},
             {QStringLiteral("青"), false}, {QString(), false}})
        EXPECT_EQ(forumcaptcha::looksComplete(code), complete) << code.toStdString();

    // Addresses carry the hash and the code form-encoded, on the forum's host.
    EXPECT_EQ(forumcaptcha::checkAddress(QStringLiteral("http://f"), QStringLiteral("cSab"), QStringLiteral(" b&3 ")),
              QStringLiteral("http://f/misc.php?mod=seccode&action=check&inajax=1&modid=member%3A%3Alogging&idhash=cSab&secverify=b%263"));
    EXPECT_EQ(forumcaptcha::pictureAddress(QStringLiteral("http://f"), QStringLiteral("cSab"), 123456),
              QStringLiteral("http://f/misc.php?mod=seccode&update=23456&idhash=cSab"));
}

TEST(ForumLoginForm, BodyCarriesTheForumsOwnFields)
{
    ForumState state;
    state.formhash = QStringLiteral("fh01");
    state.loginCheck = forumcaptcha::Kind::Picture;
    state.seccodeHash = QStringLiteral("cSab12");
    state.secqaaHash = QStringLiteral("qSab12");
    loginsubmit::Typed typed;
    typed.user = QStringLiteral(" tester ");
    typed.password = QStringLiteral("p&w");
    typed.captchaAnswer = QStringLiteral(" k3b7 ");
    typed.loginQuestionAnswer = QStringLiteral(" 北京 ");
    typed.rememberLogin = true;
    EXPECT_EQ(loginsubmit::buildForumBody(state, typed, QStringLiteral("http://f"), QStringLiteral("CP936")),
              QStringLiteral("formhash=fh01&referer=http%3A%2F%2Ff%2Fplugin.php%3Fid%3Ddsu%5Fpaulsign%3Asign"
                             "&loginfield=username&username=tester&password=p%26w&questionid=0&answer="
                             "&seccodehash=cSab12&seccodemodid=member%3A%3Alogging&seccodeverify=k3b7"
                             "&secqaahash=qSab12&secanswer=%B1%B1%BE%A9&cookietime=2592000"));

    ForumState none;
    none.formhash = QStringLiteral("fh01");
    none.loginCheck = forumcaptcha::Kind::None;
    typed.rememberLogin = false;
    const QString plain = loginsubmit::buildForumBody(none, typed, QStringLiteral("http://f"), QStringLiteral("UTF-8"));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("&questionid=0&answer="))) << plain.toStdString();

    // Local checks: a code while a picture is asked (not one the forum
    // called wrong), an answer while a question is.
    typed.captchaAnswer.clear();
    EXPECT_EQ(loginsubmit::forumLocalCheck(typed, state), loginsubmit::captchaNeededWarning);
    typed.captchaAnswer = QStringLiteral("k3b7");
    state.rejectedCodes.insert(QStringLiteral("K3B7"));
    EXPECT_EQ(loginsubmit::forumLocalCheck(typed, state), loginsubmit::captchaNeededWarning);
    state.rejectedCodes.clear();
    typed.loginQuestionAnswer = QStringLiteral("  ");
    EXPECT_EQ(loginsubmit::forumLocalCheck(typed, state), loginsubmit::loginQuestionWarning);
    EXPECT_FALSE(loginsubmit::forumLocalCheck(typed, none));
}

// ---- Through the window, against the simulated forum in each mode --------------

class ForumLoginTest : public WindowFixture, public ::testing::WithParamInterface<forumsim::Charset> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        config.captchaApiBase.clear(); // no captcha service: the forum's own form decides
        config.forumCodePage.clear();  // sent in what the forum's pages declare
        sim.setCharset(GetParam());
    }
    QLabel* picture() const { return child<QLabel>("captchaPicture"); }
    void typeLogin(const QString& password = {})
    {
        type(edit("userEdit"), QStringLiteral("qinghe"));
        type(edit("passwordEdit"), password.isEmpty() ? QString::fromStdString(sim.member("qinghe").password) : password);
    }
    // The last login post the forum received, decoded field by field.
    QString lastLoginField(const QString& name) const
    {
        const auto posts = received("/member.php?mod=logging&action=login&loginsubmit=yes");
        if (posts.empty())
            return QStringLiteral("<no post>");
        for (const QByteArray& pair : QByteArray::fromStdString(posts.back().body).split('&'))
            if (pair.startsWith(name.toLatin1() + "="))
                return QString::fromLatin1(pair.mid(name.size() + 1));
        return QStringLiteral("<absent>");
    }
    size_t picturesServed() const { return received("/misc.php?mod=seccode&update=").size(); }
};

INSTANTIATE_TEST_SUITE_P(Charsets, ForumLoginTest, ::testing::Values(forumsim::Charset::Gbk, forumsim::Charset::Utf8));

TEST_P(ForumLoginTest, NoCaptchaNameAndPasswordAreEnough)
{
    sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
    forumsim::Member m = sim.member("qinghe");
    m.questionId = 2;
    m.answer = "青山";
    sim.setMember(m);
    open();
    probe();
    EXPECT_EQ(picture()->text(), QStringLiteral("论坛未要求验证码"));
    EXPECT_FALSE(edit("captchaEdit")->isEnabled());
    EXPECT_TRUE(button("loginButton")->isEnabled());

    typeLogin();
    choose(list("questionList"), 2);
    type(edit("answerEdit"), QStringLiteral("青山"));
    click(button("loginButton"));
    EXPECT_EQ(panel(5), QStringLiteral("登录成功"));
    EXPECT_TRUE(session->state().loggedIn);
    EXPECT_EQ(lastLoginField(QStringLiteral("questionid")), QStringLiteral("2"));
    EXPECT_EQ(lastLoginField(QStringLiteral("seccodeverify")), QStringLiteral("<absent>"));
    EXPECT_TRUE(received("/misc.php").empty());
    EXPECT_TRUE(boxes.empty());

    // Logged out and in again: the first login works (the login form is read
    // afresh; the member's form hash went with the logout).
    trigger(QStringLiteral("注销账号"));
    ASSERT_FALSE(session->state().loggedIn);
    click(button("loginButton"));
    EXPECT_EQ(panel(5), QStringLiteral("登录成功"));
    EXPECT_TRUE(session->state().loggedIn);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? std::string() : boxes[0].text.toStdString());
}

TEST_P(ForumLoginTest, PictureRightCodeAfterAWrongOneAnyCase)
{
    sim.setLoginCaptcha(forumsim::LoginCaptcha::Picture);
    open();
    probe();
    EXPECT_FALSE(button("loginButton")->isEnabled()); // a picture first
    click(button("captchaButton"));
    ASSERT_EQ(picturesServed(), 1u);
    // The forum's 150 x 60 picture fills the 300 x 120 area in proportion.
    EXPECT_EQ(picture()->pixmap().size(), QSize(300, 120));
    EXPECT_TRUE(edit("captchaEdit")->isEnabled());
    EXPECT_TRUE(button("loginButton")->isEnabled());

    const QString code = QString::fromStdString(sim.latestSeccode());
    const QString wrong = code == u"BBBB" ? QStringLiteral("CCCC") : QStringLiteral("BBBB");
    type(edit("captchaEdit"), wrong);
    EXPECT_EQ(child<QLabel>("captchaStatusPicture")->pixmap().toImage(), QPixmap(QStringLiteral(":/error")).toImage());
    typeLogin();
    click(button("loginButton"));
    ASSERT_EQ(boxes.size(), 1u); // the forum already called that code wrong: nothing is sent
    EXPECT_EQ(boxes[0].text, QStringLiteral("请输入正确的验证码"));
    EXPECT_TRUE(received("/member.php?mod=logging&action=login&loginsubmit=yes").empty());

    type(edit("captchaEdit"), code.toLower());
    EXPECT_EQ(child<QLabel>("captchaStatusPicture")->pixmap().toImage(), QPixmap(QStringLiteral(":/ri")).toImage());
    click(button("loginButton"));
    EXPECT_EQ(panel(5), QStringLiteral("登录成功"));
    EXPECT_EQ(lastLoginField(QStringLiteral("seccodeverify")), code.toLower());
    EXPECT_EQ(lastLoginField(QStringLiteral("seccodemodid")), QStringLiteral("member%3A%3Alogging"));
    EXPECT_EQ(sim.seccodeChecks(), 2); // three-character prefixes were never sent
}

TEST_P(ForumLoginTest, OversizedPictureIsRefused)
{
    sim.setLoginCaptcha(forumsim::LoginCaptcha::Picture);
    sim.setPictureKind(forumsim::PictureKind::Oversized);
    open();
    probe();
    click(button("captchaButton"));
    ASSERT_EQ(picturesServed(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("图片太大"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(picture()->pixmap().isNull());
    EXPECT_FALSE(edit("captchaEdit")->isEnabled());
}

TEST_P(ForumLoginTest, RefusedLoginFetchesANewPictureAndSaysWhy)
{
    sim.setLoginCaptcha(forumsim::LoginCaptcha::Picture);
    open();
    probe();
    click(button("captchaButton"));
    const std::string first = sim.latestSeccode();
    type(edit("captchaEdit"), QString::fromStdString(first));
    typeLogin(QStringLiteral("not-the-password"));
    click(button("loginButton"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("登录失败，您还可以尝试 4 次"));
    // The code went with the post: a new picture came by itself.
    EXPECT_EQ(picturesServed(), 2u);
    EXPECT_TRUE(edit("captchaEdit")->text().isEmpty());

    // The old code is dead at the forum; the new one logs in at once.
    type(edit("captchaEdit"), QString::fromStdString(sim.latestSeccode()));
    typeLogin();
    click(button("loginButton"));
    EXPECT_EQ(panel(5), QStringLiteral("登录成功"));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_P(ForumLoginTest, NeverMoreThanFourChecksForOnePicture)
{
    sim.setLoginCaptcha(forumsim::LoginCaptcha::Picture);
    open();
    probe();
    click(button("captchaButton"));
    const QString code = QString::fromStdString(sim.latestSeccode());
    int typed = 0;
    for (const char* guess : {"2222", "3333", "4444", "6666", "7777", "8888"}) {
        if (code == QLatin1String(guess))
            continue;
        type(edit("captchaEdit"), QString::fromLatin1(guess));
        ++typed;
    }
    ASSERT_GE(typed, 5);
    EXPECT_EQ(sim.seccodeChecks(), 4);
    EXPECT_TRUE(panel(5).contains(QStringLiteral("获取验证码"))) << panel(5).toStdString();

    // The code was checked four times, so it still lives: the login with it works.
    type(edit("captchaEdit"), code);
    EXPECT_EQ(sim.seccodeChecks(), 4);
    typeLogin();
    click(button("loginButton"));
    EXPECT_EQ(panel(5), QStringLiteral("登录成功"));
}

TEST_P(ForumLoginTest, LoginQuestionAskedAnsweredInTheForumsCharset)
{
    sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
    sim.setLoginQuestion(true);
    open();
    probe();
    QLabel* question = child<QLabel>("loginQuestionLabel");
    QLineEdit* answer = edit("loginQuestionEdit");
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->text(), QStringLiteral("中国的首都是哪座城市？"));

    typeLogin();
    click(button("loginButton"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, loginsubmit::loginQuestionWarning);

    type(answer, QStringLiteral("上海"));
    click(button("loginButton"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, QStringLiteral("抱歉，验证问答填写错误"));
    EXPECT_TRUE(answer->text().isEmpty()); // a new question was asked for

    type(answer, QStringLiteral("北京"));
    click(button("loginButton"));
    EXPECT_EQ(panel(5), QStringLiteral("登录成功"));
    EXPECT_EQ(lastLoginField(QStringLiteral("secanswer")), GetParam() == forumsim::Charset::Utf8
                                                               ? QStringLiteral("%E5%8C%97%E4%BA%AC")
                                                               : QStringLiteral("%B1%B1%BE%A9"));
}

// The forum's question is shown as the plain text it reads as: no control
// reorders it, and no markup in it is taken as markup (the tooltip neither).
TEST_P(ForumLoginTest, LoginQuestionIsPlainText)
{
    sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
    struct Row {
        const char* written; // as the forum's script writes it
        const char* shown;
        bool utf8Only; // GBK has no bidirectional controls
    } rows[] = {
        {"中国的\u202e市城座哪\u202c是首都？\u2066\u200f", "中国的市城座哪是首都？", true},
        {"&lt;b&gt;北京&lt;/b&gt;的拼音？&lt;img src=x&gt;", "<b>北京</b>的拼音？<img src=x>", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        if (row.utf8Only && GetParam() != forumsim::Charset::Utf8)
            continue;
        sim.setLoginQuestion(true, row.written);
        open();
        probe();
        QLabel* question = child<QLabel>("loginQuestionLabel");
        const QString shown = QString::fromUtf8(row.shown);
        EXPECT_EQ(question->text(), shown);
        EXPECT_EQ(question->textFormat(), Qt::PlainText);
        // A tooltip is rich text when it looks like it.
        QTextDocument tip;
        if (Qt::mightBeRichText(question->toolTip()))
            tip.setHtml(question->toolTip());
        else
            tip.setPlainText(question->toolTip());
        EXPECT_EQ(tip.toPlainText(), shown);
    }
}

TEST_P(ForumLoginTest, HostileIdHashNeverReachesARequest)
{
    sim.setLoginCaptcha(forumsim::LoginCaptcha::Picture);
    sim.setSeccodeHashOverride("cS&username=evil&update=1");
    open();
    probe();
    click(button("captchaButton"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("验证码"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(received("/misc.php").empty());
    EXPECT_FALSE(edit("captchaEdit")->isEnabled());
    for (const auto& r : sim.requests())
        EXPECT_EQ(r.target.find("evil"), std::string::npos) << r.target;
}
