// The check-in command as a timer, cron or a shell runs it: a process of its
// own with no display, against the simulated forum; and its hand-over to the
// profile's running window.
#include "CommandFixture.h"

#include "core/command/Handover.h"
#include "core/command/HandoverServer.h"
#include "core/files/FileLocks.h"
#include "core/history/History.h"
#include "core/settings/Settings.h"
#include "gui/HistoryDialog.h"
#include "gui/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>

#ifndef _WIN32
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {
const std::string checkinPost = "/plugin.php?id=dsu_paulsign:sign&operation=qiandao";

#ifndef _WIN32
// Counts the times a file is written (closed after writing, or renamed into place).
class WriteCounter {
public:
    explicit WriteCounter(const QString& file) : name_(QFileInfo(file).fileName().toUtf8())
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(fd_, QFile::encodeName(QFileInfo(file).path()).constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteCounter() { ::close(fd_); }
    int writes()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && name_ == event->name)
                    ++writes_;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return writes_;
    }

private:
    QByteArray name_;
    int fd_ = -1;
    int writes_ = 0;
};
#endif
} // namespace

// One line on stdout, the window's words, and an exit status a script can
// act on; nothing written when nothing was sent.
TEST_F(CommandTest, ExitStatusTellsWhatHappened)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    prepareProfile(QStringLiteral("fresh"), QStringLiteral("qinghe"), false);
    struct Case {
        const char* what;
        std::function<void()> before;
        QStringList arguments;
        int exitCode;
        const char* line; // a whole-line pattern
    };
    const std::vector<Case> cases{
        {"success", [] {}, {}, 0, "签到成功!获得 青贝 \\d+"},
        {"already", [] {}, {}, 0, "您今日已经签到"},
        {"refused", [&] { resetMember("qinghe", false); }, {}, 1, "您的用户组不允许签到"},
        // A lost answer is settled by the check-in page, as in the window.
        {"lost answer", [&] { resetMember("qinghe"); sim.setFault(forumsim::Fault::LostAnswer); }, {}, 0,
         "签到成功!论坛已记录今日的签到"},
        {"forum error", [&] { resetMember("qinghe"); sim.setFault(forumsim::Fault::Error500); }, {}, 1,
         "签到失败：论坛暂时无法访问（HTTP 500）"},
        {"lapsed login", [&] { sim.setFault(forumsim::Fault::None); sim.forgetLogins(); }, {}, 3,
         "登录已失效，请重新登录（qinghe-checkin --login）"},
        {"no login", [] {}, {QStringLiteral("--profile"), QStringLiteral("fresh")}, 3,
         "登录已失效，请重新登录（qinghe-checkin --login）"},
        {"forum away", [&] { sim.stop(); }, {}, 1, "签到失败：无法连接论坛 http://127\\.0\\.0\\.1:\\d+：.+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        const CommandRun run = runCommand(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        const QRegularExpression line(QStringLiteral("^(?:%1)\n$").arg(QString::fromUtf8(c.line)));
        EXPECT_TRUE(line.match(run.out).hasMatch()) << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }

    // The saved choice went out: the third mood (ym), quick sentence 4.
    const auto posts = received(checkinPost);
    ASSERT_FALSE(posts.empty());
    EXPECT_NE(posts.front().body.find("qdxq=ym&qdmode=2&todaysay=&fastreply=4"), std::string::npos) << posts.front().body;
    // The attempts that reached the forum, marked as the command's.
    const auto entries = history::read(profileConfig().historyFile, {});
    // (The forum's error page came first: no form hash, so nothing was posted.)
    ASSERT_EQ(entries.size(), 4u);
    const char* outcomes[] = {"success", "already", "group-refused", "confirmed"};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].outcome, QString::fromLatin1(outcomes[i]));
        EXPECT_TRUE(entries[i].byCommand);
        EXPECT_FALSE(entries[i].unattended);
    }
    EXPECT_FALSE(QFileInfo::exists(profileConfig(QStringLiteral("fresh")).historyFile));

    const CommandRun badProfile = runCommand({QStringLiteral("--profile"), QStringLiteral("../x")});
    EXPECT_EQ(badProfile.exitCode, 2);
    EXPECT_TRUE(badProfile.out.isEmpty());
    EXPECT_EQ(badProfile.err.count(u'\n'), 1) << badProfile.err.toStdString();
    for (const QStringList& bad : {QStringList{QStringLiteral("--minimized")}, QStringList{QStringLiteral("now")}}) {
        const CommandRun usage = runCommand(bad);
        EXPECT_EQ(usage.exitCode, 2) << bad.join(u' ').toStdString();
        EXPECT_EQ(usage.err.count(u'\n'), 1) << usage.err.toStdString();
    }
    QProcess alone;
    alone.setProcessEnvironment(commandEnvironment());
    alone.start(QStringLiteral(QH_APP_BINARY), {QStringLiteral("--at-midnight")});
    EXPECT_EQ(finished(alone, 10000).exitCode, 2);
}

