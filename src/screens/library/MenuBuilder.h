#pragma once

#include "screens/library/MenuEntry.h"

class QMenu;
class QPoint;
class QWidget;

namespace ravesk::MenuBuilder {

// The menu of the entries, owned by `parent` (or the caller without one).
QMenu *build(const QList<MenuEntry> &entries, QWidget *parent = nullptr);
// Fills an existing menu (emptied first).
void fill(QMenu *menu, const QList<MenuEntry> &entries);
// Opens the menu at a global position; the menu deletes itself once closed.
void popup(const QList<MenuEntry> &entries, const QPoint &globalPos, QWidget *parent);

} // namespace ravesk::MenuBuilder
