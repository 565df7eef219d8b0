#pragma once
#include <QString>

namespace command {

// qinghe-checkin --notify-test: one test message through every push service
// the profile has set, one line per service on stdout saying whether it went
// (never a token). 0 every service took it, 1 one did not or none is set.
int notifyTest(const QString& profile);

} // namespace command