// Whatever stops it before or after the forum, the command says so in one
// line on stdout; nothing goes out when it cannot be the only writer, and
// no secret the forum echoes reaches that line.
TEST_F(CommandTest, EveryStopSaysOneLine)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    const AppConfig c = profileConfig();
    const QString run = dir.filePath(QStringLiteral("run"));
    const QString lockFolder = run + QStringLiteral("/qinghe-checkin");
    QString auth;
    {
        QFile jar(c.cookieFile);
        ASSERT_TRUE(jar.open(QIODevice::ReadOnly));
        for (const QByteArray& line : jar.readAll().split('\n'))
            if (const QList<QByteArray> fields = line.split('\t'); fields.size() == 7 && fields[5].endsWith("_auth"))
                auth = QString::fromLatin1(fields[6]);
        ASSERT_FALSE(auth.isEmpty());
    }
    std::unique_ptr<FileLocks> held;
    struct Case {
        const char* what;
        std::function<void()> before;
        const char* line; // a whole-line pattern
    };
    const std::vector<Case> cases{
#ifndef _WIN32 // (QFile::link makes a .lnk shortcut on Windows)
        {"lock folder is a link", [&] {
             ASSERT_TRUE(QDir(lockFolder).removeRecursively());
             ASSERT_TRUE(QFile::link(dir.path(), lockFolder));
         }, "锁文件夹 .+ 是一个符号链接，.*本次不签到"},
#endif
        {"a copy of other settings writes the cookies", [&] {
             if (QFileInfo(lockFolder).isSymLink()) {
                 ASSERT_TRUE(QFile::remove(lockFolder));
             }
             held = std::make_unique<FileLocks>(QStringList{dir.filePath(QStringLiteral("portable.ini")), c.cookieFile}, run);
             ASSERT_EQ(held->claim(), FileLocks::Claim::Held);
         }, "另一个正在运行的青禾论坛签到机（使用另一份设置）也在写 .+cookies\\.txt，本次不签到"},
        {"another command holds the settings", [&] {
             held = std::make_unique<FileLocks>(QStringList{c.settingsPath()}, run);
             ASSERT_EQ(held->claim(), FileLocks::Claim::Held);
         }, "另一个签到命令正在为这个配置签到，本次不签到"},
        {"the forum echoes the request", [&] {
             held.reset();
             resetMember("qinghe");
             sim.setFault(forumsim::Fault::EchoPosts);
         }, "签到失败：Discuz! Database Error ?Cookie: [^\n]*\\*\\*\\*[^\n]*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        sim.clearRequests();
        const CommandRun result = runCommand();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(?:%1)\n$").arg(QString::fromUtf8(c.line))).match(result.out).hasMatch())
            << result.out.toStdString();
        EXPECT_FALSE(result.out.contains(auth)) << result.out.toStdString();
        EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        if (std::string(c.what) != "the forum echoes the request") {
            EXPECT_TRUE(sim.requests().empty()); // nothing went out
        }
    }
    sim.setFault(forumsim::Fault::None);
}

