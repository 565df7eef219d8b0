// A forum that answers with hostile pages: values built to add fields to a
// request, redirects of posts, markup built to stall the window, pages built
// to make a search run away.
#include "Fixture.h"
#include "core/forum/SignPage.h"
#include "core/net/MatchFirst.h"
#include "core/text/HtmlSubset.h"

#include <QUrlQuery>
#include <map>

namespace {

// Field names of a form body or query, each with how often it appears.
std::map<std::string, int> fieldCounts(const std::string& form)
{
    std::map<std::string, int> counts;
    size_t at = 0;
    while (at <= form.size() && !form.empty()) {
        const size_t end = std::min(form.find('&', at), form.size());
        const std::string pair = form.substr(at, end - at);
        ++counts[pair.substr(0, pair.find('='))];
        at = end + 1;
    }
    return counts;
}

// Every request the forum received names each field once, in its address and
// in its body.
void expectNoFieldTwice(const std::vector<forumsim::RecordedRequest>& requests)
{
    for (const auto& r : requests) {
        const size_t q = r.target.find('?');
        for (const std::string& form : {q == std::string::npos ? std::string() : r.target.substr(q + 1), r.body})
            for (const auto& [name, count] : fieldCounts(form))
                EXPECT_EQ(count, 1) << name << " in " << r.method << " " << r.target << " " << r.body;
    }
}

} // namespace

using HostileForumTest = SessionFixture;

TEST_F(HostileForumTest, ValuesFromPagesNeverAddFieldsToARequest)
{
    // Where the forum puts a hostile value, and what the member does next.
    struct Row {
        const char* name;
        std::function<void()> act;
    };
    const Row rows[] = {
        {"form hash on the login page",
         [&] {
             sim.setFormhashOverride("f00d&username=evil&password=stolen");
             answerCaptcha();
             loginsubmit::Typed typed;
             typed.user = QStringLiteral("qinghe");
             typed.password = QStringLiteral("qinghe123");
             EXPECT_FALSE(session->logIn(typed));
             settle();
             EXPECT_FALSE(session->state().loggedIn);
         }},
        {"form hash on the check-in page, then a check-in and a logout",
         [&] {
             logIn();
             const QString goodHash = session->state().formhash;
             sim.setFormhashOverride("f00d&qdxq=shuai&todaysay=hi");
             session->readRecord();
             settle();
             EXPECT_EQ(session->state().formhash, goodHash); // the malformed one is not taken
             EXPECT_FALSE(session->checkIn({{QStringLiteral("kx"), QStringLiteral("2"), QStringLiteral("1"), {}},
                                            CheckinOrigin::Member, 0}));
             settle();
             EXPECT_FALSE(session->logOut());
             settle();
         }},
        {"captcha token",
         [&] {
             sim.setCaptchaToken("t0k&username=evil&password=stolen");
             logIn(); // the token goes back whole, so the forum accepts it
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim.clearRequests();
        row.act();
        const auto requests = sim.requests();
        EXPECT_FALSE(requests.empty());
        expectNoFieldTwice(requests);
        sim.setFormhashOverride({});
        sim.setCaptchaToken({});
        session->logOut();
        settle();
    }
}

TEST_F(HostileForumTest, LoginPageWithAMalformedHashGivesNoHash)
{
    sim.setFormhashOverride("f00d&x=1");
    session->fetchCaptcha();
    settle();
    EXPECT_TRUE(session->state().formhash.isEmpty());
    sim.setFormhashOverride("abc123DEF");
    session->fetchCaptcha();
    settle();
    EXPECT_EQ(session->state().formhash, QStringLiteral("abc123DEF"));
}

// A redirect answer to a post never sends the post (with the member's name
// and password) anywhere else; a GET follows it.
TEST_F(HostileForumTest, PostsAreNeverRedirectedGetsAre)
{
    forumsim::ForumSim elsewhere;
    ASSERT_GT(elsewhere.start(0), 0);
    QSignalSpy logins(session.get(), &ForumSession::loginFinished);
    QSignalSpy checkins(session.get(), &ForumSession::checkInFinished);
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        answerCaptcha();
        sim.setRedirect("/member.php", status, elsewhere.base() + "/member.php?mod=logging&action=login&loginsubmit=yes");
        loginsubmit::Typed typed;
        typed.user = QStringLiteral("qinghe");
        typed.password = QStringLiteral("qinghe123");
        ASSERT_FALSE(session->logIn(typed));
        settle();
        EXPECT_NE(lastResult<LoginResult>(logins).answer.outcome, loginsubmit::Answer::Welcome);
        EXPECT_FALSE(session->state().loggedIn);
        sim.setRedirect({}, 0, {});

        logIn();
        sim.setRedirect("/plugin.php", status, elsewhere.base() + "/plugin.php?id=dsu_paulsign:sign&operation=qiandao");
        ASSERT_FALSE(session->checkIn({{QStringLiteral("kx"), QStringLiteral("2"), QStringLiteral("1"), {}},
                                       CheckinOrigin::Member, 0}));
        settle();
        EXPECT_EQ(lastResult<CheckinResult>(checkins).outcome, CheckinResult::Unreadable);
        sim.setRedirect({}, 0, {});
        session->logOut();
        settle();
        // The check-in page read after an unreadable answer is a GET and
        // may follow; the post never does.
        for (const auto& request : elsewhere.requests())
            EXPECT_EQ(request.method, "GET") << request.target;
        elsewhere.clearRequests();
    }

    // A GET follows a redirect to another http address.
    sim.setRedirect("/forum.php", 302, elsewhere.base() + "/forum.php");
    QSignalSpy probes(session.get(), &ForumSession::probeFinished);
    session->logOut();
    logIn();
    ASSERT_FALSE(session->logOut());
    settle();
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_EQ(elsewhere.requests()[0].method, "GET");
    EXPECT_EQ(elsewhere.requests()[0].target, "/forum.php");
    elsewhere.stop();
}

TEST_F(HostileForumTest, DeepMarkupInARecordIsBounded)
{
    logIn();
    sim.setNestedMarkup(20000); // about 400 KB of unclosed font tags in one count
    QSignalSpy records(session.get(), &ForumSession::recordRead);
    session->readRecord();
    settle();
    const signpage::SignPage record = lastResult<signpage::SignPage>(records);
    EXPECT_LT(record.info.size(), signpage::infoTemplate().size() + 10 * 300);
    const QString shown = renderHtmlSubset(record.info);
    EXPECT_LE(shown.count(QStringLiteral("<span style=\"color")), 16 + 20) << "the template's own colours and 16 more";
}

TEST(HtmlSubsetLimits, NestingAndSizeAreBounded)
{
    const struct {
        QString markup;
        QString shown;
    } rows[] = {
        // Sixteen levels are kept, deeper ones left out with their closing tags.
        {QStringLiteral("<b>").repeated(20) + u'x' + QStringLiteral("</b>").repeated(20) + u'y',
         QStringLiteral("<b>").repeated(16) + u'x' + QStringLiteral("</b>").repeated(16) + u'y'},
        {QStringLiteral("<font color=red>").repeated(17) + QStringLiteral("z</font>a"),
         QStringLiteral("<span style=\"color:red\">").repeated(16) + QStringLiteral("za") + QStringLiteral("</span>").repeated(16)},
        // An unclosed flood stops at the depth and the size limit.
        {QStringLiteral("<font>").repeated(100000) + u'n',
         QStringLiteral("<span>").repeated(16) + QStringLiteral("</span>").repeated(16)},
    };
    const QString prefix = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const auto& row : rows)
        EXPECT_EQ(renderHtmlSubset(row.markup), prefix + row.shown + QStringLiteral("</span>")) << row.markup.left(40).toStdString();
    EXPECT_EQ(renderHtmlSubset(QString(100000, u'a')).size(), prefix.size() + 16 * 1024 + 7);
}

