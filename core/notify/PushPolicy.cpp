#include "core/notify/PushPolicy.h"

#include "core/command/WatchCommand.h"

#include <QTimeZone>

namespace {
const QString dayEndedWords = QStringLiteral("论坛的这一天已结束，仍未签到：");
const QString summaryWords = QStringLiteral("每日汇总 %1：");
// Days older than this are forgotten.
constexpr int keptDays = 3;
// The timers look again at least this often: the forum's clock, once
// measured, may differ from the one a timer was armed by.
constexpr std::chrono::minutes recheck{10};
} // namespace

QString pushModeWord(PushMode mode)
{
    switch (mode) {
    case PushMode::EveryTime: return QStringLiteral("每次");
    case PushMode::FailuresOnly: return QStringLiteral("仅失败");
    case PushMode::DailySummary: return QStringLiteral("每日汇总");
    }
    return {};
}

std::optional<PushMode> pushModeFromWord(const QString& word)
{
    const QString w = word.trimmed().toLower();
    if (w == u"每次" || w == u"every" || w == u"always")
        return PushMode::EveryTime;
    if (w == u"仅失败" || w == u"failures" || w == u"failed")
        return PushMode::FailuresOnly;
    if (w == u"每日汇总" || w == u"daily" || w == u"summary")
        return PushMode::DailySummary;
    return std::nullopt;
}

PushPolicy::PushPolicy(Clock& clock, ForumClock forumNow, QObject* parent)
    : QObject(parent), forumNow_(std::move(forumNow)), dayEnd_(clock.createTimer()), summary_(clock.createTimer())
{
    dayEnd_->onTimeout = [this] {
        endDaysBefore(forumNow_().date());
        armDayEnd();
    };
    summary_->onTimeout = [this] {
        if (forumNow_().time().hour() >= summaryHour_)
            summarize();
        armSummary();
    };
}

PushPolicy::~PushPolicy() = default;

void PushPolicy::setMode(PushMode mode, int summaryHour)
{
    mode_ = mode;
    summaryHour_ = std::clamp(summaryHour, 0, 23);
    if (mode_ == PushMode::DailySummary) {
        dayEnd_->stop();
        armSummary();
    } else {
        summary_->stop();
        armDayEnd();
    }
}

void PushPolicy::setSource(const QString& profile, const QString& forum)
{
    profile_ = profile;
    forum_ = forum;
}

void PushPolicy::outcome(const UnattendedOutcome& o)
{
    if (!o.forumDay.isValid())
        return;
    endDaysBefore(forumNow_().date());
    Day& day = days_[o.forumDay];
    const bool failureTold = std::any_of(day.pushed.begin(), day.pushed.end(), [](int s) { return s != 0; });
    day.last = o;
    day.done = day.done || o.exitStatus == 0;
    switch (mode_) {
    case PushMode::EveryTime:
        if (o.final)
            pushOutcome(day, o);
        break;
    case PushMode::FailuresOnly:
        if (o.final && o.exitStatus != 0)
            pushOutcome(day, o);
        // A day that was said to have failed and then came right is said too.
        else if (o.exitStatus == 0 && failureTold)
            pushOutcome(day, o);
        break;
    case PushMode::DailySummary:
        break;
    }
    if (mode_ != PushMode::DailySummary)
        armDayEnd();
}

void PushPolicy::pushOutcome(Day& day, const UnattendedOutcome& o, const QString& prefix)
{
    if (!day.pushed.insert(o.exitStatus).second)
        return;
    PushMessage message;
    message.profile = profile_;
    message.forum = forum_;
    message.outcome = prefix + o.text;
    message.exitStatus = o.exitStatus;
    message.forumTime = forumNow_();
    emit push(message);
}

void PushPolicy::endDaysBefore(const QDate& today)
{
    for (auto it = days_.begin(); it != days_.end() && it->first < today;) {
        endDay(it->first);
        if (it->first.daysTo(today) > keptDays)
            it = days_.erase(it);
        else
            ++it;
    }
}

// The forum's day is over: a day that never came right and was not told yet is told now.
void PushPolicy::endDay(const QDate& date)
{
    Day& day = days_[date];
    if (mode_ == PushMode::DailySummary || day.done || !day.last || day.pushed.count(day.last->exitStatus))
        return;
    pushOutcome(day, *day.last, day.last->final ? QString() : dayEndedWords);
}

void PushPolicy::armDayEnd()
{
    dayEnd_->stop();
    const QDateTime now = forumNow_();
    for (const auto& [date, day] : days_) {
        if (day.done || !day.last || day.pushed.count(day.last->exitStatus))
            continue;
        const QDateTime end(date.addDays(1), QTime(0, 0), QTimeZone(now.offsetFromUtc()));
        dayEnd_->start(std::clamp(untilForumTime(end), std::chrono::milliseconds(1), std::chrono::milliseconds(recheck)));
        return;
    }
}

void PushPolicy::armSummary()
{
    const QDateTime now = forumNow_();
    QDateTime next(now.date(), QTime(summaryHour_, 0), QTimeZone(now.offsetFromUtc()));
    if (next <= now)
        next = next.addDays(1);
    summary_->start(std::min(untilForumTime(next), std::chrono::milliseconds(recheck)));
}

void PushPolicy::summarize()
{
    const QDate today = forumNow_().date();
    for (auto& [date, day] : days_) {
        if (date > today || day.summarized || !day.last)
            continue;
        day.summarized = true;
        if (!summaryLedger_.isEmpty()) {
            if (const auto digested = command::watchedDay(summaryLedger_); digested && *digested >= date)
                continue;
            command::rememberWatchedDay(summaryLedger_, date);
        }
        PushMessage message;
        message.profile = profile_;
        message.forum = forum_;
        message.outcome = summaryWords.arg(date.toString(QStringLiteral("yyyy-MM-dd"))) + day.last->text;
        message.exitStatus = day.done ? 0 : day.last->exitStatus;
        message.forumTime = forumNow_();
        emit push(message);
    }
    endDaysBefore(today);
}

std::chrono::milliseconds PushPolicy::untilForumTime(const QDateTime& when) const
{
    return std::chrono::milliseconds(std::max<qint64>(0, forumNow_().msecsTo(when)));
}
