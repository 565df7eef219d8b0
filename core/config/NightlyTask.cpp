#include "core/config/NightlyTask.h"
#include "core/config/AppConfig.h"

#include <QDir>
#include <QXmlStreamWriter>

namespace nightlytask {

QString profileName(const QString& profile)
{
    return AppConfig::isDefaultProfile(profile) ? QStringLiteral("default") : profile;
}

QString taskName(const QString& profile) { return QStringLiteral("\\qinghe-checkin\\") + profileName(profile); }

QString definition(const QString& program, const QString& profile)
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
    xml.writeTextElement(QStringLiteral("Description"),
                         QStringLiteral("青禾论坛签到机：论坛零点时签到（配置 %1）").arg(profileName(profile)));
    xml.writeTextElement(QStringLiteral("URI"), taskName(profile));
    xml.writeEndElement();

    // 23:57 at UTC+8 whatever the machine's zone: the forum's day turns at
    // its midnight, and the command waits for it.
    xml.writeStartElement(QStringLiteral("Triggers"));
    xml.writeStartElement(QStringLiteral("CalendarTrigger"));
    xml.writeTextElement(QStringLiteral("StartBoundary"), QStringLiteral("2026-01-01T23:57:00+08:00"));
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
    // A night missed (the machine off or asleep) is caught up at its next start.
    xml.writeTextElement(QStringLiteral("StartWhenAvailable"), QStringLiteral("true"));
    xml.writeTextElement(QStringLiteral("RunOnlyIfNetworkAvailable"), QStringLiteral("false"));
    // A start at boot may wait for the coming midnight, and the retries may
    // last through the forum's next day.
    xml.writeTextElement(QStringLiteral("ExecutionTimeLimit"), QStringLiteral("PT50H"));
    xml.writeTextElement(QStringLiteral("Enabled"), QStringLiteral("true"));
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Actions"));
    xml.writeAttribute(QStringLiteral("Context"), QStringLiteral("Member"));
    xml.writeStartElement(QStringLiteral("Exec"));
    xml.writeTextElement(QStringLiteral("Command"), QDir::toNativeSeparators(program));
    xml.writeTextElement(QStringLiteral("Arguments"),
                         QStringLiteral("--check-in --at-midnight --profile ") + profileName(profile));
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

// install and remove: NightlyTask_win.cpp, NightlyTask_unix.cpp.

} // namespace nightlytask
