#pragma once

#include <QSet>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;

namespace ravesk::MenuCleaner {

// Keeps the Window and Edit menus to a fixed set of items. Qt on Linux adds
// no items of its own to these menus, so cleaning matters only where menus
// are assembled from several places: call clean() where the menus are built,
// and install() to clean them again each time they open.
//
// An item is recognised by its title (QAction::text() without the "&"
// mnemonic marks) in the Window menu, and by its action name
// (QObject::objectName(): "undo", "copy", …) in the Edit menu. An entry of
// the list of open windows carries the property windowEntryProperty = true.

inline const char *const windowEntryProperty = "ravesk.windowEntry";

// The titles kept in the Window menu (exact, case and accents count).
QSet<QString> windowKeep();
// The action names kept in the Edit menu.
QSet<QString> editActions();

enum class Kind { window, edit };

// The title of an item as the user reads it.
QString title(const QAction *action);

// Prunes one menu: Window kind keeps the items titled in windowKeep() and
// the window entries; Edit kind keeps the items whose action name is in
// editActions() (submenus and unnamed items go). Then no separator starts
// the menu, none follows another, and none ends it.
void clean(QMenu *menu, Kind kind);

// The Edit menu of a menu bar: the first submenu holding an item named
// "copy"; none when there is none.
QMenu *editMenu(const QMenuBar *bar);

// Cleans the Window menu (when given) then the Edit menu (when found), now
// and each time either is about to show.
void install(QMenuBar *bar, QMenu *windowMenu);

} // namespace ravesk::MenuCleaner
