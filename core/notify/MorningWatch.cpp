#include "core/notify/MorningWatch.h"

#include "core/command/WatchCommand.h"

#include <QTimeZone>

using namespace std::chrono;

MorningWatch::MorningWatch(ForumSession& session, CheckinDay& day, Clock& clock, PushPolicy::ForumClock forumNow,
                           QString toldFile, int hour, QObject* parent)
    : QObject(parent), session_(session), day_(day), forumNow_(std::move(forumNow)), toldFile_(std::move(toldFile)),
      hour_(std::clamp(hour, 0, 23)), timer_(clock.createTimer())
{
    timer_->onTimeout = [this] {
        look();
        arm(minutes(1));
    };
    connect(&session_, &ForumSession::dayRead, this, &MorningWatch::onDayRead);
    // Past the hour already: a look once the start's own catch-up had its chance.
    const QDateTime now = forumNow_();
    if (now.time().hour() >= hour_)
        timer_->start(afterStart);
    else
        arm(milliseconds(0));
}

MorningWatch::~MorningWatch() = default;

void MorningWatch::arm(milliseconds atLeast)
{
    const QDateTime now = forumNow_();
    QDateTime next(now.date(), QTime(hour_, 0), QTimeZone(now.offsetFromUtc()));
    if (next.addMSecs(-atLeast.count()) <= now)
        next = next.addDays(1);
    timer_->start(milliseconds(std::max<qint64>(1, now.msecsTo(next))));
}

void MorningWatch::look()
{
    const QDate today = forumNow_().date();
    if (command::watchedDay(toldFile_) == today || day_.state().today == CheckinDay::Today::Done)
        return;
    if (!session_.state().loggedIn) {
        ProbeResult loggedOut;
        loggedOut.loginForm = loginpage::LoginPage{};
        const command::WatchVerdict verdict = command::watchVerdict(loggedOut, std::nullopt);
        command::rememberWatchedDay(toldFile_, today);
        emit notDone(verdict.line, verdict.exitStatus);
        return;
    }
    asking_ = true;
    session_.readDay();
}

void MorningWatch::onDayRead(const DayResult& result)
{
    if (!std::exchange(asking_, false))
        return;
    ProbeResult greeted;
    greeted.greeted = true;
    greeted.answered = true;
    const command::WatchVerdict verdict = command::watchVerdict(greeted, result);
    if (!verdict.push)
        return;
    const QDate day = result.forumDay.isValid() ? result.forumDay : forumNow_().date();
    if (command::watchedDay(toldFile_) == day)
        return;
    command::rememberWatchedDay(toldFile_, day);
    emit notDone(verdict.line, verdict.exitStatus);
}
