#pragma once
// The member's check-in day, one per profile: the daily setting, when the
// midnight check-in is armed (at start, after a login, after each night),
// catching up a forum day not yet checked in (whether it is done is asked
// of the forum's check-in page, never guessed), trying again through a busy
// or failing forum, and why nothing happens tonight. The window shows its
// state and passes on the member's acts; the check-in command uses the
// same object for its one night.
#include "core/forum/Clock.h"
#include "core/forum/ForumSession.h"
#include "core/forum/LoginRenewal.h"
#include "core/forum/MidnightCheckin.h"
#include "core/notify/PushPolicy.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

// The exit status an unattended outcome stands for (the check-in command's).
constexpr int outcomeDone = 0;
constexpr int outcomeNotDone = 1;
constexpr int outcomeNoLogin = 3;

class CheckinDay : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        Off,        // the daily check-in is off and nothing is armed
        Waiting,    // on, waiting for a login to be known
        Reading,    // asking the forum about today, or reading its clock
        Armed,      // counting down to the forum's 00:00
        CheckingIn, // a check-in under way (at midnight, or catching up)
        Retrying,   // a try failed; the next one goes at nextTry
        Stopped,    // on, but nothing happens until the member acts (reason)
    };
    enum class Today { Unknown, NotDone, Done };
    // Why nothing happens (Stopped) or the next try waits (Retrying).
    enum class Reason {
        None,
        LoginLapsed,  // the forum no longer knows the member: log in again
        LoggedOut,    // the member logged out
        Refused,      // the forum refused (detail: its words)
        ForumFailed,  // no readable answer, no forum time (detail: why)
    };
    struct State {
        Phase phase = Phase::Off;
        bool daily = false;       // the member wants every day
        bool tonight = false;     // one night without the daily setting (a handed-over command)
        bool panelLocked = false; // the member's own tick holds the check-in panel until the night
        Today today = Today::Unknown; // what the forum last said of the current day
        QDateTime checkedInAt;    // local time of today's check-in, when this object saw it
        QDateTime nextTry;        // Retrying: local time
        Reason reasonCode = Reason::None;
        QString reason;           // Retrying, Stopped: why, in words (the forum's own, a failure's cause)
        bool on() const { return daily || tonight; }
    };
    // How the night armed by armTonight() ended.
    struct NightOutcome {
        MidnightCheckin::Stop reason = MidnightCheckin::Stop::GaveUp;
        QString text;                        // in the words of the status panel
        std::optional<CheckinResult> result; // the last check-in's, when one was made
    };
    using ChoiceSource = std::function<checkinsubmit::Choice()>;

    // A caught-up day ends a one-night arming when the forum's midnight is
    // further away than this; closer, the night goes on to the midnight.
    static constexpr std::chrono::minutes nightAhead{20};
    // A one-night arming stops after this many unanswered questions about the day.
    static constexpr int maxTonightReads = 20;

    CheckinDay(ForumSession& session, MidnightCheckin& midnight, Clock& clock, ChoiceSource choice,
               QObject* parent = nullptr);
    ~CheckinDay() override;

    // A lapsed login found here is logged in again through `renewal` when it
    // may be (nothing: it stops the day, as a lapsed login does). It must
    // outlive this object.
    void setLoginRenewal(LoginRenewal* renewal);

    // Where the check-in's choice comes from (the window's controls, the settings).
    void setChoiceSource(ChoiceSource choice) { choice_ = std::move(choice); }

    const State& state() const { return state_; }
    // What the nightly check-in will do, in a few words ("今晚 00:00", ...).
    QString summary() const;

    // The stored daily setting: nothing is armed until a login is known.
    void setDailyFromSettings(bool on);
    // The member's tick. Returns the warning that refuses it (nothing changes then).
    std::optional<QString> setDaily(bool on);
    // Tonight's check-in without the daily setting (a handed-over command):
    // a day not yet checked in is caught up first. Ends with tonightEnded.
    void armTonight();
    // A held login was found or a login made: a day not checked in is caught up.
    void loginKnown();
    void loggedOut();
    void forumChanged();

signals:
    void stateChanged();
    void message(const QString& text); // for the status panel
    // An unattended outcome: it reaches the member also while no window
    // shows. exitStatus as the check-in command's: outcomeDone, outcomeNotDone,
    // outcomeNoLogin.
    void unattendedOutcome(const QString& text, int exitStatus, CheckinDay::Reason reason);
    // The same outcome for the push policy: its forum day, and whether the
    // day's tries are over (false: the forum's clock is asked again).
    void outcomeForPush(const UnattendedOutcome& outcome);
    void tonightEnded(const CheckinDay::NightOutcome& outcome);
    void dailyChanged(bool on); // the member's setting, to be stored

private:
    void resume();
    void onDayRead(const DayResult& result);
    void armNight(bool nextNight, const QDate& doneDay = {});
    void catchUp(const QDate& day, std::chrono::milliseconds left);
    // `waitAsked`: what a rate limit in front of the forum asked to wait;
    // `front`: something in front of the forum answered.
    void retryRead(const QString& why, std::chrono::seconds waitAsked = std::chrono::seconds(0), bool front = false);
    void stop(const QString& why, Reason code = Reason::ForumFailed);
    // An unattended outcome for the forum day `day`: a failure reaches the
    // member at most once a forum day.
    void tellUnattended(const QDate& day, const QString& text, int exitStatus, Reason reason, bool final = true);
    void disarm();
    void setPhase(CheckinDay::Phase phase);
    void endTonight(MidnightCheckin::Stop reason, const QString& text);
    void onArmed();
    void onRetryStarted(int attempt);
    void onRetryScheduled(int attempt, std::chrono::milliseconds delay, const QString& why);
    void onStopped(MidnightCheckin::Stop reason, const QString& detail);
    void onCheckInFinished(const CheckinResult& result);
    void onForumAnswered();
    // The login lapsed: renewed when it may be (true; `otherwise` runs with
    // the words of a renewal that did not come about).
    bool renewLogin(std::function<void(const QString& why)> otherwise);
    void onLoginRenewed(const LoginRenewal::Result& result);
    void loginGoneOnRead(const QDate& day, const QString& why);

    ForumSession& session_;
    MidnightCheckin& midnight_;
    Clock& clock_;
    ChoiceSource choice_;
    std::unique_ptr<ClockTimer> readTimer_;
    State state_;
    bool reading_ = false;
    bool memberArming_ = false; // the arming under way is the member's tick
    bool catchingUp_ = false;
    bool probeAgain_ = false; // the login could not be asked about: ask again
    int readFailures_ = 0;
    int unansweredReads_ = 0; // of them, the ones nothing answered (no front)
    // A one-night arming waits out a front until then: the end of the
    // forum day its midnight begins.
    std::chrono::milliseconds tonightUntil_{0};
    int triesCarried_ = 0; // tries that failed in a row up to a day's end: the next day's pauses grow on
    QDate failureToldFor_; // the forum day whose failure the member has been told
    std::chrono::milliseconds dayEndsAt_{-1}; // the current forum day's end on clock_; -1: unknown
    std::optional<CheckinResult> lastResult_;
    LoginRenewal* renewal_ = nullptr;
    bool renewing_ = false;
    std::function<void(const QString&)> renewalFailed_;
};

Q_DECLARE_METATYPE(CheckinDay::NightOutcome)
