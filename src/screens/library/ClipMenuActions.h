#pragma once

#include "media/ClipActions.h"
#include "model/IdSet.h"
#include "screens/library/MenuEntry.h"

#include <QStringList>

namespace ravesk {

class FileRevealer;

// What the library browser does to clips beyond opening and editing them:
// the clips' locations on their first copies, showing them in the file
// manager, and the clip context menu of the list and the grid. Built on the
// shared ClipActions, which opens, resolves and edits. A plain value over
// long-lived objects it does not own; build one whenever it is needed. Sets
// are visited in their own (insertion) order. Main thread only.
class ClipMenuActions
{
public:
    ClipMenuActions(LibraryStore &store, Navigation &nav, PlayerModel &player);
    // Reveals through `revealer` instead of the process-wide one.
    ClipMenuActions(LibraryStore &store, Navigation &nav, PlayerModel &player, FileRevealer &revealer);

    const ClipActions &actions() const { return m_actions; }

    // The clips' locations on their cards' first destinations, in the set's
    // order; clips without a copy give none.
    QStringList locations(const IdSet &ids) const;
    // Shows those locations selected in the file manager, once; nothing when
    // there are none.
    void reveal(const IdSet &ids) const;
    // The clip context menu over `ids`.
    QList<MenuEntry> menu(const IdSet &ids) const;

    // "Aucune", "★", "★★", ...
    static QString ratingTitle(int rating);

private:
    ClipActions m_actions;
    LibraryStore *m_store;
    Navigation *m_nav;
    FileRevealer *m_revealer;
};

} // namespace ravesk
