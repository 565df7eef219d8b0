#include "core/config/NightlyTask.h"
#include "core/config/AppConfig.h"

#include "core/files/PrivateFile.h"
#include "core/notify/NotifySettings.h"

#include <QDir>
#include <QStandardPaths>
#include <QXmlStreamWriter>

namespace nightlytask {

QString profileName(const QString& profile)
{
    return AppConfig::isDefaultProfile(profile) ? QStringLiteral("default") : profile;
}

QString taskName(const QString& profile) { return QStringLiteral("\\qinghe-checkin\\") + profileName(profile); }

namespace {
struct TaskShape {
    QString description;
    QString uri;
    QString startBoundary; // the first start, in the forum's zone
    QString executionLimit;
    QString arguments;
};

QString taskXml(const QString& program, const TaskShape& shape)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    // (the bytes schtasks reads are UTF-16: see install)
    text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n");
    xml.writeStartElement(QStringLiteral("Task"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.2"));
    xml.writeDefaultNamespace(QStringLiteral("http://schemas.microsoft.com/windows/2004/02/mit/task"));

    xml.writeStartElement(QStringLiteral("RegistrationInfo"));
    xml.writeTextElement(QStringLiteral("Description"), shape.description);
    xml.writeTextElement(QStringLiteral("URI"), shape.uri);
    xml.writeEndElement();

    // Daily in the forum's zone (UTC+8) whatever the machine's zone.
    xml.writeStartElement(QStringLiteral("Triggers"));
    xml.writeStartElement(QStringLiteral("CalendarTrigger"));
    xml.writeTextElement(QStringLiteral("StartBoundary"), shape.startBoundary);
    xml.writeTextElement(QStringLiteral("Enabled"), QStringLiteral("true"));
    xml.writeStartElement(QStringLiteral("ScheduleByDay"));
    xml.writeTextElement(QStringLiteral("DaysInterval"), QStringLiteral("1"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Principals"));
    xml.writeStartElement(QStringLiteral("Principal"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("Member"));
    xml.writeTextElement(QStringLiteral("LogonType"), QStringLiteral("InteractiveToken"));
    xml.writeTextElement(QStringLiteral("RunLevel"), QStringLiteral("LeastPrivilege"));
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Settings"));
    xml.writeTextElement(QStringLiteral("MultipleInstancesPolicy"), QStringLiteral("IgnoreNew"));
    xml.writeTextElement(QStringLiteral("DisallowStartIfOnBatteries"), QStringLiteral("false"));
    xml.writeTextElement(QStringLiteral("StopIfGoingOnBatteries"), QStringLiteral("false"));
    // A start missed (the machine off or asleep) is made at its next start.
    xml.writeTextElement(QStringLiteral("StartWhenAvailable"), QStringLiteral("true"));
    xml.writeTextElement(QStringLiteral("RunOnlyIfNetworkAvailable"), QStringLiteral("false"));
    xml.writeTextElement(QStringLiteral("ExecutionTimeLimit"), shape.executionLimit);
    xml.writeTextElement(QStringLiteral("Enabled"), QStringLiteral("true"));
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Actions"));
    xml.writeAttribute(QStringLiteral("Context"), QStringLiteral("Member"));
    xml.writeStartElement(QStringLiteral("Exec"));
    xml.writeTextElement(QStringLiteral("Command"), QDir::toNativeSeparators(program));
    xml.writeTextElement(QStringLiteral("Arguments"), shape.arguments);
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}
} // namespace

QString definition(const QString& program, const QString& profile)
{
    // 23:57: the forum's day turns at its midnight, and the command waits for
    // it. A start at boot may wait for the coming midnight, and the retries
    // may last through the forum's next day.
    return taskXml(program, {QStringLiteral("青禾论坛签到机：论坛零点时签到（配置 %1）").arg(profileName(profile)), taskName(profile),
                             QStringLiteral("2026-01-01T23:57:00+08:00"), QStringLiteral("PT50H"),
                             QStringLiteral("--check-in --at-midnight --profile ") + profileName(profile)});
}

QString watchTaskName(const QString& profile) { return QStringLiteral("\\qinghe-checkin-watch\\") + profileName(profile); }

QString watchDefinition(const QString& program, const QString& profile, int hour)
{
    return taskXml(program, {QStringLiteral("青禾论坛签到机：到论坛时间 %1:00 还没有签到就提醒（配置 %2）")
                                 .arg(std::clamp(hour, 0, 23))
                                 .arg(profileName(profile)),
                             watchTaskName(profile),
                             QStringLiteral("2026-01-01T%1:00:00+08:00").arg(std::clamp(hour, 0, 23), 2, 10, QChar(u'0')),
                             QStringLiteral("PT15M"), QStringLiteral("--watch --profile ") + profileName(profile)});
}

QString watchDropInPath(const QString& profile)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/systemd/user/qinghe-checkin-watch@%1.timer.d/watch-hour.conf").arg(profileName(profile));
}

QByteArray watchDropIn(int hour)
{
    // The empty OnCalendar= drops the unit's own 08:00 before the member's hour is added.
    return QStringLiteral("# Written by qinghe-checkin for [通知] 提醒时刻 (notify.watch-hour).\n"
                          "[Timer]\nOnCalendar=\nOnCalendar=*-*-* %1:00:00 Asia/Shanghai\n")
        .arg(std::clamp(hour, 0, 23), 2, 10, QChar(u'0'))
        .toUtf8();
}

// install, remove and followWatchHour: NightlyTask_win.cpp, NightlyTask_unix.cpp.

} // namespace nightlytask
