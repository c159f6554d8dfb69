#include "workflow/DiskLearning.h"

#include "model/Library.h"
#include "model/LibraryStore.h"
#include "platform/DiskReading.h"
#include "platform/Disks.h"
#include "platform/FileOps.h"
#include "workflow/CardReview.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QPointer>

namespace ravesk::DiskLearning {

QList<Unrecorded> unrecorded(const Library &library)
{
    QList<Unrecorded> out;
    for (const Project &p : library.projects)
        for (const ShootDay &d : p.days)
            for (const CardOffload &c : d.cards)
                for (qsizetype i = 0; i < c.destinationPaths.size(); ++i) {
                    if (c.destinationPaths.at(i).isEmpty() || !c.diskOf(int(i)).isEmpty())
                        continue;
                    Unrecorded place;
                    place.card = c.id;
                    place.destination = int(i);
                    place.folder = QDir::cleanPath(c.destinationPaths.at(i));
                    for (const OffloadedFile &f : c.files)
                        if (f.verifiedDestinations.contains(int(i)))
                            place.copies.append({f.relativePath, f.size});
                    // A folder proving nothing adds no copy, whatever its disk.
                    if (!place.copies.isEmpty())
                        out.append(place);
                }
    return out;
}

bool holdsCopies(const Unrecorded &place)
{
    if (!QFileInfo(place.folder).isDir())
        return false;
    // Each copy as the reader of copies finds it: at the card's own path on
    // the folder's own disk, no link followed.
    for (const auto &[path, size] : place.copies)
        if (!FileOps::holdsFileBeneath(place.folder, path, size))
            return false;
    return true;
}

bool record(CardOffload &card, const Unrecorded &place, const DiskIdentity &disk)
{
    const int i = place.destination;
    if (i < 0 || i >= card.destinationPaths.size() || QDir::cleanPath(card.destinationPaths.at(i)) != place.folder
        || !card.diskOf(i).isEmpty() || disk.isEmpty())
        return false;
    card.setDiskOf(i, disk);
    return true;
}

namespace {

// What has come back so far of the cards being learned (main thread only).
struct Learning
{
    QHash<QUuid, int> waiting;                  // folders of the card not yet checked
    QHash<QUuid, QList<Unrecorded>> holding;    // those found holding their copies
};

// The disks under the folders of one card found holding its copies, read
// together, recorded, and the card counted again.
void readAndRecord(LibraryStore *store, const std::shared_ptr<const Disks> &disks, const QUuid &cardID,
                   const QList<Unrecorded> &places)
{
    QStringList folders;
    for (const Unrecorded &p : places)
        folders.append(p.folder);
    DiskReading::identify(disks, folders, store, [store, cardID, places](const QList<DiskIdentity> &read) {
        if (!store->card(cardID))
            return;
        const int required = CardReview::requiredCopiesFor(*store, cardID);
        store->updateCard(cardID, [&](CardOffload &card) {
            bool learned = false;
            for (qsizetype k = 0; k < places.size(); ++k)
                learned = record(card, places.at(k), read.value(k)) || learned;
            if (learned)
                card.settle(required);
        });
    });
}

} // namespace

void start(LibraryStore &store, std::shared_ptr<const Disks> disks)
{
    const QList<Unrecorded> places = unrecorded(store.library());
    if (places.isEmpty() || !disks)
        return;
    // The folders under one parent (the cards' folders of one destination
    // disk, mostly) are checked on one thread: a disk that does not answer
    // holds its own folders only, and a large library does not start a
    // thread for each card.
    QMap<QString, QList<Unrecorded>> groups;
    auto learning = std::make_shared<Learning>();
    for (const Unrecorded &p : places) {
        groups[QFileInfo(p.folder).path()].append(p);
        ++learning->waiting[p.card];
    }
    LibraryStore *receiver = &store;
    for (const QList<Unrecorded> &group : std::as_const(groups)) {
        DiskReading::run<QList<bool>>(
            receiver, disks->laneOf(group.first().folder),
            [group] {
                QList<bool> held;
                held.reserve(group.size());
                for (const Unrecorded &p : group)
                    held.append(holdsCopies(p));
                return held;
            },
            [receiver, disks, learning, group](QList<bool> held) {
                for (qsizetype k = 0; k < group.size(); ++k) {
                    const Unrecorded &p = group.at(k);
                    if (held.value(k))
                        learning->holding[p.card].append(p);
                    if (--learning->waiting[p.card] > 0)
                        continue;
                    learning->waiting.remove(p.card);
                    const QList<Unrecorded> holding = learning->holding.take(p.card);
                    if (!holding.isEmpty())
                        readAndRecord(receiver, disks, p.card, holding);
                }
            });
    }
}

} // namespace ravesk::DiskLearning
