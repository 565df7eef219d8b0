#include "core/forum/MidnightCheckin.h"

#include <QRandomGenerator>
#include <atomic>
#include <utility>

using namespace std::chrono;

namespace {
std::atomic<double> jitterFraction{0.2};

// A pause made a little random (+-jitterFraction), so that the tools of many
// members do not knock on the forum at the same moments.
milliseconds jittered(milliseconds pause)
{
    const double fraction = jitterFraction.load();
    if (fraction <= 0)
        return pause;
    const double factor = 1.0 + fraction * (2.0 * QRandomGenerator::global()->generateDouble() - 1.0);
    return milliseconds(static_cast<long long>(static_cast<double>(pause.count()) * factor));
}

// Seconds from the forum's time to its midnight, negative just after it.
int signedSecondsToMidnight(const countdown::ServerTime& time)
{
    const int seconds = countdown::secondsToForumMidnight(time);
    return seconds > 43200 ? seconds - 86400 : seconds;
}
} // namespace

MidnightCheckin::MidnightCheckin(ForumSession& session, Clock& clock, QObject* parent)
    : QObject(parent), session_(session), clock_(clock), tickTimer_(clock.createTimer()),
      retryTimer_(clock.createTimer()), probeTimer_(clock.createTimer()), sendTimer_(clock.createTimer())
{
    tickTimer_->onTimeout = [this] { onTick(); };
    retryTimer_->onTimeout = [this] { onRetryTimer(); };
    probeTimer_->onTimeout = [this] { onProbeTimer(); };
    sendTimer_->onTimeout = [this] { onSendTimer(); };
    connect(&session_, &ForumSession::forumTimeRead, this, &MidnightCheckin::onForumTime);
    connect(&session_, &ForumSession::forumClockSampled, this, &MidnightCheckin::onClockSample);
    connect(&session_, &ForumSession::checkInFinished, this, &MidnightCheckin::onCheckInFinished);
}

milliseconds MidnightCheckin::retryPause(int number)
{
    static constexpr milliseconds patient[] = {seconds(10), seconds(30), minutes(1), minutes(2), minutes(5)};
    if (number <= maxRetries)
        return retryInterval;
    const int index = number - maxRetries - 1;
    return index < static_cast<int>(std::size(patient)) ? patient[index] : minutes(10);
}

void MidnightCheckin::setJitterForTesting(double fraction) { jitterFraction = fraction; }

void MidnightCheckin::stopTimers()
{
    for (ClockTimer* t : {tickTimer_.get(), retryTimer_.get(), probeTimer_.get(), sendTimer_.get()})
        t->stop();
}

void MidnightCheckin::arm(const checkinsubmit::Choice& choice, bool nextNight)
{
    stopTimers();
    choice_ = choice;
    nextNight_ = nextNight;
    attempt_ = 0;
    clockRequests_ = 0;
    oneWayDelay_ = milliseconds(-1);
    longestRoundTrip_ = milliseconds(0);
    disagreeing_.reset();
    forumDay_ = QDate();
    rereading_ = false;
    catchingUp_ = false;
    askStaticFile_ = true;
    rereadAt_ = milliseconds(-1);
    phase_ = Phase::ReadingTime;
    armedAt_ = clock_.monotonic();
    ++clockRequests_;
    session_.readForumTime();
}

void MidnightCheckin::checkInNow(const checkinsubmit::Choice& choice, const QDate& forumDay, milliseconds dayLeft)
{
    stopTimers();
    choice_ = choice;
    forumDay_ = forumDay;
    catchingUp_ = true;
    rereading_ = false;
    rereadAt_ = milliseconds(-1);
    const milliseconds now = clock_.monotonic();
    latest_ = earliest_ = floor_ = now;
    dayEnd_ = now + std::max(dayLeft, milliseconds(0));
    lastMonotonic_ = now;
    lastAwake_ = clock_.awake();
    retriesLeft_ = maxRetries;
    countdown_ = 0;
    attempt(0);
}

void MidnightCheckin::disarm()
{
    phase_ = Phase::Idle;
    stopTimers();
    emit labelChanged(countdown::idleText());
}

// A read that left before the forum's midnight and came back after it (the
// forum answers a second or so past it), or a read after a sleep that finds
// the midnight counted for already past: the check-in is due now, never a
// day later.
bool MidnightCheckin::dueNowAfterRead(int signedSeconds, milliseconds roundTrip) const
{
    if (signedSeconds > 0)
        return false;
    if (rereading_)
        return signedSeconds > -43200;
    return !nextNight_ && (signedSeconds == 0 || seconds(-signedSeconds) < roundTrip);
}

