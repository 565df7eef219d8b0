// The commands of a member with only a terminal, as that member meets them:
// --status after each thing that can go wrong with a night, --login as the
// way back after a lapsed login, --set's edges.
#include "CommandFixture.h"

#include "core/forum/Countdown.h"
#include "core/history/History.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {
const std::string checkinPost = "/plugin.php?id=dsu_paulsign:sign&operation=qiandao";

QJsonObject jsonOf(const CommandRun& run)
{
    EXPECT_EQ(run.out.count(u'\n'), 1) << run.out.toStdString();
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

bool hasLine(const QString& out, const QString& pattern)
{
    return QRegularExpression(QStringLiteral("^%1$").arg(pattern), QRegularExpression::MultilineOption).match(out).hasMatch();
}
} // namespace

class TerminalCommandsTest : public CommandTest {
protected:
    SettingsFile settingsFile() const
    {
        const AppConfig c = profileConfig();
        return {c.settingsPath(), c.codePage, c.scrambleKey};
    }
    void setDaily(bool on) { ASSERT_TRUE(writeDailyMidnight(settingsFile(), on)); }
    // The login post through the captcha service (the build's default forum), or the forum's own form.
    void useCaptchaService(bool on)
    {
        ASSERT_TRUE(writeForumChoice(settingsFile(), {config.forumBase, on ? config.forumBase : QString(), {}}));
    }
};

// Each way a night can fail shows in --status: in words, in the exit status
// a script acts on, and as JSON that says no more than is known.
TEST_F(TerminalCommandsTest, StatusSaysWhatStandsInTheWayOfToday)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    struct Case {
        const char* what;
        std::function<void()> before;
        int exitCode;
        const char* state;
        const char* line; // a line the text shows (a pattern)
        bool loginHeld;   // JSON names when the login is held until
    };
    const std::vector<Case> cases{
        {"captcha service, login lapsed", [&] {
             useCaptchaService(true);
             sim.forgetLogins();
         }, 3, "login-gone", "会员：未登录（请用 qinghe-checkin --login 登录）", false},
        {"own login form, login lapsed", [&] {
             useCaptchaService(false);
             sim.forgetLogins();
         }, 3, "login-gone", "会员：未登录（请用 qinghe-checkin --login 登录）", false},
        {"captcha service, held, today done", [&] {
             useCaptchaService(true);
             alreadyCheckedInToday();
         }, 0, "ok", "今日签到：已签到", true},
        {"today not done, 零点签到 off", [&] {
             notCheckedInToday();
         }, 1, "not-checked-in", "今日签到：未签到（零点签到关着，今天不会自动签到；现在签到：qinghe-checkin --check-in）", true},
        {"today not done, 零点签到 on", [&] {
             setDaily(true);
             notCheckedInToday();
         }, 1, "not-checked-in", "今日签到：未签到（现在签到：qinghe-checkin --check-in）", true},
        {"a check-in page without a usable form", [&] {
             alreadyCheckedInToday();
             sim.setFormhashOverride("<none>");
         }, 1, "day-unknown", "今日签到：无法得知（论坛的签到页面无法识别）", true},
        {"the check-in page does not come", [&] {
             alreadyCheckedInToday();
             sim.setRedirect("/plugin.php", 503, "/");
         }, 1, "day-unknown", "今日签到：无法得知（论坛暂时无法访问（HTTP 503））", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepareProfile({}, QStringLiteral("qinghe"), true);
        sim.setFormhashOverride({});
        sim.setRedirect({}, 0, {});
        c.before();
        const CommandRun text = runProgram({QStringLiteral("--status")});
        EXPECT_EQ(text.exitCode, c.exitCode) << text.out.toStdString() << text.err.toStdString();
        EXPECT_TRUE(hasLine(text.out, QString::fromUtf8(c.line))) << text.out.toStdString();
        const QJsonObject o = jsonOf(runProgram({QStringLiteral("--status"), QStringLiteral("--json")}));
        EXPECT_EQ(o.value(QStringLiteral("state")).toString(), QString::fromUtf8(c.state));
        EXPECT_EQ(o.value(QStringLiteral("exitStatus")).toInt(), c.exitCode);
        EXPECT_EQ(o.contains(QStringLiteral("loginHeldUntil")), c.loginHeld);
        EXPECT_EQ(o.contains(QStringLiteral("member")), c.loginHeld);
    }
}

