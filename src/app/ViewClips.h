#pragma once

#include "model/ClipRef.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace ravesk {

class LibraryStore;
class LibraryScope;
class Navigation;

// A clip of a view and the card that holds it, read in place.
struct ClipItem
{
    QUuid cardID;
    const Clip *clip = nullptr;

    const QUuid &id() const { return clip->id; }
};

// Clips listed without copying them: each item points at a clip of a
// snapshot of the library that the rows keep alive. The library's lists are
// shared on copy and copied by the store before it changes them, so the
// snapshot never changes under the rows. Copies of the rows share their
// items; a subset shares the snapshot. Immutable, so any thread may read it.
class ClipRows
{
public:
    ClipRows() = default;

    // The clips of `refs`, kept by the rows.
    static ClipRows of(const QList<ClipRef> &refs);
    // The clips of `scope` as the store lists them (in library order), read
    // in place in a snapshot of the store's library.
    static ClipRows of(const LibraryStore &store, const LibraryScope &scope);

    qsizetype size() const { return m_items ? qsizetype(m_items->size()) : 0; }
    bool isEmpty() const { return size() == 0; }
    const ClipItem &at(qsizetype i) const { return (*m_items)[size_t(i)]; }
    const ClipItem *begin() const { return m_items ? m_items->data() : nullptr; }
    const ClipItem *end() const { return m_items ? m_items->data() + m_items->size() : nullptr; }

    // The items at `positions` (ascending), sharing the snapshot.
    ClipRows subset(const std::vector<int> &positions) const;
    // Copies of the clips, in order.
    QList<ClipRef> refs() const;
    // Whether both are the same list of items (not only equal ones).
    bool sameList(const ClipRows &other) const { return m_items == other.m_items; }

private:
    std::shared_ptr<const std::vector<ClipItem>> m_items;
    std::shared_ptr<const void> m_keep; // what the items point into
};

// The clips the main window's view shows: the clips of the navigation's
// scope, in library order, kept when the search text occurs in one of their
// seven searched fields. The centre area, the sub-bar and the status bar all
// read this one list; the selection never filters it.
//
// The list is built again only when something it depends on changes (the
// library, the scope or the search), once per turn of the event loop however
// many changes arrive in that turn; `refsChanged` then tells the views.
// A change of a card or of its clips that the scope does not hold (another
// card, another day, another production) changes nothing here. The scope's
// clips are read in place (rows()), never copied; refs() copies them only
// when asked, and a search that every clip passes shares the scope's list.
// Searching reads each clip's searched fields folded once, kept per card
// until the card changes. Main thread only.
class ViewClips : public QObject
{
    Q_OBJECT

public:
    ViewClips(LibraryStore *store, Navigation *nav, QObject *parent = nullptr);
    ~ViewClips() override;

    // The clips shown, read in place.
    const ClipRows &rows() const;
    // The same clips as copies, made when first asked after a change.
    const QList<ClipRef> &refs() const;

    // The search as it is matched: spaces and tabs trimmed at both ends (line
    // breaks kept), lower-cased.
    static QString query(const QString &search);
    // Whether the query (already made by query()) is a substring of the
    // clip's file name, scene, take, comment, shot, label or codec, each
    // lower-cased. No diacritic folding: "é" does not match "e".
    static bool matches(const Clip &clip, const QString &query);

Q_SIGNALS:
    void refsChanged();

private:
    struct CardKeys;
    // The scope's clips must be read again.
    void invalidate();
    // Only the search changed.
    void refilter();
    void announce();
    // The positions of m_scopeRows that match the query; none filtered out
    // when the query is empty.
    std::vector<int> matching(const QString &query) const;
    // The search keys of the item's card, made when missing; none when the
    // item is not one of the card's clips as the store holds them.
    const CardKeys *keysFor(const ClipItem &item) const;
    // Makes the missing search keys of the scope's cards on a worker.
    void prepareKeys() const;
    // Whether the scope may hold clips of the card.
    bool scopeMayHold(const QUuid &cardID) const;

    LibraryStore *m_store;
    Navigation *m_nav;
    mutable ClipRows m_scopeRows; // the scope's clips, unfiltered
    mutable ClipRows m_rows;      // those that pass the search
    mutable QList<ClipRef> m_scopeRefs;
    mutable QList<ClipRef> m_refs;
    mutable bool m_scopeRefsMade = false;
    mutable bool m_refsMade = false;
    mutable bool m_scopeDirty = true;
    mutable bool m_dirty = true;
    // The folded searched fields of each card's clips, by card.
    mutable QHash<QUuid, std::shared_ptr<CardKeys>> m_keys;
    bool m_announcePending = false;
};

} // namespace ravesk
