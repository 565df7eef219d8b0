#pragma once
// A clock for tests: time stands still until advance() moves it, and the
// timers it made fire then, in order, on the spot.
#include "core/forum/Clock.h"

#include <algorithm>
#include <vector>

class FakeClock : public Clock {
public:
    std::chrono::milliseconds monotonic() const override { return now_; }

    std::unique_ptr<ClockTimer> createTimer() override
    {
        auto timer = std::make_unique<Timer>(*this);
        timers_.push_back(timer.get());
        return timer;
    }

    // Moves time on, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds by)
    {
        const std::chrono::milliseconds end = now_ + by;
        while (Timer* next = nextDue(end)) {
            now_ = next->due;
            next->active = false;
            if (next->onTimeout)
                next->onTimeout();
        }
        now_ = end;
    }

    // Fires the earliest running timer `early` before it is due, as a
    // coarse system timer may.
    void fireNextEarly(std::chrono::milliseconds early)
    {
        Timer* next = nextDue(std::chrono::milliseconds::max());
        if (!next)
            return;
        now_ = std::max(now_, next->due - early);
        next->active = false;
        if (next->onTimeout)
            next->onTimeout();
    }

    // How long until the earliest running timer fires (-1 ms: none runs).
    std::chrono::milliseconds nextTimeout() const
    {
        std::chrono::milliseconds best{-1};
        for (const Timer* t : timers_)
            if (t->active && (best.count() < 0 || t->due - now_ < best))
                best = t->due - now_;
        return best;
    }

private:
    struct Timer : ClockTimer {
        explicit Timer(FakeClock& c) : clock(c) {}
        ~Timer() override { std::erase(clock.timers_, this); }
        void start(std::chrono::milliseconds delay) override
        {
            due = clock.now_ + delay;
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

    std::chrono::milliseconds now_{1000000};
    std::vector<Timer*> timers_;
};
