#include "core/notify/UnattendedPushes.h"

#include "core/history/History.h"
#include "core/notify/DailyDigest.h"

UnattendedPushes::UnattendedPushes(Clock& clock, PushPolicy::ForumClock forumNow, Profile profile, QObject* parent)
    : QObject(parent), forumNow_(forumNow), notifier_(clock, std::move(forumNow)), profile_(std::move(profile))
{
    notifier_.setSummaryLedger(digest::ledgerFile(profile_.historyFile));
    configure();
    connect(&notifier_, &PushNotifier::pushFailed, this, [this](const QString& line) {
        if (!profile_.historyFile.isEmpty())
            history::append(profile_.historyFile, pushFailureEntry(line, forumNow_().toUTC())); // on the forum's day
        emit pushFailed(line);
    });
}

void UnattendedPushes::follow(CheckinDay& day)
{
    connect(&day, &CheckinDay::outcomeForPush, this, &UnattendedPushes::outcome);
}

void UnattendedPushes::outcome(const UnattendedOutcome& outcome)
{
    configure();
    notifier_.outcome(outcome);
}

void UnattendedPushes::pushNow(const QString& line, int exitStatus)
{
    configure();
    const NotifySettings settings = readNotifySettings(profile_.settings);
    if (settings.targets.isEmpty())
        return;
    PushMessage message;
    message.profile = profile_.name;
    message.forum = profile_.forum;
    message.outcome = line;
    message.exitStatus = exitStatus;
    message.forumTime = forumNow_();
    notifier_.sender().send(settings.targets, message);
}

void UnattendedPushes::digestIfDue()
{
    if (const auto due = digest::take(profile_.historyFile, readNotifySettings(profile_.settings), forumNow_()))
        pushNow(due->line, due->exitStatus);
}

void UnattendedPushes::configure()
{
    const NotifySettings settings = readNotifySettings(profile_.settings);
    for (const QString& problem : settings.problems)
        if (!problemsSaid_.contains(problem)) {
            problemsSaid_ << problem;
            emit settingsProblem(problem);
        }
    notifier_.configure(settings, profile_.name, profile_.forum);
}

HistoryEntry pushFailureEntry(const QString& line, const QDateTime& nowUtc)
{
    HistoryEntry e;
    e.forumTime = nowUtc;
    e.unattended = true;
    e.outcome = QStringLiteral("push-failed");
    e.cause = line;
    return e;
}
