#pragma once

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;

namespace ravesk {

class AppEnvironment;
class ShellWindows;

// The Edit and Window menus of the main window's menu bar. Edit holds the
// eight standard editing actions, applied to the field that has the focus;
// Window holds the viewer and activity entries and the list of open windows,
// rebuilt each time the menu opens. The other menus come with the menu
// commands.
class ShellMenus : public QObject
{
    Q_OBJECT

public:
    ShellMenus(AppEnvironment &env, ShellWindows &windows, QMainWindow *window);

    QMenu *editMenu() const { return m_edit; }
    QMenu *windowMenu() const { return m_window; }

    // The titles of the Window menu's fixed entries, in order.
    static QStringList windowEntries();

private:
    void listWindows();

    AppEnvironment &m_env;
    ShellWindows &m_windows;
    QMenu *m_edit;
    QMenu *m_window;
    QList<QAction *> m_fixed;
};

} // namespace ravesk
