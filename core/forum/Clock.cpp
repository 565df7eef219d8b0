#include "core/forum/Clock.h"

#include <QTimer>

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

// The readings: Clock_unix.cpp, Clock_win.cpp.

std::unique_ptr<ClockTimer> SystemClock::createTimer() { return std::make_unique<QtClockTimer>(); }
