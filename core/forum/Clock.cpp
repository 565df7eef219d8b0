#include "core/forum/Clock.h"

#include <QTimer>
#include <time.h>

namespace {
class QtClockTimer : public ClockTimer {
public:
    QtClockTimer()
    {
        timer_.setSingleShot(true);
        // A coarse timer may fire up to 5 % early; what must not happen
        // before a deadline needs a precise one.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTimeout)
                onTimeout();
        });
    }
    void start(std::chrono::milliseconds delay) override { timer_.start(delay); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};
} // namespace

namespace {
std::chrono::milliseconds read(clockid_t id)
{
    timespec ts{};
    ::clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(ts.tv_nsec));
}
} // namespace

std::chrono::milliseconds SystemClock::monotonic() const { return read(CLOCK_BOOTTIME); }

std::chrono::milliseconds SystemClock::awake() const { return read(CLOCK_MONOTONIC); }

std::unique_ptr<ClockTimer> SystemClock::createTimer() { return std::make_unique<QtClockTimer>(); }
