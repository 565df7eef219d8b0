#include "core/forum/CheckinDay.h"

#include "core/forum/Countdown.h"
#include "core/forum/ForumTime.h"

using namespace std::chrono;

namespace {
const QString& dailyStopped = countdown::dailyStoppedStatus;

QString clockText(const QDateTime& at) { return forumtime::clock(at, forumtime::Precision::Seconds); }
} // namespace

CheckinDay::CheckinDay(ForumSession& session, MidnightCheckin& midnight, Clock& clock, ChoiceSource choice,
                       QObject* parent)
    : QObject(parent), session_(session), midnight_(midnight), clock_(clock), choice_(std::move(choice)),
      readTimer_(clock.createTimer())
{
    readTimer_->onTimeout = [this] { resume(); };
    // The check-in's outcome is kept before the midnight check-in stops on it.
    connect(&session_, &ForumSession::checkInFinished, this, &CheckinDay::onCheckInFinished);
    connect(&session_, &ForumSession::dayRead, this, &CheckinDay::onDayRead);
    connect(&session_, &ForumSession::recordRead, this, &CheckinDay::onForumAnswered);
    // A forum that could not be reached when the login was asked about
    // (an autostart before the network is up) is asked again.
    connect(&session_, &ForumSession::probeFinished, this, [this](const ProbeResult& result) {
        if (result.greeted || result.unreachable.isEmpty() || !state_.on() || session_.state().loggedIn)
            return;
        probeAgain_ = true;
        retryRead(result.unreachable, result.retryAfter.value_or(seconds(0)), result.front);
    });
    connect(&midnight_, &MidnightCheckin::armed, this, &CheckinDay::onArmed);
    connect(&midnight_, &MidnightCheckin::retryStarted, this, &CheckinDay::onRetryStarted);
    connect(&midnight_, &MidnightCheckin::retryScheduled, this, &CheckinDay::onRetryScheduled);
    // What follows a night waits until the check-in's own outcome is shown.
    connect(&midnight_, &MidnightCheckin::stopped, this, [this](MidnightCheckin::Stop reason, const QString& detail) {
        QMetaObject::invokeMethod(this, [this, reason, detail] { onStopped(reason, detail); }, Qt::QueuedConnection);
    });
}

CheckinDay::~CheckinDay() = default;

QString CheckinDay::summary() const
{
    const QString done = state_.today == Today::Done
                             ? (state_.checkedInAt.isValid()
                                    ? QStringLiteral("今日已于 %1 签到").arg(clockText(state_.checkedInAt))
                                    : QStringLiteral("今日已签到"))
                             : QString();
    switch (state_.phase) {
    case Phase::Off:
        return QStringLiteral("未开启");
    case Phase::Waiting:
        return QStringLiteral("等待登录");
    case Phase::Reading:
        return QStringLiteral("正在询问论坛");
    case Phase::Armed: {
        const QString tonight = QStringLiteral("今晚 ") + forumtime::clock(forumtime::nextMidnight(QDateTime::currentDateTimeUtc()));
        return done.isEmpty() ? tonight : done + QStringLiteral("，") + tonight + QStringLiteral(" 再签");
    }
    case Phase::CheckingIn:
        return QStringLiteral("正在签到");
    case Phase::Retrying:
        return QStringLiteral("%1 再次尝试（%2）").arg(clockText(state_.nextTry), state_.reason);
    case Phase::Stopped:
        return QStringLiteral("已停止：") + state_.reason;
    }
    return {};
}

void CheckinDay::setPhase(Phase phase)
{
    state_.phase = phase;
    if (phase != Phase::Retrying)
        state_.nextTry = {};
    if (phase != Phase::Retrying && phase != Phase::Stopped) {
        state_.reason.clear();
        state_.reasonCode = Reason::None;
    }
    emit stateChanged();
}

void CheckinDay::setDailyFromSettings(bool on)
{
    state_.daily = on;
    setPhase(on ? Phase::Waiting : Phase::Off);
}

std::optional<QString> CheckinDay::setDaily(bool on)
{
    if (!on) {
        const bool wasArmed = midnight_.isArmed();
        state_.daily = false;
        emit dailyChanged(false);
        disarm();
        if (wasArmed)
            emit message(QStringLiteral("零点自动签到已关闭"));
        endTonight(MidnightCheckin::Stop::Refused, QStringLiteral("零点自动签到已关闭"));
        return std::nullopt;
    }
    // The login is checked before the sentence, as the check-in does.
    const ForumState& forum = session_.state();
    if (!forum.loggedIn)
        return countdown::loginFirstWarning;
    const checkinsubmit::Choice choice = choice_();
    if (choice.sayMode == u"1" && !checkinsubmit::prepareSentence(choice.sentence, forum.nickname))
        return checkinsubmit::emptySentenceWarning;
    state_.daily = true;
    emit dailyChanged(true);
    memberArming_ = true;
    triesCarried_ = 0;
    if (midnight_.isArmed() || reading_ || catchingUp_)
        return std::nullopt; // the night under way goes on
    // As a login does: a day not checked in is caught up first, and the
    // panel stays open for a check-in by hand until today is done.
    readTimer_->stop();
    resume();
    return std::nullopt;
}

