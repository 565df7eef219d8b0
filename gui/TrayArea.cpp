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
}

void notify(QSystemTrayIcon* icon, const QString& title, const QString& text)
{
    if (notifyHook)
        notifyHook(title, text);
    else if (icon && icon->isVisible())
        icon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}

void setNotifyHookForTesting(std::function<void(const QString&, const QString&)> hook) { notifyHook = std::move(hook); }

} // namespace trayarea