// A full or read-only disk: the check-in's line still says what the forum
// did, and stderr says which file kept nothing.
TEST_F(CommandTest, AFileLeftUnwrittenIsSaid)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: no file size limit to set on a child process (RLIMIT_FSIZE)";
#else
    prepareProfile({}, QStringLiteral("qinghe"), true);
    resetMember("qinghe");
    QProcess p;
    // Files may not grow past 64 bytes: every write of the cookies or the
    // history fails (as root, permissions would not stop it).
    p.setChildProcessModifier([] {
        const struct rlimit limit {64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    startCommand(p, {});
    const CommandRun run = finished(p, 20000);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^签到成功!获得 青贝 \\d+\n$")).match(run.out).hasMatch())
        << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Unable to write to ") + profileConfig().historyFile)) << run.err.toStdString();
#endif
}

// The command needs no display and never loads the window system: the
// dynamic loader's own record of what the process opened says so.
TEST_F(CommandTest, LoadsNoWindowSystem)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: no loader trace like LD_DEBUG to read";
#else
    prepareProfile({}, QStringLiteral("qinghe"), true);
    QProcess p;
    QProcessEnvironment env = commandEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), dir.filePath(QStringLiteral("loaded")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QH_APP_BINARY), {QStringLiteral("--check-in")});
    const CommandRun run = finished(p, 20000);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    QByteArray loaded;
    for (const QFileInfo& trace : QDir(dir.path()).entryInfoList({QStringLiteral("loaded.*")})) {
        QFile f(trace.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        loaded += f.readAll();
    }
    ASSERT_TRUE(loaded.contains("libcurl")) << "the loader's trace is empty";
    for (const char* windowing : {"libQt6Gui", "libQt6Widgets", "qinghe-checkin-window", "platforms/"})
        EXPECT_FALSE(loaded.contains(windowing)) << windowing;
#endif
}

// Started a few seconds before the forum's midnight, the command waits
// quietly, and its post reaches the forum after the forum's midnight.
TEST_F(CommandTest, AtMidnightPostsAfterTheForumsMidnight)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    using namespace std::chrono;
    const sys_seconds midnight = sys_days(year_month_day(year(2026), month(12), std::chrono::day(15))) + hours(16); // 00:00 in UTC+8
    sim.setClock(midnight - seconds(5));
    sim.setClockPhase(0.37);
    alreadyCheckedInToday();
    const CommandRun run = runCommand({QStringLiteral("--at-midnight")}, 40000);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^签到成功!获得 青贝 \\d+\n$")).match(run.out).hasMatch())
        << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString(); // no countdown: stderr is no terminal
    const auto posts = received(checkinPost);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_GE(posts.front().at, midnight);
    EXPECT_LT(posts.front().at, midnight + milliseconds(500));
    const auto entries = history::read(profileConfig().historyFile, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].unattended);
    EXPECT_TRUE(entries[0].byCommand);
    EXPECT_EQ(entries[0].forumTime, QDateTime::fromSecsSinceEpoch(midnight.time_since_epoch().count(), Qt::UTC));
    EXPECT_FALSE(entries[0].caughtUp); // the midnight's own
}

// Started after the forum's midnight with the day not checked in (a
// machine that was off at 23:57, a timer run at boot), the command checks
// in at once instead of waiting for the next midnight.
TEST_F(CommandTest, AtMidnightCatchesUpADayNotCheckedIn)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    using namespace std::chrono;
    const sys_seconds midnight = sys_days(year_month_day(year(2026), month(12), std::chrono::day(15))) + hours(16);
    sim.setClock(midnight + minutes(10));
    resetMember("qinghe");
    const CommandRun run = runCommand({QStringLiteral("--at-midnight")}, 20000);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^签到成功!获得 青贝 \\d+\n$")).match(run.out).hasMatch())
        << run.out.toStdString();
    const auto posts = received(checkinPost);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_LT(posts.front().at, midnight + minutes(10) + seconds(10));
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay());
    // Kept as a catch-up of the day, not as the midnight's.
    const auto entries = history::read(profileConfig().historyFile, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].unattended);
    EXPECT_TRUE(entries[0].caughtUp);
    // Done already: nothing is posted again today; the night is waited for.
    sim.clearRequests();
    QProcess waiting;
    waiting.setProcessEnvironment(commandEnvironment());
    waiting.start(QStringLiteral(QH_APP_BINARY), {QStringLiteral("--check-in"), QStringLiteral("--at-midnight")});
    ASSERT_TRUE(waiting.waitForStarted());
    EXPECT_FALSE(waiting.waitForFinished(3000));
    EXPECT_TRUE(received(checkinPost).empty());
    waiting.kill();
    waiting.waitForFinished();
}

