// The program as a desktop installs it: its arguments, where its settings
// live, the autostart entry, a hidden start.
#include "WindowFixture.h"

#include "core/config/Autostart.h"
#include "core/forum/ForumTime.h"
#include "core/history/History.h"
#include "gui/SingleInstance.h"
#include "gui/TrayArea.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QTimeZone>
#include <QStandardPaths>
#include <QTimer>
#include "core/files/PrivateFile.h"
#ifdef _WIN32
#include <QSettings>
#else
#include <sys/stat.h>
#endif

namespace {
struct ProgramRun {
    int exitCode;
    QString out;
    QString err;
};

ProgramRun runProgram(const QStringList& arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QH_APP_BINARY), arguments);
    EXPECT_TRUE(p.waitForFinished(10000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Points $XDG_CONFIG_HOME at a temporary directory for the test's lifetime.
// The owner's alone: exactly `mode` on POSIX, an access list naming the
// member alone on Windows.
void expectPrivate(const QString& path, [[maybe_unused]] unsigned mode)
{
#ifdef _WIN32
    EXPECT_TRUE(privatefile::isOwnerOnly(path)) << path.toStdString();
#else
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode) << path.toStdString();
#endif
}

#ifdef _WIN32
// What the member's Run key starts for a profile.
QString runValue(const QString& profile = {})
{
    const QString key = autostart::entryPath(profile);
    const qsizetype cut = key.lastIndexOf(u'\\');
    return QSettings(key.left(cut), QSettings::NativeFormat).value(key.mid(cut + 1)).toString();
}
#endif

class ConfigHome {
public:
    ConfigHome() : old_(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path())); }
    ~ConfigHome()
    {
        if (old_.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", old_);
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};
} // namespace

TEST(CommandLine, HelpVersionAndRefusals)
{
    const ProgramRun help = runProgram({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--minimized")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("--version")));

    const ProgramRun version = runProgram({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("qinghe-checkin 1."))) << version.out.toStdString();

    for (const QStringList& bad : {QStringList{QStringLiteral("--bogus")}, QStringList{QStringLiteral("extra")},
                                   QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--nope")}}) {
        const ProgramRun r = runProgram(bad);
        EXPECT_EQ(r.exitCode, 2) << bad.join(u' ').toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("qinghe-checkin: "))) << r.err.toStdString();
    }
}

// One account per profile: a name the tool can use, or exit status 2 and
// one line; the profile's files in profiles/NAME/ inside each place the
// default profile keeps its own; "default" is the default profile.
TEST(Profiles, NamesAndWhereTheirFilesLive)
{
    for (const char* good : {"work", "a", "Main_2", "x-y", "abcdefghijklmnopqrstuvwxyz012345"})
        EXPECT_TRUE(AppConfig::validProfileName(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", "../x", "a/b", "a b", "工作", "abcdefghijklmnopqrstuvwxyz0123456", ".", "a.b", "a\nb"})
        EXPECT_FALSE(AppConfig::validProfileName(QString::fromUtf8(bad))) << bad;
    for (const char* bad : {"../etc", "a b", "x;y", ""}) {
        const ProgramRun r = runProgram({QStringLiteral("--profile"), QString::fromUtf8(bad)});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("qinghe-checkin: "))) << r.err.toStdString();
    }
    EXPECT_EQ(runProgram({QStringLiteral("--profile"), QStringLiteral("work"), QStringLiteral("--version")}).exitCode, 0);
    EXPECT_TRUE(runProgram({QStringLiteral("--help")}).out.contains(QStringLiteral("--profile <NAME>")));

    AppConfig base;
    base.settingsDir = QStringLiteral("/home/m/.config/qinghe-checkin");
    base.cookieFile = QStringLiteral("/home/m/.local/share/qinghe-checkin/cookies.txt");
    base.historyFile = QStringLiteral("/home/m/.local/share/qinghe-checkin/history.jsonl");
    AppConfig work = base;
    work.useProfile(QStringLiteral("work"));
    EXPECT_EQ(work.profile, QStringLiteral("work"));
    EXPECT_EQ(work.settingsPath(), QStringLiteral("/home/m/.config/qinghe-checkin/profiles/work/配置文件.ini"));
    EXPECT_EQ(work.cookieFile, QStringLiteral("/home/m/.local/share/qinghe-checkin/profiles/work/cookies.txt"));
    EXPECT_EQ(work.historyFile, QStringLiteral("/home/m/.local/share/qinghe-checkin/profiles/work/history.jsonl"));
    AppConfig same = base;
    same.useProfile(QStringLiteral("default"));
    EXPECT_EQ(same.settingsPath(), base.settingsPath());
    EXPECT_EQ(same.cookieFile, base.cookieFile);
    EXPECT_TRUE(same.profile.isEmpty());

    // Two profiles run side by side; one profile runs once.
    QTemporaryDir locks;
    SingleInstance first({base.settingsPath(), base.cookieFile, base.historyFile}, locks.path());
    SingleInstance second({work.settingsPath(), work.cookieFile, work.historyFile}, locks.path());
    SingleInstance again({work.settingsPath(), work.cookieFile, work.historyFile}, locks.path());
    EXPECT_EQ(first.claim(), SingleInstance::Claim::Only);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::Only);
    EXPECT_EQ(again.claim(), SingleInstance::Claim::AnotherCopy);
}

