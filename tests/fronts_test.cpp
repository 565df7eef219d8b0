// The forum as it is served: behind a front server that compresses
// whatever it sends, a browser check of a protection service, a rate
// limit. Each is met by the member's commands as a member meets them: the
// words, the exit status, the check-in posts made and whether the day
// landed. Nothing in front of the forum is ever told as a lapsed login.
#include "CommandFixture.h"

#include "core/history/History.h"

#include <curl/curl.h>

using namespace std::chrono;
using forumsim::Front;

namespace {
const std::string checkinPost = "/plugin.php?id=dsu_paulsign:sign&operation=qiandao";
// 16:00:00 GMT: the forum's midnight (00:00 in UTC+8).
const sys_seconds forumMidnight = sys_days(year_month_day(year(2026), month(12), day(15))) + hours(16);

enum class Act {
    Login,    // --login, no login held
    Status,   // --status, the login held and today checked in
    CheckIn,  // --check-in, the login held and today not checked in
    Midnight, // --check-in --at-midnight started 5 s before the forum's midnight
    // The same started behind the front, which stands from then for 8 s:
    // the login cannot be asked about, the held login is trusted.
    MidnightBehind,
};

struct Row {
    const char* name;
    Front front;
    Act act;
    int exitCode;
    const char* words; // a line the command writes (a pattern, on stdout or stderr)
    int posts;         // check-in posts that reached the forum or what stands in front of it
    bool landed;       // the forum has the day checked in afterwards (--status: checked in before)
};

const char* const checkWords = "论坛前面有浏览器验证，暂时无法签到";

// By hand the front stands for the whole run; at midnight it stands from
// the forum's midnight for 5 s, and a rate limit asks for 6 s: a try after
// its answer but inside its wait would meet it again.
constexpr int frontSeconds = 5;
constexpr int waitAsked = 6;

const Row rows[] = {
    {"gzip unasked: login", Front::Gzip, Act::Login, 0, "登录成功：qinghe", 0, false},
    {"gzip unasked: status", Front::Gzip, Act::Status, 0, "今日签到：已签到", 0, true},
    {"gzip unasked: check-in", Front::Gzip, Act::CheckIn, 0, "签到成功!获得 青贝 \\d+", 1, true},
    {"gzip unasked: midnight", Front::Gzip, Act::Midnight, 0, "签到成功!获得 青贝 \\d+", 1, true},

    {"undecodable: login", Front::UnknownEncoding, Act::Login, 1, ".*论坛的回答经过了本程序无法解开的压缩（compress）", 0, false},
    {"undecodable: status", Front::UnknownEncoding, Act::Status, 1, "会员：无法得知（论坛的回答经过了本程序无法解开的压缩（compress））", 0, true},
    {"undecodable: check-in", Front::UnknownEncoding, Act::CheckIn, 1, "签到失败：论坛的回答经过了本程序无法解开的压缩（compress）", 0, false},
    // Each post lands on the forum but its answer cannot be read; once the
    // front is gone the check-in page says the day was checked in.
    {"undecodable: midnight", Front::UnknownEncoding, Act::Midnight, 0, "签到成功.*", 4, true},
    {"undecodable: midnight started behind it", Front::UnknownEncoding, Act::MidnightBehind, 0, "签到成功!获得 青贝 \\d+", 1, true},

    {"check 200: login", Front::Check200, Act::Login, 1, ".*论坛前面有浏览器验证，暂时无法签到", 0, false},
    {"check 200: status", Front::Check200, Act::Status, 1, "会员：无法得知（论坛前面有浏览器验证，暂时无法签到）", 0, true},
    {"check 200: check-in", Front::Check200, Act::CheckIn, 1, "签到失败：论坛前面有浏览器验证，暂时无法签到", 0, false},
    {"check 200: midnight", Front::Check200, Act::Midnight, 0, "签到成功!获得 青贝 \\d+", 4, true},
    {"check 200: midnight started behind it", Front::Check200, Act::MidnightBehind, 0, "签到成功!获得 青贝 \\d+", 1, true},

    {"check 403: login", Front::Check403, Act::Login, 1, ".*论坛前面有浏览器验证，暂时无法签到", 0, false},
    {"check 403: status", Front::Check403, Act::Status, 1, "会员：无法得知（论坛前面有浏览器验证，暂时无法签到）", 0, true},
    {"check 403: check-in", Front::Check403, Act::CheckIn, 1, "签到失败：论坛前面有浏览器验证，暂时无法签到", 0, false},
    {"check 403: midnight", Front::Check403, Act::Midnight, 0, "签到成功!获得 青贝 \\d+", 4, true},
    {"check 403: midnight started behind it", Front::Check403, Act::MidnightBehind, 0, "签到成功!获得 青贝 \\d+", 1, true},

    {"check 503: login", Front::Check503, Act::Login, 1, ".*论坛前面有浏览器验证，暂时无法签到", 0, false},
    {"check 503: status", Front::Check503, Act::Status, 1, "会员：无法得知（论坛前面有浏览器验证，暂时无法签到）", 0, true},
    {"check 503: check-in", Front::Check503, Act::CheckIn, 1, "签到失败：论坛前面有浏览器验证，暂时无法签到", 0, false},
    {"check 503: midnight", Front::Check503, Act::Midnight, 0, "签到成功!获得 青贝 \\d+", 4, true},
    {"check 503: midnight started behind it", Front::Check503, Act::MidnightBehind, 0, "签到成功!获得 青贝 \\d+", 1, true},

    {"429 Retry-After seconds: login", Front::RateLimit429, Act::Login, 1, ".*论坛要求稍后再试（6 秒后）", 0, false},
    {"429 Retry-After seconds: status", Front::RateLimit429, Act::Status, 1, "会员：无法得知（论坛要求稍后再试（6 秒后））", 0, true},
    {"429 Retry-After seconds: check-in", Front::RateLimit429, Act::CheckIn, 1, "签到失败：论坛要求稍后再试（6 秒后）", 0, false},
    {"429 Retry-After seconds: midnight", Front::RateLimit429, Act::Midnight, 0, "签到成功!获得 青贝 \\d+", 2, true},
    {"429 Retry-After seconds: midnight started behind it", Front::RateLimit429, Act::MidnightBehind, 0, "签到成功!获得 青贝 \\d+", 1, true},

    {"503 Retry-After date: login", Front::RateLimit503, Act::Login, 1, ".*论坛要求稍后再试（6 秒后）", 0, false},
    {"503 Retry-After date: status", Front::RateLimit503, Act::Status, 1, "会员：无法得知（论坛要求稍后再试（6 秒后））", 0, true},
    {"503 Retry-After date: check-in", Front::RateLimit503, Act::CheckIn, 1, "签到失败：论坛要求稍后再试（6 秒后）", 0, false},
    {"503 Retry-After date: midnight", Front::RateLimit503, Act::Midnight, 0, "签到成功!获得 青贝 \\d+", 2, true},
    {"503 Retry-After date: midnight started behind it", Front::RateLimit503, Act::MidnightBehind, 0, "签到成功!获得 青贝 \\d+", 1, true},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

bool hasLine(const QString& out, const QString& pattern)
{
    return QRegularExpression(QStringLiteral("^%1$").arg(pattern), QRegularExpression::MultilineOption).match(out).hasMatch();
}
} // namespace

class FrontsTable : public CommandTest, public ::testing::WithParamInterface<Row> {
protected:
    CommandRun login()
    {
        QProcess p;
        QProcessEnvironment env = commandEnvironment();
        env.insert(QStringLiteral("QINGHE_PASSWORD"), QString::fromStdString(sim.member("qinghe").password));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QH_APP_BINARY),
                {QStringLiteral("--login"), QStringLiteral("--user"), QStringLiteral("qinghe"), QStringLiteral("--question"),
                 QStringLiteral("0")});
        return finished(p, 20000);
    }
    bool landedToday() const { return sim.member("qinghe").lastCheckinDay == sim.forumDay(); }
};

