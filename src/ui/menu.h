#pragma once
// Builds the menu bar of the main window from kMenuItems.

#include <QHash>

class QAction;
class QMenuBar;
class QObject;

namespace rv {

// Fills `bar` from the menu table; items after the bar's separator go to a second bar in the top
// right corner. Each action carries its command id as data. Returns the actions by id (menus
// included, under their own ids).
QHash<int, QAction*> buildMenuBar(QMenuBar& bar);

}  // namespace rv