void MidnightCheckin::onForumTime(const ForumTimeResult& result)
{
    if (phase_ != Phase::ReadingTime)
        return;
    if (!result.time && rereading_) {
        // The forum's time was known already: the count goes on by it.
        rereading_ = false;
        phase_ = Phase::Counting;
        lastMonotonic_ = clock_.monotonic();
        lastAwake_ = clock_.awake();
        scheduleTick();
        scheduleProbeOrSend();
        return;
    }
    if (!result.time) {
        finish(Stop::NoForumTime, result.unreachable);
        emit labelChanged(countdown::idleText());
        return;
    }
    const milliseconds now = clock_.monotonic();
    const bool dueNow = dueNowAfterRead(signedSecondsToMidnight(*result.time), now - armedAt_);
    const bool rereading = std::exchange(rereading_, false);
    serverTime_ = *result.time;
    lastMonotonic_ = now;
    lastAwake_ = clock_.awake();
    samples_ = 0;
    sampling_ = false;
    disagreeing_.reset();
    countdown_ = dueNow ? 0 : countdown::secondsToForumMidnight(serverTime_);
    if (countdown_ == 0 && !dueNow && std::exchange(nextNight_, false))
        countdown_ = 86400; // the midnight just handled: the next one
    nextNight_ = false;
    if (result.date.isValid())
        forumDay_ = countdown::forumDay(result.date.addSecs(countdown_));
    // The Date second was read somewhere between arming and now.
    latest_ = now + seconds(countdown_);
    earliest_ = armedAt_ + seconds(countdown_) - seconds(1);
    floor_ = earliest_;
    dayEnd_ = latest_ + hours(24);
    rereadAt_ = seconds(countdown_) > 2 * rereadLead ? latest_ - rereadLead : milliseconds(-1);
    retriesLeft_ = maxRetries;
    phase_ = Phase::Counting;
    if (!rereading)
        emit armed(countdown_);
    emit labelChanged(countdown::countingText(countdown_));
    if (countdown_ == 0) {
        attempt(0); // the forum's new day has just begun
        return;
    }
    scheduleTick();
    scheduleProbeOrSend();
}

// A machine that slept through part of the countdown: past the midnight it
// checks in at once, before it the forum's time is read again.
bool MidnightCheckin::wokeFromSleep()
{
    const milliseconds now = clock_.monotonic();
    const milliseconds awake = clock_.awake();
    const milliseconds slept = (now - lastMonotonic_) - (awake - lastAwake_);
    lastMonotonic_ = now;
    lastAwake_ = awake;
    if (slept < sleepThreshold || phase_ != Phase::Counting)
        return false;
    probeTimer_->stop();
    sendTimer_->stop();
    tickTimer_->stop();
    if (now >= dayEnd_) {
        // Asleep through the whole forum day: whoever armed it asks the
        // forum which day it is now.
        finish(Stop::GaveUp, QStringLiteral("计算机在论坛零点时处于睡眠"));
    } else if (now >= latest_) {
        countdown_ = 0;
        emit labelChanged(countdown::countingText(0));
        attempt(0);
    } else {
        const int left = static_cast<int>((latest_ - now).count() + 999) / 1000;
        emit labelChanged(countdown::countingText(left));
        rereadClock();
    }
    return true;
}

// The forum's time read again while counting (after a sleep, or a few
// minutes before midnight); an answer that does not come keeps the count.
void MidnightCheckin::rereadClock()
{
    rereadAt_ = milliseconds(-1);
    rereading_ = true;
    phase_ = Phase::ReadingTime;
    armedAt_ = clock_.monotonic();
    ++clockRequests_;
    session_.readForumTime();
}

// The label follows the upper bound in whole seconds, one step per second.
void MidnightCheckin::scheduleTick()
{
    const milliseconds remaining = latest_ - clock_.monotonic();
    if (remaining <= milliseconds(0)) {
        countdown_ = 0;
        emit labelChanged(countdown::countingText(0));
        tickTimer_->start(seconds(1)); // still watching for a sleep until the post leaves
        return;
    }
    countdown_ = static_cast<int>((remaining.count() + 999) / 1000);
    emit labelChanged(countdown::countingText(countdown_));
    if (sendTimer_->isActive() && remaining <= seconds(1))
        return; // the post's departure shows the last step
    const milliseconds intoSecond = remaining % 1000;
    tickTimer_->start(intoSecond > milliseconds(0) ? intoSecond : seconds(1));
}