namespace {
// A libcurl built without zlib (the Windows build's) cannot undo gzip: to
// it an unasked gzip answer is what an unknown encoding is to any libcurl.
Row asThisLibcurlReadsIt(const Row& row, std::string& words)
{
    if (row.front != Front::Gzip || (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_LIBZ))
        return row;
    for (const Row& undecodable : rows) {
        if (undecodable.front == Front::UnknownEncoding && undecodable.act == row.act) {
            Row mapped = undecodable; // its expectations, the gzip front itself
            mapped.name = row.name;
            mapped.front = row.front;
            words = QString::fromUtf8(undecodable.words).replace(QStringLiteral("（compress）"), QStringLiteral("（gzip）")).toStdString();
            mapped.words = words.c_str();
            return mapped;
        }
    }
    return row;
}
} // namespace

TEST_P(FrontsTable, WhatTheMemberIsToldAndWhatTheForumGets)
{
    std::string words;
    const Row row = asThisLibcurlReadsIt(GetParam(), words);
    prepareProfile({}, QStringLiteral("qinghe"), row.act != Act::Login);
    CommandRun run;
    switch (row.act) {
    case Act::Login:
        sim.setLoginCaptcha(forumsim::LoginCaptcha::None); // the form asks for nothing: no terminal needed
        notCheckedInToday();
        sim.setFront(row.front, 120, 0, waitAsked);
        run = login();
        break;
    case Act::Status:
        alreadyCheckedInToday();
        sim.setFront(row.front, 120, 0, waitAsked);
        run = runProgram({QStringLiteral("--status")});
        break;
    case Act::CheckIn:
        notCheckedInToday();
        sim.setFront(row.front, 120, 0, waitAsked);
        run = runCommand();
        break;
    case Act::Midnight:
        sim.setClock(forumMidnight - seconds(5));
        alreadyCheckedInToday(); // yesterday, once the forum's day turns
        sim.setFront(row.front, frontSeconds, 5, waitAsked);
        run = runCommand({QStringLiteral("--at-midnight")}, 60000);
        break;
    case Act::MidnightBehind:
        sim.setClock(forumMidnight - seconds(5));
        alreadyCheckedInToday();
        sim.setFront(row.front, 8, 0, waitAsked);
        run = runCommand({QStringLiteral("--at-midnight")}, 60000);
        break;
    }
    const QString said = run.out + run.err;
    EXPECT_EQ(run.exitCode, row.exitCode) << said.toStdString();
    EXPECT_TRUE(hasLine(said, QString::fromUtf8(row.words))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("登录已失效")) || said.contains(QStringLiteral("未登录"))) << said.toStdString();
    EXPECT_EQ(static_cast<int>(received(checkinPost).size()), row.posts);
    EXPECT_EQ(landedToday(), row.landed);

    // Every attempt that failed keeps why in the history.
    for (const HistoryEntry& e : history::read(profileConfig().historyFile, {})) {
        if (e.outcome != u"success" && e.outcome != u"confirmed" && e.outcome != u"already") {
            EXPECT_FALSE(e.cause.isEmpty()) << e.outcome.toStdString();
        }
    }
    if (row.act == Act::Login)
        return;
    // The held login is still the member's once the front has gone.
    sim.setFront(Front::None, 0);
    const CommandRun after = runProgram({QStringLiteral("--status")});
    EXPECT_TRUE(hasLine(after.out, QStringLiteral("会员：qinghe.*"))) << after.out.toStdString();
    EXPECT_NE(after.exitCode, 3) << after.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fronts, FrontsTable, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return "Row" + std::to_string(info.index); });

