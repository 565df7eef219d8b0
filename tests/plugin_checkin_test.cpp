// The check-in through k_misign and dc_signin (and the daily task after it)
// as the session, the window, the midnight and the command run it, on the
// simulated forum with the other plugins switched off.
#include "CommandFixture.h"

#include "core/forum/CheckinDay.h"
#include "core/forum/SentenceRules.h"

using namespace std::chrono;
using forumsim::Plugin;
using mechanism::Kind;

namespace {

const char* outcomeName(CheckinResult::Outcome o)
{
    static const char* const names[] = {"Success",   "ConfirmedByPage", "AlreadyDone", "GroupRefused",
                                        "SentenceRefused", "Unreadable", "LoginGone", "Blacklisted",
                                        "MoodRefused", "FilterRefused", "OutsideHours", "NoMechanism"};
    return names[o];
}

Plugin pluginOf(Kind kind)
{
    return kind == Kind::KMisign ? Plugin::KMisign : kind == Kind::DcSignin ? Plugin::DcSignin : Plugin::DsuPaulsign;
}

// 16:00:00 GMT of 2026-12-15: the forum's midnight.
const system_clock::time_point forumMidnight = sys_days{2026y / 12 / 15} + hours(16);

} // namespace

class PluginCheckinTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(loginOverHttp(true));
    }

    // The forum runs this plugin only (nothing: none of them).
    void only(std::optional<Plugin> plugin)
    {
        for (const Plugin p : {Plugin::DsuPaulsign, Plugin::KMisign, Plugin::DcSignin})
            sim.setPluginOn(p, plugin == p);
    }

    // A session as the command has it: the login held in the cookie file.
    void newSession(std::optional<Kind> chosen, bool task = false)
    {
        session = std::make_unique<ForumSession>(config, *cookies);
        session->chooseMechanism(chosen, task);
        session->trustHeldLogin();
    }

    CheckinResult checkIn(CheckinOrigin origin = CheckinOrigin::Member)
    {
        std::optional<CheckinResult> result;
        QObject::connect(session.get(), &ForumSession::checkInFinished, [&](const CheckinResult& r) { result = r; });
        checkinsubmit::Choice choice;
        choice.sentence = QStringLiteral("今天天气不错，来签个到");
        const auto warning = session->checkIn({choice, origin});
        EXPECT_FALSE(warning) << warning.value_or(QString()).toStdString();
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        settle();
        return result.value_or(CheckinResult{});
    }

    // Today unchecked with every plugin, nothing refused, no fault, logged in.
    void freshDay()
    {
        sim.setFault(forumsim::Fault::None);
        sim.setUrlFilter(false);
        sim.setEveryFormhashStale(false);
        sim.setGroupRefused("qinghe", false);
        sim.setBlacklisted("qinghe", false);
        sim.resetCheckins("qinghe");
        notCheckedInToday();
        ASSERT_TRUE(loginOverHttp(true));
    }

    // Each plugin's days in all, in Plugin order.
    std::vector<int> days() const
    {
        return {sim.pluginDays("qinghe", Plugin::DsuPaulsign), sim.pluginDays("qinghe", Plugin::KMisign),
                sim.pluginDays("qinghe", Plugin::DcSignin)};
    }

    int checkinPosts(Kind kind) const
    {
        const std::string prefix = kind == Kind::KMisign ? "/plugin.php?id=k_misign:sign&operation=qiandao"
                                                         : "/plugin.php?id=dc_signin:sign&inajax=1";
        return static_cast<int>(received(prefix).size());
    }
};

