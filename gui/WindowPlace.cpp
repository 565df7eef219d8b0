#include "gui/WindowPlace.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QWidget>

namespace {
// A screen as the settings file names it (some platforms leave the name empty).
QString screenName(const QScreen* screen)
{
    return screen->name().isEmpty() ? QStringLiteral("screen") : screen->name();
}
} // namespace


// Where the window stood when it last went away, if that screen is still
// there; otherwise the middle of the primary screen.
void placeOnScreen(QWidget* window, const SettingsFile& file, const QString& profile)
{
    if (const auto place = readWindowPlace(file)) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            // Its title strip must be on the screen, where it can be grabbed.
            const QRect area = screen->availableGeometry();
            if (screenName(screen) == place->screen && area.contains(QPoint(place->x, place->y))
                && area.contains(QPoint(place->x + window->width() - 1, place->y))) {
                window->move(place->x, place->y);
                return;
            }
        }
    }
    // A profile's first start: a step off the middle of the screen of its
    // own, so two profiles' windows do not lie one on the other.
    const int step = profile.isEmpty() ? 0 : 1 + static_cast<int>(qHash(profile) % 6);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center() + QPoint(40, 40) * step);
}

void saveWindowPlace(const QWidget* window, const SettingsFile& file)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const WindowPlace now{screenName(screen), window->x(), window->y()};
    const auto stored = readWindowPlace(file);
    if (stored && stored->screen == now.screen && stored->x == now.x && stored->y == now.y)
        return;
    writeWindowPlace(file, now); // a place not kept is no loss worth a box
}
