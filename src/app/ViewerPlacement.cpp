/*
 * Picks the viewer out of the top-level windows by title, takes the screen of the first other
 * normal window as the one to avoid, and fills the first remaining screen with the viewer.
 */
#include "app/ViewerPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace ravesk::ViewerPlacement {

namespace {

// Must equal the viewer's window title exactly, or toSecondScreen() returns without doing
// anything.
const QString viewerTitle = QStringLiteral("Visionneuse");

// A window that could be the application's main window: a visible or
// hidden top-level normal window, not a tool, popup or dialog.
bool canBecomeMain(const QWindow *w)
{
    // Equality matters: dialog, tool and popup types also contain the Qt::Window bit, so a flag
    // test would accept them.
    const Qt::WindowType type = w->type();
    return type == Qt::Window && w->title() != viewerTitle;
}

} // namespace

QScreen *targetScreen(const QList<QScreen *> &screens, QScreen *reference)
{
    for (QScreen *screen : screens)
        if (screen != reference)
            return screen;
    return nullptr;
}

void toSecondScreen(const QList<QWindow *> &windows, const QList<QScreen *> &screens, QScreen *primary)
{
    QWindow *viewer = nullptr;
    for (QWindow *w : windows)
        if (w->title() == viewerTitle) {
            viewer = w;
            break;
        }
    if (!viewer)
        return;
    QWindow *main = nullptr;
    for (QWindow *w : windows)
        if (canBecomeMain(w)) {
            main = w;
            break;
        }
    // With no main window, screens {A, B} and primary A send the viewer to B.
    QScreen *reference = main && main->screen() ? main->screen() : primary;
    QScreen *target = targetScreen(screens, reference);
    if (!target) {
        viewer->raise();
        viewer->requestActivate();
        return;
    }
    if (viewer->windowStates() & Qt::WindowFullScreen)
        viewer->showNormal();
    // On a shared virtual desktop setScreen() alone does not move the window; the geometry does.
    viewer->setScreen(target);
    viewer->setGeometry(target->availableGeometry());
    viewer->raise();
    viewer->requestActivate();
    viewer->showFullScreen();
}

void toSecondScreen()
{
    toSecondScreen(QGuiApplication::topLevelWindows(), QGuiApplication::screens(), QGuiApplication::primaryScreen());
}

} // namespace ravesk::ViewerPlacement
