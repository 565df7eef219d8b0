#pragma once
#include <QString>

// Starting with the desktop session, hidden in the notification area. On
// Linux an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<id>.desktop,
// Autostart_unix.cpp); on Windows a value of the member's Run key
// (HKEY_CURRENT_USER\...\CurrentVersion\Run, Autostart_win.cpp).
namespace autostart {

inline const QString appId = QStringLiteral("io.github.qinghe.checkin");

// Each profile has its own entry ("" or "default": the default profile's):
// a file's path, or on Windows the Run key's value as key\value.
QString entryPath(const QString& profile = {});
bool isEnabled(const QString& profile = {});
// Whether `executable` can be named in an entry: a path with a control
// character (a newline would end the line) cannot.
bool usablePath(const QString& executable);
// The Exec line's program: quoted, escaped for the quoting and then for the
// entry's string value, so every reader starts exactly `executable`.
QString execProgram(const QString& executable);
// Writes the entry (starting `executable [--profile NAME] --minimized`) or
// removes it. Returns false when the file could not be written or removed,
// or the path is not usable.
bool setEnabled(bool enabled, const QString& executable, const QString& profile = {});

// The program the system starts (at logon, at night): on Windows its twin
// built without a console window (qinghe-checkinw.exe beside this program),
// so no console window opens; elsewhere this program.
QString programToStart();

} // namespace autostart
