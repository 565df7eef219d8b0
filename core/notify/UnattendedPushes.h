#pragma once
// The pushes of one profile's unattended check-ins, wired once for the
// window and for the timer's command alike: every outcome the check-in day
// reports goes to the push policy (the profile's [通知] settings read again
// each time, so that a saved change counts at once); a push that did not go
// is kept in the history and said (for the status bar, the command's
// stderr). Nothing here holds up or changes a check-in: the pushes run on
// their own threads, and a failed one is only said.
#include "core/forum/CheckinDay.h"
#include "core/history/History.h"
#include "core/notify/PushNotifier.h"
#include "core/settings/Settings.h"

#include <QObject>

class UnattendedPushes : public QObject {
    Q_OBJECT
public:
    struct Profile {
        SettingsFile settings;
        QString name;        // "default" for the default profile
        QString forum;       // the forum's base address
        QString historyFile; // empty: none kept
    };

    UnattendedPushes(Clock& clock, PushPolicy::ForumClock forumNow, Profile profile, QObject* parent = nullptr);

    // Feeds every unattended outcome of `day` to the policy.
    void follow(CheckinDay& day);
    void outcome(const UnattendedOutcome& outcome);
    // A message past the policy (the morning's "今天还没有签到：…"): sent now.
    void pushNow(const QString& line, int exitStatus);
    // 每日汇总 from the history when its hour has come and its day was not
    // digested yet (by the window or another run): the command side's, when
    // no window runs.
    void digestIfDue();
    // The forum changed in 参数设置.
    void setForum(const QString& forum) { profile_.forum = forum; }

    PushNotifier& notifier() { return notifier_; }
    bool busy() const { return notifier_.busy(); }

signals:
    // "推送失败（钉钉）：…": never a token.
    void pushFailed(const QString& line);
    // A stored [通知] value that cannot be used, said once.
    void settingsProblem(const QString& line);

private:
    void configure();

    PushPolicy::ForumClock forumNow_;
    PushNotifier notifier_;
    Profile profile_;
    QStringList problemsSaid_;
};

// The history's line of a push that did not go (outcome "push-failed").
HistoryEntry pushFailureEntry(const QString& line, const QDateTime& nowUtc);
