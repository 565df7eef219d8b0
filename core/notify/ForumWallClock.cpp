#include "core/notify/ForumWallClock.h"

#include "core/forum/ForumSession.h"

#include <QTimeZone>

ForumWallClock::ForumWallClock(Clock& clock, std::function<QDateTime()> machineUtc, QObject* parent)
    : QObject(parent), clock_(clock), machineUtc_(std::move(machineUtc))
{
}

void ForumWallClock::follow(ForumSession& session)
{
    connect(&session, &ForumSession::probeFinished, this, [this](const ProbeResult& r) { reading(r.forumDate); });
    connect(&session, &ForumSession::dayRead, this, [this](const DayResult& r) { reading(r.forumDate); });
    connect(&session, &ForumSession::forumTimeRead, this, [this](const ForumTimeResult& r) { reading(r.date); });
    connect(&session, &ForumSession::checkInFinished, this, [this](const CheckinResult& r) {
        if (!r.localClock)
            reading(r.forumTime);
    });
}

void ForumWallClock::reading(const QDateTime& forumUtc)
{
    // A Date of 1970 or one that would not parse is no reading.
    if (!forumUtc.isValid() || forumUtc.date().year() < 2000)
        return;
    const Anchor read{forumUtc.toUTC(), clock_.monotonic()};
    const auto near = [&](const Anchor& a) {
        const QDateTime carried = a.forumUtc.addMSecs((read.at - a.at).count());
        return std::abs(carried.msecsTo(read.forumUtc)) <= std::chrono::milliseconds(tolerance).count();
    };
    if (!anchor_ || (disagreeing_ && near(*disagreeing_))) {
        anchor_ = read;
        disagreeing_.reset();
    } else if (near(*anchor_)) {
        disagreeing_.reset();
    } else {
        disagreeing_ = read;
    }
}

QDateTime ForumWallClock::utcNow() const
{
    if (!anchor_)
        return machineUtc_().toUTC();
    return anchor_->forumUtc.addMSecs((clock_.monotonic() - anchor_->at).count());
}

QDateTime ForumWallClock::now() const { return utcNow().toTimeZone(QTimeZone(8 * 3600)); }
