#pragma once

#include "model/ClipRef.h"
#include "model/Enums.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace ravesk {

class LibraryStore;
class Navigation;
class PlayerModel;

// What the inspector's user and looks tabs write, without a widget. Every
// edit goes to the clips named by the identifiers it is given (those the tab
// showed when the user acted), one store change per clip; identifiers that no
// longer resolve are skipped. A plain value over the graph's objects; main
// thread only.
class InspectorEdits
{
public:
    InspectorEdits(LibraryStore &store, Navigation &nav, PlayerModel &player)
        : m_store(&store), m_nav(&nav), m_player(&player)
    {
    }

    // The four text fields of the user tab.
    enum class Text { scene, shot, take, comment };
    static QString Clip::*member(Text field);

    void setText(const QSet<QUuid> &ids, Text field, const QString &text) const;
    // A non-empty text sets the entry, the empty text removes it.
    void setCustom(const QSet<QUuid> &ids, const QString &name, const QString &text) const;
    void setRating(const QSet<QUuid> &ids, int rating) const;
    void setFlag(const QSet<QUuid> &ids, ClipFlag flag) const;
    void setLabel(const QSet<QUuid> &ids, const QString &label) const;

    // "+1": numbers the next clip of the card after the shown clip whose name
    // sorts last, selects it alone and, when the player shows a clip, opens
    // it there. False when there is no such clip (nothing changes).
    bool nextTake(const QList<ClipRef> &refs) const;
    // Appends the typed name to the production's custom fields; false (and
    // nothing changes) for an empty or already present name.
    bool addField(const QString &typed) const;

    // The looks tab: no look and no grade of the clip's own, or a production
    // look in place of the clip's own grade; then the player follows when it
    // shows one of the clips.
    void chooseNoLook(const QSet<QUuid> &ids) const;
    void chooseLook(const QSet<QUuid> &ids, const QUuid &lookID) const;
    // "Étalonner…": the grading page; the first clip opens in the player
    // only when the player has none.
    void grade(const QList<ClipRef> &refs) const;
    // "Exporter CDL…": the metadata export sheet.
    void exportCdl() const;

private:
    void update(const QSet<QUuid> &ids, const std::function<void(Clip &)> &edit) const;
    void reload(const QSet<QUuid> &ids) const;

    LibraryStore *m_store;
    Navigation *m_nav;
    PlayerModel *m_player;
};

} // namespace ravesk
