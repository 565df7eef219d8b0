#pragma once
// The unattended check-in at the start of the forum's day: reads the
// forum's clock once, counts down to its midnight (16:00:00 GMT) on a clock
// that also counts the machine's sleep, checks in, and while the forum's new
// day has not begun ("您今日已经签到") or its answer cannot be read, tries
// again every 2 s five times, then with growing pauses (about 10 s, 30 s,
// 1, 2, 5 min, then every 10 min, each a little random so that many members
// do not pulse together) until the forum records the day, the login lapses,
// the forum refuses, or the forum's day ends. Midnight is the forum's
// busiest minute: a forum that fails for a while is still caught.
//
// The forum's Date header tells the time to the second only. So shortly
// before midnight a few HEAD requests find the instant the forum's second
// ticks over (each answer brackets the forum's midnight between two bounds,
// timed at the middle of its round trip, and each next request is aimed at
// the middle of what is still open), and the post leaves so that it arrives
// just after the upper bound, with a margin for how much the round trips
// varied. No single answer can move the bracket: one that disagrees with it
// counts only once a second answer agrees with it, and the post never leaves
// before the lower bound the arming read gave.
//
// After midnight, "已经签到" (or no readable answer) is settled by the
// forum: the check-in page names the day of the member's last check-in.
#include "core/forum/Clock.h"
#include "core/forum/Countdown.h"
#include "core/forum/ForumSession.h"

#include <QObject>
#include <QDate>
#include <memory>
#include <optional>

class MidnightCheckin : public QObject {
    Q_OBJECT
public:
    enum class Stop {
        Succeeded,   // the check-in landed
        Refused,     // the forum refused the member's group or sentence
        GaveUp,      // the forum's day ended without the check-in (detail: the last failure)
        NoForumTime, // the forum's clock could not be read: nothing was armed (detail: why)
        NotLoggedIn, // the login was gone when the time came
    };

    static constexpr int maxRetries = 5; // the quick ones, 2 s apart
    static constexpr std::chrono::milliseconds retryInterval{2000};
    // The pause before retry `number` (1, 2, ...) without its randomness.
    static std::chrono::milliseconds retryPause(int number);
    // The clock is read again this long before midnight (when it was armed
    // longer ago than twice that): a forum clock corrected since is followed.
    static constexpr std::chrono::milliseconds rereadLead{180000};
    // The forum's clock is measured from this long before its midnight on,
    // with at most this many requests, until midnight is known this closely.
    static constexpr std::chrono::milliseconds measureLead{12000};
    static constexpr int maxClockSamples = 12;
    // The first clock questions of the measurement go to the page itself.
    static constexpr int pageSamplesFirst = 5;
    static constexpr std::chrono::milliseconds enoughPrecision{4};
    // How much after the bound the post is aimed to arrive, at least (half
    // the spread of the round trips seen is added).
    static constexpr std::chrono::milliseconds postMargin{3};
    // Round trips that differ by no more than this (or half the one-way
    // time, on a long path) are a steady network.
    static constexpr std::chrono::milliseconds steadyNetwork{4};
    // How far outside the bracket an answer may fall and still agree with it.
    static constexpr std::chrono::milliseconds agreement{20};
    // A light request this long (and the longest round trip seen) before
    // the post leaves keeps the connection the post takes open: a forum's
    // server may close one left idle for a second or more.
    static constexpr std::chrono::milliseconds warmLead{250};
    // More than this between the two clocks' progress is a sleep.
    static constexpr std::chrono::milliseconds sleepThreshold{2000};

    MidnightCheckin(ForumSession& session, Clock& clock, QObject* parent = nullptr);

    // Reads the forum's time and counts down to its midnight; the check-in
    // then sends this choice. Arming again starts afresh. `nextNight`: the
    // night after one just handled (a read of exactly midnight is not due
    // now); `doneDay`, when known, is the forum day checked in: a read that
    // finds a later day begun checks that day in at once.
    void arm(const checkinsubmit::Choice& choice, bool nextNight = false, const QDate& doneDay = {});
    // Checks in at once for the forum day `forumDay`, which ends in
    // `dayLeft`, with the same retries (a day not yet checked in, caught up).
    // `triesBefore`: the tries that failed just before (another day's): the
    // pauses go on growing from there.
    void checkInNow(const checkinsubmit::Choice& choice, const QDate& forumDay, std::chrono::milliseconds dayLeft,
                    int triesBefore = 0);
    // Makes the retries' randomness fixed (tests): 0 none, else +-fraction.
    static void setJitterForTesting(double fraction);
    // The check-ins are the command's (the history says so; no record is
    // read after a success).
    void setForCommand(bool on) { forCommand_ = on; }
    // Stops everything at once; the label returns to its idle text.
    void disarm();

