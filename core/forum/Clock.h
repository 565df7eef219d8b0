#pragma once
// The time the midnight check-in counts by, behind one small interface so
// tests can run a whole night in a moment.
#include <chrono>
#include <functional>
#include <memory>

// A single-shot timer of a Clock.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    // (Re)starts the timer; onTimeout runs once after delay.
    virtual void start(std::chrono::milliseconds delay) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    std::function<void()> onTimeout;
};

class Clock {
public:
    virtual ~Clock() = default;
    // A clock that never goes back and counts the time the machine sleeps;
    // only differences between readings matter. Safe from any thread.
    virtual std::chrono::milliseconds monotonic() const = 0;
    // The same, without the time asleep: monotonic() - awake() grows by
    // each suspend.
    virtual std::chrono::milliseconds awake() const { return monotonic(); }
    virtual std::unique_ptr<ClockTimer> createTimer() = 0;
};

// The machine's clock that runs on while it sleeps (Linux: CLOCK_BOOTTIME;
// Windows: GetTickCount64), the one that does not (CLOCK_MONOTONIC; the
// unbiased interrupt time) and precise Qt timers (on the thread that creates
// them; they count awake time).
class SystemClock : public Clock {
public:
    std::chrono::milliseconds monotonic() const override;
    std::chrono::milliseconds awake() const override;
    std::unique_ptr<ClockTimer> createTimer() override;
};
