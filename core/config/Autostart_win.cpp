// Starting at logon on Windows: a value of the member's Run key.
#include "core/config/Autostart.h"
#include "core/config/AppConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace autostart {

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

QString programToStart()
{
    const QString program = QCoreApplication::applicationFilePath();
    const QFileInfo self(program);
    const QString quiet = self.dir().filePath(self.completeBaseName() + QStringLiteral("w.exe"));
    if (!self.completeBaseName().endsWith(u'w') && QFileInfo(quiet).isFile())
        return quiet;
    return program;
}

} // namespace autostart
