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
      retryTimer_(clock.createTimer()), probeTimer_(clock.createTimer()), sendTimer_(clock.createTimer()),
      warmTimer_(clock.createTimer())
{
    tickTimer_->onTimeout = [this] { onTick(); };
    retryTimer_->onTimeout = [this] { onRetryTimer(); };
    probeTimer_->onTimeout = [this] { onProbeTimer(); };
    sendTimer_->onTimeout = [this] { onSendTimer(); };
    warmTimer_->onTimeout = [this] { onWarmTimer(); };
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
    for (ClockTimer* t : {tickTimer_.get(), retryTimer_.get(), probeTimer_.get(), sendTimer_.get(), warmTimer_.get()})
        t->stop();
}

void MidnightCheckin::arm(const checkinsubmit::Choice& choice, bool nextNight, const QDate& doneDay)
{
    stopTimers();
    choice_ = choice;
    nextNight_ = nextNight;
    doneDay_ = doneDay;
    pauseLeftAtDayEnd_ = milliseconds(0);
    receiptLatest_ = milliseconds(0);
    pageSamples_ = 0;
    confirming_ = false;
    attempt_ = 0;
    clockRequests_ = 0;
    oneWayDelay_ = milliseconds(-1);
    longestRoundTrip_ = milliseconds(0);
    roundTripsOfStatic_ = false;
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

void MidnightCheckin::checkInNow(const checkinsubmit::Choice& choice, const QDate& forumDay, milliseconds dayLeft,
                                 int triesBefore)
{
    stopTimers();
    pauseLeftAtDayEnd_ = milliseconds(0);
    choice_ = choice;
    forumDay_ = forumDay;
    catchingUp_ = true;
    rereading_ = false;
    rereadAt_ = milliseconds(-1);
    const milliseconds now = clock_.monotonic();
    latest_ = earliest_ = floor_ = receiptLatest_ = now;
    dayEnd_ = now + std::max(dayLeft, milliseconds(0));
    lastMonotonic_ = now;
    lastAwake_ = clock_.awake();
    retriesLeft_ = std::max(0, maxRetries - triesBefore);
    countdown_ = 0;
    attempt(std::max(triesBefore, 0));
}

void MidnightCheckin::showCountdown(bool counting, int seconds) { emit countdownChanged(Countdown{counting, seconds}); }

void MidnightCheckin::disarm()
{
    phase_ = Phase::Idle;
    stopTimers();
    showCountdown(false);
}

// A read that left before the forum's midnight and came back after it (the
// forum answers a second or so past it), or a read after a sleep that finds
// the midnight counted for already past: the check-in is due now, never a
// day later.
bool MidnightCheckin::dueNowAfterRead(int signedSeconds, milliseconds roundTrip) const
{
    if (signedSeconds > 0)
        return false;
    return !nextNight_ && (signedSeconds == 0 || seconds(-signedSeconds) < roundTrip);
}

void MidnightCheckin::onForumTime(const ForumTimeResult& result)
{
    if (phase_ != Phase::ReadingTime)
        return;
    if (rereading_) {
        onReread(result);
        return;
    }
    if (!result.time) {
        finish(Stop::NoForumTime, result.unreachable);
        showCountdown(false);
        return;
    }
    const milliseconds now = clock_.monotonic();
    // After a day checked in, a read that finds a later forum day begun
    // (a check-in that straddled its midnight) checks that day in now.
    const QDate readDay = result.date.isValid() ? countdown::forumDay(result.date) : QDate();
    const bool dueNow = nextNight_ && doneDay_.isValid() && readDay.isValid()
                            ? readDay > doneDay_
                            : dueNowAfterRead(signedSecondsToMidnight(*result.time), now - armedAt_);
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
    latest_ = receiptLatest_ = now + seconds(countdown_);
    earliest_ = armedAt_ + seconds(countdown_) - seconds(1);
    floor_ = earliest_;
    dayEnd_ = latest_ + hours(24);
    rereadAt_ = seconds(countdown_) > 2 * rereadLead ? latest_ - rereadLead : milliseconds(-1);
    retriesLeft_ = maxRetries;
    phase_ = Phase::Counting;
    emit armed(countdown_);
    showCountdown(true, countdown_);
    if (countdown_ == 0) {
        attempt(0); // the forum's new day has just begun
        return;
    }
    scheduleTick();
    scheduleProbeOrSend();
}

// The clock read again while counting is one more answer about the
// midnight: it moves the count only when a second answer agrees with it
// (a read that disagrees is asked once more at once), and never lowers the
// floor. An answer that does not come keeps the count.
void MidnightCheckin::onReread(const ForumTimeResult& result)
{
    rereading_ = false;
    phase_ = Phase::Counting;
    const milliseconds now = clock_.monotonic();
    lastMonotonic_ = now;
    lastAwake_ = clock_.awake();
    if (result.time) {
        ClockSample sample;
        sample.sent = armedAt_;
        sample.received = now;
        sample.time = result.time;
        const bool agreed = narrow(sample);
        if (!agreed && !std::exchange(confirming_, true)) {
            rereadClock();
            return;
        }
        confirming_ = false;
    }
    if (now >= latest_ && now >= floor_) {
        countdown_ = 0;
        showCountdown(true, 0);
        attempt(0);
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
    warmTimer_->stop();
    tickTimer_->stop();
    if (now >= dayEnd_) {
        // Asleep through the whole forum day: whoever armed it asks the
        // forum which day it is now.
        finish(Stop::GaveUp, QStringLiteral("计算机在论坛零点时处于睡眠"));
    } else if (now >= latest_) {
        countdown_ = 0;
        showCountdown(true, 0);
        attempt(0);
    } else {
        const int left = static_cast<int>((latest_ - now).count() + 999) / 1000;
        showCountdown(true, left);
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
        showCountdown(true, 0);
        tickTimer_->start(seconds(1)); // still watching for a sleep until the post leaves
        return;
    }
    countdown_ = static_cast<int>((remaining.count() + 999) / 1000);
    showCountdown(true, countdown_);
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
    // Never before the latest the midnight can be by the answers (taken at
    // their receipt), nor before the pages' own lower bound.
    sendAt_ = std::max({latest_ + postMargin + after, receiptLatest_, floor_});
    sendTimer_->start(std::max(sendAt_ - now, milliseconds(0)));
    // The clock questions went over the connection the post takes; one more
    // light one shortly before keeps it open, when the last was long before.
    const milliseconds warmAt = sendAt_ - warmLead - longestRoundTrip_;
    if (warmAt > now)
        warmTimer_->start(warmAt - now);
    else
        warmTimer_->stop();
}

void MidnightCheckin::onWarmTimer()
{
    // A clock question under way holds the connection already.
    if (phase_ != Phase::Counting || sampling_)
        return;
    ++clockRequests_;
    session_.keepConnectionWarm();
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
    // The first questions go to the page: its answers set the floor that
    // the static file's (another server's clock, maybe) cannot move.
    const bool askStatic = askStaticFile_ && pageSamples_ >= pageSamplesFirst;
    if (!askStatic)
        ++pageSamples_;
    session_.sampleForumClock(clock_, askStatic);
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
    if (sample.time && !sample.staticFile) {
        pageBracket_ = {earliest_, latest_};
        pageReceiptLatest_ = receiptLatest_;
    } else if (sample.staticFile && askStaticFile_ && pageSamples_ > 0 && latest_ - floor_ <= enoughPrecision) {
        // The static file puts the midnight at the very edge of what the
        // pages allow: a clock ahead of theirs does that. The pages decide.
        askStaticFile_ = false;
        earliest_ = pageBracket_.earliest;
        latest_ = pageBracket_.latest;
        receiptLatest_ = pageReceiptLatest_;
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
    if (sample.staticFile != roundTripsOfStatic_) {
        roundTripsOfStatic_ = sample.staticFile; // a page's work is not the static file's
        oneWayDelay_ = milliseconds(-1);
        longestRoundTrip_ = milliseconds(0);
    }
    // A question that opened its connection spent part of its round trip
    // on the set-up, before it could reach the forum: its bounds hold, but
    // its round trip tells nothing of the network or of when the forum
    // stamped it.
    const bool timedRoundTrip = !sample.openedConnection;
    if (timedRoundTrip && (oneWayDelay_ < milliseconds(0) || roundTrip / 2 < oneWayDelay_))
        oneWayDelay_ = roundTrip / 2;
    if (timedRoundTrip)
        longestRoundTrip_ = std::max(longestRoundTrip_, roundTrip);
    const milliseconds left = seconds(signedSecondsToMidnight(*sample.time));
    const Bracket loose{sample.sent + left - seconds(1), sample.received + left};
    const milliseconds middle = sample.sent + roundTrip / 2 + left;
    const Bracket tight{middle - seconds(1), middle};

    // A page's answer is timed at the middle of its round trip only when the
    // page alone is asked: while the static file aims the post, the page's
    // work before its Date must not narrow the bracket past the truth.
    const bool timedAtMiddle = (sample.staticFile || !askStaticFile_) && timedRoundTrip;
    auto take = [this, &tight, timedAtMiddle](milliseconds earliest, milliseconds latest) {
        earliest_ = earliest;
        latest_ = latest;
        if (const auto closer = overlap(earliest, latest, tight.earliest, tight.latest, milliseconds(0));
            timedAtMiddle && closer && closer->first < closer->second) {
            earliest_ = closer->first;
            latest_ = closer->second;
        }
    };
    // An answer that counts: the latest the midnight can be by it (at its
    // receipt) and, for the page's own, the earliest.
    auto counts = [this, &sample, &loose](milliseconds receiptLatest) {
        receiptLatest_ = receiptLatest;
        if (!sample.staticFile)
            floor_ = std::max(floor_, loose.earliest);
    };
    if (const auto met = overlap(earliest_, latest_, loose.earliest, loose.latest, agreement)) {
        disagreeing_.reset();
        if (met->first < met->second)
            take(met->first, met->second);
        counts(std::min(receiptLatest_, loose.latest));
        return true;
    }
    // Disagrees with the bracket: a clock set anew shows in two answers.
    if (disagreeing_) {
        if (const auto met = overlap(disagreeing_->earliest, disagreeing_->latest, loose.earliest, loose.latest, agreement);
            met && met->first < met->second) {
            const milliseconds bothLatest = std::min(disagreeing_->latest, loose.latest);
            disagreeing_.reset();
            take(met->first, met->second);
            counts(bothLatest);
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
    showCountdown(true, 0);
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
    request.catchUp = catchingUp_;
    request.readRecordAfter = !forCommand_;
    if (const auto warning = session_.checkIn(request))
        finish(Stop::NotLoggedIn, *warning);
}

void MidnightCheckin::onCheckInFinished(const CheckinResult& result)
{
    if (phase_ != Phase::CheckingIn || result.request.origin != CheckinOrigin::Midnight)
        return;
    lastFailure_ = result.unreachable.isEmpty() ? statusOf(result) : result.unreachable;
    waitAsked_ = result.retryAfter.value_or(std::chrono::seconds(0));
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
        finish(Stop::NotLoggedIn, checkinsubmit::loginLapsedWarning);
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
    const int next = attempt_ + 1;
    const milliseconds usual = next <= maxRetries ? retryInterval : jittered(retryPause(next));
    // A rate limit's wait is kept to: a try inside it only meets it again.
    const milliseconds pause = std::max<milliseconds>(usual, waitAsked_);
    // A pause that outlasts the day stops at its end; what is left of it is
    // kept, so the next day's first try keeps the rhythm.
    const milliseconds delay = std::clamp(dayEnd_ - now, milliseconds(0), pause);
    pauseLeftAtDayEnd_ = pause - delay;
    if (delay <= milliseconds(0)) {
        finish(Stop::GaveUp, lastFailure_);
        return;
    }
    phase_ = Phase::WaitingForRetry;
    retryTimer_->start(delay);
    if (next > maxRetries || pause > usual)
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
        showCountdown(false);
    emit stopped(reason, detail);
}
