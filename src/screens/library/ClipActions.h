#pragma once

#include "model/ClipRef.h"
#include "model/IdSet.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace ravesk {

class FileRevealer;
class LibraryStore;
class Navigation;
class PlayerModel;

// One entry of a menu described without widgets: an action, a separator or
// a submenu. Screens turn it into a QMenu (MenuBuilder); tests read it.
struct MenuEntry
{
    enum class Kind { action, separator, submenu };

    Kind kind = Kind::action;
    QString title;
    std::function<void()> run;  // action
    QList<MenuEntry> entries;   // submenu
    bool checked = false;       // a tick beside the title
    bool checkable = false;

    static MenuEntry action(const QString &title, std::function<void()> run)
    {
        MenuEntry e;
        e.title = title;
        e.run = std::move(run);
        return e;
    }
    static MenuEntry separator()
    {
        MenuEntry e;
        e.kind = Kind::separator;
        return e;
    }
    static MenuEntry submenu(const QString &title, QList<MenuEntry> entries)
    {
        MenuEntry e;
        e.kind = Kind::submenu;
        e.title = title;
        e.entries = std::move(entries);
        return e;
    }
};

// The one place where screens act on clips by identifier: open a clip in the
// player, resolve identifiers, edit clips through the store, reveal their
// first copies, and the clip context menu of the list and the grid. A plain
// value over three long-lived objects it does not own; build one whenever it
// is needed. Sets are visited in their own (insertion) order. Main thread
// only; no widget here, so the grading side uses it too.
class ClipActions
{
public:
    ClipActions(LibraryStore &store, Navigation &nav, PlayerModel &player);
    // Reveals through `revealer` instead of the desktop's file manager.
    ClipActions(LibraryStore &store, Navigation &nav, PlayerModel &player, FileRevealer &revealer);

    // Selects the clip alone and loads it in the player with its look; from
    // the files page, moves to the review page. Nothing for an absent or
    // unknown identifier or a clip whose card is gone.
    void open(const std::optional<QUuid> &clipID) const;
    // The clips of the current production among `ids`, in the set's order;
    // the others (gone, another production's, group headers) are dropped.
    QList<ClipRef> refs(const IdSet &ids) const;
    // Applies `edit` to each stored clip, one store change per clip.
    void update(const IdSet &ids, const std::function<void(Clip &)> &edit) const;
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
    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel &m_player;
    FileRevealer &m_revealer;
};

} // namespace ravesk
