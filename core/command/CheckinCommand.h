#pragma once
// The check-in without a window (qinghe-checkin --check-in): the held login,
// the saved choice, one check-in now or at the forum's next midnight, and
// one line and an exit status for whoever runs it (a timer, cron, a shell).
#include "core/forum/CheckinDay.h"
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
    BadUsage = 2, // the command line
    NoLogin = 3,  // no held login, or it lapsed: log in again (the window, or --login)
};

struct Outcome {
    int exitStatus = NotDone;
    QString line; // in the words of the window's status panel
};

Outcome outcomeOf(const CheckinResult& result);
// How a night armed for the command ended.
Outcome outcomeOfNight(const CheckinDay::NightOutcome& night);
// A check the session makes before sending (no login, an empty sentence).
Outcome refusal(const QString& warning);
// The check-in the settings file chose (mood, own or quick sentence).
checkinsubmit::Choice choiceFrom(const SettingsRecord& settings);

} // namespace command

class CheckinCommand : public QObject {
    Q_OBJECT
public:
    CheckinCommand(ForumSession& session, Clock& clock, const checkinsubmit::Choice& choice, QObject* parent = nullptr);

    // Checks in now: the check-in page (for the form hash) and the post.
    void checkInNow();
    // Asks the forum whether it knows the member (no login: done at once,
    // hours before midnight); a forum day not yet checked in is checked in
    // at once; then, unless the forum's midnight is far, counts down to it
    // and checks in as the window's unattended check-in does.
    void checkInAtMidnight();
    // After a login: asks the forum whether its day is checked in and, when
    // it is not, checks it in now, once, as the night's catch-up does (the
    // check-in page settles an answer that was lost). A day done ends at once.
    // The outcome's line follows "今日签到：".
    void catchUpToday();

    // A lapsed login is logged in again through `renewal` when it may be.
    // It must outlive this object.
    void setLoginRenewal(LoginRenewal* renewal);

    // The night's check-in day, whose unattended outcomes are pushed.
    CheckinDay& day() { return *day_; }

signals:
    void finished(const command::Outcome& outcome);
    // Seconds left to the forum's midnight, while counting down.
    void countdownChanged(int seconds);
    // An outcome on the way (a day caught up before the night's), with the
    // exit status it stands for.
    void progress(const QString& line, int exitStatus);
    // The lapsed login was logged in again ("登录已自动更新").
    void loginRenewed(const QString& line);

private:
    void onProbeFinished(const ProbeResult& result);
    void onDayRead(const DayResult& result);
    void onCheckInFinished(const CheckinResult& result);
    void finish(const command::Outcome& outcome);
    // The login lapsed: renewed when it may be, then `next`; false when it may not.
    bool renewLogin(std::function<void()> next);
    void onLoginRenewed(const LoginRenewal::Result& result);

    ForumSession& session_;
    std::unique_ptr<MidnightCheckin> midnight_;
    std::unique_ptr<CheckinDay> day_;
    checkinsubmit::Choice choice_;
    bool atMidnight_ = false;
    bool probing_ = false;
    bool readingDay_ = false;
    bool done_ = false;
    LoginRenewal* renewal_ = nullptr;
    bool renewing_ = false;
    bool renewedOnce_ = false;
    std::function<void()> afterRenewal_;
};
