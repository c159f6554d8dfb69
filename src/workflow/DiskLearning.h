#pragma once

#include "model/CardOffload.h"
#include "platform/DiskIdentity.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace ravesk {

class Disks;
struct Library;
class LibraryStore;

// A library written before the disks under the copies were kept holds cards
// whose destinations have no disk record: by the rule, their copies cannot
// be told apart and count as one. Once the library is loaded, each such
// destination that is mounted now, and still holds the card's copies, has
// its disk read (off the main thread) and recorded, and the card is counted
// again. A destination that is not mounted, or no longer holds the copies
// (another disk mounted at its folder, copies moved away), learns nothing
// and stays undecided. What is read is only as good as its names: names
// that hold while a drive is plugged prove two disks only among the
// destinations of one card read together (Disks, compareDisks).
namespace DiskLearning {

// A destination of a card that holds proven copies and has no disk record.
struct Unrecorded
{
    QUuid card;
    int destination = -1;
    QString folder;
    // Each proven copy there: its path relative to the folder, its size.
    QList<QPair<QString, qint64>> copies;
};

// The destinations to learn, card by card in library order.
QList<Unrecorded> unrecorded(const Library &library);

// True when `place.folder` is a folder that holds every one of its copies,
// each a file of its recorded size. Reads the disk: worker thread only.
bool holdsCopies(const Unrecorded &place);

// Records `disk` as the disk of `place` in `card`, unless the card no longer
// lists that folder there or a job has recorded a disk there since; true
// when recorded.
bool record(CardOffload &card, const Unrecorded &place, const DiskIdentity &disk);

// Starts the learning for every card of the store's library: the folders
// checked off the main thread (those under one parent on one thread, so that
// a disk that does not answer holds only the cards it holds), the disks of
// one card's folders read together, then recorded on the main thread and
// the card settled with its production's rule. Nothing is done once the
// store is gone. Main thread.
void start(LibraryStore &store, std::shared_ptr<const Disks> disks);

} // namespace DiskLearning
} // namespace ravesk
