#include "core/command/CheckinCommand.h"

namespace command {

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
        status = NoLogin;
        break;
    case CheckinResult::GroupRefused:
    case CheckinResult::SentenceRefused:
    case CheckinResult::Unreadable:
        break;
    }
    QString line = statusOf(result);
    if (!result.error.isEmpty())
        line += QStringLiteral("（") + result.error + QStringLiteral("）");
    return {status, line};
}

Outcome refusal(const QString& warning)
{
    return {warning == checkinsubmit::notLoggedInWarning ? NoLogin : NotDone, warning};
}

checkinsubmit::Choice choiceFrom(const SettingsRecord& settings)
{
    checkinsubmit::Choice choice;
    choice.mood = checkinsubmit::moodCodes().value(settings.mood, QStringLiteral("kx"));
    // A mode the file does not name keeps the window's: the own sentence.
    choice.sayMode = settings.mode == u"2" ? QStringLiteral("2") : QStringLiteral("1");
    choice.fastReply = QString::number(std::max(settings.fast, 0) + 1);
    choice.sentence = settings.sentence;
    return choice;
}

} // namespace command

using command::Outcome;

CheckinCommand::CheckinCommand(ForumSession& session, Clock& clock, const checkinsubmit::Choice& choice,
                               QObject* parent)
    : QObject(parent), session_(session), clockRetry_(clock.createTimer()), choice_(choice)
{
    // The outcome is kept before the midnight check-in stops on it.
    connect(&session_, &ForumSession::checkInFinished, this, &CheckinCommand::onCheckInFinished);
    midnight_ = std::make_unique<MidnightCheckin>(session_, clock);
    connect(&session_, &ForumSession::probeFinished, this, &CheckinCommand::onProbeFinished);
    midnight_->setForCommand(true);
    connect(midnight_.get(), &MidnightCheckin::stopped, this, &CheckinCommand::onMidnightStopped);
    connect(midnight_.get(), &MidnightCheckin::labelChanged, this, [this] {
        if (midnight_->isArmed() && midnight_->countdown() > 0)
            emit countdownChanged(midnight_->countdown());
    });
    clockRetry_->onTimeout = [this] {
        ++clockReads_;
        midnight_->arm(choice_);
    };
    session_.trustHeldLogin();
}

void CheckinCommand::checkInNow()
{
    CheckinRequest request(choice_);
    request.byCommand = true;
    request.readRecordAfter = false;
    if (const auto warning = session_.checkIn(request))
        finish(command::refusal(*warning));
}

void CheckinCommand::checkInAtMidnight()
{
    atMidnight_ = true;
    // Hours may pass before midnight: a login that is gone, or a sentence
    // the check-in would refuse, is told now.
    if (choice_.sayMode == u"1" && !checkinsubmit::prepareSentence(choice_.sentence, {})) {
        finish(command::refusal(checkinsubmit::emptySentenceWarning));
        return;
    }
    probing_ = true;
    session_.probeLogin();
}

// The forum greets the member: the record it read carries the form hash, so
// the midnight post goes at once. A forum that did not answer is asked
// again at midnight (the check-in reads the page first).
void CheckinCommand::onProbeFinished(const ProbeResult& result)
{
    if (!std::exchange(probing_, false) || done_)
        return;
    if (!result.greeted && result.unreachable.isEmpty()) {
        finish(command::refusal(checkinsubmit::notLoggedInWarning));
        return;
    }
    ++clockReads_;
    midnight_->arm(choice_);
}

void CheckinCommand::onCheckInFinished(const CheckinResult& result)
{
    if (done_ || !result.request.byCommand)
        return;
    last_ = result;
    if (!atMidnight_)
        finish(command::outcomeOf(result));
}

void CheckinCommand::onMidnightStopped(MidnightCheckin::Stop reason, const QString& detail)
{
    switch (reason) {
    case MidnightCheckin::Stop::Succeeded:
    case MidnightCheckin::Stop::Refused:
        finish(last_ ? command::outcomeOf(*last_) : Outcome{command::NotDone, countdown::failedStatus});
        return;
    case MidnightCheckin::Stop::NotLoggedIn:
        finish(command::refusal(detail.isEmpty() ? checkinsubmit::notLoggedInWarning : detail));
        return;
    case MidnightCheckin::Stop::GaveUp:
        // The forum's own words when it had some; its "already" at the end
        // was about the day before (the page named that day).
        if (last_ && last_->outcome == CheckinResult::Unreadable)
            finish({command::NotDone, statusOf(*last_)});
        else
            finish({command::NotDone, detail.isEmpty() ? countdown::failedStatus
                                                       : countdown::failedStatus + QStringLiteral("：") + detail});
        return;
    case MidnightCheckin::Stop::NoForumTime:
        if (clockReads_ < maxClockReads) {
            clockRetry_->start(clockRetryInterval);
            return;
        }
        finish({command::NotDone, detail.isEmpty() ? countdown::noServerTimeStatus
                                                   : countdown::noServerTimeStatus + QStringLiteral("：") + detail});
        return;
    }
}

void CheckinCommand::finish(const Outcome& outcome)
{
    if (std::exchange(done_, true))
        return;
    midnight_->disarm();
    clockRetry_->stop();
    emit finished(outcome);
}