// A profile's autostart entry is its own and starts that profile.
TEST(Profiles, EachProfileHasItsOwnAutostartEntry)
{
    ConfigHome home;
#ifdef _WIN32
    ASSERT_TRUE(autostart::setEnabled(false, {})); // the Run key is the machine's, not the test's
#endif
    ASSERT_TRUE(autostart::setEnabled(true, QStringLiteral("/usr/bin/qinghe-checkin"), QStringLiteral("work")));
    EXPECT_TRUE(autostart::isEnabled(QStringLiteral("work")));
    EXPECT_FALSE(autostart::isEnabled());
#ifdef _WIN32
    // A value of the member's Run key, the program's path quoted.
    EXPECT_EQ(autostart::entryPath(QStringLiteral("work")),
              QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\青禾论坛签到机 (work)"));
    EXPECT_EQ(runValue(QStringLiteral("work")), QStringLiteral("\"\\usr\\bin\\qinghe-checkin\" --profile work --minimized"));
    EXPECT_FALSE(autostart::setEnabled(true, QStringLiteral("C:/a\"b/x.exe"))); // a quote would end the quoting
    EXPECT_FALSE(autostart::isEnabled());
#else
    EXPECT_EQ(autostart::entryPath(QStringLiteral("work")),
              home.path() + QStringLiteral("/autostart/io.github.qinghe.checkin-work.desktop"));
    QFile entry(autostart::entryPath(QStringLiteral("work")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nExec=\"/usr/bin/qinghe-checkin\" --profile work --minimized\n"));
    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
        EXPECT_EQ(QProcess::execute(QStringLiteral("desktop-file-validate"), {autostart::entryPath(QStringLiteral("work"))}), 0);
    }
#endif
    EXPECT_EQ(autostart::entryPath(QStringLiteral("default")), autostart::entryPath());
    ASSERT_TRUE(autostart::setEnabled(false, {}, QStringLiteral("work")));
    EXPECT_FALSE(autostart::isEnabled(QStringLiteral("work")));
}

TEST(SettingsLocation, PortableFileWinsOtherwiseTheUsersConfigDirectory)
{
    QTemporaryDir exeDir, configHome, dataHome;
    EXPECT_EQ(AppConfig::settingsDirFor(exeDir.path(), configHome.path()), configHome.path() + QStringLiteral("/qinghe-checkin"));
    EXPECT_EQ(AppConfig::dataDirFor(exeDir.path(), dataHome.path()), dataHome.path() + QStringLiteral("/qinghe-checkin"));
    QFile portable(exeDir.filePath(QStringLiteral("配置文件.ini")));
    ASSERT_TRUE(portable.open(QIODevice::WriteOnly));
    portable.close();
    EXPECT_EQ(AppConfig::settingsDirFor(exeDir.path(), configHome.path()), exeDir.path());
    // A portable copy keeps its cookies and history beside it as well.
    EXPECT_EQ(AppConfig::dataDirFor(exeDir.path(), dataHome.path()), exeDir.path());

    AppConfig config;
    config.settingsDir = configHome.path() + QStringLiteral("/qinghe-checkin");
    ASSERT_TRUE(config.ensureSettingsDir());
    expectPrivate(config.settingsDir, 0700);
    EXPECT_TRUE(config.ensureSettingsDir()); // already there
}

