#pragma once
#include <QString>

namespace command {

// qinghe-checkin --check-in [--at-midnight] [--profile NAME], in a running
// QCoreApplication: checks in for the profile, or hands the check-in to the
// profile's running window; prints one line on stdout and returns the exit
// status (see ExitStatus).
int run(const QString& profile, bool atMidnight);

// The outcome as one printable line: a forum's words may carry controls,
// which go as withoutControls says.
QString printable(const QString& line);

} // namespace command