// With the profile's window running, the command writes nothing itself: the
// window checks in as if 签到 were clicked and answers the outcome.
TEST_F(CommandTest, HandsTheCheckInToTheRunningWindow)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    config = profileConfig();
    restartCookies();
    open();
    probe();
    ASSERT_TRUE(session->state().loggedIn);
    SingleInstance instance({config.settingsPath(), config.cookieFile, config.historyFile}, dir.filePath(QStringLiteral("run")));
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::Only);
    HandoverServer handover(*session, *day, clock);
    handover.setChoiceSource([this] { return window->shownChoice(); });
    QObject::connect(&instance, &SingleInstance::checkInRequested, &handover, &HandoverServer::checkIn);
    QObject::connect(&instance, &SingleInstance::nightRequested, &handover, &HandoverServer::night);
    QObject::connect(&handover, &HandoverServer::answered, &instance, &SingleInstance::answerCheckIn);
    QObject::connect(&handover, &HandoverServer::refused, window.get(), &MainWindow::showMessage);
    sim.clearRequests();
#ifndef _WIN32
    WriteCounter cookieWrites(config.cookieFile);
#endif

    const CommandRun run = runCommand();
    settle();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, panel(5) + u'\n');
    EXPECT_TRUE(panel(5).startsWith(QStringLiteral("签到成功!获得 青贝 "))) << panel(5).toStdString();
    EXPECT_EQ(received(checkinPost).size(), 1u);
#ifndef _WIN32
    EXPECT_LE(cookieWrites.writes(), 1);
#endif
    const auto entries = history::read(config.historyFile, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].byCommand);
    HistoryDialog record(config.historyFile);
    const QString line = record.findChild<QListWidget*>(QStringLiteral("historyList"))->item(0)->text();
    EXPECT_TRUE(line.contains(QStringLiteral("  手动（命令）  签到成功"))) << line.toStdString();

    // The night handed over to a window whose box is unticked: the window
    // checks in (a day not done is caught up at once, the forum's midnight
    // being far) and answers; its daily setting stays off.
    ASSERT_FALSE(checkBox("midnightCheckBox")->isChecked());
    resetMember("qinghe");
    const CommandRun midnight = runCommand({QStringLiteral("--at-midnight")});
    settle();
    EXPECT_EQ(midnight.exitCode, 0) << midnight.err.toStdString();
    EXPECT_TRUE(midnight.out.startsWith(QStringLiteral("签到成功!获得 青贝 "))) << midnight.out.toStdString();
    EXPECT_EQ(received(checkinPost).size(), 2u);
    EXPECT_FALSE(checkBox("midnightCheckBox")->isChecked());
    EXPECT_FALSE(readSettings({config.settingsPath(), config.codePage, config.scrambleKey}).dailyMidnight);

    // A window with no login answers the warning the member would see.
    sim.forgetLogins();
    click(button("checkInButton"));
    const CommandRun gone = runCommand();
    EXPECT_EQ(gone.exitCode, 3);
    EXPECT_EQ(gone.out, QStringLiteral("请先登录后获取信息\n"));
}

// The command follows the window's rules: the login is asked about before
// the sentence, and an own sentence never saved is one of the sentences the
// window starts with.
TEST_F(CommandTest, SameRulesAsTheWindow)
{
    for (const QString& profile : {QStringLiteral("nosentence"), QStringLiteral("nologin")}) {
        prepareProfile(profile, QStringLiteral("qinghe"), profile == u"nosentence");
        const AppConfig c = profileConfig(profile);
        SettingsRecord own = readSettings({c.settingsPath(), c.codePage, c.scrambleKey});
        own.mode = QStringLiteral("1");
        own.sentence.clear();
        ASSERT_TRUE(::writeSettings({c.settingsPath(), c.codePage, c.scrambleKey}, own));
    }
    const CommandRun noLogin = runCommand({QStringLiteral("--at-midnight"), QStringLiteral("--profile"), QStringLiteral("nologin")});
    EXPECT_EQ(noLogin.exitCode, 3);
    EXPECT_EQ(noLogin.out, QStringLiteral("请先登录后获取信息\n"));
    // Nothing was sent, and the night is in the history all the same.
    const auto nights = history::read(profileConfig(QStringLiteral("nologin")).historyFile, {});
    ASSERT_EQ(nights.size(), 1u);
    EXPECT_EQ(nights[0].outcome, QStringLiteral("login-gone"));
    EXPECT_TRUE(nights[0].unattended);
    EXPECT_TRUE(nights[0].byCommand);
    EXPECT_EQ(nights[0].cause, QStringLiteral("请先登录后获取信息"));
    // Asked for by hand, the line is the member's answer: no entry.
    EXPECT_EQ(runCommand({QStringLiteral("--profile"), QStringLiteral("nologin")}).exitCode, 3);
    EXPECT_EQ(history::read(profileConfig(QStringLiteral("nologin")).historyFile, {}).size(), 1u);

    resetMember("qinghe");
    sim.clearRequests();
    const CommandRun run = runCommand({QStringLiteral("--profile"), QStringLiteral("nosentence")});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    const auto posts = received(checkinPost);
    ASSERT_EQ(posts.size(), 1u);
    const std::string& body = posts[0].body;
    const size_t from = body.find("todaysay=") + 9;
    const QByteArray sent = QByteArray::fromPercentEncoding(
        QByteArray::fromStdString(body.substr(from, body.find('&', from) - from)).replace('+', ' '));
    const QString text = QString::fromStdString(forumsim::gbkToUtf8(sent.toStdString(), nullptr));
    bool known = false;
    for (QString sentence : checkinsubmit::defaultSentences())
        known = known || text == sentence || text == sentence.replace(QStringLiteral("{昵称}"), QStringLiteral("qinghe"));
    EXPECT_TRUE(known) << text.toStdString();
}

