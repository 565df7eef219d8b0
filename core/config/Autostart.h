#pragma once
#include <QString>

// Starting with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<id>.desktop) that starts the program hidden in
// the notification area.
namespace autostart {

inline const QString appId = QStringLiteral("io.github.qinghe.checkin");

QString entryPath();
bool isEnabled();
// Writes the entry (starting `executable --minimized`) or removes it.
// Returns false when the file could not be written or removed.
bool setEnabled(bool enabled, const QString& executable);

} // namespace autostart
