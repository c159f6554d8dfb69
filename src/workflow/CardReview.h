#pragma once

#include "model/CardOffload.h"
#include "model/Project.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace ravesk {

class LibraryStore;

// What a person reads about a card, derived from what its jobs proved: the
// card keeps proofs (OffloadedFile::proofs), never these sentences. A copy a
// job could not prove (different, gone, unreadable, its history against the
// card, its disk gone) loses its count; while the card is then short of the
// rule it reads "À revoir" (CardOffload::settle) with one line per copy
// taken, naming the files; the same when the folders holding its copies
// share a disk. The lines go once every file is proven on enough disks.
namespace CardReview {

// The findings of proofs, one French line per destination and reason (a
// line per file while they are few): "C0001.MP4 : copie 2 (NAV) différente
// de la carte", "copie 2 (NAV) illisible pour 12 fichiers : C0001.MP4, …".
// `proofs` pairs a file's path with a failed proof of it; `names` names each
// destination by its index (the folder's name where it has none).
QStringList findingLines(const QList<QPair<QString, CopyProof>> &proofs, const QStringList &names);

// Every line the card shows: its copy's own errors, then, while it is not
// proven on `requiredCopies` disks, the copies taken from it
// (findingLines) and the disks its copies share ("2 copies sur un seul
// disque : RAID et NAV").
QStringList lines(const CardOffload &card, int requiredCopies, const QStringList &names);

// The names the journal gives the card's destinations, in its order: the
// label of the production destination that holds each folder, else the
// folder's own name.
QStringList destinationNames(const CardOffload &card, const Project &production);

// The production holding the card (the current one when none holds it).
Project productionOf(const LibraryStore &store, const QUuid &cardID);
// The copies that production requires.
int requiredCopiesFor(const LibraryStore &store, const QUuid &cardID);

// The card of the production that can take the place of `cardID`'s record:
// `cardID` is not ready to format, the other is, and it holds the same card
// ("Décharger encore" after a failure): the same volume name and every file
// `cardID` lists at its path with its size, and its bytes where both read
// them. The newest when several do; none for a record that lists no file
// (nothing tells it is that card).
std::optional<CardOffload> replacementOf(const LibraryStore &store, const QUuid &cardID);
// The records to review that the ready card `cardID` can replace.
QList<CardOffload> replacedBy(const LibraryStore &store, const QUuid &cardID);

} // namespace CardReview
} // namespace ravesk
