// qinghe-checkin --nightly on|off: the nightly check-in as a scheduled task.
#include "core/command/TerminalCommands.h"
#include "core/config/Autostart.h"
#include "core/config/NightlyTask.h"
#include "core/command/ProfileAccess.h"
#include "core/notify/NotifySettings.h"

#include "core/terminal/Terminal.h"

#include <cstdio>

namespace command {

int setNightly(const QString& profile, bool on)
{
    const QString program = autostart::programToStart();
    const int watchHour = on ? readNotifySettings(settingsFileOf(profile::configOf(profile))).watchHour : defaultWatchHour;
    const std::optional<QString> refused = on ? nightlytask::install(program, profile, watchHour) : nightlytask::remove(profile);
    if (refused) {
        console::writeLine(stderr, *refused);
#ifdef _WIN32
        return 1;
#else
        return 2;
#endif
    }
    const QString task = nightlytask::taskName(profile);
    console::writeLine(stdout, (on ? QStringLiteral("每晚论坛零点前（北京时间 23:57）由任务计划程序的任务 %1 签到；"
                                                           "那时电脑关着或睡着，就在下次开机时补签；"
                                                           "论坛时间 %2:00 还没有签到，任务 %3 就提醒")
                                                .arg(task)
                                                .arg(watchHour)
                                                .arg(nightlytask::watchTaskName(profile))
                                          : QStringLiteral("已删除任务计划程序的任务 %1 和 %2").arg(task, nightlytask::watchTaskName(profile))));
    return 0;
}

} // namespace command