void CheckinDay::armTonight()
{
    lastResult_.reset();
    readFailures_ = 0;
    unansweredReads_ = 0;
    tonightUntil_ = clock_.monotonic() + milliseconds(countdown::msToNextForumDay(QDateTime::currentMSecsSinceEpoch()))
                    + hours(24);
    state_.tonight = true;
    if (midnight_.isArmed() || reading_ || catchingUp_)
        return; // the night under way is tonight's
    resume();
}

void CheckinDay::loginKnown()
{
    probeAgain_ = false;
    triesCarried_ = 0;
    if (!state_.on() || midnight_.isArmed() || reading_ || catchingUp_)
        return;
    readTimer_->stop();
    resume();
}

void CheckinDay::loggedOut()
{
    state_.today = Today::Unknown; // (before the state is shown again)
    disarm();
    if (state_.on())
        stop(QStringLiteral("已注销"), Reason::LoggedOut);
    endTonight(MidnightCheckin::Stop::NotLoggedIn, checkinsubmit::notLoggedInWarning);
}

void CheckinDay::forumChanged()
{
    disarm();
    state_.today = Today::Unknown;
    // A night handed over was the old forum's.
    endTonight(MidnightCheckin::Stop::Refused, QStringLiteral("论坛已更换"));
    setPhase(state_.on() ? Phase::Waiting : Phase::Off);
}

void CheckinDay::disarm()
{
    readTimer_->stop();
    midnight_.disarm();
    reading_ = false;
    catchingUp_ = false;
    memberArming_ = false;
    renewing_ = false; // a renewal under way no longer decides the day
    renewalFailed_ = nullptr;
    state_.panelLocked = false;
    setPhase(state_.on() ? Phase::Waiting : Phase::Off);
}

// Asks the forum whether its day is checked in: done, the next midnight is
// armed; not done, it is checked in at once.
void CheckinDay::resume()
{
    if (!state_.on()) {
        setPhase(Phase::Off);
        return;
    }
    if (!session_.state().loggedIn) {
        if (std::exchange(probeAgain_, false)) {
            setPhase(Phase::Reading);
            session_.probeLogin(); // a greeting comes back through loginKnown()
            return;
        }
        setPhase(Phase::Waiting);
        return;
    }
    if (midnight_.isArmed())
        return;
    reading_ = true;
    setPhase(Phase::Reading);
    session_.readDay();
}

void CheckinDay::onDayRead(const DayResult& result)
{
    if (!std::exchange(reading_, false) || !state_.on())
        return;
    if (!result.received) {
        retryRead(!result.unreachable.isEmpty() ? result.unreachable
                  : !result.unreadable.isEmpty() ? result.unreadable
                                                 : QStringLiteral("论坛没有回答"),
                  result.retryAfter.value_or(seconds(0)), result.front);
        return;
    }
    readFailures_ = 0;
    unansweredReads_ = 0;
    if (result.loginGone) {
        state_.today = Today::Unknown;
        const QDate day = result.forumDay;
        if (!renewLogin([this, day](const QString& why) { loginGoneOnRead(day, why); }))
            loginGoneOnRead(day, checkinsubmit::loginLapsedWarning);
        return;
    }
    const milliseconds left(countdown::msToNextForumDay(result.forumDate.toMSecsSinceEpoch()));
    dayEndsAt_ = clock_.monotonic() + left;
    if (result.checkedIn) {
        state_.today = Today::Done;
        triesCarried_ = 0;
        armNight(true, result.forumDay);
    } else {
        state_.today = Today::NotDone;
        catchUp(result.forumDay, left);
    }
}

void CheckinDay::loginGoneOnRead(const QDate& day, const QString& why)
{
    stop(why, Reason::LoginLapsed);
    tellUnattended(day, dailyStopped + why, outcomeNoLogin, Reason::LoginLapsed);
    endTonight(MidnightCheckin::Stop::NotLoggedIn, why);
}

void CheckinDay::setLoginRenewal(LoginRenewal* renewal)
{
    if (renewal_)
        disconnect(renewal_, nullptr, this, nullptr);
    renewal_ = renewal;
    if (renewal_)
        connect(renewal_, &LoginRenewal::finished, this, &CheckinDay::onLoginRenewed);
}

