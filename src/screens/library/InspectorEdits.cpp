/*
 * Turns user actions in the inspector into changes on the store, the navigation and the player.
 * Clip edits pass through update(), which hands a small function to ClipActions; nextTake() and
 * addField() write to the store directly after InspectorRules has decided what to write. Look
 * changes must be stored before reload() runs, because it reads the look back from the store.
 */
#include "screens/library/InspectorEdits.h"

#include "media/ClipActions.h"
#include "media/PlayerModel.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/library/InspectorRules.h"

namespace ravesk {

QString Clip::*InspectorEdits::member(Text field)
{
    switch (field) {
    case Text::scene: return &Clip::scene;
    case Text::shot: return &Clip::shot;
    case Text::take: return &Clip::take;
    case Text::comment: return &Clip::comment;
    }
    // Reached only by a value outside the enum, since the switch returns for every enumerator.
    return &Clip::comment;
}

void InspectorEdits::update(const QSet<QUuid> &ids, const std::function<void(Clip &)> &edit) const
{
    ClipActions(*m_store, *m_nav, *m_player).update(ids, edit);
}

void InspectorEdits::setText(const QSet<QUuid> &ids, Text field, const QString &text) const
{
    QString Clip::*m = member(field);
    // The member pointer and the text are captured by value, so the edit does not depend on these
    // locals.
    update(ids, [m, text](Clip &clip) { clip.*m = text; });
}

void InspectorEdits::setCustom(const QSet<QUuid> &ids, const QString &name, const QString &text) const
{
    update(ids, [name, text](Clip &clip) {
        if (text.isEmpty())
            clip.customFields.remove(name);
        else
            clip.customFields.insert(name, text);
    });
}

void InspectorEdits::setRating(const QSet<QUuid> &ids, int rating) const
{
    update(ids, [rating](Clip &clip) { clip.rating = rating; });
}

void InspectorEdits::setFlag(const QSet<QUuid> &ids, ClipFlag flag) const
{
    update(ids, [flag](Clip &clip) { clip.flag = flag; });
}

void InspectorEdits::setLabel(const QSet<QUuid> &ids, const QString &label) const
{
    update(ids, [label](Clip &clip) { clip.label = label; });
}

bool InspectorEdits::nextTake(const QList<ClipRef> &refs) const
{
    const std::optional<InspectorRules::NextTake> plan = InspectorRules::planNextTake(*m_store, refs);
    if (!plan)
        return false;
    // The edit borrows plan by reference, so it must run before this function returns.
    m_store->updateClip(plan->cardID, plan->clipID, [&](Clip &clip) {
        // Tested again on the clip being written: a scene or shot it already has is kept, while
        // the take is overwritten.
        if (clip.scene.isEmpty())
            clip.scene = plan->scene;
        if (clip.shot.isEmpty())
            clip.shot = plan->shot;
        clip.take = plan->take;
    });
    m_nav->setSelectedClipIDs(QSet<QUuid>{plan->clipID});
    if (m_player->hasClip())
        ClipActions(*m_store, *m_nav, *m_player).open(plan->clipID);
    return true;
}

bool InspectorEdits::addField(const QString &typed) const
{
    Project project = m_store->project();
    // The check and the append use the same project copy, so a refused name leaves the store
    // unwritten.
    const std::optional<QString> name = InspectorRules::newFieldName(project.customFieldNames, typed);
    if (!name)
        return false;
    project.customFieldNames.append(*name);
    m_store->setProject(project);
    return true;
}

void InspectorEdits::reload(const QSet<QUuid> &ids) const
{
    const std::optional<QUuid> shown = m_player->clipIDValue();
    if (!shown || !ids.contains(*shown))
        return;
    // Looked up after the edit, so the look comes from the stored clip and not from an older copy.
    const std::optional<ClipRef> ref = m_store->clipRef(*shown);
    if (!ref)
        return;
    m_player->setLook(m_store->look(ref->clip), true);
}

void InspectorEdits::chooseNoLook(const QSet<QUuid> &ids) const
{
    // All three are cleared together; resetting lookID alone would leave the clip its own cdl and
    // primaries.
    update(ids, [](Clip &clip) {
        clip.lookID.reset();
        clip.cdl.reset();
        clip.primaries.reset();
    });
    reload(ids);
}

void InspectorEdits::chooseLook(const QSet<QUuid> &ids, const QUuid &lookID) const
{
    update(ids, [lookID](Clip &clip) {
        clip.lookID = lookID;
        clip.cdl.reset();
        clip.primaries.reset();
    });
    reload(ids);
}

void InspectorEdits::grade(const QList<ClipRef> &refs) const
{
    m_nav->setLayout(Layout::color);
    // Opens the first clip in list order, whereas nextTake() starts from the last.
    if (!m_player->hasClip() && !refs.isEmpty())
        ClipActions(*m_store, *m_nav, *m_player).open(refs.first().clip.id);
}

void InspectorEdits::exportCdl() const { m_nav->setExportShown(true); }

} // namespace ravesk
