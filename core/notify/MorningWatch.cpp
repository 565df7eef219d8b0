#include "core/notify/MorningWatch.h"

#include "core/command/WatchCommand.h"
#include "core/notify/NotifySettings.h"

#include <QTimeZone>

using namespace std::chrono;

MorningWatch::MorningWatch(ForumSession& session, CheckinDay& day, Clock& clock, PushPolicy::ForumClock forumNow,
                           QString toldFile, HourSource watchHour, QObject* parent)
    : QObject(parent), session_(session), day_(day), forumNow_(std::move(forumNow)), toldFile_(std::move(toldFile)),
      hour_(std::move(watchHour)), timer_(clock.createTimer())
{
    timer_->onTimeout = [this] {
        look();
        armNextHour();
    };
    connect(&session_, &ForumSession::dayRead, this, &MorningWatch::onDayRead);
    // Past the hour already: a look once the start's own catch-up had its chance.
    if (forumNow_().time().hour() >= hour())
        timer_->start(afterStart);
    else
        armNextHour();
}

MorningWatch::~MorningWatch() = default;

int MorningWatch::hour() const { return std::clamp(hour_ ? hour_() : defaultWatchHour, 0, 23); }

void MorningWatch::armNextHour()
{
    const QDateTime now = forumNow_();
    const QDateTime next = QDateTime(now.date(), QTime(now.time().hour(), 0), QTimeZone(now.offsetFromUtc())).addSecs(3600);
    // At most ten minutes apart: the forum's clock, once measured, may differ from the one this was armed by.
    timer_->start(std::clamp(milliseconds(now.msecsTo(next)), milliseconds(1), duration_cast<milliseconds>(minutes(10))));
}

void MorningWatch::look()
{
    const QDateTime now = forumNow_();
    if (now.time().hour() < hour())
        return;
    const QDate today = now.date();
    if (lookedDay_ == today || command::watchedDay(toldFile_) == today || day_.state().today == CheckinDay::Today::Done)
        return;
    lookedDay_ = today; // one look a forum day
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
