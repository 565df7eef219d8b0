#pragma once
// When the member hears about an unattended check-in: after every outcome
// (每次), only when the day failed (仅失败: after the night's last retry,
// or at the forum day's end when the day never came right), or once a day
// at a chosen hour (每日汇总). One message per forum day and outcome,
// never one per retry. The forum's clock and the timers come from outside,
// so a whole night runs in a test in a moment.
#include "core/forum/Clock.h"
#include "core/notify/PushMessage.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

// One unattended outcome as the check-in day reports it.
struct UnattendedOutcome {
    QString text;        // in the member's words
    int exitStatus = 1;  // 0 done, 1 not done, 3 login gone
    QDate forumDay;      // the forum day it belongs to
    bool final = true;   // false: a retry follows (the night is not over)
};

enum class PushMode { EveryTime, FailuresOnly, DailySummary };

// "每次", "仅失败", "每日汇总" and back; nullopt for other words.
QString pushModeWord(PushMode mode);
std::optional<PushMode> pushModeFromWord(const QString& word);

class PushPolicy : public QObject {
    Q_OBJECT
public:
    // The forum's wall time now (its date is the forum day).
    using ForumClock = std::function<QDateTime()>;

    PushPolicy(Clock& clock, ForumClock forumNow, QObject* parent = nullptr);
    ~PushPolicy() override;

    // summaryHour (0-23, on the forum's clock) counts for DailySummary.
    void setMode(PushMode mode, int summaryHour = 21);
    PushMode mode() const { return mode_; }
    // The file of the forum day last digested, shared with the command side's
    // digest (empty: none): a day digested there is not digested again.
    void setSummaryLedger(const QString& file) { summaryLedger_ = file; }
    // Who and where, named in every message.
    void setSource(const QString& profile, const QString& forum);

    // The input: connect the check-in day's unattended outcomes here.
    void outcome(const UnattendedOutcome& outcome);

signals:
    // One message to send (through PushSender).
    void push(const PushMessage& message);

private:
    struct Day {
        std::optional<UnattendedOutcome> last; // the latest outcome of the day
        bool done = false;                     // the day was checked in
        bool summarized = false;
        std::set<int> pushed;                  // exit statuses already told
    };
    void pushOutcome(Day& day, const UnattendedOutcome& outcome, const QString& prefix = {});
    void endDaysBefore(const QDate& today);
    void endDay(const QDate& date);
    void armDayEnd();
    void armSummary();
    void summarize();
    std::chrono::milliseconds untilForumTime(const QDateTime& when) const;

    ForumClock forumNow_;
    PushMode mode_ = PushMode::FailuresOnly;
    int summaryHour_ = 21;
    QString profile_;
    QString forum_;
    QString summaryLedger_;
    std::map<QDate, Day> days_;
    std::unique_ptr<ClockTimer> dayEnd_;
    std::unique_ptr<ClockTimer> summary_;
};
