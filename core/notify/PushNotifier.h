#pragma once
// The push side of one profile, ready to be connected: the policy decides
// when, the sender sends through the profile's services. The window and the
// check-in command feed it the check-in day's unattended outcomes; the
// history and the status bar hear of a push that did not go.
#include "core/notify/NotifySettings.h"
#include "core/notify/PushPolicy.h"
#include "core/notify/PushSender.h"

#include <QObject>

class PushNotifier : public QObject {
    Q_OBJECT
public:
    PushNotifier(Clock& clock, PushPolicy::ForumClock forumNow, QObject* parent = nullptr);

    // The profile's [通知] settings (read again whenever they were saved).
    void configure(const NotifySettings& settings, const QString& profile, const QString& forum);
    void outcome(const UnattendedOutcome& outcome) { policy_.outcome(outcome); }
    void setSummaryLedger(const QString& file) { policy_.setSummaryLedger(file); }

    PushSender& sender() { return sender_; }
    bool busy() const { return sender_.busy(); }

signals:
    // "推送失败（钉钉）：…", for the history and the status bar.
    void pushFailed(const QString& line);

private:
    PushPolicy policy_;
    PushSender sender_;
    QList<PushTarget> targets_;
};
