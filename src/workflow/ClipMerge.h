#pragma once

#include "model/Clip.h"

#include <QList>

namespace ravesk::ClipMerge {

// The clips of a card after a (re)copy: the newly built clips in their
// order, where a clip already on the card at the same relative path keeps
// everything the user and the readers gave it (identity, metadata, notes,
// rating, grade, look) and takes only the copy's facts (size, checksum,
// verified copies, source verification, files). Clips that no longer exist
// are dropped.
QList<Clip> merge(const QList<Clip> &existing, const QList<Clip> &built);

} // namespace ravesk::ClipMerge
