#pragma once
// Where the main window stands, kept in the settings file between starts.
#include "core/settings/Settings.h"

class QString;
class QWidget;

// Where the window stood when it last went away, if that screen is still
// there; otherwise the middle of the primary screen (a profile other than
// the default a step aside, its own).
void placeOnScreen(QWidget* window, const SettingsFile& file, const QString& profile);
// Writes the window's place when it changed; a place not kept is no loss worth a box.
void saveWindowPlace(const QWidget* window, const SettingsFile& file);
