#include "core/command/CheckinCommand.h"

namespace command {

namespace {
// A lapsed login, said with what a server's member does about it.
QString lapsedLine(const QString& text)
{
    return text.endsWith(checkinsubmit::loginLapsedWarning) ? text + QStringLiteral("（qinghe-checkin --login）") : text;
}
} // namespace

Outcome outcomeOf(const CheckinResult& result)
{
    int status = NotDone;
    switch (result.outcome) {
    case CheckinResult::Success:
    case CheckinResult::ConfirmedByPage:
    case CheckinResult::AlreadyDone:
        status = Done;
        break;
    case CheckinResult::LoginGone:
        return {NoLogin, lapsedLine(statusOf(result))};
    case CheckinResult::GroupRefused:
    case CheckinResult::SentenceRefused:
    case CheckinResult::Unreadable:
    case CheckinResult::Blacklisted:
    case CheckinResult::MoodRefused:
    case CheckinResult::FilterRefused:
    case CheckinResult::OutsideHours:
    case CheckinResult::NoMechanism:
        break;
    }
    QString line = statusOf(result);
    if (result.task)
        line += QStringLiteral("；") + statusOf(*result.task);
    if (!result.error.isEmpty())
        line += QStringLiteral("（") + result.error + QStringLiteral("）");
    return {status, line};
}

Outcome outcomeOfNight(const CheckinDay::NightOutcome& night)
{
    using Stop = MidnightCheckin::Stop;
    const auto& result = night.result;
    const bool refusedByForum =
        result && (result->outcome == CheckinResult::GroupRefused || result->outcome == CheckinResult::SentenceRefused
                   || result->outcome == CheckinResult::Blacklisted || result->outcome == CheckinResult::MoodRefused
                   || result->outcome == CheckinResult::FilterRefused || result->outcome == CheckinResult::NoMechanism);
    switch (night.reason) {
    case Stop::Succeeded:
        if (result)
            return outcomeOf(*result);
        break;
    case Stop::Refused:
        if (refusedByForum)
            return outcomeOf(*result);
        break;
    case Stop::NotLoggedIn:
        return {NoLogin, lapsedLine(night.text.isEmpty() ? checkinsubmit::notLoggedInWarning : night.text)};
    case Stop::GaveUp:
        // The forum's own words when it had some.
        if (result && result->outcome == CheckinResult::Unreadable)
            return {NotDone, statusOf(*result)};
        break;
    case Stop::NoForumTime:
        break;
    }
    return {NotDone, night.text.isEmpty() ? countdown::failedStatus : night.text};
}

Outcome refusal(const QString& warning)
{
    return {warning == checkinsubmit::notLoggedInWarning ? NoLogin : NotDone, warning};
}

checkinsubmit::Choice choiceFrom(const SettingsRecord& settings)
{
    checkinsubmit::Choice choice;
    choice.mood = settings.moodKey;
    // A mode the file does not name keeps the window's: the own sentence.
    choice.sayMode = settings.mode == u"2" ? QStringLiteral("2") : QStringLiteral("1");
    choice.fastReply = QString::number(std::max(settings.fast, 0) + 1);
    // No sentence saved: one of the default sentences, as the window starts with.
    choice.sentence = settings.sentence.isEmpty() ? checkinsubmit::randomDefaultSentence() : settings.sentence;
    return choice;
}

} // namespace command

using command::Outcome;

CheckinCommand::CheckinCommand(ForumSession& session, Clock& clock, const checkinsubmit::Choice& choice,
                               QObject* parent)
    : QObject(parent), session_(session), choice_(choice)
{
    connect(&session_, &ForumSession::checkInFinished, this, &CheckinCommand::onCheckInFinished);
    connect(&session_, &ForumSession::probeFinished, this, &CheckinCommand::onProbeFinished);
    connect(&session_, &ForumSession::dayRead, this, &CheckinCommand::onDayRead);
    midnight_ = std::make_unique<MidnightCheckin>(session_, clock);
    midnight_->setForCommand(true);
    day_ = std::make_unique<CheckinDay>(session_, *midnight_, clock, [this] { return choice_; });
    connect(day_.get(), &CheckinDay::tonightEnded, this,
            [this](const CheckinDay::NightOutcome& night) { finish(command::outcomeOfNight(night)); });
    // A day caught up before the night: said unless it ended the command.
    connect(day_.get(), &CheckinDay::unattendedOutcome, this, [this](const QString& line, int exitStatus) {
        QMetaObject::invokeMethod(this, [this, line, exitStatus] {
            if (!done_)
                emit progress(line, exitStatus);
        }, Qt::QueuedConnection);
    });
    connect(midnight_.get(), &MidnightCheckin::countdownChanged, this, [this] {
        if (midnight_->isArmed() && midnight_->countdown() > 0)
            emit countdownChanged(midnight_->countdown());
    });
    session_.trustHeldLogin();
}

