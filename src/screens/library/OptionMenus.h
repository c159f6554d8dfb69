#pragma once

#include "screens/library/MenuEntry.h"

#include <QToolButton>

namespace ravesk {

class Preferences;

// The sub-bar's two menus over the browser's view preferences. Their
// entries are built afresh each time they open, from the stored values.
namespace OptionMenus {

// One entry per column but "Clip", ticked unless user-hidden; a choice
// flips the column in "hiddenColumns" (other ids kept); "Tout afficher"
// empties it; then a line of explanation that does nothing.
QList<MenuEntry> columnsMenu(Preferences &preferences);
// The four groupings (the current one ticked), "Tout déplier" and "Tout
// replier".
QList<MenuEntry> groupMenu(Preferences &preferences);

} // namespace OptionMenus

// A borderless button that shows a symbol and opens one of those menus.
class OptionMenuButton : public QToolButton
{
    Q_OBJECT

public:
    enum class Kind { columns, group };
    OptionMenuButton(Kind kind, Preferences &preferences, QWidget *parent = nullptr);
};

} // namespace ravesk
