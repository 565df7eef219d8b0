#include "core/config/NightlyTask.h"
#include "core/config/AppConfig.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#ifdef _WIN32
#include <windows.h>
#endif

namespace nightlytask {
namespace {
QString profileName(const QString& profile)
{
    return AppConfig::isDefaultProfile(profile) ? QStringLiteral("default") : profile;
}

#ifdef _WIN32
// schtasks.exe from the system folder, never from a search path.
QString schtasks()
{
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    return QDir(QString::fromWCharArray(system, static_cast<int>(length))).filePath(QStringLiteral("schtasks.exe"));
}

std::optional<QString> runSchtasks(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(schtasks(), arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        return QStringLiteral("任务计划程序没有回应（schtasks.exe）");
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return std::nullopt;
    const QString said = QString::fromLocal8Bit(process.readAll()).simplified().left(300);
    return QStringLiteral("任务计划程序拒绝了：%1").arg(said.isEmpty() ? QString::number(process.exitCode()) : said);
}
#endif
} // namespace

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

#ifdef _WIN32
std::optional<QString> install(const QString& program, const QString& profile)
{
    if (program.contains(u'"'))
        return QStringLiteral("程序的路径 %1 里有双引号").arg(program);
    // schtasks reads the definition from a file: UTF-16 with its byte order mark.
    QTemporaryDir folder;
    if (!folder.isValid())
        return QStringLiteral("无法创建临时文件夹");
    QFile file(folder.filePath(QStringLiteral("task.xml")));
    const QString text = definition(program, profile);
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return QStringLiteral("Unable to write to %1").arg(file.fileName());
    file.close();
    return runSchtasks({QStringLiteral("/Create"), QStringLiteral("/TN"), taskName(profile), QStringLiteral("/XML"),
                        QDir::toNativeSeparators(file.fileName()), QStringLiteral("/F")});
}

std::optional<QString> remove(const QString& profile)
{
    if (runSchtasks({QStringLiteral("/Query"), QStringLiteral("/TN"), taskName(profile)}))
        return std::nullopt; // no such task: nothing to remove
    return runSchtasks({QStringLiteral("/Delete"), QStringLiteral("/TN"), taskName(profile), QStringLiteral("/F")});
}
#else
std::optional<QString> install(const QString&, const QString& profile)
{
    return QStringLiteral("这里每晚的签到由 systemd 定时器完成：systemctl --user enable --now qinghe-checkin@%1.timer")
        .arg(profileName(profile));
}

std::optional<QString> remove(const QString& profile)
{
    return QStringLiteral("这里每晚的签到由 systemd 定时器完成：systemctl --user disable --now qinghe-checkin@%1.timer")
        .arg(profileName(profile));
}
#endif

} // namespace nightlytask
