#pragma once

#include "model/ClipRef.h"

#include <QList>
#include <QObject>
#include <QString>

namespace ravesk {

class LibraryStore;
class Navigation;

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
// clips are kept apart from the search: a new search filters them again
// without reading the library, a longer search filters the last result, and a
// search that every clip passes shares the scope's list instead of copying it.
// Main thread only.
class ViewClips : public QObject
{
    Q_OBJECT

public:
    ViewClips(LibraryStore *store, Navigation *nav, QObject *parent = nullptr);

    const QList<ClipRef> &refs() const;

    // The search as it is matched: spaces and tabs trimmed at both ends (line
    // breaks kept), lower-cased.
    static QString query(const QString &search);
    // Whether the query (already made by query()) is a substring of the
    // clip's file name, scene, take, comment, shot, label or codec, each
    // lower-cased. No diacritic folding: "é" does not match "e".
    static bool matches(const Clip &clip, const QString &query);
    // The clips of `refs` that match the search text, in their order; all
    // of them when the trimmed search is empty.
    static QList<ClipRef> filter(const QList<ClipRef> &refs, const QString &search);

Q_SIGNALS:
    void refsChanged();

private:
    // The scope's clips must be read again.
    void invalidate();
    // Only the search changed.
    void refilter();
    void announce();
    // filter() with a query already made by query().
    static QList<ClipRef> keepMatching(const QList<ClipRef> &refs, const QString &query);
    // Whether the scope may hold clips of the card.
    bool scopeMayHold(const QUuid &cardID) const;

    LibraryStore *m_store;
    Navigation *m_nav;
    mutable QList<ClipRef> m_scopeRefs; // the scope's clips, unfiltered
    mutable QList<ClipRef> m_refs;      // those that pass m_query
    mutable QString m_query;
    mutable bool m_scopeDirty = true;
    mutable bool m_dirty = true;
    bool m_announcePending = false;
};

} // namespace ravesk