using DesktopTest = WindowFixture;

TEST_F(DesktopTest, TheWindowNamesItsProfile)
{
    EXPECT_FALSE(open().windowTitle().contains(u'['));
    config.profile = QStringLiteral("work");
    EXPECT_TRUE(open().windowTitle().endsWith(QStringLiteral(" [work]"))) << open().windowTitle().toStdString();
    config.profile.clear();
}

TEST_F(DesktopTest, AutostartToggleWritesAndRemovesTheEntry)
{
    ConfigHome home;
#ifdef _WIN32
    ASSERT_TRUE(autostart::setEnabled(false, {})); // the Run key is the machine's, not the test's
#endif
    open();
    QAction* toggle = menuAction(QStringLiteral("开机自动启动"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isChecked());
#ifdef _WIN32
    toggle->trigger();
    EXPECT_EQ(runValue(), QStringLiteral("\"%1\" --minimized").arg(QDir::toNativeSeparators(QCoreApplication::applicationFilePath())));
    open(); // a new window finds the value there
    EXPECT_TRUE(menuAction(QStringLiteral("开机自动启动"))->isChecked());
    menuAction(QStringLiteral("开机自动启动"))->trigger();
    EXPECT_FALSE(autostart::isEnabled());
    EXPECT_TRUE(boxes.empty());
#else
    const QString entry = home.path() + QStringLiteral("/autostart/io.github.qinghe.checkin.desktop");
    EXPECT_EQ(autostart::entryPath(), entry);

    toggle->trigger();
    ASSERT_TRUE(QFileInfo::exists(entry));
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"%1\" --minimized\n").arg(QCoreApplication::applicationFilePath())));

    open(); // a new window finds the entry there
    EXPECT_TRUE(menuAction(QStringLiteral("开机自动启动"))->isChecked());
    menuAction(QStringLiteral("开机自动启动"))->trigger();
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(boxes.empty());
#endif
}

// Whatever the program's path holds, the entry names exactly it (escaped for
// the quoting, then for the value) and passes desktop-file-validate; a path
// with a control character makes no entry at all.
TEST(Autostart, EveryPathIsEscapedAtBothLevels)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: no desktop entry to escape for; Profiles.EachProfileHasItsOwnAutostartEntry checks the Run key's quoting";
#else
    ConfigHome home;
    const std::pair<const char*, const char*> rows[] = {
        {"/usr/bin/qinghe-checkin", R"("/usr/bin/qinghe-checkin")"},
        {"/opt/青禾 签到/qinghe-checkin", R"("/opt/青禾 签到/qinghe-checkin")"},
        {R"(/opt/a"b/x)", R"("/opt/a\\"b/x")"},
        {"/opt/$HOME/x", R"("/opt/\\$HOME/x")"},
        {"/opt/`id`/x", R"("/opt/\\`id\\`/x")"},
        {R"(/opt/a\b/x)", R"("/opt/a\\\\b/x")"},
        {"/opt/100%/x", R"("/opt/100%%/x")"},
    };
    for (const auto& [path, exec] : rows) {
        SCOPED_TRACE(path);
        EXPECT_EQ(autostart::execProgram(QString::fromUtf8(path)), QString::fromUtf8(exec));
        ASSERT_TRUE(autostart::setEnabled(true, QString::fromUtf8(path)));
        QFile entry(autostart::entryPath());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(entry.readAll()).contains(QStringLiteral("\nExec=%1 --minimized\n").arg(QString::fromUtf8(exec))));
        if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
            QProcess validate;
            validate.start(QStringLiteral("desktop-file-validate"), {autostart::entryPath()});
            ASSERT_TRUE(validate.waitForFinished());
            EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        }
    }
    ASSERT_TRUE(autostart::setEnabled(false, {}));
    for (const char* bad : {"/opt/a\nHidden=true/x", "/opt/a\rb", "/opt/a\tb", "/opt/a\x7f" "b", "/opt/a\u0085b"}) {
        EXPECT_FALSE(autostart::usablePath(QString::fromUtf8(bad)));
        EXPECT_FALSE(autostart::setEnabled(true, QString::fromUtf8(bad)));
        EXPECT_FALSE(autostart::isEnabled());
    }