// Two accounts, two profiles, at the same moment: each checks in its own
// member with its own files.
TEST_F(CommandTest, TwoProfilesSideBySide)
{
    prepareProfile(QStringLiteral("one"), QStringLiteral("qinghe"), true);
    prepareProfile(QStringLiteral("two"), QStringLiteral("second"), true);
    QProcess one, two;
    startCommand(one, {QStringLiteral("--profile"), QStringLiteral("one")});
    startCommand(two, {QStringLiteral("--profile"), QStringLiteral("two")});
    const CommandRun first = finished(one, 20000);
    const CommandRun second = finished(two, 20000);
    EXPECT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();
    EXPECT_EQ(sim.member("qinghe").lastCheckinDay, sim.forumDay());
    EXPECT_EQ(sim.member("second").lastCheckinDay, sim.forumDay());
    for (const char* profile : {"one", "two"}) {
        const AppConfig c = profileConfig(QString::fromLatin1(profile));
        EXPECT_TRUE(c.cookieFile.contains(QStringLiteral("/profiles/%1/").arg(QString::fromLatin1(profile))));
        EXPECT_EQ(history::read(c.historyFile, {}).size(), 1u) << profile;
    }
    EXPECT_FALSE(QFileInfo::exists(profileConfig().historyFile));
}

TEST(Handover, AnswersAreReadStrictly)
{
    const struct {
        const char* line;
        int status; // -1: refused
    } cases[] = {
        {"0 签到成功!获得 青贝 7", 0}, {"1 您的用户组不允许签到", 1}, {"3 请先登录后获取信息", 3},
        {"2 x", -1}, {"9 x", -1}, {"0 ", -1}, {"0", -1}, {"", -1}, {"10 x", -1}, {"x 0", -1},
    };
    for (const auto& c : cases) {
        const auto outcome = handover::parseAnswer(QByteArray(c.line));
        EXPECT_EQ(outcome ? outcome->exitStatus : -1, c.status) << c.line;
    }
    EXPECT_EQ(handover::parseAnswer("0 签到成功")->line, QStringLiteral("签到成功"));
}

