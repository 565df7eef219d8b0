// SystemClock's readings on Windows.
#include "core/forum/Clock.h"

#include <windows.h>

// GetTickCount64 runs on through sleep; the unbiased interrupt time (100 ns
// units) stands still while the machine sleeps.
std::chrono::milliseconds SystemClock::monotonic() const { return std::chrono::milliseconds(::GetTickCount64()); }

std::chrono::milliseconds SystemClock::awake() const
{
    ULONGLONG units = 0;
    ::QueryUnbiasedInterruptTime(&units);
    return std::chrono::milliseconds(units / 10000);
}
