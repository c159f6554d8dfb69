#pragma once

#include "model/CardOffload.h"

#include <QString>
#include <QUuid>

namespace ravesk {

class LibraryStore;

// What a follow-up job that reads a card's copies again leaves on the card.
// A re-verification that finds a copy of a card file damaged or gone takes
// that verified copy from the file and records its line among the card's
// errors, one set of lines per copy; the card then reads "À revoir" until a
// later re-verification of that copy finds it whole again, or an extra copy
// leaves every file on enough disks without it.
namespace CardReview {

// The line recorded on the card for a finding of the re-verification of
// destination `index`: "Relecture, copie 2 : 1 fichier(s) différent(s)".
QString reverifyLine(int index, const QString &finding);
// True when `error` is such a line; of destination `index` when it is >= 0.
bool isReverifyLine(const QString &error, int index = -1);

// The status of a card whose copy ended, after a follow-up changed its files
// or errors: a verified card holding a re-verification line is incomplete;
// an incomplete one left with no error line and files all secured is
// verified again. Other statuses are left as they are.
void settleStatus(CardOffload &card);

// After an extra copy: the re-verification's lines go, and the card is
// settled again, only when the card is then ready to format by the one rule
// (every file on `requiredCopies` distinct disks). Returns whether they went.
bool clearReverifyLinesIfReady(CardOffload &card, int requiredCopies);

// The copies the production holding the card requires (the current one's
// when no production holds it).
int requiredCopiesFor(const LibraryStore &store, const QUuid &cardID);

} // namespace CardReview
} // namespace ravesk
