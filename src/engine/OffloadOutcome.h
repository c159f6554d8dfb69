#pragma once

#include "model/OffloadedFile.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace ravesk {

// What one run of the copy engine returns.
struct OffloadOutcome
{
    QList<OffloadedFile> files; // one per scanned file dealt with, in scan order
    // The scanned files a stopped copy never reached (their paths relative
    // to the destinations), in scan order: the clips they belong to lack them.
    QStringList notReached;
    QStringList errors;         // French sentences, in the order met
    QStringList warnings;       // sentences that do not make the offload fail
    QStringList mhlFiles;       // manifest generations written, in destination order
    // Copies an earlier attempt had put at a file's path that no longer held
    // the card's bytes, moved aside for the card's bytes to take that path:
    // what stood there is no copy there any more, for whichever record
    // counted it.
    struct MovedCopy
    {
        int destination = -1; // index in the request's destinations
        QString path;         // where it stood, relative to that destination
        QString aside;        // where it lies now, relative to that destination
    };
    QList<MovedCopy> movedAside;
    // Copies the request's skip list proves that this attempt found no
    // longer at their path with the recorded size (a copy truncated,
    // rewritten or removed since): no copy of the card there any more,
    // whatever this attempt then did, or did not get to do, with the file.
    struct LostCopy
    {
        int destination = -1; // index in the request's destinations
        QString path;         // the file's path relative to that destination
    };
    QList<LostCopy> lostCopies;
    // The files an earlier attempt secured (the request's skip list) that
    // the card no longer held as they were secured (their size, time or
    // bytes), by their paths on the card, whatever this attempt then did
    // with them: their earlier copies hold bytes that are no longer the
    // card's, wherever they lie.
    // The files that changed on the card while this attempt read it (another
    // size or time when it was listed again) are among them too.
    QStringList changedOnCard;
    // Files that appeared on the card while this attempt read it: files of
    // the card no copy holds yet (failed, with no checksum).
    QList<OffloadedFile> appeared;
    // The request took up a card's record (takesUpCard) and the card at the
    // source is not that card: nothing was read, copied or moved.
    bool anotherCard = false;
    QDateTime started;
    QDateTime finished;
    qint64 totalBytes = 0;      // sizes of every scanned file
    // Bytes read from the source to be copied: the files an earlier attempt
    // had secured are not read again and do not count. What a copy's speed
    // is measured on.
    qint64 copiedBytes = 0;
    // Of the files an earlier attempt secured (a relaunch): those taken as
    // they were, read again on the card and on their copies, and those
    // secured anew because the card no longer held them as they were (their
    // size, time or bytes changed since).
    int skippedFiles = 0;
    int copiedAgainChanged = 0;
    bool cancelled = false;

    // Destination `k` (an index in the request's destinations) was lost
    // before the job ended: its disk unmounted, pulled or replaced, up to
    // the very end. What the job read there speaks of a disk that is no
    // longer at its place, and may be missing from its history: every proof
    // on k is withdrawn (diskGone), and a file secured with a copy there is
    // not secured any more, as a file whose read-back there came after the
    // loss. `why` names the destination and the loss; it becomes such a
    // file's note.
    void loseDestination(int k, const QString &why, const QDateTime &when);

    // Every file secured; true for no file (the engine's own verdict also
    // requires at least one).
    bool allVerified() const
    {
        for (const OffloadedFile &f : files)
            if (!isSecured(f.status))
                return false;
        return true;
    }
};

} // namespace ravesk