// The recent attempts: the newest five of the week, each in the member's
// words; one that never reached the forum says so instead of a failure.
TEST_F(TerminalCommandsTest, StatusListsTheNewestFiveAttemptsInTheMembersWords)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    alreadyCheckedInToday();
    struct Attempt {
        const char* outcome;
        bool unattended;
        const char* reward;
        const char* cause;
        const char* shown; // how the text list ends the line; empty: not listed
    };
    const Attempt attempts[] = {
        // oldest first; the first two fall out of the list
        {"group-refused", false, "", "", ""},
        {"sentence-refused", false, "", "", ""},
        {"success", true, "青贝 7", "", "签到成功（青贝 7） [零点]"},
        {"already", false, "", "", "今日已经签到"},
        {"unreadable", true, "", "无法连接论坛 http://127.0.0.1:1：连接被拒绝", "未送达：无法连接论坛 http://127.0.0.1:1：连接被拒绝 [零点]"},
        {"login-gone", true, "", "", "登录已失效 [零点]"},
        {"unreadable", false, "", "", "签到失败：论坛的回答无法识别"},
    };
    const QString historyFile = profileConfig().historyFile;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int hoursAgo = static_cast<int>(std::size(attempts));
    const QTimeZone forumZone(8 * 3600);
    for (const Attempt& a : attempts) {
        HistoryEntry e;
        e.forumTime = now.addSecs(-3600LL * 12 * hoursAgo--);
        // The midnight's own tries come in its first minutes.
        if (a.unattended)
            e.forumTime = QDateTime(e.forumTime.toTimeZone(forumZone).date(), QTime(0, 0, 5), forumZone).toUTC();
        e.outcome = QString::fromLatin1(a.outcome);
        e.unattended = a.unattended;
        e.reward = QString::fromUtf8(a.reward);
        e.cause = QString::fromUtf8(a.cause);
        ASSERT_TRUE(history::append(historyFile, e));
    }
    const CommandRun text = runProgram({QStringLiteral("--status")});
    EXPECT_EQ(text.exitCode, 0) << text.out.toStdString();
    const QStringList lines = text.out.split(u'\n', Qt::SkipEmptyParts);
    const qsizetype heading = lines.indexOf(QStringLiteral("最近的签到："));
    ASSERT_GE(heading, 0) << text.out.toStdString();
    const QStringList listed = lines.mid(heading + 1);
    QStringList expected;
    for (const Attempt& a : attempts)
        if (*a.shown)
            expected << QString::fromUtf8(a.shown);
    ASSERT_EQ(listed.size(), expected.size()) << text.out.toStdString();
    for (qsizetype i = 0; i < listed.size(); ++i)
        EXPECT_TRUE(listed[i].startsWith(u"  ") && listed[i].endsWith(u' ' + expected[i])) << listed[i].toStdString();

    const QJsonArray recent = jsonOf(runProgram({QStringLiteral("--status"), QStringLiteral("--json")}))
                                  .value(QStringLiteral("recent")).toArray();
    ASSERT_EQ(recent.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const Attempt& a = attempts[i + 2];
        EXPECT_EQ(recent[i].toObject().value(QStringLiteral("outcome")).toString(), QString::fromLatin1(a.outcome));
        EXPECT_EQ(recent[i].toObject().value(QStringLiteral("cause")).toString(), QString::fromUtf8(a.cause));
    }
}