// Without JIT (a system that forbids writable code) a page built for the
// interpreter's worst case finds nothing instead of running for minutes, and
// ordinary pages of the same size still read.
TEST(PatternLimits, InterpreterStopsOnAHostilePage)
{
    std::string hostile;
    while (hostile.size() < 1024 * 1024)
        hostile += "name=\"formhash\" value=\"x今日已签到 | 访问我的空间\">";
    hostile += "\n\" /></a></strong>人";
    std::string ordinary(1024 * 1024, 'a');
    ordinary += "\n<p>今日已签到 | 123人</p> 访问我的空间\">昵称</a></strong> name=\"formhash\" value=\"abc\" />\n";
    const QString patterns[] = {QStringLiteral("name=\"formhash\" value=\"(.*?)\" />"),
                                QStringLiteral("今日已签到 \\| (.*?)人"),
                                QStringLiteral("访问我的空间\">(.*?)</a></strong>")};
    const QString expected[] = {QStringLiteral("abc"), QStringLiteral("123"), QStringLiteral("昵称")};
    for (const bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "JIT" : "interpreter");
        matchfirst::setJitAllowed(jit);
        const PageText hostilePage(QString::fromStdString(hostile));
        const PageText ordinaryPage(QString::fromStdString(ordinary));
        for (size_t i = 0; i < std::size(patterns); ++i) {
            EXPECT_FALSE(MatchFirst(hostilePage, patterns[i])) << patterns[i].toStdString();
            EXPECT_EQ(MatchFirst(ordinaryPage, patterns[i]).group(1), expected[i]);
        }
    }
    matchfirst::setJitAllowed(true);
}