// The timer the package installs starts the command for the profile named
// after the "@" a few minutes before the forum's midnight; systemd accepts
// both units (checked with the build's program in the service's place).
TEST(SystemdUnits, TimerStartsTheNightlyCommand)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: systemd units are Linux's; NightlyTask checks the Task Scheduler's task";
#else
    const QString source = QStringLiteral(QH_SOURCE_DIR "/data/systemd/");
    QFile service(source + QStringLiteral("qinghe-checkin@.service"));
    QFile timer(source + QStringLiteral("qinghe-checkin@.timer"));
    ASSERT_TRUE(service.open(QIODevice::ReadOnly));
    ASSERT_TRUE(timer.open(QIODevice::ReadOnly));
    const QByteArray serviceText = service.readAll();
    const QByteArray timerText = timer.readAll();
    EXPECT_TRUE(serviceText.contains("\nExecStart=qinghe-checkin --check-in --at-midnight --profile %i\n"));
    EXPECT_TRUE(timerText.contains("\nOnCalendar=*-*-* 23:57:00 Asia/Shanghai\n"));
    EXPECT_TRUE(timerText.contains("\nPersistent=true\n"));

    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed: the units were not verified";
    QTemporaryDir units;
    QFile copy(units.filePath(QStringLiteral("qinghe-checkin@.service")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(QByteArray(serviceText).replace("ExecStart=qinghe-checkin ", "ExecStart=" QH_APP_BINARY " "));
    copy.close();
    ASSERT_TRUE(QFile::copy(timer.fileName(), units.filePath(QStringLiteral("qinghe-checkin@.timer"))));
    QTemporaryDir runtime; // the user manager's runtime directory
    QProcess verify;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    verify.setProcessEnvironment(env);
    verify.start(analyze, {QStringLiteral("--user"), QStringLiteral("--man=no"), QStringLiteral("verify"),
                           units.filePath(QStringLiteral("qinghe-checkin@default.timer")),
                           units.filePath(QStringLiteral("qinghe-checkin@default.service"))});
    ASSERT_TRUE(verify.waitForFinished(30000));
    const QString output = QString::fromUtf8(verify.readAllStandardOutput() + verify.readAllStandardError());
    if (verify.exitCode() != 0 && output.contains(QStringLiteral("Failed to initialize manager")))
        GTEST_SKIP() << "systemd-analyze cannot run a user manager here: " << output.toStdString();
    EXPECT_EQ(verify.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.isEmpty()) << output.toStdString();
#endif
}


// --login from a terminal: what the forum's login form asks for, the
// picture drawn and checked, the login held for the command.
TEST_F(CommandTest, LogInFromATerminal)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: no pseudo-terminal to run the program on";
#else
    const std::string base = sim.base();
    struct Case {
        const char* what;
        forumsim::LoginCaptcha captcha;
        bool question;
        const char* password; // empty: typed at the prompt
        std::function<void(PtyRun&)> answer;
        int exitCode;
        const char* last; // what the terminal shows last
    };
    const std::string own = sim.member("qinghe").password;
    const std::vector<Case> cases{
        {"wrong password", forumsim::LoginCaptcha::None, false, "wrong-password", [](PtyRun&) {}, 1, "登录失败.*"},
        {"no captcha", forumsim::LoginCaptcha::None, false, own.c_str(), [](PtyRun&) {}, 0, "登录成功：qinghe"},
        {"picture, wrong code then right", forumsim::LoginCaptcha::Picture, false, "", [&](PtyRun& t) {
             ASSERT_TRUE(t.expect(QStringLiteral("密码："))) << t.output().toStdString();
             t.type(QString::fromStdString(own));
             ASSERT_TRUE(t.expect(QStringLiteral("安全提问（编号")));
             t.type({});
             ASSERT_TRUE(t.expect(QStringLiteral("验证码图片：.+captcha\\.png\\r?\\n[ ▀▄█\\r\\n]+验证码（"))) << t.output().toStdString();
             const QString right = QString::fromStdString(sim.latestSeccode());
             t.type(right == u"BBBB" ? QStringLiteral("CCCC") : QStringLiteral("BBBB"));
             ASSERT_TRUE(t.expect(QStringLiteral("验证码错误，换一张[\\s\\S]*验证码（")));
             t.type(QString::fromStdString(sim.latestSeccode()));
         }, 0, "登录成功：qinghe"},
        {"the forum's question", forumsim::LoginCaptcha::None, true, own.c_str(), [](PtyRun& t) {
             ASSERT_TRUE(t.expect(QStringLiteral("验证问答：中国的首都是哪座城市？\\r?\\n回答：")));
             t.type(QStringLiteral("北京"));
         }, 0, "登录成功：qinghe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.setLoginCaptcha(c.captcha);
        sim.setLoginQuestion(c.question);
        sim.forgetLogins();
        QProcessEnvironment env = commandEnvironment();
        env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        if (*c.password)
            env.insert(QStringLiteral("QINGHE_PASSWORD"), QString::fromUtf8(c.password));
        PtyRun terminal(env, {QStringLiteral("--login"), QStringLiteral("--forum"), QString::fromStdString(base),
                              QStringLiteral("--user"), QStringLiteral("qinghe")});
        c.answer(terminal);
        const int exitCode = terminal.finish();
        EXPECT_EQ(exitCode, c.exitCode) << terminal.output().toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("%1\\r?\\n$").arg(QString::fromUtf8(c.last))).match(terminal.output()).hasMatch())
            << terminal.output().toStdString();
        EXPECT_FALSE(terminal.output().contains(QString::fromStdString(own))); // typed without echo, never shown
    }
    // The forum new to the profile is written as 参数设置 writes it: its
    // pages say their encoding.
    AppConfig applied = profileConfig();
    EXPECT_TRUE(applyForumSettings(applied).isEmpty());
    EXPECT_EQ(applied.forumBase, QString::fromStdString(base));
    EXPECT_TRUE(applied.forumCodePage.isEmpty());
    // The login is held for the command, in the profile's cookie file.
    alreadyCheckedInToday();
    const CommandRun status = [&] {
        QProcess p;
        p.setProcessEnvironment(commandEnvironment());
        p.start(QStringLiteral(QH_APP_BINARY), {QStringLiteral("--status")});
        return finished(p, 20000);
    }();
    EXPECT_EQ(status.exitCode, 0) << status.out.toStdString() << status.err.toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("会员：qinghe"))) << status.out.toStdString();

    // A forum that cannot be reached says so.
    PtyRun away(commandEnvironment(), {QStringLiteral("--login"), QStringLiteral("--forum"), QStringLiteral("http://127.0.0.1:1"),
                                       QStringLiteral("--user"), QStringLiteral("qinghe"), QStringLiteral("--question"), QStringLiteral("0")});
    ASSERT_TRUE(away.expect(QStringLiteral("密码：")));
    away.type(QStringLiteral("x"));
    EXPECT_EQ(away.finish(), 1);
    EXPECT_TRUE(away.output().contains(QStringLiteral("无法连接论坛 http://127.0.0.1:1"))) << away.output().toStdString();