// How each recent attempt was made: a day caught up in the morning (after
// the machine was off at midnight) is not the midnight's; an entry of an
// older file, which does not say, is told by its time as the marks are.
// A failure the forum answered keeps the forum's words.
TEST_F(TerminalCommandsTest, StatusTellsACatchUpFromTheMidnight)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    alreadyCheckedInToday();
    struct Attempt {
        QTime forumClock;
        bool unattended;
        bool caughtUp;
        const char* outcome;
        const char* cause;
        bool answered;
        const char* shown; // how the text list ends the line
        const char* kind;  // in --json
    };
    const Attempt attempts[] = {
        {QTime(9, 51), true, true, "success", "", false, "签到成功 [补签]", "caught-up"},
        {QTime(0, 3), true, true, "success", "", false, "签到成功 [补签]", "caught-up"},
        {QTime(0, 0, 5), true, false, "success", "", false, "签到成功 [零点]", "at-midnight"},
        {QTime(9, 51), true, false, "unreadable", "论坛前面有浏览器验证，暂时无法签到", true,
         "签到失败：论坛前面有浏览器验证，暂时无法签到 [补签]", "caught-up"},
        {QTime(21, 0), false, false, "outside-hours", "签到时间为 08:00-22:00", true, "不在签到时间内（签到时间为 08:00-22:00）",
         "by-hand"},
    };
    const QTimeZone forumZone(8 * 3600);
    const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(forumZone).date();
    int back = static_cast<int>(std::size(attempts));
    for (const Attempt& a : attempts) {
        HistoryEntry e;
        e.forumTime = QDateTime(today.addDays(-back--), a.forumClock, forumZone).toUTC();
        e.unattended = a.unattended;
        e.caughtUp = a.caughtUp;
        e.outcome = QString::fromLatin1(a.outcome);
        e.cause = QString::fromUtf8(a.cause);
        e.answered = a.answered;
        ASSERT_TRUE(history::append(profileConfig().historyFile, e));
    }
    const CommandRun text = runProgram({QStringLiteral("--status")});
    const QStringList lines = text.out.split(u'\n', Qt::SkipEmptyParts);
    const qsizetype heading = lines.indexOf(QStringLiteral("最近的签到："));
    ASSERT_GE(heading, 0) << text.out.toStdString();
    const QStringList listed = lines.mid(heading + 1);
    ASSERT_EQ(listed.size(), static_cast<qsizetype>(std::size(attempts))) << text.out.toStdString();
    const QJsonArray recent = jsonOf(runProgram({QStringLiteral("--status"), QStringLiteral("--json")}))
                                  .value(QStringLiteral("recent")).toArray();
    ASSERT_EQ(recent.size(), static_cast<qsizetype>(std::size(attempts)));
    for (qsizetype i = 0; i < listed.size(); ++i) {
        EXPECT_TRUE(listed[i].endsWith(u' ' + QString::fromUtf8(attempts[i].shown))) << listed[i].toStdString();
        EXPECT_EQ(recent[i].toObject().value(QStringLiteral("kind")).toString(), QString::fromLatin1(attempts[i].kind)) << i;
    }
}

// --login after the login lapsed is the member's way back: with 零点签到 on
// the day not yet checked in is checked in then (kept in the history), and
// --status has nothing left to warn about.
TEST_F(TerminalCommandsTest, LoginCatchesUpTheDay)
{
    struct Case {
        const char* what;
        bool daily;
        std::function<void()> day;
        int exitCode;
        const char* last; // the last line; a pattern
        size_t posts;
    };
    const std::vector<Case> cases{
        {"零点签到 on, today not done", true, [&] { notCheckedInToday(); }, 0, "今日签到：签到成功!获得 青贝 \\d+", 1},
        {"零点签到 on, today done", true, [&] { alreadyCheckedInToday(); }, 0, "今日签到：已签到", 0},
        {"零点签到 on, the forum refuses", true, [&] { resetMember("qinghe", false); }, 1, "今日签到：.*用户组.*", 1},
        {"零点签到 on, the check-in page does not come", true, [&] {
             notCheckedInToday();
             sim.setRedirect("/plugin.php", 503, "/");
         }, 1, "今日签到：无法得知（论坛暂时无法访问（HTTP 503））", 0},
        {"零点签到 off", false, [&] { notCheckedInToday(); }, 0, "登录成功：qinghe", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.setLoginCaptcha(forumsim::LoginCaptcha::Service);
        sim.setRedirect({}, 0, {});
        prepareProfile({}, QStringLiteral("qinghe"), true);
        sim.setLoginCaptcha(forumsim::LoginCaptcha::None); // the form asks for nothing: no terminal needed
        QFile::remove(profileConfig().historyFile);
        setDaily(c.daily);
        sim.forgetLogins();
        c.day();
        sim.clearRequests();
        QProcess p;
        QProcessEnvironment env = commandEnvironment();
        env.insert(QStringLiteral("QINGHE_PASSWORD"), QString::fromStdString(sim.member("qinghe").password));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QH_APP_BINARY), {QStringLiteral("--login"), QStringLiteral("--user"), QStringLiteral("qinghe"),
                                                QStringLiteral("--question"), QStringLiteral("0")});
        const CommandRun login = finished(p, 20000);
        EXPECT_EQ(login.exitCode, c.exitCode) << login.out.toStdString() << login.err.toStdString();
        const QStringList lines = login.out.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(hasLine(lines.last(), QString::fromUtf8(c.last))) << login.out.toStdString();
        EXPECT_EQ(received(checkinPost).size(), c.posts);
        const auto history = history::read(profileConfig().historyFile, QDateTime::currentDateTimeUtc().addDays(-1));
        EXPECT_EQ(history.size(), c.posts);
        if (!history.empty()) {
            EXPECT_TRUE(history.back().byCommand);
        }
        if (c.daily && c.exitCode == 0) {
            EXPECT_EQ(runProgram({QStringLiteral("--status")}).exitCode, 0);
        }
    }
}

