#pragma once

#include "model/ClipRef.h"
#include "model/IdSet.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

namespace ravesk {

class LibraryStore;
class Navigation;
class PlayerModel;

// The one place where the screens act on clips by identifier: opening a clip
// in the player, turning identifiers into clip references, and editing a set
// of clips through the library store. A plain value over three objects of the
// object graph, none of them owned; callers build one whenever they need it.
// A set of identifiers is visited in the set's own order. Main thread only;
// every operation completes before it returns.
//
// Revealing the copies in the file manager and the clip context menu are the
// library browser's (screens/library/ClipMenuActions).
class ClipActions
{
public:
    ClipActions(LibraryStore &store, Navigation &nav, PlayerModel &player)
        : m_store(&store), m_nav(&nav), m_player(&player)
    {
    }

    // Makes the clip the only selected one and loads it into the player with
    // its effective look; the files page gives way to quality control. An
    // absent identifier, a clip the current production does not hold, or a
    // clip without a card does nothing. A card without a copy still changes
    // the selection and the page; the player loads nothing from it.
    void open(const std::optional<QUuid> &clipID) const;

    // The clips of the current production that the identifiers name, in the
    // set's order; the others are dropped without notice.
    QList<ClipRef> refs(const IdSet &clipIDs) const;

    // Applies the edit to each named clip as the library stores it (never to
    // a copy): one store change per clip. A clip that went away in between is
    // left alone.
    void update(const IdSet &clipIDs, const std::function<void(Clip &)> &edit) const;

private:
    LibraryStore *m_store;
    Navigation *m_nav;
    PlayerModel *m_player;
};

} // namespace ravesk
