/*
 * Works out the next selection from the current one and a click, as functions that return a new
 * set and store nothing.
 */
#include "screens/library/ClipSelection.h"

#include "app/ViewClips.h"

namespace ravesk::ClipSelection {

IdSet afterClick(const IdSet &selection, const QList<ClipRef> &refs, const QUuid &clicked, Modifier modifier)
{
    return afterClick(selection, ClipRows::of(refs), clicked, modifier);
}

IdSet afterClick(const IdSet &selection, const ClipRows &refs, const QUuid &clicked, Modifier modifier)
{
    switch (modifier) {
    case Modifier::command: {
        IdSet out = selection;
        // remove() tells whether the clip was there, so its result decides between toggling off
        // and on.
        if (!out.remove(clicked))
            out.insert(clicked);
        return out;
    }
    case Modifier::shift: {
        const std::optional<QUuid> anchor = selection.first();
        if (!anchor)
            return IdSet{clicked};
        qsizetype a = -1, b = -1;
        // One pass finds both rows and stops as soon as neither is missing.
        for (qsizetype i = 0; i < refs.size() && (a < 0 || b < 0); ++i) {
            const QUuid &id = refs.at(i).id();
            if (a < 0 && id == *anchor)
                a = i;
            if (b < 0 && id == clicked)
                b = i;
        }
        if (a < 0 || b < 0)
            return IdSet{clicked};
        IdSet out;
        // From the anchor towards the clicked clip, so the anchor stays first.
        const qsizetype step = a <= b ? 1 : -1;
        // The end test follows the insertion, so both ends are included and a == b yields one
        // clip. With a = 4 and b = 2 the order is 4, 3, 2.
        for (qsizetype i = a;; i += step) {
            out.insert(refs.at(i).id());
            if (i == b)
                break;
        }
        return out;
    }
    case Modifier::none: break;
    }
    return IdSet{clicked};
}

IdSet menuTarget(const IdSet &selection, const QUuid &clicked)
{
    return selection.contains(clicked) ? selection : IdSet{clicked};
}

} // namespace ravesk::ClipSelection