void MidnightCheckin::onTick()
{
    if (phase_ != Phase::Counting || wokeFromSleep())
        return;
    if (rereadAt_ >= milliseconds(0) && clock_.monotonic() >= rereadAt_ && !sampling_) {
        tickTimer_->stop();
        rereadClock();
        return;
    }
    scheduleTick();
    if (!sampling_ && !probeTimer_->isActive() && !sendTimer_->isActive())
        scheduleProbeOrSend();
}

// Aims the next clock request at the middle of what is still open, or, when
// midnight is known closely enough (or the requests are used up, or there is
// no time left for one), sets the post's departure.
void MidnightCheckin::scheduleProbeOrSend()
{
    const milliseconds now = clock_.monotonic();
    const milliseconds delay = std::max(oneWayDelay_, milliseconds(0));
    if (latest_ - now > measureLead) {
        return; // too early to measure: the ticks come back here
    }
    if (samples_ < maxClockSamples && latest_ - earliest_ > enoughPrecision) {
        const milliseconds middle = earliest_ + (latest_ - earliest_) / 2;
        // The latest whole second before midnight whose tick-over the
        // request can still reach: its middle should meet middle - k s.
        const auto k = (middle - delay - now - milliseconds(20)).count() / 1000;
        if (k >= 1) {
            probeAt_ = middle - seconds(k) - delay;
            probeTimer_->start(probeAt_ - now);
            return;
        }
    }
    // Round trips that vary tell of a forum that works a varying while
    // before it stamps its Date: an answer timed at the middle of its round
    // trip may then be up to half the longest round trip early, and the post
    // may reach the forum at once, so it leaves that much after the bound.
    // A steady network (a long path jitters a little in proportion) keeps
    // the aim: half the shortest round trip before the bound, plus half the
    // spread.
    const milliseconds spread = oneWayDelay_ < milliseconds(0) ? milliseconds(0) : longestRoundTrip_ - 2 * oneWayDelay_;
    const bool steady = spread <= std::max(steadyNetwork, delay / 2);
    const milliseconds after = steady ? spread / 2 - delay : longestRoundTrip_ / 2;
    sendAt_ = std::max(latest_ + postMargin + after, floor_);
    sendTimer_->start(std::max(sendAt_ - now, milliseconds(0)));
}

void MidnightCheckin::onProbeTimer()
{
    if (phase_ != Phase::Counting || wokeFromSleep())
        return;
    if (const milliseconds now = clock_.monotonic(); now < probeAt_) {
        probeTimer_->start(probeAt_ - now); // early: a request off its mark tells less
        return;
    }
    sampling_ = true;
    ++samples_;
    ++clockRequests_;
    session_.sampleForumClock(clock_, askStaticFile_);
}

void MidnightCheckin::onClockSample(const ClockSample& sample)
{
    if (phase_ != Phase::Counting || !sampling_)
        return;
    sampling_ = false;
    // A static file whose Date disagrees with the page's (another server's
    // clock), or that gives none: the page is asked from now on, and the
    // static answer counts for nothing.
    if (sample.staticFile && (!sample.time || !narrow(sample))) {
        askStaticFile_ = false;
        disagreeing_.reset();
    } else if (sample.time) {
        narrow(sample);
    }
    scheduleTick();
    scheduleProbeOrSend();
}

namespace {
// The later of two lower bounds and the earlier of two upper bounds; empty
// when they do not meet within `slack`.
std::optional<std::pair<milliseconds, milliseconds>> overlap(milliseconds e1, milliseconds l1, milliseconds e2,
                                                             milliseconds l2, milliseconds slack)
{
    if (e2 >= l1 + slack || l2 <= e1 - slack)
        return std::nullopt;
    return std::pair{std::max(e1, e2), std::min(l1, l2)};
}
} // namespace

