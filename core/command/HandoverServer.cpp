#include "core/command/HandoverServer.h"

#include "core/command/Handover.h"

#include <algorithm>

namespace {
const QString noForumText = QStringLiteral("请在“参数设置”中填写论坛地址");
}

HandoverServer::HandoverServer(ForumSession& session, CheckinDay& day, Clock& clock, QObject* parent)
    : QObject(parent), session_(session), day_(day), clock_(clock)
{
    connect(&session_, &ForumSession::checkInFinished, this, &HandoverServer::onCheckInFinished);
    connect(&session_, &ForumSession::forumChanged, this, &HandoverServer::onForumChanged);
    connect(&day_, &CheckinDay::tonightEnded, this,
            [this](const CheckinDay::NightOutcome& outcome) { answerAll(nights_, command::outcomeOfNight(outcome)); });
}

HandoverServer::~HandoverServer() = default;

void HandoverServer::checkIn(quint64 ticket)
{
    if (session_.config().forumBase.isEmpty()) {
        emit refused(noForumText);
        answer(ticket, {command::NotDone, noForumText});
        return;
    }
    if (!checkInUnderWay_) {
        CheckinRequest request(choice_ ? choice_() : checkinsubmit::Choice{});
        request.byCommand = true;
        if (const auto warning = session_.checkIn(request)) {
            emit refused(*warning);
            answer(ticket, command::refusal(*warning));
            return;
        }
        checkInUnderWay_ = true;
    }
    wait(checkIns_, ticket, handover::checkInLimit, checkInPendingText);
}

void HandoverServer::night(quint64 ticket)
{
    if (session_.config().forumBase.isEmpty()) {
        answer(ticket, {command::NotDone, noForumText});
        return;
    }
    wait(nights_, ticket, handover::nightLimit, nightPendingText);
    day_.armTonight();
}

// Each ticket is answered before the command stops listening for it: an
// answer it no longer hears would leave it saying the window gave none.
void HandoverServer::wait(Tickets& tickets, quint64 id, std::chrono::milliseconds limit, const QString& pendingText)
{
    Ticket ticket{id, clock_.createTimer()};
    // Queued: the ticket, and with it the timer now firing, goes.
    ticket.deadline->onTimeout = [this, &tickets, id, pendingText] {
        QMetaObject::invokeMethod(this, [this, &tickets, id, pendingText] { expire(tickets, id, pendingText); },
                                  Qt::QueuedConnection);
    };
    ticket.deadline->start(limit - answerMargin);
    tickets.push_back(std::move(ticket));
}

void HandoverServer::expire(Tickets& tickets, quint64 id, const QString& pendingText)
{
    const auto found = std::find_if(tickets.begin(), tickets.end(), [id](const Ticket& t) { return t.id == id; });
    if (found == tickets.end())
        return; // answered meanwhile
    tickets.erase(found);
    answer(id, {command::NotDone, pendingText});
}

void HandoverServer::answer(quint64 id, const command::Outcome& outcome)
{
    emit answered(id, outcome.exitStatus, outcome.line);
}

void HandoverServer::answerAll(Tickets& tickets, const command::Outcome& outcome)
{
    for (const Ticket& ticket : std::exchange(tickets, {}))
        answer(ticket.id, outcome);
}

void HandoverServer::onCheckInFinished(const CheckinResult& result)
{
    if (!result.request.byCommand || !std::exchange(checkInUnderWay_, false))
        return;
    answerAll(checkIns_, command::outcomeOf(result));
}

// The old forum's answers are dropped by the session from now on.
void HandoverServer::onForumChanged()
{
    checkInUnderWay_ = false;
    const command::Outcome changed{command::NotDone, forumChangedText};
    answerAll(checkIns_, changed);
    answerAll(nights_, changed);
}
