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

// A message's icon: a failure, or what the member has to act on, is a warning.
enum class Level { Information, Warning };

// A message from the notification icon (it reaches the desktop's
// notification service).
void notify(QSystemTrayIcon* icon, const QString& title, const QString& text, Level level = Level::Information);
// Tests: messages go to `hook` instead; an empty hook restores the icon.
void setNotifyHookForTesting(std::function<void(const QString& title, const QString& text)> hook);
// Tests: the same with the message's icon.
void setNotifyLevelHookForTesting(std::function<void(Level level, const QString& title, const QString& text)> hook);

} // namespace trayarea
