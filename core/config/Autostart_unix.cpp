// Starting with the desktop session: an XDG autostart entry.
#include "core/config/Autostart.h"
#include "core/config/AppConfig.h"

#include "core/files/PrivateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace autostart {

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

QString programToStart() { return QCoreApplication::applicationFilePath(); }

} // namespace autostart
