#pragma once
// A clock for tests: time stands still until advance() moves it, and the
// timers it made fire then, in order, on the spot. suspend() is a machine
// that sleeps: the clock runs on, awake time does not, timers wait.
#include "core/forum/Clock.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

class FakeClock : public Clock {
public:
    std::chrono::milliseconds monotonic() const override { return now_.load(); }
    std::chrono::milliseconds awake() const override { return now_.load() - asleep_; }

    // The machine sleeps for `duration`: nothing fires, and every running
    // timer fires that much later (system timers count awake time).
    void suspend(std::chrono::milliseconds duration)
    {
        for (Timer* t : timers_)
            if (t->active)
                t->due += duration;
        asleep_ += duration;
        now_ = now_.load() + duration;
    }

    std::unique_ptr<ClockTimer> createTimer() override
    {
        auto timer = std::make_unique<Timer>(*this);
        timers_.push_back(timer.get());
        return timer;
    }

    // Moves time on, firing every timer that falls due on the way. Time
    // that passed meanwhile on another thread (pass()) is never taken back.
    void advance(std::chrono::milliseconds by)
    {
        const std::chrono::milliseconds end = now_.load() + by;
        while (Timer* next = nextDue(end)) {
            moveTo(next->due);
            next->active = false;
            if (next->onTimeout)
                next->onTimeout();
        }
        moveTo(end);
    }

    // Time passes while something else happens (the forum at work on a
    // request, on its own thread): nothing fires now; timers that fell due
    // fire, late, at the next advance().
    void pass(std::chrono::milliseconds duration)
    {
        std::chrono::milliseconds expected = now_.load();
        while (!now_.compare_exchange_weak(expected, expected + duration)) {
        }
    }

    // Fires the earliest running timer `early` before it is due, as a
    // coarse system timer may.
    void fireNextEarly(std::chrono::milliseconds early)
    {
        Timer* next = nextDue(std::chrono::milliseconds::max());
        if (!next)
            return;
        now_ = std::max(now_.load(), next->due - early);
        next->active = false;
        if (next->onTimeout)
            next->onTimeout();
    }

    // How long until the earliest running timer fires (0: one is overdue;
    // -1 ms: none runs).
    std::chrono::milliseconds nextTimeout() const
    {
        std::optional<std::chrono::milliseconds> best;
        for (const Timer* t : timers_)
            if (t->active && (!best || t->due - now_.load() < *best))
                best = t->due - now_.load();
        if (!best)
            return std::chrono::milliseconds(-1);
        return std::max(*best, std::chrono::milliseconds(0));
    }

private:
    void moveTo(std::chrono::milliseconds to)
    {
        std::chrono::milliseconds current = now_.load();
        while (current < to && !now_.compare_exchange_weak(current, to)) {
        }
    }

    struct Timer : ClockTimer {
        explicit Timer(FakeClock& c) : clock(c) {}
        ~Timer() override { std::erase(clock.timers_, this); }
        void start(std::chrono::milliseconds delay) override
        {
            due = clock.now_.load() + delay;
            active = true;
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }
        FakeClock& clock;
        std::chrono::milliseconds due{0};
        bool active = false;
    };

    Timer* nextDue(std::chrono::milliseconds end)
    {
        Timer* best = nullptr;
        for (Timer* t : timers_)
            if (t->active && t->due <= end && (!best || t->due < best->due))
                best = t;
        return best;
    }

    std::atomic<std::chrono::milliseconds> now_{std::chrono::milliseconds(1000000)}; // read by the forum's thread
    std::chrono::milliseconds asleep_{0};
    std::vector<Timer*> timers_;
};