#endif
}

TEST_F(DesktopTest, MinimizedStartStaysInTheNotificationAreaAndProbes)
{
    trayarea::setAvailableForTesting(true);
    MainWindow& w = open();
    sim.clearRequests();
    w.startHidden();
    ASSERT_TRUE(waitFor([&] { return !received("/member.php?mod=logging&action=login&referer=").empty(); }));
    settle();
    EXPECT_FALSE(w.isVisible());

    trayarea::setAvailableForTesting(false); // no notification area: the window shows
    MainWindow& shown = open();
    shown.startHidden();
    EXPECT_TRUE(shown.isVisible());
    trayarea::setAvailableForTesting(std::nullopt);
}

// A login that lapses within three days is named in the status bar, and
// once a day through the notification icon while the window is hidden.
TEST_F(DesktopTest, LoginAboutToLapseIsAnnounced)
{
    ASSERT_TRUE(loginOverHttp(true));
    cookies->save();
    cookies.reset();
    // The login cookie now expires in two days.
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 2 * 86400;
    QFile file(config.cookieFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArrayList lines = file.readAll().split('\n');
    file.close();
    int changed = 0;
    for (QByteArray& line : lines) {
        QByteArrayList fields = line.split('\t');
        if (fields.size() == 7 && fields[5] == "qh_auth") {
            fields[4] = QByteArray::number(expiry);
            line = fields.join('\t');
            ++changed;
        }
    }
    ASSERT_EQ(changed, 1);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.join('\n'));
    file.close();
    cookies = std::make_unique<CookieStore>(config.cookieFile);

    const QString warning = QStringLiteral("登录将于 %1 过期，请重新登录")
                                .arg(forumtime::dateAndClock(QDateTime::fromSecsSinceEpoch(expiry, Qt::UTC)));
    MainWindow& w = open();
    w.show();
    ASSERT_TRUE(waitFor([&] { return panel(5) == warning; })) << panel(5).toStdString();

    std::vector<QString> messages;
    trayarea::setNotifyHookForTesting([&](const QString&, const QString& text) { messages.push_back(text); });
    w.hide();
    child<QTimer>("forumDayTimer")->start(0); // the forum's next day begins
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0], warning);
    trayarea::setNotifyHookForTesting({});

    // Far from its expiry a login says nothing of it.
    EXPECT_FALSE(loginsubmit::expiryWarning(QDateTime::currentSecsSinceEpoch() + 4 * 86400, QDateTime::currentSecsSinceEpoch()));
    EXPECT_FALSE(loginsubmit::expiryWarning(std::nullopt, 0));
}

TEST(History, AppendsLinesAndSkipsATornOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/history.jsonl"));
    const QDateTime t1 = QDateTime(QDate(2026, 12, 15), QTime(16, 0, 3), Qt::UTC);
    const HistoryEntry first{t1, true, QStringLiteral("success"), QStringLiteral("金钱 7，额外奖励 金钱 9")};
    const HistoryEntry second{t1.addDays(1), false, QStringLiteral("already"), {}};
    ASSERT_TRUE(history::append(path, first));
    ASSERT_TRUE(history::append(path, second));
    expectPrivate(path, 0600);
    // A crash in the middle of the next write leaves half a line.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("{\"time\":\"2026-12-17T16:00:0");
    f.close();
    const auto entries = history::read(path, t1.addDays(-60));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], first);
    EXPECT_EQ(entries[1], second);
    EXPECT_EQ(history::read(path, t1.addSecs(1)).size(), 1u); // older entries fall out of the window
    // And the next append still makes a whole line of its own.
    ASSERT_TRUE(history::append(path, second));
    EXPECT_EQ(history::read(path, t1.addDays(-60)).size(), 3u);
}

