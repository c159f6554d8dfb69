/*
 * Builds the main window's menu bar once, in the order the menus appear, and keeps the tail of the
 * Window menu in step with the open windows. AppCommands supplies the ready-made menus and the
 * fixed window entries, while the editing menu is assembled here. The list of windows is thrown
 * away and rebuilt each time the menu is about to show, so nothing has to track windows opening,
 * closing or being renamed.
 */
#include "app/ShellMenus.h"

#include "app/AppCommands.h"
#include "app/AppEnvironment.h"
#include "app/EditCommands.h"
#include "app/MenuCleaner.h"
#include "app/ShellWindows.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace ravesk {

QStringList ShellMenus::windowEntries()
{
    return {QStringLiteral("Visionneuse"), QStringLiteral("Visionneuse plein écran sur le second écran"),
            QStringLiteral("Tâches"), QStringLiteral("Journal")};
}

ShellMenus::ShellMenus(AppEnvironment &env, ShellWindows &windows, QMainWindow *window)
    : QObject(window), m_env(env), m_windows(windows)
{
    QMenuBar *bar = window->menuBar();
    m_commands = new AppCommands(env, windows, window);

    bar->addMenu(m_commands->fileMenu());
    m_edit = bar->addMenu(QStringLiteral("Édition"));
    using EditCommands::Edit;
    // The focused widget is looked up when the action fires, not when the menu is built, so one
    // action serves whichever field has the focus then. That lookup can give null when no widget
    // has the focus.
    auto editAction = [this](const QString &title, Edit e) {
        QAction *a = m_edit->addAction(title, this, [e] { EditCommands::run(e, QApplication::focusWidget()); });
        a->setObjectName(QString::fromLatin1(EditCommands::name(e)));
        a->setShortcuts(EditCommands::shortcuts(e));
        // The fields take their own keys first; the menu serves the rest.
        a->setShortcutContext(Qt::WindowShortcut);
    };
    editAction(QStringLiteral("Annuler"), Edit::undo);
    editAction(QStringLiteral("Rétablir"), Edit::redo);
    m_edit->addSeparator();
    editAction(QStringLiteral("Couper"), Edit::cut);
    editAction(QStringLiteral("Copier"), Edit::copy);
    editAction(QStringLiteral("Coller"), Edit::paste);
    editAction(QStringLiteral("Coller et adapter le style"), Edit::pasteAndMatchStyle);
    editAction(QStringLiteral("Supprimer"), Edit::remove);
    editAction(QStringLiteral("Tout sélectionner"), Edit::selectAll);

    bar->addMenu(m_commands->viewMenu());
    bar->addMenu(m_commands->clipMenu());
    bar->addMenu(m_commands->activitiesMenu());

    m_window = bar->addMenu(QStringLiteral("Fenêtre"));
    // Must be set before the first listWindows(), which removes every action of the menu that is
    // not in this list.
    m_fixed = m_commands->addWindowEntries(m_window);
    connect(m_window, &QMenu::aboutToShow, this, &ShellMenus::listWindows);
    // Fills the list once now, so the menu has its window entries before it is first opened.
    listWindows();

    bar->addMenu(m_commands->helpMenu());
    // Whatever else adds to these two menus later, they keep to this set.
    MenuCleaner::install(bar, m_window);
}

void ShellMenus::listWindows()
{
    // Everything after the fixed entries is the list of open windows.
    const QList<QAction *> actions = m_window->actions();
    // The loop runs over a copy of the list, as removeAction() changes the menu's own. The
    // separator added by the previous pass is not a fixed entry either, so it goes too and
    // separators do not pile up.
    for (QAction *a : actions)
        if (!m_fixed.contains(a)) {
            m_window->removeAction(a);
            a->deleteLater();
        }
    // Only visible, titled windows whose type is exactly Qt::Window are kept, which leaves out
    // dialogs, popups and tool windows.
    QList<QWidget *> open;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible() && w->windowType() == Qt::Window && !w->windowTitle().isEmpty())
            open.append(w);
    if (open.isEmpty())
        return;
    m_window->addSeparator();
    for (QWidget *w : open) {
        QAction *a = m_window->addAction(w->windowTitle());
        a->setProperty(MenuCleaner::windowEntryProperty, true);
        a->setCheckable(true);
        a->setChecked(w == QApplication::activeWindow());
        // The window is the connection's context, so if it is destroyed while its entry is still
        // in the menu, the entry does nothing instead of using a dangling pointer.
        connect(a, &QAction::triggered, w, [w] {
            if (w->isMinimized())
                w->showNormal();
            w->raise();
            w->activateWindow();
        });
    }
}

} // namespace ravesk
