#include "core/command/WatchCommand.h"

#include "core/command/CommandMain.h"
#include "core/terminal/Terminal.h"
#include "core/command/Notify.h"
#include "core/command/ProfileAccess.h"
#include "core/forum/Countdown.h"
#include "core/net/CookieStore.h"
#include "core/notify/DailyDigest.h"
#include "core/notify/NotifySettings.h"
#include "core/notify/PushSender.h"
#include "core/files/PrivateFile.h"
#include "core/text/PlainText.h"

#include <QFile>
#include <QFileInfo>

#include <QEventLoop>
#include <cstdio>

namespace command {
namespace {
const QString notYet = QStringLiteral("今天还没有签到：");

// One push per forum day: a second look (the window's, a timer caught up) stays quiet.
bool toldOnce(const AppConfig& config, const std::optional<DayResult>& day)
{
    const QDate forumDay = day && day->forumDay.isValid() ? day->forumDay
                                                          : countdown::forumDay(day && day->forumDate.isValid() ? day->forumDate
                                                                                                             : QDateTime::currentDateTimeUtc());
    const QString toldFile = watchedDayFile(config.historyFile);
    if (watchedDay(toldFile) == forumDay) {
        profile::printError(QStringLiteral("今天已经提醒过，不再推送"));
        return false;
    }
    if (!rememberWatchedDay(toldFile, forumDay) && !toldFile.isEmpty())
        profile::printError(unableToWrite(toldFile));
    return true;
}
} // namespace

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

QString watchedDayFile(const QString& historyFile)
{
    return historyFile.isEmpty() ? QString() : historyFile + QStringLiteral(".told");
}

std::optional<QDate> watchedDay(const QString& file)
{
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QDate day = QDate::fromString(QString::fromLatin1(f.read(32)).trimmed(), Qt::ISODate);
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

bool rememberWatchedDay(const QString& file, const QDate& day)
{
    return !file.isEmpty() && privatefile::makeFolder(QFileInfo(file).path())
           && privatefile::replace(file, day.toString(Qt::ISODate).toLatin1() + '\n');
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
    // The forum's clock when it answered, the machine's else.
    const QDateTime forumNow = (day && day->forumDate.isValid() ? day->forumDate : QDateTime::currentDateTimeUtc()).toOffsetFromUtc(8 * 3600);
    std::vector<std::pair<QString, int>> pushes;
    // 每日汇总 when its hour has come and no one sent the day's yet (no window ran then).
    if (const auto due = digest::take(config.historyFile, notify, forumNow))
        pushes.emplace_back(due->line, due->exitStatus);
    if (verdict.push && toldOnce(config, day)) {
        if (!notify::outcome(config, verdict.line, verdict.exitStatus))
            profile::printError(QStringLiteral("通知命令无法启动"));
        pushes.emplace_back(verdict.line, verdict.exitStatus);
    }
    if (notify.targets.isEmpty() || pushes.empty())
        return verdict.exitStatus;
    SystemClock clock;
    PushSender sender(clock);
    sender.setPauses({std::chrono::seconds(20), std::chrono::minutes(2)});
    QObject::connect(&sender, &PushSender::failed, [](const QString& service, const QString& reason) {
        profile::printError(pushFailureLine(service, reason));
    });
    QEventLoop loop;
    QObject::connect(&sender, &PushSender::allEnded, &loop, &QEventLoop::quit);
    for (const auto& [line, status] : pushes) {
        PushMessage message;
        message.profile = AppConfig::isDefaultProfile(profile) ? QStringLiteral("default") : profile;
        message.forum = config.forumBase;
        message.outcome = line;
        message.exitStatus = status;
        message.forumTime = forumNow;
        sender.send(notify.targets, message);
    }
    loop.exec();
    return verdict.exitStatus;
}

} // namespace command