    bool isArmed() const { return phase_ != Phase::Idle; }
    int countdown() const { return countdown_; }
    int retriesLeft() const { return retriesLeft_; }
    countdown::ServerTime serverTime() const { return serverTime_; }
    // Requests made to read the forum's clock since arming (the first read
    // included, and the light one that keeps the post's connection open).
    int clockRequests() const { return clockRequests_; }
    // The number of the latest try (0: the first) and, after a day that
    // ended without the check-in, the pause the next try was due to wait.
    int lastAttempt() const { return attempt_; }
    std::chrono::milliseconds pauseLeftAtDayEnd() const { return pauseLeftAtDayEnd_; }
    // The forum day the check-in is (or was) for; invalid when unknown.
    QDate forumDay() const { return forumDay_; }

    // What the countdown shows: counting (the seconds to the forum's
    // midnight) or idle.
    struct Countdown {
        bool counting = false;
        int seconds = 0;
        bool operator==(const Countdown&) const = default;
    };

signals:
    void armed(int seconds);
    void countdownChanged(const MidnightCheckin::Countdown& countdown);
    void retryStarted(int attempt);           // 1, 2, ...
    // A retry waits: it goes `delay` from now, after a failure said in `why`.
    void retryScheduled(int attempt, std::chrono::milliseconds delay, const QString& why);
    void stopped(MidnightCheckin::Stop reason, const QString& detail);

private:
    enum class Phase { Idle, ReadingTime, Counting, CheckingIn, WaitingForRetry };

    void onForumTime(const ForumTimeResult& result);
    void onClockSample(const ClockSample& sample);
    void onTick();
    void onProbeTimer();
    void onSendTimer();
    void onWarmTimer();
    struct Bracket {
        std::chrono::milliseconds earliest{0}, latest{0};
    };
    bool narrow(const ClockSample& sample); // false: the answer disagreed with the bracket
    void showCountdown(bool counting, int seconds = 0);
    void onReread(const ForumTimeResult& result);
    bool dueNowAfterRead(int signedSeconds, std::chrono::milliseconds roundTrip) const;
    void scheduleTick();
    void scheduleProbeOrSend();
    bool wokeFromSleep();
    void onRetryTimer();
    void scheduleRetry();
    void rereadClock();
    void onCheckInFinished(const CheckinResult& result);
    void attempt(int number);
    void finish(Stop reason, const QString& detail = {});
    void stopTimers();

    ForumSession& session_;
    Clock& clock_;
    std::unique_ptr<ClockTimer> tickTimer_;
    std::unique_ptr<ClockTimer> retryTimer_;
    std::unique_ptr<ClockTimer> probeTimer_;
    std::unique_ptr<ClockTimer> sendTimer_;
    std::unique_ptr<ClockTimer> warmTimer_;
    Phase phase_ = Phase::Idle;
    checkinsubmit::Choice choice_;
    countdown::ServerTime serverTime_;
    // The forum's midnight lies in (earliest_, latest_] on clock_.monotonic().
    std::chrono::milliseconds earliest_{0};
    std::chrono::milliseconds latest_{0};
    std::chrono::milliseconds sendAt_{0};
    std::chrono::milliseconds probeAt_{0};
    std::chrono::milliseconds oneWayDelay_{-1}; // half the shortest round trip seen; -1: none yet
    std::chrono::milliseconds longestRoundTrip_{0};
    // The round trips above are those of the static file (else the page's):
    // the post is aimed by the answers that narrow the bracket.
    bool roundTripsOfStatic_ = false;
    std::chrono::milliseconds floor_{0}; // the pages' latest lower bound: no post before it
    // The earliest upper bound of the answers that agreed, taken at their
    // receipt: the latest the forum's midnight can be. No post before it.
    std::chrono::milliseconds receiptLatest_{0};
    int pageSamples_ = 0; // clock questions asked of the page since arming
    Bracket pageBracket_; // as the page's own answers left it
    std::chrono::milliseconds pageReceiptLatest_{0};
    std::chrono::milliseconds dayEnd_{0}; // the end of the forum day being checked in: retries stop there
    std::chrono::milliseconds rereadAt_{-1}; // when the clock is read again before midnight; -1: not
    bool catchingUp_ = false;
    // Clock questions go to a static file (its Date is not delayed by a page
    // at work) until one of its answers disagrees with the forum's page.
    bool askStaticFile_ = true;
    std::optional<Bracket> disagreeing_; // an answer that disagreed, waiting for a second one
    QDate forumDay_;                     // the forum day the check-in is for; invalid when unknown
    std::chrono::milliseconds armedAt_{0};
    std::chrono::milliseconds lastMonotonic_{0};
    std::chrono::milliseconds lastAwake_{0};
    int clockRequests_ = 0;
    int samples_ = 0;
    bool sampling_ = false;
    bool rereading_ = false;
    int countdown_ = 0;
    int retriesLeft_ = maxRetries;
    int attempt_ = 0;
    bool nextNight_ = false;
    QDate doneDay_;
    std::chrono::milliseconds pauseLeftAtDayEnd_{0};
    bool confirming_ = false; // a re-read that disagreed is asked once more
    bool forCommand_ = false;
    QString lastFailure_; // why the last attempt did not land
    std::chrono::milliseconds waitAsked_{0}; // what the last attempt's rate limit asked to wait
};
