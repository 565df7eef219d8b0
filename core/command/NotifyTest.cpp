#include "core/command/NotifyTest.h"

#include "core/command/CommandMain.h"
#include "core/terminal/Terminal.h"
#include "core/command/ProfileAccess.h"
#include "core/notify/NotifySettings.h"
#include "core/notify/PushSender.h"

#include <QEventLoop>
#include <cstdio>

namespace command {

int notifyTest(const QString& profile)
{
    const AppConfig config = profile::configOf(profile);
    const NotifySettings settings = readNotifySettings(settingsFileOf(config));
    for (const QString& problem : settings.problems)
        profile::printError(problem);
    if (settings.targets.isEmpty()) {
        profile::printError(QStringLiteral("没有设置推送服务（例如 --set notify.telegram=BOT_TOKEN:CHAT_ID，见 --help）"));
        return 1;
    }
    PushMessage message;
    message.profile = AppConfig::isDefaultProfile(profile) ? QStringLiteral("default") : profile;
    message.forum = config.forumBase;
    message.outcome = QStringLiteral("这是一条测试消息：推送已设置好（%1）").arg(pushModeWord(settings.mode));
    message.forumTime = QDateTime::currentDateTimeUtc().toOffsetFromUtc(8 * 3600);
    message.test = true;

    SystemClock clock;
    PushSender sender(clock);
    sender.setPauses({}); // one attempt: the member is waiting for the answer
    bool allWent = true;
    QObject::connect(&sender, &PushSender::delivered, [](const QString& service) {
        console::writeLine(stdout, printable(service + QStringLiteral("：已发送")));
        std::fflush(stdout);
    });
    QObject::connect(&sender, &PushSender::failed, [&allWent](const QString& service, const QString& reason) {
        allWent = false;
        console::writeLine(stdout, printable(service + QStringLiteral("：未发送（") + reason + QStringLiteral("）")));
        std::fflush(stdout);
    });
    QEventLoop loop;
    QObject::connect(&sender, &PushSender::allEnded, &loop, &QEventLoop::quit);
    sender.send(settings.targets, message);
    loop.exec();
    return allWent ? 0 : 1;
}

} // namespace command
