// Elsewhere the nightly check-in is a systemd user timer the package
// installs: what to type instead; the morning look's hour is a drop-in.
#include "core/config/NightlyTask.h"

#include "core/files/PrivateFile.h"
#include "core/notify/NotifySettings.h"
#include "core/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nightlytask {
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
} // namespace nightlytask
