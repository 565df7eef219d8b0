#pragma once
// The unattended check-in at the start of the forum's day: reads the
// forum's clock once, counts down to its midnight (16:00:00 GMT) on a
// monotonic clock, checks in, and while the forum's new day has not begun
// ("您今日已经签到") or its answer cannot be read, tries again every 2 s,
// at most five times.
#include "core/forum/Clock.h"
#include "core/forum/Countdown.h"
#include "core/forum/ForumSession.h"

#include <QObject>
#include <memory>

class MidnightCheckin : public QObject {
    Q_OBJECT
public:
    enum class Stop {
        Succeeded,   // the check-in landed
        Refused,     // the forum refused the member's group or sentence
        GaveUp,      // five retries did not land it
        NoForumTime, // the forum's clock could not be read: nothing was armed
        NotLoggedIn, // the login was gone when the time came
    };

    static constexpr int maxRetries = 5;
    static constexpr std::chrono::milliseconds retryInterval{2000};

    MidnightCheckin(ForumSession& session, Clock& clock, QObject* parent = nullptr);

    // Reads the forum's time and counts down to its midnight; the check-in
    // then sends this choice. Arming again starts afresh.
    void arm(const checkinsubmit::Choice& choice);
    // Stops everything at once; the label returns to its idle text.
    void disarm();

    bool isArmed() const { return phase_ != Phase::Idle; }
    int countdown() const { return countdown_; }
    int retriesLeft() const { return retriesLeft_; }
    countdown::ServerTime serverTime() const { return serverTime_; }

signals:
    void armed(int seconds);
    void labelChanged(const QString& markup); // the countdown label's text
    void retryStarted(int attempt);           // 1 to 5
    void stopped(MidnightCheckin::Stop reason, const QString& detail);

private:
    enum class Phase { Idle, ReadingTime, Counting, CheckingIn, WaitingForRetry };

    void onForumTime(const ForumTimeResult& result);
    void onTick();
    void onRetryTimer();
    void onCheckInFinished(const CheckinResult& result);
    void attempt(int number);
    void finish(Stop reason, const QString& detail = {});

    ForumSession& session_;
    Clock& clock_;
    std::unique_ptr<ClockTimer> tickTimer_;
    std::unique_ptr<ClockTimer> retryTimer_;
    Phase phase_ = Phase::Idle;
    checkinsubmit::Choice choice_;
    countdown::ServerTime serverTime_;
    std::chrono::milliseconds deadline_{0};
    int countdown_ = 0;
    int retriesLeft_ = maxRetries;
    int attempt_ = 0;
};
