#pragma once

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;

namespace ravesk {

class AppCommands;
class AppEnvironment;
class ShellWindows;

// The main window's menu bar: "Fichier", "Édition", "Présentation", "Clip",
// "Activités", "Fenêtre" and "Aide". Edit holds the eight standard editing
// actions, applied to the field that has the focus; Window holds the viewer
// and activity entries and the list of open windows, rebuilt each time the
// menu opens. The other menus and the Window menu's entries are the menu
// commands (AppCommands).
class ShellMenus : public QObject
{
    Q_OBJECT

public:
    ShellMenus(AppEnvironment &env, ShellWindows &windows, QMainWindow *window);

    QMenu *editMenu() const { return m_edit; }
    QMenu *windowMenu() const { return m_window; }
    AppCommands &commands() const { return *m_commands; }

    // The titles of the Window menu's fixed entries, in order.
    static QStringList windowEntries();

private:
    void listWindows();

    AppEnvironment &m_env;
    ShellWindows &m_windows;
    AppCommands *m_commands;
    QMenu *m_edit;
    QMenu *m_window;
    QList<QAction *> m_fixed;
};

} // namespace ravesk
