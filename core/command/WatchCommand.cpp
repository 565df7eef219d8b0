#include "core/command/WatchCommand.h"

#include "core/command/CommandMain.h"
#include "core/terminal/Terminal.h"
#include "core/command/Notify.h"
#include "core/command/ProfileAccess.h"
#include "core/forum/Countdown.h"
#include "core/net/CookieStore.h"
#include "core/notify/NotifySettings.h"
#include "core/notify/PushSender.h"
#include "core/text/PlainText.h"

#include <QEventLoop>
#include <cstdio>

namespace command {
namespace {
const QString notYet = QStringLiteral("今天还没有签到：");
}

WatchVerdict watchVerdict(const std::optional<ProbeResult>& probe, const std::optional<DayResult>& day)
{
    if (!probe || !probe->unreachable.isEmpty() || (!probe->greeted && !probe->loginForm))
        return {true, 1, notYet + (probe && !probe->unreachable.isEmpty() ? probe->unreachable : QStringLiteral("论坛没有回答"))};
    if (!probe->greeted || (day && day->loginGone))
        return {true, 3, notYet + QStringLiteral("登录已失效，请重新登录")};
    if (!day || !day->received)
        return {true, 1, notYet + (day && !day->unreachable.isEmpty() ? day->unreachable : QStringLiteral("论坛没有回答"))};
    if (day->checkedIn)
        return {false, 0, QStringLiteral("今日已签到")};
    return {true, 1, notYet + QStringLiteral("论坛的 %1 尚未签到").arg(day->forumDay.toString(QStringLiteral("yyyy-MM-dd")))};
}

int watch(const QString& profile)
{
    const AppConfig config = profile::configOf(profile);
    if (config.forumBase.isEmpty()) {
        profile::printError(QStringLiteral("请在“参数设置”中填写论坛地址"));
        return 1;
    }
    const NotifySettings notify = readNotifySettings(settingsFileOf(config));
    for (const QString& problem : notify.problems)
        profile::printError(problem);

    // A look only: the cookie file stays as the profile's owner wrote it.
    CookieStore cookies(config.cookieFile, true);
    ForumSession session(config, cookies);
    session.probeLogin();
    const auto probe = profile::awaitResult<ProbeResult>(session, &ForumSession::probeFinished);
    std::optional<DayResult> day;
    if (probe && probe->greeted) {
        session.readDay();
        day = profile::awaitResult<DayResult>(session, &ForumSession::dayRead);
    }
    WatchVerdict verdict = watchVerdict(probe, day);
    verdict.line = withoutSecrets(verdict.line, cookies.secretValues());
    console::writeLine(stdout, printable(verdict.line));
    std::fflush(stdout);
    if (!verdict.push)
        return verdict.exitStatus;

    if (!notify::outcome(config, verdict.line, verdict.exitStatus))
        profile::printError(QStringLiteral("通知命令无法启动"));
    if (notify.targets.isEmpty())
        return verdict.exitStatus;
    PushMessage message;
    message.profile = AppConfig::isDefaultProfile(profile) ? QStringLiteral("default") : profile;
    message.forum = config.forumBase;
    message.outcome = verdict.line;
    message.exitStatus = verdict.exitStatus;
    message.forumTime = (day && day->forumDate.isValid() ? day->forumDate : QDateTime::currentDateTimeUtc()).toOffsetFromUtc(8 * 3600);
    SystemClock clock;
    PushSender sender(clock);
    sender.setPauses({std::chrono::seconds(20), std::chrono::minutes(2)});
    QObject::connect(&sender, &PushSender::failed, [](const QString& service, const QString& reason) {
        profile::printError(pushFailureLine(service, reason));
    });
    QEventLoop loop;
    QObject::connect(&sender, &PushSender::allEnded, &loop, &QEventLoop::quit);
    sender.send(notify.targets, message);
    loop.exec();
    return verdict.exitStatus;
}

} // namespace command
