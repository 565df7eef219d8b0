// The nightly check-in as a Task Scheduler task: what the task starts, when,
// and that the scheduler takes it (under Windows).
#include "core/command/TerminalCommands.h"
#include "core/config/AppConfig.h"
#include "core/config/NightlyTask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {
// Every element's text by its path ("Task/Actions/Exec/Command").
QMap<QString, QString> fieldsOf(const QString& xml)
{
    QMap<QString, QString> fields;
    QXmlStreamReader reader(xml);
    QStringList path;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            path << reader.name().toString();
        else if (reader.isEndElement())
            path.removeLast();
        else if (reader.isCharacters() && !reader.isWhitespace())
            fields[path.join(u'/')] += reader.text().toString();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return fields;
}
} // namespace

TEST(NightlyTask, StartsTheCommandBeforeTheForumsMidnightAndCatchesUp)
{
    // A folder name with what XML and a command line treat specially.
    const QString program = QStringLiteral("C:/Users/张 & <Q>/AppData/Local/Programs/qinghe-checkin/qinghe-checkinw.exe");
    for (const auto& [profile, name] : {std::pair{QString(), QStringLiteral("default")}, {QStringLiteral("work"), QStringLiteral("work")}}) {
        const auto fields = fieldsOf(nightlytask::definition(program, profile));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Actions/Exec/Command")), QDir::toNativeSeparators(program));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Actions/Exec/Arguments")), QStringLiteral("--check-in --at-midnight --profile ") + name);
        EXPECT_EQ(fields.value(QStringLiteral("Task/RegistrationInfo/URI")), QStringLiteral("\\qinghe-checkin\\") + name);
        EXPECT_EQ(nightlytask::taskName(profile), QStringLiteral("\\qinghe-checkin\\") + name);
        // 23:57 in the forum's zone, every day, whatever the machine's zone.
        EXPECT_EQ(fields.value(QStringLiteral("Task/Triggers/CalendarTrigger/StartBoundary")), QStringLiteral("2026-01-01T23:57:00+08:00"));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Triggers/CalendarTrigger/ScheduleByDay/DaysInterval")), QStringLiteral("1"));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Settings/StartWhenAvailable")), QStringLiteral("true"));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Settings/DisallowStartIfOnBatteries")), QStringLiteral("false"));
        // A laptop unplugged while the command waits for midnight: the night goes on.
        EXPECT_EQ(fields.value(QStringLiteral("Task/Settings/StopIfGoingOnBatteries")), QStringLiteral("false"));
        // The member's own rights, no stored password.
        EXPECT_EQ(fields.value(QStringLiteral("Task/Principals/Principal/LogonType")), QStringLiteral("InteractiveToken"));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Principals/Principal/RunLevel")), QStringLiteral("LeastPrivilege"));
    }
}

// The second task: --watch at the member's hour of the forum's clock, with
// the nightly task's rights and its catching up after a machine that was off.
TEST(NightlyTask, TheMorningLookRunsAtTheMembersHour)
{
    const QString program = QStringLiteral("C:/Users/张 & <Q>/AppData/Local/Programs/qinghe-checkin/qinghe-checkinw.exe");
    const struct {
        QString profile;
        int hour;
        const char* boundary;
    } rows[] = {
        {QString(), 8, "2026-01-01T08:00:00+08:00"},
        {QStringLiteral("work"), 0, "2026-01-01T00:00:00+08:00"},
        {QStringLiteral("work"), 23, "2026-01-01T23:00:00+08:00"},
        {QStringLiteral("work"), 30, "2026-01-01T23:00:00+08:00"}, // never an hour the scheduler cannot read
    };
    for (const auto& row : rows) {
        const QString name = row.profile.isEmpty() ? QStringLiteral("default") : row.profile;
        SCOPED_TRACE(row.boundary);
        const auto fields = fieldsOf(nightlytask::watchDefinition(program, row.profile, row.hour));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Actions/Exec/Command")), QDir::toNativeSeparators(program));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Actions/Exec/Arguments")), QStringLiteral("--watch --profile ") + name);
        EXPECT_EQ(fields.value(QStringLiteral("Task/RegistrationInfo/URI")), QStringLiteral("\\qinghe-checkin-watch\\") + name);
        EXPECT_EQ(nightlytask::watchTaskName(row.profile), QStringLiteral("\\qinghe-checkin-watch\\") + name);
        EXPECT_NE(nightlytask::watchTaskName(row.profile), nightlytask::taskName(row.profile));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Triggers/CalendarTrigger/StartBoundary")), QString::fromLatin1(row.boundary));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Triggers/CalendarTrigger/ScheduleByDay/DaysInterval")), QStringLiteral("1"));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Settings/StartWhenAvailable")), QStringLiteral("true"));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Settings/ExecutionTimeLimit")), QStringLiteral("PT15M"));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Principals/Principal/LogonType")), QStringLiteral("InteractiveToken"));
        EXPECT_EQ(fields.value(QStringLiteral("Task/Principals/Principal/RunLevel")), QStringLiteral("LeastPrivilege"));
    }
    // The nightly task itself still waits for the forum's midnight, for as long as it takes.
    const auto nightly = fieldsOf(nightlytask::definition(program, QStringLiteral("work")));
    EXPECT_EQ(nightly.value(QStringLiteral("Task/Settings/ExecutionTimeLimit")), QStringLiteral("PT50H"));
}

