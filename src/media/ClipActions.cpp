/*
 * Resolves clip identifiers through the library store and hands the results to the navigation, the
 * player or an edit.
 */
#include "media/ClipActions.h"

#include "media/PlayerModel.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"

namespace ravesk {

void ClipActions::open(const std::optional<QUuid> &clipID) const
{
    if (!clipID)
        return;
    const std::optional<ClipRef> ref = m_store->clipRef(*clipID);
    if (!ref)
        return;
    const std::optional<CardOffload> card = m_store->card(ref->cardID);
    if (!card)
        return;
    // Changes start only after every lookup has succeeded, so a failed one leaves selection,
    // player and page untouched.
    m_nav->setSelectedClipIDs({*clipID});
    m_player->load(*card, ref->clip, m_store->look(ref->clip));
    if (m_nav->layout() == Layout::files)
        m_nav->setLayout(Layout::qc);
}

QList<ClipRef> ClipActions::refs(const IdSet &clipIDs) const
{
    QList<ClipRef> found;
    for (const QUuid &id : clipIDs)
        if (std::optional<ClipRef> ref = m_store->clipRef(id))
            found.append(std::move(*ref));
    return found;
}

void ClipActions::update(const IdSet &clipIDs, const std::function<void(Clip &)> &edit) const
{
    // The references are gathered before the first edit, so store changes do not disturb the loop.
    for (const ClipRef &ref : refs(clipIDs))
        m_store->updateClip(ref.cardID, ref.id(), edit);
}

} // namespace ravesk
