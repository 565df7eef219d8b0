#pragma once
#include <QString>
#include <functional>
#include <optional>

class QSystemTrayIcon;

// The desktop's notification area, as the window uses it.
namespace trayarea {

// Whether the desktop has a notification area (a bare X server has none).
bool isAvailable();
// Tests: pretend there is (or is not) a notification area; nullopt asks the desktop.
void setAvailableForTesting(std::optional<bool> available);

} // namespace trayarea
