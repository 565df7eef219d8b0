#include "core/forum/MidnightCheckin.h"

using namespace std::chrono;

MidnightCheckin::MidnightCheckin(ForumSession& session, Clock& clock, QObject* parent)
    : QObject(parent), session_(session), clock_(clock), tickTimer_(clock.createTimer()),
      retryTimer_(clock.createTimer())
{
    tickTimer_->onTimeout = [this] { onTick(); };
    retryTimer_->onTimeout = [this] { onRetryTimer(); };
    connect(&session_, &ForumSession::forumTimeRead, this, &MidnightCheckin::onForumTime);
    connect(&session_, &ForumSession::checkInFinished, this, &MidnightCheckin::onCheckInFinished);
}

void MidnightCheckin::arm(const checkinsubmit::Choice& choice)
{
    tickTimer_->stop();
    retryTimer_->stop();
    choice_ = choice;
    attempt_ = 0;
    phase_ = Phase::ReadingTime;
    session_.readForumTime();
}

void MidnightCheckin::disarm()
{
    phase_ = Phase::Idle;
    tickTimer_->stop();
    retryTimer_->stop();
    emit labelChanged(countdown::idleText());
}

void MidnightCheckin::onForumTime(const ForumTimeResult& result)
{
    if (phase_ != Phase::ReadingTime)
        return;
    if (!result.time) {
        finish(Stop::NoForumTime);
        emit labelChanged(countdown::idleText());
        return;
    }
    serverTime_ = *result.time;
    countdown_ = countdown::secondsToForumMidnight(serverTime_);
    deadline_ = clock_.monotonic() + seconds(countdown_);
    retriesLeft_ = maxRetries;
    phase_ = Phase::Counting;
    emit armed(countdown_);
    emit labelChanged(countdown::countingText(countdown_));
    if (countdown_ == 0)
        onTick(); // the forum's new day has just begun
    else
        tickTimer_->start(seconds(1));
}

// Each tick reads the time left from the deadline, so late ticks never make
// the check-in late, and the next tick comes when the shown second changes;
// the last one comes at the deadline itself, and one that comes early only
// waits out the rest.
void MidnightCheckin::onTick()
{
    if (phase_ != Phase::Counting)
        return;
    const milliseconds remaining = deadline_ - clock_.monotonic();
    if (remaining <= milliseconds(0)) {
        countdown_ = 0;
        emit labelChanged(countdown::countingText(0));
        attempt(0);
        return;
    }
    countdown_ = static_cast<int>((remaining.count() + 999) / 1000);
    emit labelChanged(countdown::countingText(countdown_));
    const milliseconds intoSecond = remaining % 1000;
    tickTimer_->start(intoSecond > milliseconds(0) ? intoSecond : seconds(1));
}

void MidnightCheckin::onRetryTimer()
{
    if (phase_ != Phase::WaitingForRetry)
        return;
    if (retriesLeft_ <= 0) {
        finish(Stop::GaveUp);
        return;
    }
    const int number = maxRetries + 1 - retriesLeft_;
    --retriesLeft_;
    emit retryStarted(number);
    attempt(number);
}

void MidnightCheckin::attempt(int number)
{
    attempt_ = number;
    phase_ = Phase::CheckingIn;
    if (const auto warning = session_.checkIn({choice_, CheckinOrigin::Midnight, number}))
        finish(Stop::NotLoggedIn, *warning);
}

void MidnightCheckin::onCheckInFinished(const CheckinResult& result)
{
    if (phase_ != Phase::CheckingIn || result.request.origin != CheckinOrigin::Midnight)
        return;
    switch (result.outcome) {
    case CheckinResult::Success:
    case CheckinResult::ConfirmedByPage:
        finish(Stop::Succeeded);
        break;
    case CheckinResult::GroupRefused:
    case CheckinResult::SentenceRefused:
        finish(Stop::Refused);
        break;
    case CheckinResult::AlreadyDone:
    case CheckinResult::Unreadable:
        phase_ = Phase::WaitingForRetry;
        retryTimer_->start(retryInterval);
        break;
    }
}

void MidnightCheckin::finish(Stop reason, const QString& detail)
{
    const bool afterRetry = attempt_ > 0 && (phase_ == Phase::CheckingIn || phase_ == Phase::WaitingForRetry);
    phase_ = Phase::Idle;
    tickTimer_->stop();
    retryTimer_->stop();
    // The midnight attempt leaves its count of 0 on the label; a retry's end
    // returns the label to its idle text.
    if (afterRetry)
        emit labelChanged(countdown::idleText());
    emit stopped(reason, detail);
}
