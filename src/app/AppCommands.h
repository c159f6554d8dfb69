#pragma once

#include "model/Enums.h"

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace ravesk {

class AppEnvironment;
class ShellWindows;

// The commands of the menu bar: the File menu's entries, the menus
// "Présentation", "Clip" and "Activités", the Window menu's viewer and
// activity entries and the Help menu's splash. Nearly every command raises a
// flag of the navigation state, which the main window turns into a sheet or
// an overlay, or calls one operation of an object of the graph (store,
// player, grade session, workflow center); so a command works whether or not
// its screen is showing. Every action carries its designed shortcut in the
// property designedProperty and binds the keys Shortcuts::keys() gives for
// it. Main thread only.
class AppCommands : public QObject
{
    Q_OBJECT

public:
    inline static const char *const designedProperty = "ravesk.designedShortcut";

    AppCommands(AppEnvironment &env, ShellWindows &windows, QWidget *window);

    // Menus of their own, in menu-bar order, owned by the window.
    QMenu *fileMenu() const { return m_file; }
    QMenu *viewMenu() const { return m_view; }
    QMenu *clipMenu() const { return m_clip; }
    QMenu *activitiesMenu() const { return m_activities; }
    QMenu *helpMenu() const { return m_help; }

    // Adds the Window menu's fixed entries and returns them (separators
    // included), in order.
    QList<QAction *> addWindowEntries(QMenu *menu);

    // The Clip menu's two edits, on every selected clip of the current
    // production (identifiers that name no clip are skipped; each change
    // goes through the store and is saved). rate() sets the rating whatever
    // it was; flag() gives each clip the flag, or none where it already has
    // it, clip by clip.
    static void rate(AppEnvironment &env, int rating);
    static void flag(AppEnvironment &env, ClipFlag flag);

    // "Sans note" for 0, else that many "★".
    static QString ratingTitle(int rating);

    // Every action of these menus, in menu order.
    QList<QAction *> actions() const;

private:
    QAction *add(QMenu *menu, const QString &title, const QString &designed, std::function<void()> run);
    // Makes `action` a toggle ticked while `on` says so, asked again on each
    // `changed` of `source`.
    template<typename Source, typename Signal>
    void follow(QAction *action, Source *source, Signal changed, std::function<bool()> on);
    void buildFile();
    void buildView();
    void buildClip();
    void buildActivities();
    void buildHelp();

    AppEnvironment &m_env;
    ShellWindows &m_windows;
    QWidget *m_window;
    QMenu *m_file;
    QMenu *m_view;
    QMenu *m_clip;
    QMenu *m_activities;
    QMenu *m_help;
    QAction *m_launchQueue = nullptr;
    QList<QAction *> m_windowEntries;
};

} // namespace ravesk
