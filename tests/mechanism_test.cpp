// The check-in mechanisms against the simulated forum's real pages (both
// charsets), fetched with the core's own HTTP client: their pages, their
// check-ins and answers, detection, the forum's own moods, the URL filter,
// and the sentence rules.
#include "core/forum/CheckinMechanism.h"
#include "core/forum/CheckinSubmit.h"
#include "core/forum/ForumMoods.h"
#include "core/forum/ForumSession.h"
#include "core/forum/SentenceRules.h"
#include "core/net/AbortSignal.h"
#include "core/net/CookieStore.h"
#include "core/net/Exchange.h"
#include "core/net/MatchFirst.h"
#include "core/settings/Lists.h"
#include "forumsim/ForumSim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using mechanism::Answer;
using mechanism::DayPage;
using mechanism::Kind;
using forumsim::Charset;
using forumsim::Plugin;

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

const char* todayName(DayPage::Today t)
{
    static const char* const names[] = {"NotCheckedIn", "CheckedIn", "Guest", "Absent", "Unknown"};
    return names[t];
}

const char* outcomeName(Answer::Outcome o)
{
    static const char* const names[] = {"Success", "AlreadyDone", "GroupRefused", "SentenceRefused", "LoginGone",
                                        "None", "GuestOrGroupRefused", "Blacklisted", "MoodRefused", "StaleFormhash",
                                        "Absent", "Unavailable", "OutsideHours"};
    return names[o];
}

// A member's side of the simulated forum: its own cookie store and the
// core's HTTP client, in the forum's code page.
class Browser {
public:
    Browser(const QString& dir, const QString& name, const QString& codePage)
        : cookies_(dir + u'/' + name + QStringLiteral(".cookies")), exchange_(cookies_, abort_, codePage)
    {
    }
    Exchange& exchange() { return exchange_; }
    ForumAnswer get(const QString& url) { return exchange_.get(url); }

private:
    CookieStore cookies_;
    AbortSignal abort_;
    Exchange exchange_;
};

struct Attempt {
    DayPage page;
    std::optional<mechanism::Request> request;
    ForumAnswer answer;
    Answer classified;
};

class MechanismTest : public ::testing::TestWithParam<Charset> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sim.setCharset(GetParam());
        sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
        ASSERT_GT(sim.start(0), 0);
        base = QString::fromStdString(sim.base());
        member = std::make_unique<Browser>(dir.path(), QStringLiteral("member"), codePage());
        ASSERT_TRUE(logIn(*member));
    }
    void TearDown() override { sim.stop(); }

    QString codePage() const { return GetParam() == Charset::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GBK"); }

    bool logIn(Browser& browser)
    {
        const ForumAnswer form = browser.get(base + QStringLiteral("/member.php?mod=logging&action=login"));
        const QString formhash = MatchFirst(form.text, QStringLiteral("name=\"formhash\" value=\"(.*?)\"")).group(1);
        const QString loginhash = MatchFirst(form.text, QStringLiteral("loginhash=(L[0-9a-f]+)")).group(1);
        const ForumAnswer welcome = browser.exchange().send(
            base + QStringLiteral("/member.php?mod=logging&action=login&loginsubmit=yes&loginhash=%1&inajax=1").arg(loginhash),
            QStringLiteral("POST"),
            QStringLiteral("formhash=%1&username=qinghe&password=qinghe123&questionid=0&answer=&cookietime=2592000").arg(formhash));
        return welcome.text.contains(QStringLiteral("欢迎您回来"));
    }

    DayPage readPages(Browser& browser, const mechanism::Mechanism& m)
    {
        QStringList texts;
        for (const QString& address : m.pageAddresses(base)) {
            const ForumAnswer page = browser.get(address);
            texts << (page.received ? page.text : QString());
        }
        return m.read(texts);
    }

    // Reads the mechanism's pages, builds its check-in and sends it.
    Attempt attempt(Kind kind, Browser& browser, const mechanism::Choice& choice = defaultChoice(),
                    const std::function<void(DayPage&)>& tamper = {})
    {
        const auto m = mechanism::make(kind);
        Attempt a;
        a.page = readPages(browser, *m);
        if (tamper)
            tamper(a.page);
        a.request = m->checkinRequest(base, a.page, choice, codePage());
        if (!a.request)
            return a;
        a.answer = browser.exchange().send(a.request->address, a.request->method, a.request->body, a.request->referer);
        a.classified = m->classify(a.answer.status, a.answer.text);
        return a;
    }

    static mechanism::Choice defaultChoice()
    {
        mechanism::Choice c;
        c.mood = QStringLiteral("kx");
        c.sentence = QStringLiteral("今天天气不错，来签个到");
        return c;
    }

    QTemporaryDir dir;
    forumsim::ForumSim sim;
    QString base;
    std::unique_ptr<Browser> member;
};

INSTANTIATE_TEST_SUITE_P(Charsets, MechanismTest, ::testing::Values(Charset::Gbk, Charset::Utf8),
                         [](const auto& info) { return info.param == Charset::Gbk ? "Gbk" : "Utf8"; });

// One row: what the forum is set to, who asks, and what the page and the
// answer must say.
struct Row {
    const char* name;
    Kind kind;
    std::function<void(forumsim::ForumSim&)> setUp;
    bool guest;
    DayPage::Today page;
    bool sent; // a check-in request was built
    Answer::Outcome outcome;
};