#endif
}

// --status: a held login, a lapsed one, no profile; the same as JSON.
TEST_F(CommandTest, StatusSaysWhetherTonightWillWork)
{
    prepareProfile({}, QStringLiteral("qinghe"), true);
    auto run = [&](const QStringList& arguments) {
        QProcess p;
        p.setProcessEnvironment(commandEnvironment());
        p.start(QStringLiteral(QH_APP_BINARY), arguments);
        return finished(p, 20000);
    };
    struct Case {
        const char* what;
        std::function<void()> before;
        QStringList profile;
        int exitCode;
        const char* state;
        const char* member; // the line about the member
    };
    const std::vector<Case> cases{
        {"held, today checked in", [&] { alreadyCheckedInToday(); }, {}, 0, "ok", "会员：qinghe（登录保持到 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d（论坛时间(，本机 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d)?））"},
        {"lapsed", [&] { sim.forgetLogins(); }, {}, 3, "login-gone", "会员：未登录（请用 qinghe-checkin --login 登录）"},
        {"no profile", [] {}, {QStringLiteral("--profile"), QStringLiteral("none")}, 1, "no-forum", "论坛：未设置"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        const CommandRun text = run(QStringList{QStringLiteral("--status")} + c.profile);
        EXPECT_EQ(text.exitCode, c.exitCode) << text.err.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(QString::fromUtf8(c.member)), QRegularExpression::MultilineOption)
                        .match(text.out).hasMatch()) << text.out.toStdString();
        const CommandRun json = run(QStringList{QStringLiteral("--status"), QStringLiteral("--json")} + c.profile);
        EXPECT_EQ(json.exitCode, c.exitCode);
        EXPECT_EQ(json.out.count(u'\n'), 1);
        const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
        EXPECT_EQ(o.value(QStringLiteral("state")).toString(), QString::fromUtf8(c.state)) << json.out.toStdString();
        EXPECT_EQ(o.value(QStringLiteral("exitStatus")).toInt(), c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_EQ(o.value(QStringLiteral("member")).toString(), QStringLiteral("qinghe"));
            EXPECT_TRUE(o.value(QStringLiteral("checkedInToday")).toBool());
            EXPECT_TRUE(QDateTime::fromString(o.value(QStringLiteral("loginHeldUntil")).toString(), Qt::ISODate).isValid());
        }
    }
}