// The forum's login question on a UTF-8 forum, asked and answered in the
// terminal: shown as the forum wrote it, the answer sent as the forum reads it.
TEST_F(TerminalCommandsTest, LoginQuestionOfAUtf8Forum)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: no pseudo-terminal to run the program on";
#else
    sim.setCharset(forumsim::Charset::Utf8);
    sim.setLoginCaptcha(forumsim::LoginCaptcha::None);
    sim.setLoginQuestion(true);
    QProcessEnvironment env = commandEnvironment();
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    env.insert(QStringLiteral("QINGHE_PASSWORD"), QString::fromStdString(sim.member("qinghe").password));
    PtyRun terminal(env, {QStringLiteral("--login"), QStringLiteral("--forum"), QString::fromStdString(sim.base()),
                          QStringLiteral("--user"), QStringLiteral("qinghe")});
    ASSERT_TRUE(terminal.expect(QStringLiteral("验证问答：中国的首都是哪座城市？\\r?\\n回答："))) << terminal.output().toStdString();
    terminal.type(QStringLiteral("北京"));
    EXPECT_EQ(terminal.finish(), 0) << terminal.output().toStdString();
    EXPECT_TRUE(terminal.output().contains(QStringLiteral("登录成功：qinghe"))) << terminal.output().toStdString();
#endif
}

// --set's edges: the first list entry is 1 (0 is no entry), and an empty
// 编码 alone means as the forum's pages declare.
TEST_F(TerminalCommandsTest, SetTakesTheListsFromOneAndAnEmptyEncoding)
{
    prepareProfile({}, QStringLiteral("qinghe"), false);
    auto set = [&](const QString& assignment) { return runProgram({QStringLiteral("--set"), assignment}); };
    const SettingsRecord before = readSettings(settingsFile());
    for (const char* refused : {"mood=0", "quick-sentence=0", "心情=0", "快速=-1"}) {
        SCOPED_TRACE(refused);
        const CommandRun r = set(QString::fromUtf8(refused));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        const SettingsRecord after = readSettings(settingsFile());
        EXPECT_EQ(after.moodKey, before.moodKey);
        EXPECT_EQ(after.fast, before.fast);
    }
    ASSERT_EQ(set(QStringLiteral("mood=1")).exitCode, 0);
    ASSERT_EQ(set(QStringLiteral("quick-sentence=1")).exitCode, 0);
    EXPECT_EQ(readSettings(settingsFile()).moodKey, QStringLiteral("kx"));
    EXPECT_EQ(readSettings(settingsFile()).fast, 0);

    ASSERT_EQ(set(QStringLiteral("encoding=UTF-8")).exitCode, 0);
    AppConfig applied = profileConfig();
    ASSERT_TRUE(applyForumSettings(applied).isEmpty());
    ASSERT_EQ(applied.forumCodePage, QStringLiteral("UTF-8"));
    const CommandRun empty = set(QStringLiteral("encoding="));
    EXPECT_EQ(empty.exitCode, 0) << empty.err.toStdString();
    applied = profileConfig();
    EXPECT_TRUE(applyForumSettings(applied).isEmpty());
    EXPECT_TRUE(applied.forumCodePage.isEmpty());
    EXPECT_EQ(applied.forumBase, config.forumBase); // the rest of the forum's choice as it was
}