// One table per plugin, through the session with the plugin chosen: what
// the forum is set to and what the member is told.
TEST_F(PluginCheckinTest, EachPluginsDayThroughTheSession)
{
    struct Row {
        const char* name;
        std::function<void()> setUp;
        CheckinResult::Outcome want;
        const char* status; // the start of the member's words
        int posts;          // check-in requests the forum received
    };
    for (const Kind kind : {Kind::KMisign, Kind::DcSignin}) {
        SCOPED_TRACE(mechanism::nameOf(kind).toStdString());
        only(pluginOf(kind));
        const std::vector<Row> rows{
            {"not yet", [] {}, CheckinResult::Success, "签到成功", 1},
            {"blacklisted", [&] { sim.setBlacklisted("qinghe", true); },
             kind == Kind::KMisign ? CheckinResult::Blacklisted : CheckinResult::Success,
             kind == Kind::KMisign ? "签到失败：论坛已把您列入签到的黑名单" : "签到成功", 1},
            {"group refused", [&] { sim.setGroupRefused("qinghe", true); }, CheckinResult::GroupRefused,
             "您的用户组不允许签到", 1},
            // The login lapsed after the page was read: the answer is a guest's.
            {"guest", [&] { sim.forgetLogins(); }, CheckinResult::LoginGone, "登录已失效，请重新登录", 1},
            // The login renewed elsewhere: the form hash held is stale, the
            // URL filter answers 503, the page read again gives a fresh one.
            {"stale form hash", [&] {
                 sim.setUrlFilter(true);
                 sim.forgetLogins();
                 ASSERT_TRUE(loginOverHttp(true));
             }, CheckinResult::Success, "签到成功", 2},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            freshDay();
            newSession(kind);
            // The page read first, as at login: the form hash is held.
            session->readDay();
            settle();
            ASSERT_FALSE(session->state().formhash.isEmpty());
            row.setUp();
            sim.clearRequests();
            const CheckinResult r = checkIn();
            EXPECT_STREQ(outcomeName(r.outcome), outcomeName(row.want)) << r.forumText.toStdString();
            EXPECT_TRUE(statusOf(r).startsWith(QString::fromUtf8(row.status))) << statusOf(r).toStdString();
            EXPECT_EQ(checkinPosts(kind), row.posts);
            EXPECT_EQ(sim.pluginDays("qinghe", pluginOf(kind)), r.succeeded() ? 1 : 0);
            if (!r.succeeded())
                continue;
            // The plugin's own record lines come with the success.
            ASSERT_TRUE(r.record);
            EXPECT_FALSE(r.record->lines.isEmpty());
            // Done: a second one is "already", and the page says so.
            EXPECT_STREQ(outcomeName(checkIn().outcome), outcomeName(CheckinResult::AlreadyDone));
            std::optional<DayResult> day;
            QObject::connect(session.get(), &ForumSession::dayRead, [&](const DayResult& d) { day = d; });
            session->readDay();
            settle();
            ASSERT_TRUE(day);
            EXPECT_TRUE(day->checkedIn);
            EXPECT_FALSE(day->loginGone);
        }
    }
}

// dsu_paulsign meets the URL filter's 503 for a stale form hash the same
// way: the page read again, the post sent once more with the fresh one.
TEST_F(PluginCheckinTest, PaulsignStaleFormhashIsSentOnceMore)
{
    only(Plugin::DsuPaulsign);
    freshDay();
    newSession(Kind::DsuPaulsign);
    session->readDay();
    settle();
    sim.setUrlFilter(true);
    sim.forgetLogins();
    ASSERT_TRUE(loginOverHttp(true));
    sim.clearRequests();
    const CheckinResult r = checkIn();
    EXPECT_STREQ(outcomeName(r.outcome), outcomeName(CheckinResult::Success)) << statusOf(r).toStdString();
    EXPECT_EQ(received("/plugin.php?id=dsu_paulsign:sign&operation=qiandao").size(), 2u);
}

// The URL filter refusing the fresh form hash too: said as the filter's
// refusal, after exactly one more try, and nothing checked in.
TEST_F(PluginCheckinTest, FilterRefusingTheFreshFormhashTooIsSaidSo)
{
    for (const Kind kind : {Kind::DsuPaulsign, Kind::KMisign, Kind::DcSignin}) {
        SCOPED_TRACE(mechanism::nameOf(kind).toStdString());
        only(pluginOf(kind));
        freshDay();
        newSession(kind);
        session->readDay();
        settle();
        sim.setUrlFilter(true);
        sim.setEveryFormhashStale(true);
        sim.clearRequests();
        const std::vector<int> before = days();
        const CheckinResult r = checkIn();
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(CheckinResult::FilterRefused)) << r.forumText.toStdString();
        EXPECT_EQ(statusOf(r), mechanism::filterRefusedStatus);
        EXPECT_FALSE(r.succeeded());
        const std::string checkin = kind == Kind::DsuPaulsign ? "/plugin.php?id=dsu_paulsign:sign&operation=qiandao"
                                    : kind == Kind::KMisign   ? "/plugin.php?id=k_misign:sign&operation=qiandao"
                                                              : "/plugin.php?id=dc_signin:sign&inajax=1";
        EXPECT_EQ(received(checkin).size(), 2u);
        EXPECT_EQ(days(), before);
    }
}

