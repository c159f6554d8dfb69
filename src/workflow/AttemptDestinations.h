#pragma once

#include "engine/OffloadOutcome.h"
#include "engine/OffloadProgress.h"
#include "engine/OffloadRequest.h"
#include "model/OffloadedFile.h"

#include <QList>

namespace ravesk {

// A card's copy may be taken up again on fewer destinations than it started
// with: a destination switched off in the production since (a dead disk, a
// full one) is left out of the next attempt. The card keeps one index per
// destination folder for good; the engine of that attempt knows only the
// folders it writes, numbered from 0. These translate between the two, so
// that the copies the left-out destinations already hold keep their proofs.
namespace AttemptDestinations {

// The card's destination indices the attempt writes to, ascending: every one
// of `count` but those in `leftOut`.
QList<int> kept(int count, const QList<int> &leftOut);

// The request of the attempt: only the kept folders, and the earlier records
// (the skip list) numbered as the engine numbers those folders.
OffloadRequest narrowed(const OffloadRequest &request, const QList<int> &kept);

// A record numbered by the attempt's folders, renumbered by the card's
// (`toCard`), or the other way (`toAttempt`, dropping what the other folders
// hold).
OffloadedFile toCard(const OffloadedFile &file, const QList<int> &kept);
OffloadedFile toAttempt(const OffloadedFile &file, const QList<int> &kept);

// The attempt's outcome numbered by the card's folders, each file keeping
// what its earlier record (by its path on the card, in `earlier`) proved on
// the destinations left out: they were not read, so nothing changes there.
// A proof is taken again through OffloadedFile::prove, so a file whose
// checksum changed keeps none.
void toCard(OffloadOutcome &outcome, const QList<int> &kept, const QList<int> &leftOut,
            const QList<OffloadedFile> &earlier);

// A progress report of the attempt with one counter per card folder (none
// read on the folders left out).
OffloadProgress toCard(const OffloadProgress &progress, const QList<int> &kept, int count);

} // namespace AttemptDestinations
} // namespace ravesk
