#include "core/config/Autostart.h"
#include "core/config/AppConfig.h"

#include "core/files/PrivateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace autostart {

bool usablePath(const QString& executable)
{
    return !executable.isEmpty()
           && std::none_of(executable.begin(), executable.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString execProgram(const QString& executable)
{
    // Inside the quotes, ", `, $ and \ take a backslash; then the value's
    // own escaping doubles every backslash; % is the field-code sign.
    QString quoted;
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

#ifdef _WIN32
// Windows starts what the member's Run key names, one value per profile.
namespace {
const QString runKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

QString valueName(const QString& profile)
{
    return QStringLiteral("青禾论坛签到机") + (AppConfig::isDefaultProfile(profile) ? QString() : QStringLiteral(" (%1)").arg(profile));
}
} // namespace

QString entryPath(const QString& profile) { return runKey + u'\\' + valueName(profile); }

bool isEnabled(const QString& profile) { return QSettings(runKey, QSettings::NativeFormat).contains(valueName(profile)); }

bool setEnabled(bool enabled, const QString& executable, const QString& profile)
{
    QSettings run(runKey, QSettings::NativeFormat);
    if (!enabled) {
        run.remove(valueName(profile));
    } else {
        if (!usablePath(executable) || executable.contains(u'"'))
            return false;
        // The program's path quoted: a space in it must not split the command.
        run.setValue(valueName(profile), u'"' + QDir::toNativeSeparators(executable) + u'"'
                                             + (AppConfig::isDefaultProfile(profile) ? QString() : QStringLiteral(" --profile ") + profile)
                                             + QStringLiteral(" --minimized"));
    }
    run.sync();
    return run.status() == QSettings::NoError && isEnabled(profile) == enabled;
}
#else
QString entryPath(const QString& profile)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") + appId
           + (AppConfig::isDefaultProfile(profile) ? QString() : u'-' + profile) + QStringLiteral(".desktop");
}

bool isEnabled(const QString& profile) { return QFileInfo::exists(entryPath(profile)); }

bool setEnabled(bool enabled, const QString& executable, const QString& profile)
{
    const QString path = entryPath(profile);
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!usablePath(executable))
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Qinghe Check-in\n"
                                         "Name[zh_CN]=青禾签到\n"
                                         "Comment=Checks in at the forum's midnight\n"
                                         "Exec=%1%3 --minimized\n"
                                         "Icon=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execProgram(executable), appId,
                                   AppConfig::isDefaultProfile(profile) ? QString() : QStringLiteral(" --profile ") + profile);
    return privatefile::replace(path, entry.toUtf8());
}
#endif

QString programToStart()
{
    const QString program = QCoreApplication::applicationFilePath();
#ifdef _WIN32
    const QFileInfo self(program);
    const QString quiet = self.dir().filePath(self.completeBaseName() + QStringLiteral("w.exe"));
    if (!self.completeBaseName().endsWith(u'w') && QFileInfo(quiet).isFile())
        return quiet;
#endif
    return program;
}

} // namespace autostart
