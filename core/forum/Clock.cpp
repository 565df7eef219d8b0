#include "core/forum/Clock.h"

#include <QTimer>
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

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

#ifdef _WIN32
// GetTickCount64 runs on through sleep; the unbiased interrupt time (100 ns
// units) stands still while the machine sleeps.
std::chrono::milliseconds SystemClock::monotonic() const { return std::chrono::milliseconds(::GetTickCount64()); }

std::chrono::milliseconds SystemClock::awake() const
{
    ULONGLONG units = 0;
    ::QueryUnbiasedInterruptTime(&units);
    return std::chrono::milliseconds(units / 10000);
}
#else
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
#endif

std::unique_ptr<ClockTimer> SystemClock::createTimer() { return std::make_unique<QtClockTimer>(); }