bool CheckinDay::renewLogin(std::function<void(const QString&)> otherwise)
{
    if (!renewal_ || renewing_ || !renewal_->remembered())
        return false;
    renewing_ = true;
    renewalFailed_ = std::move(otherwise);
    setPhase(Phase::Reading);
    renewal_->renew();
    return true;
}

// A renewed login goes on with the day as a login does: today is asked
// about, and checked in when it is not done.
void CheckinDay::onLoginRenewed(const LoginRenewal::Result& result)
{
    if (!std::exchange(renewing_, false))
        return;
    auto otherwise = std::exchange(renewalFailed_, nullptr);
    if (result.outcome != LoginRenewal::Outcome::Renewed) {
        otherwise(LoginRenewal::stoppedText(result));
        return;
    }
    emit message(LoginRenewal::renewedWords);
    if (!state_.on()) {
        setPhase(Phase::Off);
        return;
    }
    readTimer_->stop();
    resume();
}

void CheckinDay::armNight(bool nextNight, const QDate& doneDay)
{
    setPhase(Phase::Reading);
    midnight_.arm(choice_(), nextNight, doneDay);
}

void CheckinDay::catchUp(const QDate& day, milliseconds left)
{
    catchingUp_ = true;
    state_.panelLocked = false; // today is not done: a check-in by hand stays possible
    setPhase(Phase::CheckingIn);
    midnight_.checkInNow(choice_(), day, left, std::exchange(triesCarried_, 0));
}

void CheckinDay::tellUnattended(const QDate& day, const QString& text, int exitStatus, Reason reason, bool final)
{
    const QDate told = day.isValid() ? day : countdown::forumDay(QDateTime::currentDateTimeUtc());
    if (exitStatus != outcomeDone) {
        if (told == failureToldFor_)
            return;
        failureToldFor_ = told;
    }
    emit unattendedOutcome(text, exitStatus, reason);
    emit outcomeForPush({text, exitStatus, told, final});
}

// The forum did not say: asked again after a growing pause (the same as
// the check-in's), at once when it answers something else first.
void CheckinDay::retryRead(const QString& why, seconds waitAsked, bool front)
{
    ++readFailures_;
    if (!front)
        ++unansweredReads_;
    // A forum that does not answer ends a one-night arming after a while;
    // something in front of it (a browser check, a rate limit) is waited
    // out until the night's forum day ends.
    const bool givenUp = front ? clock_.monotonic() >= tonightUntil_ : unansweredReads_ >= maxTonightReads;
    if (state_.tonight && !state_.daily && givenUp) {
        stop(why);
        endTonight(MidnightCheckin::Stop::NoForumTime, countdown::withCause(countdown::noServerTimeStatus, why));
        return;
    }
    const milliseconds pause =
        std::max<milliseconds>(MidnightCheckin::retryPause(MidnightCheckin::maxRetries + readFailures_), waitAsked);
    if (memberArming_ && readFailures_ == 1)
        emit message(countdown::withCause(countdown::noServerTimeStatus, why)); // the member's tick is answered
    state_.reason = why;
    state_.reasonCode = Reason::ForumFailed;
    state_.phase = Phase::Retrying;
    state_.nextTry = QDateTime::currentDateTime().addMSecs(pause.count());
    readTimer_->start(pause);
    emit stateChanged();
}

void CheckinDay::onForumAnswered()
{
    if (state_.phase == Phase::Retrying && readTimer_->isActive()) {
        readTimer_->stop();
        resume();
    }
}

void CheckinDay::stop(const QString& why, Reason code)
{
    readTimer_->stop();
    state_.panelLocked = false;
    state_.phase = Phase::Stopped;
    state_.reason = why;
    state_.reasonCode = code;
    state_.nextTry = {};
    emit stateChanged();
}

void CheckinDay::onArmed()
{
    // The member's tick locks the panel once today is done and tonight armed.
    if (std::exchange(memberArming_, false)) {
        state_.panelLocked = true;
        setPhase(Phase::Armed);
        emit message(countdown::armedStatus);
        return;
    }
    setPhase(Phase::Armed);
}

void CheckinDay::onRetryStarted(int attempt)
{
    setPhase(Phase::CheckingIn);
    emit message(countdown::retryStatus(attempt));
}

void CheckinDay::onRetryScheduled(int, milliseconds delay, const QString& why)
{
    state_.phase = Phase::Retrying;
    state_.reason = why;
    state_.reasonCode = Reason::ForumFailed;
    state_.nextTry = QDateTime::currentDateTime().addMSecs(delay.count());
    state_.panelLocked = false; // a long wait: the member may check in by hand meanwhile
    emit stateChanged();
    emit message(QStringLiteral("签到未成功（%1），%2 再次尝试").arg(why, clockText(state_.nextTry)));
}