// The forum read its time (whole seconds) somewhere between the sample's
// departure and return: its midnight lies in the second that follows the
// count it had left. Timed at the middle of the round trip, that second
// narrows the bracket; an answer whose whole round trip cannot meet the
// bracket disagrees, and moves it only when a second answer agrees with it.
bool MidnightCheckin::narrow(const ClockSample& sample)
{
    const milliseconds roundTrip = sample.received - sample.sent;
    if (oneWayDelay_ < milliseconds(0) || roundTrip / 2 < oneWayDelay_)
        oneWayDelay_ = roundTrip / 2;
    longestRoundTrip_ = std::max(longestRoundTrip_, roundTrip);
    const milliseconds left = seconds(signedSecondsToMidnight(*sample.time));
    const Bracket loose{sample.sent + left - seconds(1), sample.received + left};
    const milliseconds middle = sample.sent + roundTrip / 2 + left;
    const Bracket tight{middle - seconds(1), middle};

    auto take = [this, &tight](milliseconds earliest, milliseconds latest) {
        earliest_ = earliest;
        latest_ = latest;
        if (const auto closer = overlap(earliest, latest, tight.earliest, tight.latest, milliseconds(0));
            closer && closer->first < closer->second) {
            earliest_ = closer->first;
            latest_ = closer->second;
        }
    };
    if (const auto met = overlap(earliest_, latest_, loose.earliest, loose.latest, agreement)) {
        disagreeing_.reset();
        if (met->first < met->second)
            take(met->first, met->second);
        return true;
    }
    // Disagrees with the bracket: a clock set anew shows in two answers.
    if (disagreeing_) {
        if (const auto met = overlap(disagreeing_->earliest, disagreeing_->latest, loose.earliest, loose.latest, agreement);
            met && met->first < met->second) {
            disagreeing_.reset();
            take(met->first, met->second);
            return true;
        }
    }
    disagreeing_ = loose;
    return false;
}

// The post leaves so that it arrives just after the latest the midnight can
// be; a timer that fires early only waits out the rest.
void MidnightCheckin::onSendTimer()
{
    if (phase_ != Phase::Counting || wokeFromSleep())
        return;
    const milliseconds now = clock_.monotonic();
    if (now < sendAt_) {
        sendTimer_->start(sendAt_ - now);
        return;
    }
    tickTimer_->stop();
    countdown_ = 0;
    emit labelChanged(countdown::countingText(0));
    attempt(0);
}

void MidnightCheckin::onRetryTimer()
{
    if (phase_ != Phase::WaitingForRetry)
        return;
    // The retries go on until the forum's day ends.
    if (clock_.monotonic() >= dayEnd_) {
        finish(Stop::GaveUp, lastFailure_);
        return;
    }
    const int number = attempt_ + 1;
    retriesLeft_ = std::max(0, maxRetries - number);
    emit retryStarted(number);
    attempt(number);
}

void MidnightCheckin::attempt(int number)
{
    attempt_ = number;
    phase_ = Phase::CheckingIn;
    CheckinRequest request(choice_, CheckinOrigin::Midnight, number, forumDay_);
    request.byCommand = forCommand_;
    request.readRecordAfter = !forCommand_;
    if (const auto warning = session_.checkIn(request))
        finish(Stop::NotLoggedIn, *warning);
}

void MidnightCheckin::onCheckInFinished(const CheckinResult& result)
{
    if (phase_ != Phase::CheckingIn || result.request.origin != CheckinOrigin::Midnight)
        return;
    lastFailure_ = result.unreachable.isEmpty() ? statusOf(result) : result.unreachable;
    switch (result.outcome) {
    case CheckinResult::Success:
    case CheckinResult::ConfirmedByPage:
        finish(Stop::Succeeded);
        break;
    case CheckinResult::GroupRefused:
    case CheckinResult::SentenceRefused:
    case CheckinResult::Blacklisted:
    case CheckinResult::MoodRefused:
    case CheckinResult::FilterRefused:
    case CheckinResult::NoMechanism:
        finish(Stop::Refused, statusOf(result));
        break;
    case CheckinResult::LoginGone:
        finish(Stop::NotLoggedIn, checkinsubmit::notLoggedInWarning);
        break;
    case CheckinResult::AlreadyDone:
    case CheckinResult::Unreadable:
    case CheckinResult::OutsideHours: // the plugin's hours may open within the retries
        scheduleRetry();
        break;
    }
}

void MidnightCheckin::scheduleRetry()
{
    const milliseconds now = clock_.monotonic();
    if (now >= dayEnd_) {
        finish(Stop::GaveUp, lastFailure_);
        return;
    }
    phase_ = Phase::WaitingForRetry;
    const int next = attempt_ + 1;
    const milliseconds pause = next <= maxRetries ? retryInterval : jittered(retryPause(next));
    const milliseconds delay = std::min(pause, dayEnd_ - now);
    retryTimer_->start(delay);
    if (next > maxRetries)
        emit retryScheduled(next, delay, lastFailure_);
}

void MidnightCheckin::finish(Stop reason, const QString& detail)
{
    const bool afterRetry =
        (attempt_ > 0 || catchingUp_) && (phase_ == Phase::CheckingIn || phase_ == Phase::WaitingForRetry);
    phase_ = Phase::Idle;
    stopTimers();
    // The midnight attempt leaves its count of 0 on the label; a retry's end
    // returns the label to its idle text.
    if (afterRetry)
        emit labelChanged(countdown::idleText());
    emit stopped(reason, detail);
}