// --set takes what 参数设置 takes and refuses the rest, all or nothing.
TEST_F(CommandTest, SetRefusesWhatTheDialogRefuses)
{
    prepareProfile({}, QStringLiteral("qinghe"), false);
    const QString settings = profileConfig().settingsPath();
    auto run = [&](const QStringList& assignments) {
        QProcess p;
        p.setProcessEnvironment(commandEnvironment());
        QStringList arguments;
        for (const QString& a : assignments)
            arguments << QStringLiteral("--set") << a;
        p.start(QStringLiteral(QH_APP_BINARY), arguments);
        return finished(p, 20000);
    };
    auto bytes = [&] {
        QFile f(settings);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    for (const char* refused : {"forum=ftp://bbs.example.org", "forum=https://bbs.example.org/forum.php?mod=1",
                                "captcha=mailto:x", "encoding=latin1", "mood=10", "mood=大笑", "sentence-mode=maybe",
                                "sentence=   ", "quick-sentence=7", "daily=sometimes", "notify=say \"unclosed", "colour=red",
                                "mood"}) {
        SCOPED_TRACE(refused);
        const CommandRun r = run({QStringLiteral("daily=on"), QString::fromUtf8(refused)});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_EQ(bytes(), before); // nothing of the run was written
    }
    const CommandRun ok = run({QStringLiteral("forum=HTTPS://BBS.example.org./"), QStringLiteral("encoding=utf-8"),
                               QStringLiteral("mood=奋斗"), QStringLiteral("sentence-mode=quick"), QStringLiteral("quick-sentence=5"),
                               QStringLiteral("daily=on"), QStringLiteral("语句={昵称}来了")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    const SettingsFile file{settings, config.codePage, config.scrambleKey};
    const SettingsRecord r = readSettings(file);
    EXPECT_EQ(r.moodKey, QStringLiteral("fd"));
    EXPECT_EQ(r.mode, QStringLiteral("2"));
    EXPECT_EQ(r.fast, 4);
    EXPECT_TRUE(r.dailyMidnight);
    EXPECT_EQ(r.sentence, QStringLiteral("{昵称}来了"));
    EXPECT_EQ(r.user, QStringLiteral("qinghe")); // the rest as it was
    AppConfig applied = profileConfig();
    EXPECT_TRUE(applyForumSettings(applied).isEmpty());
    EXPECT_EQ(applied.forumBase, QStringLiteral("https://bbs.example.org"));
    EXPECT_EQ(applied.forumCodePage, QStringLiteral("UTF-8"));
}

// The timer's outcome goes to the member's notify command as its last two
// arguments, and nothing in the command line or the outcome reaches a shell.
TEST_F(CommandTest, NotifyCommandGetsTheOutcome)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: the test's notify program is a shell script";
#else
    prepareProfile({}, QStringLiteral("qinghe"), true);
    using namespace std::chrono;
    const sys_seconds midnight = sys_days(year_month_day(year(2026), month(12), std::chrono::day(15))) + hours(16);
    sim.setClock(midnight + minutes(10));
    resetMember("qinghe");
    const QString script = dir.filePath(QStringLiteral("notify.sh"));
    const QString received = dir.filePath(QStringLiteral("received"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                    .arg(received).toUtf8());
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString planted = dir.filePath(QStringLiteral("planted"));
    QProcess set;
    set.setProcessEnvironment(commandEnvironment());
    set.start(QStringLiteral(QH_APP_BINARY),
              {QStringLiteral("--set"), QStringLiteral("notify=%1 \"$(touch %2)\" \";touch %2\"").arg(script, planted)});
    ASSERT_EQ(finished(set, 10000).exitCode, 0);
    const CommandRun run = runCommand({QStringLiteral("--at-midnight")}, 20000);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(received); }, 5000));
    QFile f(received);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList arguments = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(arguments.size(), 4) << arguments.join(u'|').toStdString();
    EXPECT_EQ(arguments[0], QStringLiteral("$(touch %1)").arg(planted));
    EXPECT_EQ(arguments[1], QStringLiteral(";touch %1").arg(planted));
    EXPECT_EQ(arguments[2] + u'\n', run.out); // the outcome line, as printed
    EXPECT_EQ(arguments[3], QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(planted));
#endif
}