void CheckinCommand::setLoginRenewal(LoginRenewal* renewal)
{
    renewal_ = renewal;
    day_->setLoginRenewal(renewal);
    if (renewal_) {
        connect(renewal_, &LoginRenewal::finished, this, &CheckinCommand::onLoginRenewed);
        connect(day_.get(), &CheckinDay::message, this, [this](const QString& text) {
            if (text == LoginRenewal::renewedWords)
                emit loginRenewed(text);
        });
    }
}

bool CheckinCommand::renewLogin(std::function<void()> next)
{
    if (!renewal_ || renewedOnce_ || !renewal_->remembered())
        return false;
    renewing_ = renewedOnce_ = true;
    afterRenewal_ = std::move(next);
    renewal_->renew();
    return true;
}

void CheckinCommand::onLoginRenewed(const LoginRenewal::Result& result)
{
    if (!std::exchange(renewing_, false) || done_)
        return;
    if (result.outcome != LoginRenewal::Outcome::Renewed) {
        if (result.outcome == LoginRenewal::Outcome::NotRemembered)
            finish(command::refusal(checkinsubmit::notLoggedInWarning));
        else
            finish(command::outcomeOfNight({MidnightCheckin::Stop::NotLoggedIn, LoginRenewal::stoppedText(result), {}}));
        return;
    }
    emit loginRenewed(LoginRenewal::renewedWords);
    std::exchange(afterRenewal_, nullptr)();
}

void CheckinCommand::checkInNow()
{
    CheckinRequest request(choice_);
    request.byCommand = true;
    request.readRecordAfter = false;
    if (const auto warning = session_.checkIn(request))
        finish(command::refusal(*warning));
}

// The login first: hours may pass before midnight, and a login that is
// gone is told now.
void CheckinCommand::checkInAtMidnight()
{
    atMidnight_ = true;
    probing_ = true;
    session_.probeLogin();
}

void CheckinCommand::catchUpToday()
{
    readingDay_ = true;
    session_.readDay();
}

void CheckinCommand::onDayRead(const DayResult& result)
{
    if (!std::exchange(readingDay_, false) || done_)
        return;
    if (!result.received) {
        finish({command::NotDone, QStringLiteral("无法得知（%1）")
                                      .arg(result.unreachable.isEmpty() ? QStringLiteral("论坛没有回答") : result.unreachable)});
        return;
    }
    // Just logged in: a page without the check-in form cannot be read, it
    // does not mean the login lapsed.
    if (result.loginGone) {
        finish({command::NotDone, QStringLiteral("无法得知（签到页面上没有签到表单）")});
        return;
    }
    if (result.checkedIn) {
        finish({command::Done, QStringLiteral("已签到")});
        return;
    }
    CheckinRequest request(choice_, CheckinOrigin::Midnight, 0, result.forumDay);
    request.byCommand = true;
    request.catchUp = true;
    request.readRecordAfter = false;
    if (const auto warning = session_.checkIn(request))
        finish(command::refusal(*warning));
}

// The forum greets the member: the day is asked about and the night armed.
// A forum that did not answer is asked again (the held login is trusted
// until the forum says otherwise).
void CheckinCommand::onProbeFinished(const ProbeResult& result)
{
    if (!std::exchange(probing_, false) || done_)
        return;
    if (!result.greeted && result.unreachable.isEmpty()) {
        if (!renewLogin([this] { day_->armTonight(); }))
            finish(command::refusal(checkinsubmit::notLoggedInWarning));
        return;
    }
    session_.trustHeldLogin();
    day_->armTonight();
}

void CheckinCommand::onCheckInFinished(const CheckinResult& result)
{
    if (done_ || atMidnight_ || !result.request.byCommand)
        return;
    // A lapsed login is logged in again and the check-in made once more.
    if (result.outcome == CheckinResult::LoginGone && renewLogin([this] { checkInNow(); }))
        return;
    finish(command::outcomeOf(result));
}

void CheckinCommand::finish(const Outcome& outcome)
{
    if (std::exchange(done_, true))
        return;
    midnight_->disarm();
    emit finished(outcome);
}