class FrontsWindowTest : public WindowFixture {};

// The window behind a front: its start-up probe and a check-in by hand say
// what stands in the way, and the login it holds stays held: once the
// front is gone the same login checks in.
TEST_F(FrontsWindowTest, WordsForTheFrontAndTheLoginStaysHeld)
{
    struct Case {
        Front front;
        const char* words;
    };
    const Case cases[] = {
        {Front::Check200, "论坛前面有浏览器验证，暂时无法签到"},
        {Front::Check403, "论坛前面有浏览器验证，暂时无法签到"},
        {Front::Check503, "论坛前面有浏览器验证，暂时无法签到"},
        {Front::RateLimit429, "论坛要求稍后再试（30 秒后）"},
    };
    ASSERT_TRUE(loginOverHttp(true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        notCheckedInToday();
        sim.setFront(c.front, 60, 0, 30);
        open();
        probe();
        EXPECT_EQ(panel(5), QString::fromUtf8(c.words));
        EXPECT_FALSE(session->state().loggedIn); // not known yet: not told lapsed either
        sim.setFront(Front::None, 0);
        open();
        probe();
        ASSERT_TRUE(session->state().loggedIn);
        sim.setFront(c.front, 60, 0, 30);
        click(button("checkInButton"));
        EXPECT_EQ(panel(5), QStringLiteral("签到失败：") + QString::fromUtf8(c.words));
        EXPECT_TRUE(session->state().loggedIn);
        sim.setFront(Front::None, 0);
        click(button("checkInButton"));
        EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 "))) << panel(5).toStdString();
        EXPECT_TRUE(boxes.empty());
    }
}

// A login post answered by a check page: the login failed because of what
// stands in front of the forum, not for the forum's words (the check
// page's are no refusal).
TEST_F(FrontsWindowTest, ALoginPostAnsweredByACheckPageSaysSo)
{
    for (const Front front : {Front::Check200, Front::Check403}) {
        SCOPED_TRACE(static_cast<int>(front));
        open();
        probe();
        fetchAndAnswerCaptcha();
        settle();
        type(edit("userEdit"), QStringLiteral("qinghe"));
        type(edit("passwordEdit"), QString::fromStdString(sim.member("qinghe").password));
        sim.setFront(front, 60);
        click(button("loginButton"));
        sim.setFront(Front::None, 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("登录失败：论坛前面有浏览器验证，暂时无法签到"));
        EXPECT_FALSE(session->state().loggedIn);
        boxes.clear();
    }
}
