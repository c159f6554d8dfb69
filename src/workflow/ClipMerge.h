#pragma once

#include "model/Clip.h"

#include <QList>
#include <QSet>
#include <QString>

namespace ravesk::ClipMerge {

// The clips of a card after a (re)copy: the newly built clips in their
// order, where a clip already on the card at the same relative path keeps
// everything the user and the readers gave it (identity, metadata, notes,
// rating, grade, look) and takes only the copy's facts (size, checksum,
// verified copies, source verification, files). When the new clips come
// from a copy that went through the whole card, clips that no longer exist
// are dropped; when that copy stopped short (cancelled, or ended with
// errors), a clip it did not reach keeps its place after the new ones, so
// the user's notes, ratings and looks are never lost to an attempt that
// failed. A clip with a file among `kept` (files the card's record keeps
// although the card no longer holds them) keeps its place after the new
// ones too, whatever the copy covered.
QList<Clip> merge(const QList<Clip> &existing, const QList<Clip> &built, bool builtCoversCard = true,
                  const QSet<QString> &kept = {});

} // namespace ravesk::ClipMerge