// --set mood= stores a key: the install moods by number (as older copies
// numbered them), caption or key; a forum's own key as typed; dc_signin's
// numbers while it is the plugin chosen. What cannot be a key is refused.
TEST_F(TerminalCommandsTest, SetMoodStoresTheForumsKey)
{
    prepareProfile({}, QStringLiteral("qinghe"), false);
    struct Row {
        const char* mechanism; // 签到方式 set on the same line first
        const char* value;
        const char* stored; // nullptr: refused, the stored key kept
    };
    const Row rows[] = {
        {"auto", "3", "ym"},         {"auto", "奋斗", "fd"},    {"auto", "SHUAI", "shuai"},
        {"auto", "KX2", "KX2"},      {"auto", "7fd", "7fd"},   {"dsu_paulsign", "lei", "lei"},
        {"dc_signin", "3", "3"},     {"dc_signin", "10", "10"}, {"dc_signin", "11", nullptr},
        {"auto", "10", nullptr},     {"auto", "a b", nullptr}, {"auto", "美滋滋", nullptr},
        {"auto", "abcdefghijklmnopqrstuvwxyz0123456", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        ASSERT_EQ(runProgram({QStringLiteral("--set"), QStringLiteral("mood=wl")}).exitCode, 0);
        const CommandRun r = runProgram({QStringLiteral("--set"), QStringLiteral("mechanism=") + QString::fromUtf8(row.mechanism),
                                         QStringLiteral("--set"), QStringLiteral("mood=") + QString::fromUtf8(row.value)});
        EXPECT_EQ(r.exitCode, row.stored ? 0 : 2) << r.err.toStdString();
        EXPECT_EQ(readSettings(settingsFile()).moodKey, QString::fromUtf8(row.stored ? row.stored : "wl"));
    }
}

// The last 30 forum days as one line of marks, and the same days in JSON.
TEST_F(TerminalCommandsTest, StatusShowsTheLastThirtyDaysAsMarks)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    alreadyCheckedInToday();
    const QTimeZone forumZone(8 * 3600);
    const QDate today = countdown::forumDay(QDateTime::currentDateTimeUtc());
    struct Attempt {
        int back;
        QTime forumClock;
        bool unattended;
        const char* outcome;
    };
    const Attempt attempts[] = {
        {40, QTime(9, 0), false, "success"},     // older than the 30 days
        {4, QTime(0, 0, 3), true, "unreadable"}, // ✗
        {3, QTime(8, 10), true, "success"},      // ◇
        {2, QTime(0, 0, 5), true, "success"},    // ◆
        {1, QTime(21, 0), false, "already"},     // ●
    };
    for (const Attempt& a : attempts) {
        HistoryEntry e;
        e.forumTime = QDateTime(today.addDays(-a.back), a.forumClock, forumZone).toUTC();
        e.unattended = a.unattended;
        e.outcome = QString::fromLatin1(a.outcome);
        ASSERT_TRUE(history::append(profileConfig().historyFile, e));
    }
    const QString marks = QString(25, QChar(0x00B7)) + QStringLiteral("✗◇◆●·");
    int thisMonth = 0;
    for (int back : {1, 2, 3})
        thisMonth += today.addDays(-back).month() == today.month() ? 1 : 0;
    const CommandRun text = runProgram({QStringLiteral("--status")});
    EXPECT_TRUE(hasLine(text.out, QStringLiteral("近 30 天：%1（连续 3 天，本月 %2 天）").arg(marks).arg(thisMonth))) << text.out.toStdString();

    const QJsonObject days = jsonOf(runProgram({QStringLiteral("--status"), QStringLiteral("--json")}))
                                 .value(QStringLiteral("lastDays")).toObject();
    EXPECT_EQ(days.value(QStringLiteral("marks")).toString(), marks);
    EXPECT_EQ(days.value(QStringLiteral("streak")).toInt(), 3);
    EXPECT_EQ(days.value(QStringLiteral("thisMonth")).toInt(), thisMonth);
    const QJsonArray each = days.value(QStringLiteral("days")).toArray();
    ASSERT_EQ(each.size(), 30);
    EXPECT_EQ(each[29].toObject().value(QStringLiteral("day")).toString(), today.toString(Qt::ISODate));
    const char* kinds[] = {"missed", "caught-up", "at-midnight", "by-hand", "not-tried"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(each[25 + i].toObject().value(QStringLiteral("kind")).toString(), QString::fromLatin1(kinds[i])) << i;
}
