#include "gui/TrayArea.h"

#include <QSystemTrayIcon>

namespace trayarea {
namespace {
std::optional<bool> availableOverride;
}

bool isAvailable() { return availableOverride.value_or(QSystemTrayIcon::isSystemTrayAvailable()); }

void setAvailableForTesting(std::optional<bool> available) { availableOverride = available; }

namespace {
std::function<void(const QString&, const QString&)> notifyHook;
std::function<void(Level, const QString&, const QString&)> levelHook;
} // namespace

void notify(QSystemTrayIcon* icon, const QString& title, const QString& text, Level level)
{
    if (notifyHook || levelHook) {
        if (notifyHook)
            notifyHook(title, text);
        if (levelHook)
            levelHook(level, title, text);
    } else if (icon && icon->isVisible()) {
        icon->showMessage(title, text, level == Level::Warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                          10000);
    }
}

void setNotifyHookForTesting(std::function<void(const QString&, const QString&)> hook) { notifyHook = std::move(hook); }

void setNotifyLevelHookForTesting(std::function<void(Level, const QString&, const QString&)> hook)
{
    levelHook = std::move(hook);
}

} // namespace trayarea