#ifndef _WIN32
// systemd: a drop-in beside the packaged watch timer moves the look to the
// member's hour; the default hour needs none. systemd-analyze reads the
// timer with it as valid (when it can run here).
TEST(NightlyTask, TheWatchTimerFollowsTheHour)
{
    QTemporaryDir home;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    const QString dropIn = nightlytask::watchDropInPath(QStringLiteral("work"));
    EXPECT_EQ(dropIn, home.filePath(QStringLiteral("config/systemd/user/qinghe-checkin-watch@work.timer.d/watch-hour.conf")));

    auto followed = nightlytask::followWatchHour(QStringLiteral("/usr/bin/qinghe-checkin"), QStringLiteral("work"), 9);
    EXPECT_TRUE(followed.ok);
    EXPECT_TRUE(followed.line.contains(QStringLiteral("systemctl --user daemon-reload"))) << followed.line.toStdString();
    QFile written(dropIn);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    written.close();
    // The unit's own 08:00 is dropped before the member's hour is added.
    EXPECT_TRUE(text.contains("\n[Timer]\nOnCalendar=\nOnCalendar=*-*-* 09:00:00 Asia/Shanghai\n")) << text.toStdString();
    EXPECT_EQ(QFile::permissions(dropIn) & (QFileDevice::ReadOther | QFileDevice::WriteOther), QFileDevice::Permissions());

    // Back to the default: the drop-in goes, the unit's hour counts.
    followed = nightlytask::followWatchHour(QStringLiteral("/usr/bin/qinghe-checkin"), QStringLiteral("work"), 8);
    EXPECT_TRUE(followed.ok);
    EXPECT_FALSE(QFileInfo::exists(dropIn));
    // A place that cannot be written is said.
    QFile blocker(home.filePath(QStringLiteral("config/systemd")));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config"))));
    QDir(home.filePath(QStringLiteral("config/systemd"))).removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    followed = nightlytask::followWatchHour(QStringLiteral("/usr/bin/qinghe-checkin"), QStringLiteral("work"), 10);
    EXPECT_FALSE(followed.ok);
    EXPECT_TRUE(followed.line.contains(QStringLiteral("watch-hour.conf"))) << followed.line.toStdString();
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);

    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed: the drop-in was not verified";
    QTemporaryDir units;
    for (const char* unit : {"qinghe-checkin-watch@.service", "qinghe-checkin-watch@.timer"}) {
        QFile source(QStringLiteral(QH_SOURCE_DIR "/data/systemd/") + QString::fromLatin1(unit));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        bytes.replace("ExecStart=qinghe-checkin ", "ExecStart=" QH_APP_BINARY " ");
        QFile copy(units.filePath(QString::fromLatin1(unit)));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
    }
    ASSERT_TRUE(QDir().mkpath(units.filePath(QStringLiteral("qinghe-checkin-watch@default.timer.d"))));
    QFile copy(units.filePath(QStringLiteral("qinghe-checkin-watch@default.timer.d/watch-hour.conf")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(nightlytask::watchDropIn(9));
    copy.close();
    QTemporaryDir runtime;
    QProcess verify;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    verify.setProcessEnvironment(env);
    verify.start(analyze, {QStringLiteral("--user"), QStringLiteral("--man=no"), QStringLiteral("verify"),
                           units.filePath(QStringLiteral("qinghe-checkin-watch@default.timer")),
                           units.filePath(QStringLiteral("qinghe-checkin-watch@default.service"))});
    ASSERT_TRUE(verify.waitForFinished(30000));
    const QString output = QString::fromUtf8(verify.readAllStandardOutput() + verify.readAllStandardError());
    if (verify.exitCode() != 0 && output.contains(QStringLiteral("Failed to initialize manager")))
        GTEST_SKIP() << "systemd-analyze cannot run a user manager here: " << output.toStdString();
    EXPECT_EQ(verify.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.isEmpty()) << output.toStdString();
}
#endif

TEST(NightlyTask, TheSchedulerTakesAndDropsIt)
{
#ifndef _WIN32
    // Elsewhere the answer names the systemd timer instead.
    const auto refused = nightlytask::install(QStringLiteral("/usr/bin/qinghe-checkin"), QStringLiteral("work"), 8);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("systemctl --user enable --now qinghe-checkin@work.timer")));