// k_misign tells a guest and a refused group the same ("您所在用户组不允许
// 使用"): the login page decides which. (A forum whose form hash is the
// same for everyone lets the guest's check-in reach that answer.)
TEST_F(PluginCheckinTest, KMisignsGroupAnswerAsksTheLogin)
{
    only(Plugin::KMisign);
    freshDay();
    sim.setFormhashOverride("0a1b2c3d");
    for (const bool guest : {true, false}) {
        SCOPED_TRACE(guest ? "guest" : "refused group");
        ASSERT_TRUE(loginOverHttp(true));
        newSession(Kind::KMisign);
        session->readDay();
        settle();
        if (guest)
            sim.forgetLogins();
        else
            sim.setGroupRefused("qinghe", true);
        const CheckinResult r = checkIn();
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(guest ? CheckinResult::LoginGone : CheckinResult::GroupRefused));
        EXPECT_EQ(statusOf(r), guest ? checkinsubmit::loginLapsedWarning : checkinsubmit::groupRefusedStatus);
        EXPECT_EQ(session->state().loggedIn, !guest);
    }
    sim.setFormhashOverride({});
}

// A lost answer is never a success: the plugin's page settles it (dc_signin
// posts; k_misign's check-in is a GET, lost the same way), and a check-in
// that landed is never sent twice.
TEST_F(PluginCheckinTest, LostAnswerSettledByThePluginsPage)
{
    for (const Kind kind : {Kind::KMisign, Kind::DcSignin}) {
        SCOPED_TRACE(mechanism::nameOf(kind).toStdString());
        only(pluginOf(kind));
        freshDay();
        newSession(kind);
        sim.clearRequests();
        sim.setFault(forumsim::Fault::LostAnswer);
        const CheckinResult r = checkIn();
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(CheckinResult::ConfirmedByPage));
        EXPECT_EQ(sim.pluginDays("qinghe", pluginOf(kind)), 1);
        EXPECT_EQ(checkinPosts(kind), 1);
        // Lost, and the page does not show it: not done, said so.
        sim.setFault(forumsim::Fault::None);
        sim.resetCheckins("qinghe");
        sim.clearRequests();
        sim.setFault(forumsim::Fault::LostAnswerAndPages);
        const CheckinResult unsure = checkIn();
        EXPECT_STREQ(outcomeName(unsure.outcome), outcomeName(CheckinResult::Unreadable));
        EXPECT_FALSE(unsure.succeeded());
        EXPECT_EQ(checkinPosts(kind), 1);
        EXPECT_EQ(sim.pluginDays("qinghe", pluginOf(kind)), 1); // it landed all the same
    }
}

// 自动: each plugin switched off in turn, the session finds the next and
// checks in with it; none at all is said so, with nothing sent.
TEST_F(PluginCheckinTest, AutomaticFindsThePluginAndChecksInWithIt)
{
    struct Row {
        std::optional<Plugin> on;
        std::optional<Kind> found;
        CheckinResult::Outcome want;
    };
    const Row rows[] = {
        {Plugin::DsuPaulsign, Kind::DsuPaulsign, CheckinResult::Success},
        {Plugin::KMisign, Kind::KMisign, CheckinResult::Success},
        {Plugin::DcSignin, Kind::DcSignin, CheckinResult::Success},
        {std::nullopt, std::nullopt, CheckinResult::NoMechanism},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.found ? mechanism::nameOf(*row.found).toStdString() : "none");
        freshDay();
        only(row.on);
        newSession(std::nullopt);
        const std::vector<int> before = days();
        const CheckinResult r = checkIn();
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(row.want)) << statusOf(r).toStdString();
        EXPECT_EQ(session->mechanismInUse(), row.found);
        const std::vector<int> after = days();
        for (const Plugin p : {Plugin::DsuPaulsign, Plugin::KMisign, Plugin::DcSignin})
            EXPECT_EQ(after[static_cast<size_t>(p)] - before[static_cast<size_t>(p)], row.on == p ? 1 : 0);
        if (!row.found) {
            EXPECT_EQ(statusOf(r), noMechanismStatus);
        }
    }
    // Found once per forum: with every plugin on again, the session keeps
    // k_misign until the forum changes.
    freshDay();
    only(Plugin::KMisign);
    newSession(std::nullopt);
    EXPECT_TRUE(checkIn().succeeded());
    for (const Plugin p : {Plugin::DsuPaulsign, Plugin::KMisign, Plugin::DcSignin})
        sim.setPluginOn(p, true);
    sim.resetCheckins("qinghe");
    notCheckedInToday();
    const int dsuDays = sim.pluginDays("qinghe", Plugin::DsuPaulsign);
    EXPECT_TRUE(checkIn().succeeded());
    EXPECT_EQ(session->mechanismInUse(), Kind::KMisign);
    EXPECT_EQ(sim.pluginDays("qinghe", Plugin::DsuPaulsign), dsuDays);
    session->changeForum(config);
    EXPECT_EQ(session->mechanismInUse(), std::nullopt);
}

