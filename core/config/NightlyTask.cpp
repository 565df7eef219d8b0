#include "core/config/NightlyTask.h"
#include "core/config/AppConfig.h"

#include "core/files/PrivateFile.h"
#include "core/notify/NotifySettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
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

#ifdef _WIN32
namespace {
// Makes (or replaces) the task `name` of `text`.
std::optional<QString> createTask(const QString& program, const QString& name, const QString& text)
{
    if (program.contains(u'"'))
        return QStringLiteral("程序的路径 %1 里有双引号").arg(program);
    // schtasks reads the definition from a file: UTF-16 with its byte order mark.
    QTemporaryDir folder;
    if (!folder.isValid())
        return QStringLiteral("无法创建临时文件夹");
    QFile file(folder.filePath(QStringLiteral("task.xml")));
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return QStringLiteral("Unable to write to %1").arg(file.fileName());
    file.close();
    return runSchtasks({QStringLiteral("/Create"), QStringLiteral("/TN"), name, QStringLiteral("/XML"),
                        QDir::toNativeSeparators(file.fileName()), QStringLiteral("/F")});
}

bool taskExists(const QString& name) { return !runSchtasks({QStringLiteral("/Query"), QStringLiteral("/TN"), name}); }

std::optional<QString> deleteTask(const QString& name)
{
    if (!taskExists(name))
        return std::nullopt; // no such task: nothing to remove
    return runSchtasks({QStringLiteral("/Delete"), QStringLiteral("/TN"), name, QStringLiteral("/F")});
}
} // namespace

std::optional<QString> install(const QString& program, const QString& profile, int watchHour)
{
    if (auto refused = createTask(program, taskName(profile), definition(program, profile)))
        return refused;
    return createTask(program, watchTaskName(profile), watchDefinition(program, profile, watchHour));
}

std::optional<QString> remove(const QString& profile)
{
    if (auto refused = deleteTask(taskName(profile)))
        return refused;
    return deleteTask(watchTaskName(profile));
}

Followed followWatchHour(const QString& program, const QString& profile, int hour)
{
    // Only a profile whose nightly tasks are made: --nightly on makes them with the hour.
    if (!taskExists(taskName(profile)))
        return {};
    if (auto refused = createTask(program, watchTaskName(profile), watchDefinition(program, profile, hour)))
        return {false, *refused};
    return {true, QStringLiteral("任务计划程序的任务 %1 改为论坛时间 %2:00 查看").arg(watchTaskName(profile)).arg(hour)};
}
#else
std::optional<QString> install(const QString&, const QString& profile, int)
{
    return QStringLiteral("这里每晚的签到由 systemd 定时器完成：systemctl --user enable --now qinghe-checkin@%1.timer")
        .arg(profileName(profile));
}

std::optional<QString> remove(const QString& profile)
{
    return QStringLiteral("这里每晚的签到由 systemd 定时器完成：systemctl --user disable --now qinghe-checkin@%1.timer")
        .arg(profileName(profile));
}

Followed followWatchHour(const QString&, const QString& profile, int hour)
{
    const QString path = watchDropInPath(profile);
    const bool written = hour == defaultWatchHour ? (!QFileInfo::exists(path) || QFile::remove(path))
                                                  : QDir().mkpath(QFileInfo(path).path()) && privatefile::replace(path, watchDropIn(hour));
    if (!written)
        return {false, unableToWrite(path)};
    return {true, QStringLiteral("systemd 定时器 qinghe-checkin-watch@%1.timer 改为论坛时间 %2:00 查看（systemctl --user daemon-reload 后生效）")
        .arg(profileName(profile))
        .arg(hour)};
}
#endif

} // namespace nightlytask
