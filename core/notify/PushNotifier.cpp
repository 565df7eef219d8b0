#include "core/notify/PushNotifier.h"

PushNotifier::PushNotifier(Clock& clock, PushPolicy::ForumClock forumNow, QObject* parent)
    : QObject(parent), policy_(clock, std::move(forumNow)), sender_(clock)
{
    connect(&policy_, &PushPolicy::push, this, [this](const PushMessage& message) {
        if (!targets_.isEmpty())
            sender_.send(targets_, message);
    });
    connect(&sender_, &PushSender::failed, this,
            [this](const QString& service, const QString& reason) { emit pushFailed(pushFailureLine(service, reason)); });
}

void PushNotifier::configure(const NotifySettings& settings, const QString& profile, const QString& forum)
{
    targets_ = settings.targets;
    policy_.setSource(profile, forum);
    policy_.setMode(settings.mode, settings.summaryHour);
}