// The daily task after the check-in: drawn once, not twice a day.
TEST_F(PluginCheckinTest, DailyTaskDrawnAfterTheCheckinOnce)
{
    only(Plugin::KMisign);
    freshDay();
    sim.setDailyTask(forumsim::DailyTaskMode::Day);
    newSession(Kind::KMisign, true);
    const CheckinResult first = checkIn();
    ASSERT_TRUE(first.succeeded());
    ASSERT_TRUE(first.task);
    EXPECT_EQ(first.task->outcome, CheckinResult::Task::Drawn);
    EXPECT_EQ(statusOf(*first.task), QStringLiteral("每日任务：已领取"));
    EXPECT_EQ(sim.taskDraws("qinghe"), 1);
    const CheckinResult again = checkIn();
    ASSERT_TRUE(again.task);
    EXPECT_EQ(again.task->outcome, CheckinResult::Task::AlreadyDrawn);
    EXPECT_EQ(sim.taskDraws("qinghe"), 1);
    // A new session (the next command) asks the forum's list, which says so too.
    newSession(Kind::KMisign, true);
    const CheckinResult later = checkIn();
    EXPECT_STREQ(outcomeName(later.outcome), outcomeName(CheckinResult::AlreadyDone));
    ASSERT_TRUE(later.task);
    EXPECT_EQ(later.task->outcome, CheckinResult::Task::AlreadyDrawn);
    EXPECT_EQ(sim.taskDraws("qinghe"), 1);
    // The forum's task system closed: said so, the check-in stands.
    sim.setDailyTask(forumsim::DailyTaskMode::Off);
    newSession(Kind::KMisign, true);
    sim.resetCheckins("qinghe");
    const CheckinResult closed = checkIn();
    EXPECT_TRUE(closed.succeeded());
    ASSERT_TRUE(closed.task);
    EXPECT_EQ(closed.task->outcome, CheckinResult::Task::Unavailable);
    // Without 每日任务 nothing of the task is asked.
    newSession(Kind::KMisign, false);
    sim.clearRequests();
    EXPECT_FALSE(checkIn().task);
    EXPECT_TRUE(received("/home.php?mod=task").empty());
}

// The window on a k_misign forum: the plugin's record in its own lines,
// and the midnight check-in on the fake clock goes in the new day.
TEST_F(PluginCheckinTest, WindowShowsKMisignRecordAndChecksInAtMidnight)
{
    only(Plugin::KMisign);
    sim.setClock(forumMidnight - seconds(3) + milliseconds(500));
    MainWindow& w = openLoggedIn(false);
    (void)w;
    EXPECT_EQ(session->mechanismInUse(), Kind::KMisign);
    const QString record = htmlLabel("recordLabel")->caption();
    EXPECT_TRUE(record.contains(QStringLiteral("连续签到: <b>"))) << record.toStdString();
    EXPECT_FALSE(record.contains(u'{')) << record.toStdString();
    // Checked in today by hand: the midnight is for tomorrow.
    type(edit("sentenceEdit"), QStringLiteral("零点准时来签到"));
    click(button("checkInButton"));
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功"))) << panel(5).toStdString();
    EXPECT_EQ(sim.pluginDays("qinghe", Plugin::KMisign), 1);
    click(checkBox("midnightCheckBox"));
    EXPECT_EQ(midnight->countdown(), 3);
    runFor(seconds(2));
    sim.setClock(forumMidnight + milliseconds(20));
    runFor(seconds(1));
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功"))) << panel(5).toStdString();
    EXPECT_EQ(sim.pluginDays("qinghe", Plugin::KMisign), 2);
}

