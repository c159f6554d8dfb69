#pragma once

#include "model/ClipRef.h"
#include "model/IdSet.h"

#include <QList>

namespace ravesk {

class ClipRows;

// How a click on a clip of the grid changes the selection.
namespace ClipSelection {

enum class Modifier { none, shift, command };

// Command toggles the clip (and wins over Shift). Shift selects the clips of
// `refs` between the anchor (the first selected clip) and the clicked one,
// both included, in the order of `refs` (the view's input order, not the
// grouped order on screen); without an anchor, or when either clip is not in
// `refs`, the clip alone. No modifier: the clip alone.
IdSet afterClick(const IdSet &selection, const QList<ClipRef> &refs, const QUuid &clicked, Modifier modifier);
IdSet afterClick(const IdSet &selection, const ClipRows &refs, const QUuid &clicked, Modifier modifier);

// The set a context menu acts on: the whole selection when the clicked clip
// is selected, else the clicked clip alone (the selection is not changed).
IdSet menuTarget(const IdSet &selection, const QUuid &clicked);

} // namespace ClipSelection

} // namespace ravesk
