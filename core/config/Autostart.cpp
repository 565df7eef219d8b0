#include "core/config/Autostart.h"

#include "core/files/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace autostart {
namespace {
// A desktop entry's Exec value: the path quoted, with the characters the
// specification reserves inside quotes escaped.
QString quotedExec(const QString& path)
{
    QString escaped = path;
    for (const QChar c : {u'\\', u'"', u'`', u'$'})
        escaped.replace(c, QStringLiteral("\\") + c);
    escaped.replace(u'%', QStringLiteral("%%"));
    return u'"' + escaped + u'"';
}
} // namespace

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + appId + QStringLiteral(".desktop");
}

bool isEnabled() { return QFileInfo::exists(entryPath()); }

bool setEnabled(bool enabled, const QString& executable)
{
    const QString path = entryPath();
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Qinghe Check-in\n"
                                         "Name[zh_CN]=青禾签到\n"
                                         "Comment=Checks in at the forum's midnight\n"
                                         "Exec=%1 --minimized\n"
                                         "Icon=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedExec(executable), appId);
    return privatefile::replace(path, entry.toUtf8());
}

} // namespace autostart
