#pragma once

#include <QIcon>

namespace recebe {

// The program's own icon, at every size it is drawn in (the window, the tray, the desktop entry's sizes).
QIcon programIcon();
// The sizes the icon is drawn at, in pixels.
QList<int> programIconSizes();

} // namespace recebe
