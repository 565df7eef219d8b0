#pragma once
// The check-in without a window (qinghe-checkin --check-in): the held login,
// the saved choice, one check-in now or at the forum's next midnight, and
// one line and an exit status for whoever runs it (a timer, cron, a shell).
#include "core/forum/Clock.h"
#include "core/forum/ForumSession.h"
#include "core/forum/MidnightCheckin.h"
#include "core/settings/Settings.h"

#include <QObject>
#include <memory>

namespace command {

// The exit status of the command.
enum ExitStatus : int {
    Done = 0,     // checked in now, or already checked in today
    NotDone = 1,  // refused, or no readable answer
    BadUsage = 2, // the command line (or a running window's own midnight check-in)
    NoLogin = 3,  // no held login, or it lapsed: log in with the window first
};

struct Outcome {
    int exitStatus = NotDone;
    QString line; // in the words of the window's status panel
};

Outcome outcomeOf(const CheckinResult& result);
// A check the session makes before sending (no login, an empty sentence).
Outcome refusal(const QString& warning);
// The check-in the settings file chose (mood, own or quick sentence).
checkinsubmit::Choice choiceFrom(const SettingsRecord& settings);

} // namespace command

class CheckinCommand : public QObject {
    Q_OBJECT
public:
    // An unreadable forum clock is asked again this often, at most this many times.
    static constexpr std::chrono::milliseconds clockRetryInterval{15000};
    static constexpr int maxClockReads = 20;

    CheckinCommand(ForumSession& session, Clock& clock, const checkinsubmit::Choice& choice, QObject* parent = nullptr);

    // Checks in now: the check-in page (for the form hash) and the post.
    void checkInNow();
    // Asks the forum whether it knows the member (no login: done at once,
    // hours before midnight), then counts down
    // to the forum's next midnight and checks in as the window's unattended
    // check-in does.
    void checkInAtMidnight();


signals:
    void finished(const command::Outcome& outcome);
    // Seconds left to the forum's midnight, while counting down.
    void countdownChanged(int seconds);

private:
    void onProbeFinished(const ProbeResult& result);
    void onCheckInFinished(const CheckinResult& result);
    void onMidnightStopped(MidnightCheckin::Stop reason, const QString& detail);
    void finish(const command::Outcome& outcome);

    ForumSession& session_;
    std::unique_ptr<MidnightCheckin> midnight_; // made after this object hears the check-ins: it hears them first
    std::unique_ptr<ClockTimer> clockRetry_;
    checkinsubmit::Choice choice_;
    bool atMidnight_ = false;
    bool probing_ = false;
    int clockReads_ = 0;
    std::optional<CheckinResult> last_;
    bool done_ = false;
};
