#pragma once
#include "core/forum/MidnightCheckin.h"

#include <QString>

// The countdown label's words for what the midnight check-in counts.
namespace countdowntext {

QString idle();
QString counting(int seconds);
QString of(const MidnightCheckin::Countdown& countdown);

} // namespace countdowntext