void CheckinDay::onCheckInFinished(const CheckinResult& result)
{
    if (result.request.origin == CheckinOrigin::Midnight)
        lastResult_ = result;
    if (result.succeeded()) {
        state_.today = Today::Done;
        state_.checkedInAt = QDateTime::currentDateTime();
        emit stateChanged();
    } else if (result.request.origin == CheckinOrigin::Midnight && state_.today != Today::NotDone) {
        state_.today = Today::NotDone; // the forum's new day, not (yet) recorded
        emit stateChanged();
    }
}

void CheckinDay::onStopped(MidnightCheckin::Stop reason, const QString& detail)
{
    const bool caughtUp = std::exchange(catchingUp_, false);
    const bool memberArming = std::exchange(memberArming_, false);
    state_.panelLocked = false;
    const QString checkin = lastResult_ ? statusOf(*lastResult_) : QString();
    const QDate day = midnight_.forumDay();
    switch (reason) {
    case MidnightCheckin::Stop::Succeeded: {
        triesCarried_ = 0;
        setPhase(state_.on() ? Phase::Reading : Phase::Off);
        tellUnattended(day, checkin, outcomeDone, Reason::None);
        const bool nightFar = dayEndsAt_ >= milliseconds(0) && dayEndsAt_ - clock_.monotonic() > nightAhead;
        if (!caughtUp || nightFar || !state_.tonight)
            endTonight(reason, checkin);
        // (The night's outcome is shown by now: this runs queued after it.)
        // A later forum day found begun by the arming read is checked in at once.
        if (state_.on() && !midnight_.isArmed() && !reading_) {
            memberArming_ = memberArming;
            armNight(true, day);
        }
        return;
    }
    case MidnightCheckin::Stop::Refused:
    case MidnightCheckin::Stop::NotLoggedIn: {
        const bool lapsed = reason == MidnightCheckin::Stop::NotLoggedIn;
        const Reason code = lapsed ? Reason::LoginLapsed : Reason::Refused;
        auto stopFor = [this, lapsed, code, reason, day](const QString& why) {
            if (lapsed)
                emit message(why);
            if (state_.daily)
                emit message(dailyStopped + why);
            stop(why, code);
            tellUnattended(day, state_.daily ? dailyStopped + why : why, lapsed ? outcomeNoLogin : outcomeNotDone,
                           code);
            endTonight(reason, why);
        };
        const QString why = detail.isEmpty() ? checkin : detail;
        if (lapsed && renewLogin(stopFor))
            return;
        stopFor(why);
        return;
    }
    case MidnightCheckin::Stop::GaveUp: {
        // The failure's own words: "签到失败：…" is not said twice.
        const QString text = detail.startsWith(countdown::failedStatus) ? detail
                                                                         : countdown::withCause(countdown::failedStatus, detail);
        emit message(text);
        tellUnattended(day, text, outcomeNotDone, Reason::ForumFailed);
        endTonight(reason, text);
        // The forum's day ended: the new one is asked about (and caught up)
        // once what was left of the pause has passed.
        if (!state_.on()) {
            setPhase(Phase::Off);
        } else if (!midnight_.isArmed() && !reading_) {
            triesCarried_ = midnight_.lastAttempt() + 1;
            const milliseconds pause = midnight_.pauseLeftAtDayEnd();
            if (pause > milliseconds(0)) {
                state_.phase = Phase::Retrying;
                state_.reason = detail;
                state_.reasonCode = Reason::ForumFailed;
                state_.nextTry = QDateTime::currentDateTime().addMSecs(pause.count());
                readTimer_->start(pause);
                emit stateChanged();
            } else {
                resume();
            }
        }
        return;
    }
    case MidnightCheckin::Stop::NoForumTime: {
        const QString text = countdown::withCause(countdown::noServerTimeStatus, detail);
        emit message(text);
        if (!state_.on()) {
            setPhase(Phase::Off);
            return;
        }
        tellUnattended(day, text, outcomeNotDone, Reason::ForumFailed, false); // the clock is asked again
        retryRead(detail.isEmpty() ? QStringLiteral("无法读取论坛时间") : detail);
        return;
    }
    }
}

void CheckinDay::endTonight(MidnightCheckin::Stop reason, const QString& text)
{
    if (!std::exchange(state_.tonight, false))
        return;
    NightOutcome outcome{reason, text, lastResult_};
    if (!state_.daily && state_.phase != Phase::Stopped)
        setPhase(Phase::Off);
    emit tonightEnded(outcome);
}
