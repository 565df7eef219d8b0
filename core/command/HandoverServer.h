#pragma once
// The running window's side of the check-in command's hand-over: the
// command's requests, each under a ticket of the channel that carried it
// (SingleInstance), run through the window's own session and check-in day,
// and every ticket is answered once, in time for the command still to hear
// it ("<exit status> <outcome>"):
// - a check-in under way answers every check-in handed over while it runs
//   (twenty commands at once make one post);
// - a night is answered by how tonight ended: checked in, given up, or
//   unticked by the member;
// - a ticket of the old forum is answered "论坛已更换" when the member
//   changes the forum; nothing the old forum says later answers a ticket;
// - a ticket still waiting shortly before the command stops listening is
//   answered that the outcome is not known yet.
// The window only shows what happens (the session's and the day's signals).
#include "core/command/CheckinCommand.h"
#include "core/forum/CheckinDay.h"
#include "core/forum/Clock.h"
#include "core/forum/ForumSession.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class HandoverServer : public QObject {
    Q_OBJECT
public:
    using ChoiceSource = std::function<checkinsubmit::Choice()>;

    // `clock` must outlive the server.
    HandoverServer(ForumSession& session, CheckinDay& day, Clock& clock, QObject* parent = nullptr);
    ~HandoverServer() override;

    // The mood and sentence a handed check-in posts (the window's, as 签到 would).
    void setChoiceSource(ChoiceSource choice) { choice_ = std::move(choice); }

    // The command hands a check-in over: it is checked in as if 签到 were
    // clicked, or joins the one under way.
    void checkIn(quint64 ticket);
    // The command hands tonight's check-in over (--at-midnight).
    void night(quint64 ticket);

    // Tickets not answered yet.
    size_t waiting() const { return checkIns_.size() + nights_.size(); }

    // Answered this long before the command stops listening.
    static constexpr std::chrono::seconds answerMargin{10};
    static inline const QString forumChangedText = QStringLiteral("论坛已更换");
    static inline const QString checkInPendingText = QStringLiteral("签到结果未知：窗口的签到还在进行，结果请看窗口");
    static inline const QString nightPendingText = QStringLiteral("签到结果未知：窗口的零点签到还没有结果，结果请看窗口");

signals:
    void answered(quint64 ticket, int exitStatus, const QString& line);
    // A handed check-in refused before anything was sent, for the status panel.
    void refused(const QString& warning);

private:
    struct Ticket {
        quint64 id = 0;
        std::unique_ptr<ClockTimer> deadline;
    };
    using Tickets = std::vector<Ticket>;

    void wait(Tickets& tickets, quint64 id, std::chrono::milliseconds limit, const QString& pendingText);
    void expire(Tickets& tickets, quint64 id, const QString& pendingText);
    void answer(quint64 id, const command::Outcome& outcome);
    void answerAll(Tickets& tickets, const command::Outcome& outcome);
    void onCheckInFinished(const CheckinResult& result);
    void onForumChanged();

    ForumSession& session_;
    CheckinDay& day_;
    Clock& clock_;
    ChoiceSource choice_;
    Tickets checkIns_;
    Tickets nights_;
    bool checkInUnderWay_ = false; // a check-in this server asked for, not answered yet
};
