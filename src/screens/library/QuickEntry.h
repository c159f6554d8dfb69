#pragma once

#include "model/ClipRef.h"

#include <QList>
#include <QString>

namespace ravesk {

class LibraryStore;
class Navigation;

// The rules of the "Saisie rapide" sheet: which clips it numbers, in which
// order, the take each gets, the preview and the writing. The sheet's fields
// are plain members the sheet's controls write. Main thread only.
class QuickEntry
{
public:
    QuickEntry(LibraryStore &store, Navigation &nav) : m_store(&store), m_nav(&nav) {}

    QString scene;
    QString shot;
    int startTake = 1; // 1 to 999
    bool increment = true;
    bool onlyEmpty = false;

    static constexpr int minTake = 1;
    static constexpr int maxTake = 999;

    // The selected clips that resolve or, when none does, every clip of the
    // navigation's scope (the search text does not filter it); sorted by
    // recording instant (undated first), then file name in plain order,
    // stably.
    QList<ClipRef> refs() const;
    // Whether refs() comes from the selection.
    bool fromSelection() const;
    // The take number of the clip at `position` of refs().
    int takeNumber(qsizetype position) const;
    // Up to four "A001.mov → 12/3/1" joined by three spaces, then "…" when
    // there are more.
    QString preview() const;
    // "3 clips sélectionnés, dans l'ordre d'enregistrement." or "… de la vue
    // courante, …".
    QString countLine() const;
    // "Appliquer à 3 clips".
    QString applyTitle() const;
    // Writes every clip of refs(), one store call each.
    void apply() const;

    // The sort of refs(), on its own.
    static void sortForEntry(QList<ClipRef> &refs);

private:
    QList<ClipRef> selected() const;

    LibraryStore *m_store;
    Navigation *m_nav;
};

} // namespace ravesk
