// The nightly task through the system's schtasks.exe.
#include "core/config/NightlyTask.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <windows.h>

namespace nightlytask {
namespace {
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

} // namespace nightlytask
