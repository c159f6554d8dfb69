/*
 * Works out which clips a quick entry touches and writes scene, shot and take into them. The
 * preview, the count, the button title and apply() all go through refs(), which asks the store and
 * the navigation afresh on each call, so they agree as long as neither changes in between. A
 * clip's position in that sorted list is what takeNumber() turns into its take.
 */
#include "screens/library/QuickEntry.h"

#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/library/InspectorRules.h"

#include <algorithm>

namespace ravesk {

QList<ClipRef> QuickEntry::selected() const { return InspectorRules::resolve(*m_store, m_nav->selectedClipIDs()); }

void QuickEntry::sortForEntry(QList<ClipRef> &refs)
{
    std::stable_sort(refs.begin(), refs.end(), [](const ClipRef &a, const ClipRef &b) {
        const std::optional<QDateTime> &x = a.clip.recorded, &y = b.clip.recorded;
        // Settled first, so that below, x and y are both set or both empty and *y is read only
        // when it exists.
        if (x.has_value() != y.has_value())
            return !x.has_value(); // undated first
        if (x && *x != *y)
            return *x < *y;
        return InspectorRules::plainLess(a.clip.fileName, b.clip.fileName);
    });
}

bool QuickEntry::fromSelection() const { return !selected().isEmpty(); }

QList<ClipRef> QuickEntry::refs() const
{
    QList<ClipRef> list = selected();
    if (list.isEmpty())
        list = m_store->clipRefs(m_nav->scope());
    sortForEntry(list);
    return list;
}

int QuickEntry::takeNumber(qsizetype position) const
{
    // With startTake 5, positions 0, 1 and 2 get 5, 6 and 7, or 5 each without increment.
    return increment ? startTake + int(position) : startTake;
}

QString QuickEntry::preview() const
{
    const QList<ClipRef> list = refs();
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(4, list.size()); ++i)
        parts.append(list.at(i).clip.fileName + QStringLiteral(" → ") + scene + QLatin1Char('/') + shot + QLatin1Char('/')
                     + QString::number(takeNumber(i)));
    QString text = parts.join(QStringLiteral("   "));
    if (list.size() > 4)
        text += QStringLiteral("   …");
    return text;
}

QString QuickEntry::countLine() const
{
    const qsizetype count = refs().size();
    return QString::number(count)
           + (fromSelection() ? QStringLiteral(" clips sélectionnés, dans l'ordre d'enregistrement.")
                              : QStringLiteral(" clips de la vue courante, dans l'ordre d'enregistrement."));
}

QString QuickEntry::applyTitle() const
{
    return QStringLiteral("Appliquer à ") + QString::number(refs().size()) + QStringLiteral(" clips");
}

void QuickEntry::apply() const
{
    // Read once, before the first write, so the numbering cannot shift while the clips change.
    const QList<ClipRef> list = refs();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString take = QString::number(takeNumber(i));
        const QString sceneText = scene, shotText = shot;
        const bool keepFilled = onlyEmpty;
        m_store->updateClip(list.at(i).cardID, list.at(i).clip.id, [&](Clip &clip) {
            // An empty scene leaves the clip's own alone rather than erasing it; the same goes for
            // the shot.
            if (!sceneText.isEmpty() && (!keepFilled || clip.scene.isEmpty()))
                clip.scene = sceneText;
            if (!shotText.isEmpty() && (!keepFilled || clip.shot.isEmpty()))
                clip.shot = shotText;
            // A kept take still uses up its number: incrementing from 1, with the second of three
            // clips filled, the others get 1 and 3.
            if (keepFilled && !clip.take.isEmpty())
                return;
            clip.take = take;
        });
    }
}

} // namespace ravesk
