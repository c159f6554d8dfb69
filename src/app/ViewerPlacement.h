#pragma once

#include <QList>

class QScreen;
class QWindow;

namespace ravesk {

// Puts the viewer window ("Visionneuse") in full screen on a screen other
// than the main window's; with a single screen it only brings the viewer
// forward. Main thread only.
namespace ViewerPlacement {

void toSecondScreen();

// The screen the viewer goes to: the first of `screens` that is not
// `reference` (any one qualifies when there is no reference); none with a
// single screen.
QScreen *targetScreen(const QList<QScreen *> &screens, QScreen *reference);

// The rule over a given list of windows, in order.
void toSecondScreen(const QList<QWindow *> &windows, const QList<QScreen *> &screens, QScreen *primary);

} // namespace ViewerPlacement

} // namespace ravesk
