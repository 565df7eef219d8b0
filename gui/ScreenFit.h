#pragma once
// Windows drawn at a fixed design size keep that size where the screen has
// room for it. On a smaller screen (a 1366 x 768 laptop at 150 % scale offers
// about 910 x 480) they take what the screen offers and scroll, so that every
// control can still be reached, and their title bar stays on the screen.
#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

namespace screenfit {

// Moves window's child widgets (not its own windows: menus, dialogs) into a
// content widget of the design size inside a scroll area that fills window.
// window may then grow up to the design size and no further.
QScrollArea* scrollDesign(QWidget* window, QSize design);

// The window's size (without its frame) on a screen area of `available`,
// `frame` being what the window system adds around it; a scroll bar's
// breadth is added where the other direction scrolls.
QSize fittedSize(QSize wanted, QSize frame, QSize available, int scrollBarExtent);

// Sizes window to fittedSize for `available` and moves it so that its frame
// lies inside it. A window not shown yet has its frame estimated. A window
// of scrollDesign's grows no larger than its design.
void fitToScreen(QWidget* window, QSize wanted, const QRect& available);

// The same on the screen window is on (the primary screen before it shows).
void fitToScreen(QWidget* window, QSize wanted);

// Fits window now, again when it shows (its frame known then) and when it
// moves to another screen.
void keepFitting(QWidget* window, QSize wanted);

// scrollDesign, then keepFitting at the design size.
void fitDesign(QWidget* window, QSize design);

} // namespace screenfit
