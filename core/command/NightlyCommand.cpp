// qinghe-checkin --nightly on|off: the nightly check-in as a scheduled task.
#include "core/command/TerminalCommands.h"
#include "core/config/Autostart.h"
#include "core/config/NightlyTask.h"
#include "core/command/ProfileAccess.h"
#include "core/notify/NotifySettings.h"

#include "core/command/ProfileAccess.h"
#include "core/net/CookieStore.h"
#include "core/terminal/Terminal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace command {

namespace {
// The program to log in with: on Windows the console twin beside the
// console-less one the setup and the task start.
QString consoleProgram()
{
    const QFileInfo self(QCoreApplication::applicationFilePath());
    QString name = self.fileName();
    name.replace(QStringLiteral("qinghe-checkinw.exe"), QStringLiteral("qinghe-checkin.exe"), Qt::CaseInsensitive);
    return QDir::toNativeSeparators(self.dir().filePath(name));
}
} // namespace

std::optional<QString> nightlyLoginWarning(const AppConfig& config, long long now)
{
    CookieStore cookies(config.cookieFile, true);
    const auto expiry = config.forumBase.isEmpty() ? std::nullopt : cookies.loginExpiry(QUrl(config.forumBase).host());
    if (expiry && *expiry > now)
        return std::nullopt;
    return QStringLiteral("注意：这个配置没有保存的登录，每晚的签到会因未登录而失败。"
                          "请在窗口里勾选“自动登录”后登录一次（或运行 %1 --login）")
        .arg(consoleProgram());
}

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
    if (on)
        if (const auto warning = nightlyLoginWarning(profile::configOf(profile), QDateTime::currentSecsSinceEpoch()))
            console::writeLine(stderr, *warning);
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