// An old file readable by others becomes the owner's only; a symbolic link
// in the history's place is not followed; past its size the file keeps only
// the last 60 days, and the newest entries are read however large it grew.
TEST(History, StaysPrivateBoundedAndNewestFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.jsonl"));
    const QDateTime t1 = QDateTime(QDate(2026, 12, 15), QTime(16, 0, 3), Qt::UTC);
    const HistoryEntry entry{t1, true, QStringLiteral("success"), QStringLiteral("金钱 7")};
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    ASSERT_TRUE(history::append(path, entry));
    expectPrivate(path, 0600);

#ifndef _WIN32 // (QFile::link makes a .lnk shortcut on Windows, which no file call follows)
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    const QString link = dir.filePath(QStringLiteral("linked.jsonl"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(history::append(link, entry));
    EXPECT_FALSE(QFile::exists(target));
#endif

    // A year of entries, several a day, with large rewards: over the size cap.
    const QString big = dir.filePath(QStringLiteral("big.jsonl"));
    const QString reward(400, QChar(u'金'));
    for (int day = 365; day >= 0; --day)
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(history::append(big, {t1.addDays(-day).addSecs(i), false, QStringLiteral("already"), reward}));
    EXPECT_LE(QFileInfo(big).size(), history::maxBytes);
    const auto all = history::read(big, t1.addDays(-1000));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().forumTime, t1.addSecs(3)); // the newest is there
    EXPECT_LT(all.size(), 366u * 4); // the oldest were dropped
    EXPECT_EQ(history::read(big, t1.addDays(-10)).size(), 44u); // the last days whole

    // Past the size the file keeps exactly the last 60 days (when they fit
    // in half of it): 200 days of large entries, then one more.
    const QString full = dir.filePath(QStringLiteral("full.jsonl"));
    QByteArray lines;
    int recent = 0;
    for (int day = 200; day >= 1; --day)
        for (int i = 0; i < 3; ++i) {
            const QDateTime at = t1.addDays(-day).addSecs(i);
            recent += at >= t1.addDays(-60) ? 1 : 0;
            lines += QJsonDocument(QJsonObject{{QStringLiteral("time"), at.toString(Qt::ISODate)},
                                               {QStringLiteral("origin"), QStringLiteral("manual")},
                                               {QStringLiteral("outcome"), QStringLiteral("success")},
                                               {QStringLiteral("reward"), QString(600, QChar(u'金'))}})
                         .toJson(QJsonDocument::Compact)
                     + '\n';
        }
    ASSERT_GT(lines.size(), history::maxBytes);
    {
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lines);
    }
    ASSERT_TRUE(history::append(full, {t1, false, QStringLiteral("success"), QStringLiteral("金钱 7")}));
    const auto kept = history::read(full, {});
    ASSERT_EQ(kept.size(), static_cast<size_t>(recent) + 1);
    EXPECT_EQ(kept.front().forumTime, t1.addDays(-60));
    EXPECT_EQ(kept.back().forumTime, t1);
}

TEST_F(DesktopTest, CheckInsAreKeptAndListed)
{
    openLoggedIn(false);
    click(button("checkInButton"));
    ASSERT_TRUE(waitFor([&] { return panel(5).startsWith(QStringLiteral("签到成功")); }));
    settle();
    const auto entries = history::read(config.historyFile, QDateTime::currentDateTimeUtc().addYears(-10));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].unattended);
    EXPECT_EQ(entries[0].outcome, QStringLiteral("success"));
    EXPECT_TRUE(entries[0].reward.startsWith(QStringLiteral("青贝 ")));
    menuAction(QStringLiteral("签到记录"))->trigger();
    auto* list = window->findChild<QListWidget*>(QStringLiteral("historyList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().contains(QStringLiteral("  手动  签到成功  青贝 "))) << list->item(0)->text().toStdString();
    const QDateTime forumNow = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(sim.now().time_since_epoch()).count(), Qt::UTC);
    // On the forum's clock (its Date header), within the seconds the test takes.
    EXPECT_LE(std::abs(entries[0].forumTime.secsTo(forumNow)), 2) << entries[0].forumTime.toString(Qt::ISODate).toStdString();
}