// The command on a forum that runs k_misign only, and one that runs
// dc_signin only: found by itself, checked in, and --status names it.
TEST_F(CommandTest, CheckinCommandOnEachPluginsForum)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    for (const Plugin plugin : {Plugin::KMisign, Plugin::DcSignin}) {
        const char* name = plugin == Plugin::KMisign ? "k_misign" : "dc_signin";
        SCOPED_TRACE(name);
        for (const Plugin p : {Plugin::DsuPaulsign, Plugin::KMisign, Plugin::DcSignin})
            sim.setPluginOn(p, p == plugin);
        sim.resetCheckins("qinghe");
        const CommandRun run = runCommand();
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("签到成功"))) << run.out.toStdString();
        EXPECT_EQ(sim.pluginDays("qinghe", plugin), 1);
        const CommandRun again = runCommand();
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_EQ(again.out, QStringLiteral("您今日已经签到\n"));
        const CommandRun status = runProgram({QStringLiteral("--status")});
        EXPECT_TRUE(status.out.contains(QStringLiteral("签到方式：%1（自动找到）").arg(QLatin1String(name))))
            << status.out.toStdString();
    }
    // Chosen: the plugin named is the one used, even with dsu_paulsign on.
    for (const Plugin p : {Plugin::DsuPaulsign, Plugin::KMisign, Plugin::DcSignin})
        sim.setPluginOn(p, true);
    sim.resetCheckins("qinghe");
    ASSERT_EQ(runProgram({QStringLiteral("--set"), QStringLiteral("mechanism=dc_signin")}).exitCode, 0);
    resetMember("qinghe");
    const int dsuDays = sim.pluginDays("qinghe", Plugin::DsuPaulsign);
    EXPECT_EQ(runCommand().exitCode, 0);
    EXPECT_EQ(sim.pluginDays("qinghe", Plugin::DcSignin), 1);
    EXPECT_EQ(sim.pluginDays("qinghe", Plugin::DsuPaulsign), dsuDays);
    // The chosen plugin switched off: said so, not done.
    sim.setPluginOn(Plugin::DcSignin, false);
    sim.resetCheckins("qinghe");
    const CommandRun off = runCommand();
    EXPECT_EQ(off.exitCode, 1);
    EXPECT_EQ(off.out, noMechanismStatus + u'\n');
}

// --set: 签到方式 and 每日任务 in the command's words and the dialog's, kept
// in the settings file; the sentence rules refuse with the reason.
TEST_F(CommandTest, SetMechanismTaskAndTheSentenceRules)
{
    prepareProfile({}, QStringLiteral("qinghe"), false);
    const AppConfig c = profileConfig();
    auto set = [&](const QString& assignment) { return runProgram({QStringLiteral("--set"), assignment}); };
    struct Row {
        const char* assignment;
        const char* mechanism; // as stored; nullptr: refused
        bool task;
    };
    const Row rows[] = {
        {"mechanism=k_misign", "k_misign", false},
        {"签到方式=自动", "auto", false},
        {"签到方式=签到插件 dc_signin", "dc_signin", false},
        {"mechanism=DSU_PAULSIGN", "dsu_paulsign", false},
        {"task=on", "dsu_paulsign", true},
        {"每日任务=关", "dsu_paulsign", false},
        {"mechanism=task", nullptr, false},
        {"mechanism=zqlj_sign", nullptr, false},
        {"task=maybe", nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.assignment);
        const SettingsRecord before = readSettings(settingsFileOf(c));
        const CommandRun run = set(QString::fromUtf8(row.assignment));
        const SettingsRecord after = readSettings(settingsFileOf(c));
        if (!row.mechanism) {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_FALSE(run.err.isEmpty());
            EXPECT_EQ(after.mechanism, before.mechanism);
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(after.mechanism, QString::fromUtf8(row.mechanism));
        EXPECT_EQ(after.dailyTask, row.task);
    }
    // The sentence rules, in both code pages while the forum's is not set.
    struct Sentence {
        const char* text;
        bool kept;
    };
    const Sentence sentences[] = {
        {"今天天气不错", true},
        {"好", false},              // 2 bytes in GBK
        {"goodmorning", false},     // letters only
        {"签到", false},            // 4 bytes in GBK, 6 in UTF-8: short in GBK
        {"签到了哦", true},
    };
    for (const Sentence& s : sentences) {
        SCOPED_TRACE(s.text);
        const CommandRun run = set(QStringLiteral("sentence=") + QString::fromUtf8(s.text));
        EXPECT_EQ(run.exitCode, s.kept ? 0 : 2) << run.err.toStdString();
        if (!s.kept) {
            EXPECT_EQ(run.err, QStringLiteral("qinghe-checkin: ")
                                   + *sentencerules::checkKept(QString::fromUtf8(s.text), {}) + u'\n');
        }
    }
    const QString tooLong(40, QChar(0x7B7E)); // 80 bytes in GBK, 120 in UTF-8
    EXPECT_EQ(set(QStringLiteral("sentence=") + tooLong).exitCode, 2);
    ASSERT_EQ(set(QStringLiteral("encoding=GBK")).exitCode, 0);
    EXPECT_EQ(set(QStringLiteral("sentence=") + tooLong).exitCode, 0);
}
