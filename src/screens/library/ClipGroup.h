#pragma once

#include "model/ClipRef.h"
#include "model/Enums.h"

#include <QColor>
#include <QList>
#include <QString>

namespace ravesk {

class CardCopyCounts;
class ClipRows;
class LibraryStore;

// One display group of clips: a card (roll), a shoot day or a camera, with a
// title, a line of facts and a status colour, amber as soon as one of its
// clips has fewer verified copies than the production requires. The list
// shows one header row and the grid one section per group.
struct ClipGroup
{
    QString id;
    QString title;
    QString detail;
    QList<ClipRef> refs; // in input order
    QColor color;

    // The groups of `refs` by "day", "camera" or, for any other mode, card;
    // groups in the order their keys first appear, clips in input order.
    static QList<ClipGroup> make(const QList<ClipRef> &refs, const QString &mode, const LibraryStore &store);

    // "En cours", "Vérifiée", ...
    static QString statusWord(CardStatus status);
};

// The same groups, holding positions into the input list instead of copies
// of its clips: what the list and the grid keep for large views.
struct ClipGroupIndex
{
    QString id;
    QString title;
    QString detail;
    QList<int> members; // positions in the input list, ascending
    QColor color;

    // `counts` keeps the cards' copies between calls; without it each card
    // is counted anew.
    static QList<ClipGroupIndex> make(const ClipRows &refs, const QString &mode, const LibraryStore &store,
                                      CardCopyCounts *counts = nullptr);
};

} // namespace ravesk
