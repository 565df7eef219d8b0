// Elsewhere the nightly check-in is a systemd user timer the package
// installs: what to type instead.
#include "core/config/NightlyTask.h"

namespace nightlytask {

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

} // namespace nightlytask
