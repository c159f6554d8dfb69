#pragma once

#include "model/ClipRef.h"
#include "model/Enums.h"

#include "model/CardOffload.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

namespace ravesk {

class ClipRows;
class LibraryStore;

// The copies each card has by the rule (CardOffload::copies()), kept from
// one grouping to the next: a card is counted again only when one of the
// lists the count reads (its folders, disks, files or clips) is no longer
// the one counted. An entry holds those lists, so a change to the card's
// own makes new ones; an entry whose files no one else holds any more (the
// card changed or is gone) is dropped at the end of a grouping.
class CardCopyCounts
{
public:
    int of(const CardOffload &card);
    // Ends a grouping: only the cards it asked for are kept.
    void settle();

private:
    struct Counted
    {
        QList<QString> folders;
        QList<DiskIdentity> disks;
        QList<OffloadedFile> files;
        QList<Clip> clips;
        int copies = 0;

        bool counts(const CardOffload &card) const;
    };
    QHash<QUuid, Counted> m_last;
    QHash<QUuid, Counted> m_now;
};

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
