#include "gui/TrayArea.h"

#include <QSystemTrayIcon>

namespace trayarea {
namespace {
std::optional<bool> availableOverride;
}

bool isAvailable() { return availableOverride.value_or(QSystemTrayIcon::isSystemTrayAvailable()); }

void setAvailableForTesting(std::optional<bool> available) { availableOverride = available; }

} // namespace trayarea
