// SystemClock's readings on Linux: CLOCK_BOOTTIME runs on while the machine
// sleeps, CLOCK_MONOTONIC stands still.
#include "core/forum/Clock.h"

#include <time.h>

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