#else
    // (Seen under Wine 8: its scheduler takes the definition and keeps the
    // settings, StartWhenAvailable among them, but writes neither triggers
    // nor actions, and /Query answers 0 for any name.)
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine's Task Scheduler keeps neither a task's triggers nor its actions";
    const QString profile = QStringLiteral("test-%1").arg(QCoreApplication::applicationPid());
    const QString program = QCoreApplication::applicationFilePath();
    const auto made = nightlytask::install(program, profile, 9);
    ASSERT_FALSE(made) << made->toStdString();
    // Read back as the scheduler keeps it.
    const auto query = [&](const QStringList& extra) {
        QProcess schtasks;
        schtasks.start(QDir(qEnvironmentVariable("SystemRoot")).filePath(QStringLiteral("System32/schtasks.exe")),
                       QStringList{QStringLiteral("/Query"), QStringLiteral("/TN"), nightlytask::taskName(profile)} + extra);
        EXPECT_TRUE(schtasks.waitForFinished(30000));
        return std::pair{schtasks.exitCode(), QString::fromLocal8Bit(schtasks.readAllStandardOutput())};
    };
    const auto [found, xml] = query({QStringLiteral("/XML")});
    ASSERT_EQ(found, 0);
    EXPECT_TRUE(xml.contains(QStringLiteral("--check-in --at-midnight --profile ") + profile)) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<StartWhenAvailable>true</StartWhenAvailable>"))) << xml.toStdString();
    // The morning look's task beside it, at the hour given.
    QProcess watch;
    watch.start(QDir(qEnvironmentVariable("SystemRoot")).filePath(QStringLiteral("System32/schtasks.exe")),
                {QStringLiteral("/Query"), QStringLiteral("/TN"), nightlytask::watchTaskName(profile), QStringLiteral("/XML")});
    ASSERT_TRUE(watch.waitForFinished(30000));
    const QString watchXml = QString::fromLocal8Bit(watch.readAllStandardOutput());
    EXPECT_EQ(watch.exitCode(), 0);
    EXPECT_TRUE(watchXml.contains(QStringLiteral("--watch --profile ") + profile)) << watchXml.toStdString();
    EXPECT_TRUE(watchXml.contains(QStringLiteral("T09:00:00"))) << watchXml.toStdString();
    EXPECT_TRUE(nightlytask::followWatchHour(program, profile, 10).ok);
    EXPECT_FALSE(nightlytask::install(program, profile, 9)); // again: replaced
    EXPECT_FALSE(nightlytask::remove(profile));
    EXPECT_NE(query({}).first, 0);
    EXPECT_FALSE(nightlytask::remove(profile)); // no task: nothing to do
#endif
}

// A task is only worth making with a login that outlives the session: the
// profile's cookie file is read for the forum's persistent login.
TEST(NightlyTask, WarnsWithoutALoginThatLasts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const long long now = QDateTime::currentSecsSinceEpoch();
    auto cookieLine = [](const char* host, long long expiry, const char* name) {
        return QStringLiteral("%1\tFALSE\t/\tFALSE\t%2\t%3\tv4lu3s3cr3t\n").arg(QLatin1String(host)).arg(expiry).arg(QLatin1String(name));
    };
    struct Case {
        const char* name;
        QString cookies; // empty: no cookie file at all
        bool warned;
    };
    const Case cases[] = {
        {"no cookie file", {}, true},
        {"the forum's login held for a month", cookieLine("127.0.0.1", now + 30 * 86400, "qh_2132_auth"), false},
        {"a login that lapsed an hour ago", cookieLine("127.0.0.1", now - 3600, "qh_2132_auth"), true},
        {"another forum's login", cookieLine("other.example", now + 30 * 86400, "qh_2132_auth"), true},
        {"a cookie that is no login", cookieLine("127.0.0.1", now + 30 * 86400, "qh_2132_saltkey"), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppConfig config = AppConfig::defaults();
        config.forumBase = QStringLiteral("http://127.0.0.1:8080");
        config.cookieFile = dir.filePath(QStringLiteral("cookies%1.txt").arg(n++));
        if (!c.cookies.isEmpty()) {
            QFile file(config.cookieFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.cookies.toUtf8());
        }
        const auto warning = command::nightlyLoginWarning(config, now);
        EXPECT_EQ(warning.has_value(), c.warned);
        if (warning) {
            EXPECT_TRUE(warning->contains(QStringLiteral("“自动登录”"))) << warning->toStdString();
            EXPECT_TRUE(warning->contains(QStringLiteral(" --login"))) << warning->toStdString();
        }
    }
}
