// The nightly check-in as a Task Scheduler task: what the task starts, when,
// and that the scheduler takes it (under Windows).
#include "core/command/TerminalCommands.h"
#include "core/config/AppConfig.h"
#include "core/config/NightlyTask.h"

#include <QCoreApplication>
#include <QDateTime>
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

TEST(NightlyTask, TheSchedulerTakesAndDropsIt)
{
#ifndef _WIN32
    // Elsewhere the answer names the systemd timer instead.
    const auto refused = nightlytask::install(QStringLiteral("/usr/bin/qinghe-checkin"), QStringLiteral("work"));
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
    const auto made = nightlytask::install(program, profile);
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
    EXPECT_FALSE(nightlytask::install(program, profile)); // again: replaced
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