TEST_P(MechanismTest, EachMechanismReadsItsPageAndClassifiesItsAnswer)
{
    auto nothing = [](forumsim::ForumSim&) {};
    auto refuseGroup = [](forumsim::ForumSim& s) { s.setGroupRefused("qinghe", true); };
    auto blacklist = [](forumsim::ForumSim& s) { s.setBlacklisted("qinghe", true); };
    auto refuseDsuGroup = [](forumsim::ForumSim& s) {
        forumsim::Member m = s.member("qinghe");
        m.mayCheckIn = false;
        s.setMember(m);
    };
    auto taskOn = [](forumsim::ForumSim& s) { s.setDailyTask(forumsim::DailyTaskMode::Hours); };
    auto taskOff = [](forumsim::ForumSim& s) { s.setDailyTask(forumsim::DailyTaskMode::Off); };
    const Row rows[] = {
        {"dsu_paulsign not yet", Kind::DsuPaulsign, nothing, false, DayPage::NotCheckedIn, true, Answer::Success},
        {"dsu_paulsign refused group", Kind::DsuPaulsign, refuseDsuGroup, false, DayPage::NotCheckedIn, true, Answer::GroupRefused},
        {"dsu_paulsign blacklisted", Kind::DsuPaulsign, blacklist, false, DayPage::NotCheckedIn, true, Answer::Blacklisted},
        {"dsu_paulsign guest", Kind::DsuPaulsign, nothing, true, DayPage::Guest, false, Answer::None},
        {"k_misign not yet", Kind::KMisign, nothing, false, DayPage::NotCheckedIn, true, Answer::Success},
        {"k_misign refused group", Kind::KMisign, refuseGroup, false, DayPage::NotCheckedIn, true, Answer::GuestOrGroupRefused},
        {"k_misign blacklisted", Kind::KMisign, blacklist, false, DayPage::NotCheckedIn, true, Answer::Blacklisted},
        {"k_misign guest", Kind::KMisign, nothing, true, DayPage::Guest, false, Answer::None},
        {"dc_signin never", Kind::DcSignin, nothing, false, DayPage::NotCheckedIn, true, Answer::Success},
        {"dc_signin refused group", Kind::DcSignin, refuseGroup, false, DayPage::NotCheckedIn, true, Answer::GroupRefused},
        {"dc_signin guest", Kind::DcSignin, nothing, true, DayPage::Guest, false, Answer::None},
        {"task offered", Kind::DailyTask, taskOn, false, DayPage::NotCheckedIn, true, Answer::Success},
        {"task system closed", Kind::DailyTask, taskOff, false, DayPage::Absent, false, Answer::None},
        {"task guest", Kind::DailyTask, taskOn, true, DayPage::Guest, false, Answer::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        forumsim::ForumSim& s = sim;
        s.setGroupRefused("qinghe", false);
        s.setBlacklisted("qinghe", false);
        s.resetCheckins("qinghe");
        forumsim::Member m = s.member("qinghe");
        m.mayCheckIn = true;
        s.setMember(m);
        row.setUp(s);
        Browser guest(dir.path(), QStringLiteral("guest"), codePage());
        const Attempt a = attempt(row.kind, row.guest ? guest : *member);
        EXPECT_STREQ(todayName(a.page.today), todayName(row.page));
        EXPECT_EQ(a.request.has_value(), row.sent);
        if (row.sent) {
            EXPECT_STREQ(outcomeName(a.classified.outcome), outcomeName(row.outcome)) << a.answer.text.toStdString();
        }
        if (row.outcome != Answer::Success || !row.sent)
            continue;
        // Once done: the page says so, and a second check-in is "already".
        const Attempt again = attempt(row.kind, *member);
        EXPECT_STREQ(todayName(again.page.today), todayName(DayPage::CheckedIn));
        if (again.request) {
            EXPECT_STREQ(outcomeName(again.classified.outcome), outcomeName(Answer::AlreadyDone));
        } else {
            EXPECT_EQ(row.kind, Kind::DailyTask); // the list offers no task once it is drawn
        }
    }
}

TEST_P(MechanismTest, KMisignRecordAndTextAnswers)
{
    const auto m = mechanism::make(Kind::KMisign);
    const DayPage before = readPages(*member, *m);
    EXPECT_EQ(before.valueOf(QStringLiteral("今日签到之星")), QStringLiteral("暂无内容"));
    EXPECT_EQ(before.valueOf(QStringLiteral("总天数")), QStringLiteral("-")); // never checked in
    const Attempt first = attempt(Kind::KMisign, *member);
    ASSERT_TRUE(first.request);
    // The link's form hash, in the plain-text format.
    EXPECT_EQ(first.request->address, base + QStringLiteral("/plugin.php?id=k_misign:sign&operation=qiandao&formhash=")
                                          + *before.formhash + QStringLiteral("&format=text"));
    EXPECT_EQ(first.request->method, QStringLiteral("GET"));
    EXPECT_TRUE(first.answer.text.contains(QStringLiteral("<root><![CDATA[已签到]]></root>")));
    const DayPage done = readPages(*member, *m);
    EXPECT_EQ(done.valueOf(QStringLiteral("今日排名")), QStringLiteral("1"));
    EXPECT_EQ(done.valueOf(QStringLiteral("连续签到")), QStringLiteral("1"));
    EXPECT_EQ(done.valueOf(QStringLiteral("总天数")), QStringLiteral("1"));
    EXPECT_EQ(done.valueOf(QStringLiteral("签到等级")), QStringLiteral("1"));
    EXPECT_EQ(done.valueOf(QStringLiteral("今日签到人数")), QStringLiteral("1"));
    EXPECT_EQ(done.valueOf(QStringLiteral("今日签到之星")), QStringLiteral("qinghe"));
    const int reward = done.valueOf(QStringLiteral("积分奖励")).toInt();
    EXPECT_TRUE(reward >= 12 && reward <= 13) << reward; // 2..3, and 10 more for the day's first
    EXPECT_EQ(done.nickname, QStringLiteral("qinghe"));
    EXPECT_EQ(sim.pluginDays("qinghe", Plugin::KMisign), 1);

    // The plugin's other answer formats, as the real plugin words them.
    struct Case {
        const char* text;
        Answer::Outcome outcome;
        const char* reward;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root><![CDATA[已签到]]></root>", Answer::Success, ""},
        {"<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<root><![CDATA[今日已签]]></root>", Answer::AlreadyDone, ""},
        {"<root><![CDATA[<div class=\"qdleft\"></div><h3>签到成功</h3><p>获得随机奖励 12金钱。</p>]]></root>", Answer::Success, "12"},
        {"<root><![CDATA[<a href=\"plugin.php?id=k_misign:sign\" id=\"k_misign_topb\"><img alt=\"今日已签\"></a>]]></root>",
         Answer::Success, ""},
        {"<root><![CDATA[您所在用户组不允许使用]]></root>", Answer::GuestOrGroupRefused, ""},
        {"<root><![CDATA[您已经被列入黑名单]]></root>", Answer::Blacklisted, ""},
        {"<root><![CDATA[]]></root>", Answer::None, ""}, // format=empty: the page settles it
        {"\xEF\xBB\xBF", Answer::None, ""},
        {"<div id=\"messagetext\"><p>插件不存在或已关闭</p></div>", Answer::Absent, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Answer a = m->classify(200, QString::fromUtf8(c.text));
        EXPECT_STREQ(outcomeName(a.outcome), outcomeName(c.outcome));
        EXPECT_EQ(a.reward ? a.reward->amount : QString(), QString::fromUtf8(c.reward));
    }
}

TEST_P(MechanismTest, KMisignAnswersEveryFormatOnTheSimulator)
{
    // What the simulator answers per format= is what the real plugin sends.
    const auto m = mechanism::make(Kind::KMisign);
    const QString hash = *readPages(*member, *m).formhash;
    const QString checkin = base + QStringLiteral("/plugin.php?id=k_misign:sign&operation=qiandao&formhash=") + hash;
    const ForumAnswer bare = member->get(checkin);
    EXPECT_EQ(bare.body, GetParam() == Charset::Utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray());
    EXPECT_EQ(sim.pluginDays("qinghe", Plugin::KMisign), 1); // it did check in
    const ForumAnswer again = member->get(checkin + QStringLiteral("&format=empty"));
    EXPECT_TRUE(again.body.startsWith(QByteArray("<?xml version=\"1.0\" encoding=\"")
                                      + (GetParam() == Charset::Utf8 ? "utf-8" : "gbk") + "\"?>\r\n<root><![CDATA["));
    EXPECT_STREQ(outcomeName(m->classify(again.status, again.text).outcome), outcomeName(Answer::AlreadyDone));
    // The bytes of 今日已签 in the site's charset.
    EXPECT_TRUE(again.body.contains(GetParam() == Charset::Utf8 ? QByteArray("\xe4\xbb\x8a\xe6\x97\xa5\xe5\xb7\xb2\xe7\xad\xbe")
                                                                : QByteArray("\xbd\xf1\xc8\xd5\xd2\xd1\xc7\xa9")));
}

TEST_P(MechanismTest, DcSigninFormMoodsRecordAndReferer)
{
    const auto m = mechanism::make(Kind::DcSignin);
    const DayPage never = readPages(*member, *m);
    ASSERT_EQ(never.moods.size(), 10);
    EXPECT_EQ(never.moods[0], (moods::Mood{QStringLiteral("1"), QStringLiteral("开心"),
                                           QStringLiteral("source/plugin/dc_signin/images/emot/1.jpg")}));
    EXPECT_EQ(never.moods[9].caption, QStringLiteral("闭嘴"));
    mechanism::Choice choice = defaultChoice();
    choice.mood = QStringLiteral("3");
    const Attempt first = attempt(Kind::DcSignin, *member, choice);
    ASSERT_TRUE(first.request);
    EXPECT_EQ(first.request->referer, base + QStringLiteral("/plugin.php?id=dc_signin"));
    EXPECT_TRUE(first.request->body.contains(QStringLiteral("&emotid=3&")));
    EXPECT_STREQ(outcomeName(first.classified.outcome), outcomeName(Answer::Success));
    const DayPage done = readPages(*member, *m);
    EXPECT_EQ(done.valueOf(QStringLiteral("累计已签到")), QStringLiteral("1"));
    EXPECT_EQ(done.valueOf(QStringLiteral("本月已签到")), QStringLiteral("1"));
    EXPECT_EQ(done.valueOf(QStringLiteral("连续签到")), QStringLiteral("1"));
    const int reward = done.valueOf(QStringLiteral("已获得金钱")).toInt();
    EXPECT_TRUE(reward >= 10 && reward <= 50) << reward;
    EXPECT_EQ(done.valueOf(QStringLiteral("上次奖励")), QStringLiteral("金钱 ") + QString::number(reward));
    EXPECT_TRUE(done.lastCheckinDay.isValid());
    EXPECT_EQ(done.valueOf(QStringLiteral("今日已签到")), QStringLiteral("1"));
}

TEST_P(MechanismTest, DcSigninRefusesAnotherHostsRefererAndUnknownMoods)
{
    const auto m = mechanism::make(Kind::DcSignin);
    const DayPage page = readPages(*member, *m);
    auto post = [&](const QString& emotid, const QString& referer) {
        mechanism::Choice choice = defaultChoice();
        choice.mood = emotid;
        auto request = m->checkinRequest(base, page, choice, codePage());
        EXPECT_TRUE(request);
        // Sent as built, the body's mood replaced by the one asked for.
        QString body = request->body;
        body.replace(QRegularExpression(QStringLiteral("emotid=[^&]*")), QStringLiteral("emotid=") + emotid);
        const ForumAnswer a = member->exchange().send(request->address, request->method, body, referer);
        return m->classify(a.status, a.text).outcome;
    };
    EXPECT_STREQ(outcomeName(post(QStringLiteral("1"), QStringLiteral("http://elsewhere.example/"))),
                 outcomeName(Answer::StaleFormhash));
    EXPECT_STREQ(outcomeName(post(QStringLiteral("99"), base + QStringLiteral("/plugin.php?id=dc_signin"))),
                 outcomeName(Answer::MoodRefused));
    EXPECT_EQ(sim.pluginDays("qinghe", Plugin::DcSignin), 0);
    // A stored mood the plugin does not have is never sent: its first is.
    mechanism::Choice stale = defaultChoice();
    stale.mood = QStringLiteral("kx");
    const auto request = m->checkinRequest(base, page, stale, codePage());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->mood, QStringLiteral("1"));
    EXPECT_TRUE(request->moodFellBack);
}

TEST_P(MechanismTest, LostAnswerIsNeverASuccessAndThePageSettlesIt)
{
    // A proxy loses the forum's answer to the check-in: the check-in landed.
    // k_misign's check-in is a GET; its answer is lost the same way.
    sim.setFault(forumsim::Fault::LostAnswer);
    for (const Kind kind : {Kind::DsuPaulsign, Kind::KMisign, Kind::DcSignin}) {
        SCOPED_TRACE(mechanism::nameOf(kind).toStdString());
        const Attempt lost = attempt(kind, *member);
        ASSERT_TRUE(lost.request);
        EXPECT_FALSE(lost.answer.readable()); // a 502, or the connection broken
        EXPECT_STREQ(outcomeName(lost.classified.outcome), outcomeName(Answer::None));
        EXPECT_STREQ(todayName(readPages(*member, *mechanism::make(kind)).today), todayName(DayPage::CheckedIn));
    }
}

TEST_P(MechanismTest, PaulsignForumMoods)
{
    const auto m = mechanism::make(Kind::DsuPaulsign);
    EXPECT_EQ(readPages(*member, *m).moods.size(), 9);
    sim.setCustomMoods(true);
    const DayPage page = readPages(*member, *m);
    QStringList keys, captions;
    for (const moods::Mood& mood : page.moods) {
        keys << mood.key;
        captions << mood.caption;
    }
    EXPECT_EQ(keys, (QStringList{"KX2", "KISS", "7fd", "shuai", "lei"}));
    EXPECT_EQ(captions, (QStringList{"美滋滋", "么么哒", "拼了", "帅", "累成狗"}));
    EXPECT_EQ(page.moods[2].picture, QStringLiteral("source/plugin/dsu_paulsign/img/emot/7fd.gif"));
    EXPECT_EQ(moods::pictureAddress(base, page.moods[2]), base + QStringLiteral("/source/plugin/dsu_paulsign/img/emot/7fd.gif"));
    const ForumAnswer picture = member->get(*moods::pictureAddress(base, page.moods[2]));
    EXPECT_EQ(picture.status, 200);
    EXPECT_TRUE(picture.body.startsWith("GIF8"));

    // The install key "kx" is gone: sent as is, the forum refuses it.
    const Attempt refused = attempt(Kind::DsuPaulsign, *member, defaultChoice(), [](DayPage& p) { p.moods.clear(); });
    EXPECT_STREQ(outcomeName(refused.classified.outcome), outcomeName(Answer::MoodRefused));
    // Keys are case-sensitive: "kx2" is not "KX2".
    EXPECT_TRUE(moods::resolve(page.moods, QStringLiteral("kx2")).fellBack);
    EXPECT_FALSE(moods::resolve(page.moods, QStringLiteral("7fd")).fellBack);
    // Read from the page, the stored "kx" falls back to the forum's first mood and passes.
    const Attempt fellBack = attempt(Kind::DsuPaulsign, *member);
    ASSERT_TRUE(fellBack.request);
    EXPECT_EQ(fellBack.request->mood, QStringLiteral("KX2"));
    EXPECT_TRUE(fellBack.request->moodFellBack);
    EXPECT_TRUE(fellBack.request->body.contains(QStringLiteral("&qdxq=KX2&")));
    EXPECT_STREQ(outcomeName(fellBack.classified.outcome), outcomeName(Answer::Success));
    EXPECT_EQ(moods::fallbackNotice(QStringLiteral("kx"), page.moods[0]), QStringLiteral("论坛已没有心情“kx”，这次用“美滋滋”"));
}

TEST_P(MechanismTest, UrlFilterRefusesAStaleFormhashAndAFreshOnePasses)
{
    sim.setUrlFilter(true);
    sim.setDailyTask(forumsim::DailyTaskMode::Hours);
    for (const Kind kind : {Kind::DsuPaulsign, Kind::KMisign, Kind::DcSignin}) {
        SCOPED_TRACE(mechanism::nameOf(kind).toStdString());
        const Attempt stale = attempt(kind, *member, defaultChoice(), [](DayPage& p) { p.formhash = QStringLiteral("0badf00d"); });
        EXPECT_EQ(stale.answer.status, 503);
        EXPECT_TRUE(mechanism::isFilterRefusal(stale.answer.status, stale.answer.text));
        EXPECT_STREQ(outcomeName(stale.classified.outcome), outcomeName(Answer::StaleFormhash));
        // The page read again gives the session's hash, which passes.
        const Attempt fresh = attempt(kind, *member);
        EXPECT_STREQ(outcomeName(fresh.classified.outcome), outcomeName(Answer::Success)) << fresh.answer.text.toStdString();
    }
    // The filter's characters in the sentence pass in a post with a form hash
    // (dsu_paulsign's, dc_signin's; k_misign's check-in carries no sentence).
    mechanism::Choice marked = defaultChoice();
    marked.sentence = QStringLiteral("今天\"好\"<b>(真的)'不错'");
    for (const Kind kind : {Kind::DsuPaulsign, Kind::KMisign, Kind::DcSignin}) {
        SCOPED_TRACE(mechanism::nameOf(kind).toStdString());
        sim.resetCheckins("qinghe");
        const Attempt a = attempt(kind, *member, marked);
        ASSERT_TRUE(a.request);
        EXPECT_EQ(a.answer.status, 200);
        EXPECT_STREQ(outcomeName(a.classified.outcome), outcomeName(Answer::Success)) << a.answer.text.toStdString();
        EXPECT_FALSE(a.request->address.contains(QStringLiteral("%28")) || a.request->address.contains(u'('));
    }
    // Without the form hash the body is searched, as the real forums do.
    const ForumAnswer bare = member->exchange().send(checkinsubmit::postAddress(base), QStringLiteral("POST"),
                                                     QStringLiteral("qdxq=kx&qdmode=1&todaysay=%28x%29&fastreply=1"));
    EXPECT_EQ(bare.status, 503);
    // A GET whose address carries " < > ' ( ) is refused too, a form hash or not.
    EXPECT_EQ(member->get(base + QStringLiteral("/home.php?mod=task&q=%3Cb%3E")).status, 503);
    EXPECT_EQ(member->get(base + QStringLiteral("/home.php?mod=task&q=b")).status, 200);
    // Not the filter: a 503 without its words, or its words in a 200.
    EXPECT_FALSE(mechanism::isFilterRefusal(503, QStringLiteral("Service Unavailable")));
    EXPECT_FALSE(mechanism::isFilterRefusal(200, QStringLiteral("您当前的访问请求当中含有非法字符，已经被系统拒绝")));
}

TEST_P(MechanismTest, DailyTaskOncePerPeriod)
{
    sim.setDailyTask(forumsim::DailyTaskMode::Hours);
    const Attempt first = attempt(Kind::DailyTask, *member);
    ASSERT_TRUE(first.request);
    EXPECT_EQ(first.page.taskId, QString::number(forumsim::ForumSim::dailyTaskId));
    EXPECT_EQ(first.page.valueOf(QStringLiteral("任务")), QStringLiteral("每日红包"));
    EXPECT_STREQ(outcomeName(first.classified.outcome), outcomeName(Answer::Success)); // the apply's redirect led to the draw
    EXPECT_EQ(sim.taskDraws("qinghe"), 1);
    // Applied again in the same period.
    const auto m = mechanism::make(Kind::DailyTask);
    DayPage offered = first.page;
    const auto again = m->checkinRequest(base, offered, {}, codePage());
    const ForumAnswer answer = member->get(again->address);
    const Answer a = m->classify(answer.status, answer.text);
    EXPECT_STREQ(outcomeName(a.outcome), outcomeName(Answer::AlreadyDone));
    EXPECT_EQ(a.forumWords, QStringLiteral("抱歉，本期您已申请过此任务，请下期再来"));
    EXPECT_EQ(sim.taskDraws("qinghe"), 1);
    // 24 hours after the draw the list offers it again.
    sim.setClock(sim.now() + std::chrono::hours(24) + std::chrono::seconds(1));
    EXPECT_STREQ(todayName(readPages(*member, *m).today), todayName(DayPage::NotCheckedIn));
    // A task that is not there.
    offered.taskId = QStringLiteral("9999");
    const ForumAnswer none = member->get(m->checkinRequest(base, offered, {}, codePage())->address);
    EXPECT_STREQ(outcomeName(m->classify(none.status, none.text).outcome), outcomeName(Answer::Unavailable));
}

TEST_P(MechanismTest, PaulsignSentenceRulesAgreeWithTheForum)
{
    // Each sentence: the rules' verdict (the URL filter off) is the forum's.
    const char* const sentences[] = {"你好呀", "你好", "abcdef", "abc,d!", "abc.,1", "&&", "<<",
                                     "ab\"cd", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四"};
    const auto m = mechanism::make(Kind::DsuPaulsign);
    for (const char* text : sentences) {
        SCOPED_TRACE(text);
        sim.resetCheckins("qinghe");
        mechanism::Choice choice = defaultChoice();
        choice.mood = QStringLiteral("kx");
        choice.sentence = QString::fromUtf8(text);
        const Attempt a = attempt(Kind::DsuPaulsign, *member, choice);
        const bool ruled = !sentencerules::check(choice.sentence, codePage()).has_value();
        EXPECT_EQ(ruled, a.classified.outcome == Answer::Success) << outcomeName(a.classified.outcome);
    }
}

TEST(SentenceRules, Table)
{
    struct Case {
        const char* text;
        const char* codePage;
        bool accepted;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"你好呀", "GBK", true, ""},              // 6 bytes
        {"你好", "GBK", false, "太短"},           // 4 bytes
        {"你好", "UTF-8", true, ""},              // 6 bytes
        {"abcde", "GBK", false, "太短"},
        {"abcdef", "GBK", false, "只有字母"},
        {"abc.,1", "UTF-8", false, "只有字母"},
        {"abc,d!", "GBK", true, ""},
        {"<<", "GBK", true, ""},                 // counted as "&lt;&lt;": 8 bytes
        // The URL filter's characters pass: the forums take them in a post with a form hash.
        {"今天(晴)", "UTF-8", true, ""},
        {"it's ok", "GBK", true, ""},
        {"说\"好\"的", "GBK", true, ""},
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十", "GBK", true, ""}, // 100
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一", "GBK", false, "太长"},
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十a", "GBK", false, "太长"}, // 101
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三", "UTF-8", true, ""}, // 99
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四", "UTF-8", false, "太长"},
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一<>", "UTF-8", false, "太长"}, // escaped: 93 + 8 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.codePage);
        const auto reason = sentencerules::check(QString::fromUtf8(c.text), QString::fromLatin1(c.codePage));
        EXPECT_EQ(!reason.has_value(), c.accepted) << reason.value_or(QString()).toStdString();
        if (reason) {
            EXPECT_TRUE(reason->contains(QString::fromUtf8(c.reasonPart))) << reason->toStdString();
        }
    }
}

// Answers as the real forums (Discuz X3.5 with the plugins' install
// settings) sent them, copied byte for byte but for the hashes.
TEST(RealForumAnswers, ClassifiedByTheirMechanism)
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root><![CDATA[%1]]></root>");
    const QString dsuWindow = xml.arg(QStringLiteral(
        "<script type=\"text/javascript\" reload=\"1\">\nsetTimeout(\"hideWindow('qwindow')\", 3000);\n</script>\n"
        "<div class=\"f_c\">\n<h3 class=\"flb\">\n<em id=\"return_win\">签到提示</em>\n<span>\n<a href=\"javascript:;\" "
        "class=\"flbc\" onclick=\"hideWindow('qwindow')\" title=\"关闭\">关闭</a></span>\n</h3>\n<div class=\"c\">\n%1 </div>\n</div>\n"));
    const QString dcError = xml.arg(QStringLiteral(
        "%1<script type=\"text/javascript\" reload=\"1\">if(typeof errorhandle_signin=='function') {errorhandle_signin('%1', {});}</script>"));
    const QString message = QStringLiteral(
        "<div id=\"messagetext\" class=\"alert_info\">\n<p>%1<script type=\"text/javascript\" reload=\"1\">setTimeout(\""
        "window.location.href ='home.php?mod=task&item=new';\", 2000);</script></p>\n<p class=\"alert_btnleft\"><a href=\""
        "home.php?mod=task&item=new\">如果您的浏览器没有自动跳转，请点击此链接</a></p>\n</div>");
    const QString filter = QStringLiteral(
        "<h1>Discuz! System Error</h1><p>Time: 2026-12-18 02:53:59 +0000 IP: 127.0.0.1</p><div class=\"info\"><li>"
        "您当前的访问请求当中含有非法字符，已经被系统拒绝</li></div>");
    struct Case {
        Kind kind;
        long status;
        QString text;
        Answer::Outcome outcome;
        QString words;
    };
    const Case cases[] = {
        {Kind::DsuPaulsign, 200, dsuWindow.arg(QStringLiteral("你选择的心情不正确，请重新选择签到心情！")), Answer::MoodRefused,
         QStringLiteral("你选择的心情不正确，请重新选择签到心情！")},
        {Kind::DsuPaulsign, 200,
         dsuWindow.arg(QStringLiteral("恭喜你签到成功!您是今天第2个签到的会员,获得随机奖励 金钱 9  , 另外还获得了额外奖励 金钱 9 .")),
         Answer::Success, {}},
        {Kind::DsuPaulsign, 200, dsuWindow.arg(QStringLiteral("对不起，您已被列入黑名单中.<br>请通知管理员解封后再签到,谢谢合作!")),
         Answer::Blacklisted, QStringLiteral("对不起，您已被列入黑名单中.请通知管理员解封后再签到,谢谢合作!")},
        {Kind::DsuPaulsign, 200,
         dsuWindow.arg(QStringLiteral("对不起，您所发布的今日最想说内容为纯数字,纯符号或者纯字母，请发布有意义的内容后再次进行签到，谢谢合作!")),
         Answer::SentenceRefused, {}},
        {Kind::DsuPaulsign, 503, filter, Answer::StaleFormhash, {}},
        {Kind::KMisign, 503, filter, Answer::StaleFormhash, {}},
        {Kind::DcSignin, 503, filter, Answer::StaleFormhash, {}},
        {Kind::DcSignin, 200,
         xml.arg(QStringLiteral("<script type=\"text/javascript\" reload=\"1\">if(typeof succeedhandle_signin=='function') "
                                "{succeedhandle_signin('http://127.0.0.1:8130/plugin.php?id=dc_signin', '签到成功~', {});}</script>")),
         Answer::Success, {}},
        {Kind::DcSignin, 200, dcError.arg(QStringLiteral("您今日已经签过到~~")), Answer::AlreadyDone, QStringLiteral("您今日已经签过到~~")},
        {Kind::DcSignin, 200, dcError.arg(QStringLiteral("请选择今日心情~")), Answer::MoodRefused, QStringLiteral("请选择今日心情~")},
        {Kind::DcSignin, 200, dcError.arg(QStringLiteral("您所在的用户组不允许签到")), Answer::GroupRefused, QStringLiteral("您所在的用户组不允许签到")},
        {Kind::DcSignin, 200, dcError.arg(QStringLiteral("签到时间还未开始~~")), Answer::OutsideHours, QStringLiteral("签到时间还未开始~~")},
        {Kind::DcSignin, 200, dcError.arg(QStringLiteral("抱歉，您尚未登录，无法进行此操作")), Answer::LoginGone, {}},
        {Kind::DcSignin, 200,
         xml.arg(QStringLiteral("<div class=\"alert_error\">插件不存在或已关闭<script type=\"text/javascript\" reload=\"1\">"
                                "if(typeof errorhandle_signin=='function') {errorhandle_signin('插件不存在或已关闭', {});}</script></div>")),
         Answer::Absent, {}},
        {Kind::DailyTask, 200, message.arg(QStringLiteral("恭喜您，任务已成功完成，您将收到奖励通知，请注意查收")), Answer::Success, {}},
        {Kind::DailyTask, 200, message.arg(QStringLiteral("抱歉，本期您已申请过此任务，请下期再来")), Answer::AlreadyDone,
         QStringLiteral("抱歉，本期您已申请过此任务，请下期再来")},
        {Kind::DailyTask, 200, message.arg(QStringLiteral("不是进行中的任务")), Answer::AlreadyDone, QStringLiteral("不是进行中的任务")},
        {Kind::DailyTask, 200, message.arg(QStringLiteral("抱歉，站点任务关闭")), Answer::Unavailable, QStringLiteral("抱歉，站点任务关闭")},
        {Kind::DailyTask, 200, message.arg(QStringLiteral("您需要先登录才能继续本操作")), Answer::LoginGone, {}},
        {Kind::DailyTask, 200, message.arg(QStringLiteral("您已完成该任务的 50%，努力吧！")), Answer::None, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Answer a = mechanism::make(c.kind)->classify(c.status, c.text);
        EXPECT_STREQ(outcomeName(a.outcome), outcomeName(c.outcome));
        if (!c.words.isEmpty()) {
            EXPECT_EQ(a.forumWords, c.words);
        }
    }
}

TEST(SentenceRules, TheToolsOwnSentencesObeyThem)
{
    QStringList sentences = quickSentences();
    for (const QString& start : checkinsubmit::defaultSentences())
        sentences << *checkinsubmit::prepareSentence(start, QStringLiteral("青禾"));
    for (const QString& sentence : sentences)
        for (const QString& codePage : {QStringLiteral("GBK"), QStringLiteral("UTF-8")}) {
            const auto reason = sentencerules::check(sentence, codePage);
            EXPECT_FALSE(reason) << sentence.toStdString() << " " << codePage.toStdString() << ": "
                                 << reason.value_or(QString()).toStdString();
        }
}

TEST(Detection, FirstPresentPluginWinsUnlessOneBeforeItWentUnanswered)
{
    using mechanism::Presence;
    using P = Presence;
    struct Case {
        QList<Presence> answers;
        mechanism::Detection want;
    };
    const Case cases[] = {
        {{P::Present}, {Kind::DsuPaulsign, true}},
        {{P::Absent, P::Present}, {Kind::KMisign, true}},
        {{P::Absent, P::Absent, P::Present}, {Kind::DcSignin, true}},
        {{P::Absent, P::Absent, P::Absent}, {std::nullopt, true}},
        {{P::Unknown, P::Present}, {std::nullopt, false}},
        {{P::Absent, P::Unknown}, {std::nullopt, false}},
        {{P::Absent}, {std::nullopt, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mechanism::detect(c.answers), c.want);
    EXPECT_EQ(mechanism::presenceOf(true, 200, QStringLiteral("<p>插件不存在或已关闭</p>")), P::Absent);
    EXPECT_EQ(mechanism::presenceOf(true, 200, QStringLiteral("您需要先登录才能继续本操作")), P::Present);
    EXPECT_EQ(mechanism::presenceOf(true, 500, QStringLiteral("")), P::Unknown);
    EXPECT_EQ(mechanism::presenceOf(false, 0, QStringLiteral("")), P::Unknown);
}

TEST_P(MechanismTest, SessionFindsThePluginWithEachSwitchedOffInTurn)
{
    AppConfig config = AppConfig::defaults();
    config.forumBase = base;
    config.captchaApiBase.clear();
    config.cookieFile = dir.filePath(QStringLiteral("session.cookies"));
    CookieStore cookies(config.cookieFile);
    ForumSession session(config, cookies);
    std::optional<MechanismResult> result;
    QObject::connect(&session, &ForumSession::mechanismDetected, [&](const MechanismResult& r) { result = r; });
    auto detect = [&] {
        result.reset();
        session.detectMechanism();
        QElapsedTimer wait;
        wait.start();
        while (!result && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(result);
        return result ? result->detection : mechanism::Detection{};
    };
    struct Case {
        bool dsu, kmisign, dcsignin;
        mechanism::Detection want;
    };
    const Case cases[] = {
        {true, true, true, {Kind::DsuPaulsign, true}},
        {false, true, true, {Kind::KMisign, true}},
        {false, false, true, {Kind::DcSignin, true}},
        {true, false, false, {Kind::DsuPaulsign, true}},
        {false, true, false, {Kind::KMisign, true}},
        {false, false, false, {std::nullopt, true}},
    };
    for (const Case& c : cases) {
        sim.setPluginOn(Plugin::DsuPaulsign, c.dsu);
        sim.setPluginOn(Plugin::KMisign, c.kmisign);
        sim.setPluginOn(Plugin::DcSignin, c.dcsignin);
        EXPECT_EQ(detect(), c.want) << c.dsu << c.kmisign << c.dcsignin;
    }
    // A forum that does not answer has not said.
    sim.setFault(forumsim::Fault::Error500);
    EXPECT_EQ(detect(), (mechanism::Detection{std::nullopt, false}));
}

TEST_P(MechanismTest, SwitchedOffPluginAnswersAbsentEverywhere)
{
    for (const Kind kind : {Kind::DsuPaulsign, Kind::KMisign, Kind::DcSignin}) {
        SCOPED_TRACE(mechanism::nameOf(kind).toStdString());
        const Plugin plugin = kind == Kind::DsuPaulsign ? Plugin::DsuPaulsign : kind == Kind::KMisign ? Plugin::KMisign : Plugin::DcSignin;
        const auto m = mechanism::make(kind);
        const DayPage on = readPages(*member, *m);
        sim.setPluginOn(plugin, false);
        EXPECT_STREQ(todayName(readPages(*member, *m).today), todayName(DayPage::Absent));
        // Its check-in, built from the page read while it was on.
        const auto request = m->checkinRequest(base, on, defaultChoice(), codePage());
        ASSERT_TRUE(request);
        const ForumAnswer a = member->exchange().send(request->address, request->method, request->body, request->referer);
        EXPECT_STREQ(outcomeName(m->classify(a.status, a.text).outcome), outcomeName(Answer::Absent));
        sim.setPluginOn(plugin, true);
    }
}

TEST(ForumMoods, PicturesOnlyFromTheForumsOwnServer)
{
    const QString base = QStringLiteral("http://127.0.0.1:8130");
    auto picture = [&](const char* address) {
        return moods::pictureAddress(base, moods::Mood{QStringLiteral("k"), {}, QString::fromUtf8(address)});
    };
    EXPECT_EQ(picture("source/plugin/dsu_paulsign/img/emot/7fd.gif"), base + QStringLiteral("/source/plugin/dsu_paulsign/img/emot/7fd.gif"));
    EXPECT_EQ(picture("/static/a.gif"), base + QStringLiteral("/static/a.gif"));
    EXPECT_EQ(picture("http://127.0.0.1:8130/x.gif"), base + QStringLiteral("/x.gif"));
    EXPECT_FALSE(picture("http://elsewhere.example/x.gif"));
    EXPECT_FALSE(picture("//elsewhere.example/x.gif"));
    EXPECT_FALSE(picture("https://127.0.0.1:8130/x.gif"));
    EXPECT_FALSE(picture("http://127.0.0.1:9999/x.gif"));
    EXPECT_FALSE(picture("file:///etc/passwd"));
    EXPECT_FALSE(picture(""));
}

TEST(ForumMoods, HostileKeysAndCaptions)
{
    const QString page = QStringLiteral(
        "<input id=\"a_s\" type=\"radio\" name=\"qdxq\" value=\"ok_1\"><li><img src=\"p.gif\" /></li>"
        "<input type=\"radio\" name=\"qdxq\" value=\"x&amp;y=1\"><input type=\"radio\" name=\"qdxq\" value=\"ok_1\">"
        "<div id=\"ok_1_menu\" class=\"tip tip_4\"><center><b>很\x01长</b>的说明文字的说明文字的说明文字的说明文字的说明文字</center>");
    const QList<moods::Mood> found = moods::readPaulsignMoods(page);
    ASSERT_EQ(found.size(), 1); // the odd key left out, the twin dropped
    EXPECT_EQ(found[0].key, QStringLiteral("ok_1"));
    EXPECT_EQ(found[0].picture, QStringLiteral("p.gif"));
    EXPECT_FALSE(found[0].caption.contains(QChar(1)));
    EXPECT_FALSE(found[0].caption.contains(u'<'));
    EXPECT_LE(found[0].caption.size(), 20);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
