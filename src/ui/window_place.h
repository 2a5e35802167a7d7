#pragma once
// Where a saved window may open again.
//
// SETUP.INI keeps each window's last place, but the screens may have changed since: a monitor
// unplugged, a laptop undocked, a smaller resolution. A window is put back on a screen that exists:
// the one its saved place overlaps most, else the first; it is moved, and if need be made smaller,
// until it lies wholly inside that screen's free area.

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

namespace rv {

struct WindowPos;

// `saved` clamped onto one of `screens` (their available geometries, the primary first). An empty
// list leaves it as it is.
QRect clampToScreens(const QRect& saved, const QList<QRect>& screens);

// The available geometries of the screens Qt knows, the primary first.
QList<QRect> availableScreenAreas();

// Puts `window` where `saved` says, clamped onto the screens there are now. A saved place without a
// size gives the window `defaultSize` and leaves its place to the window manager.
void placeWindow(QWidget& window, const WindowPos& saved, QSize defaultSize);

}  // namespace rv
