#pragma once

#include "engine/HashFormat.h"
#include "model/OffloadedFile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ravesk {

// The card as it is now against the record of a card: whether it is that
// card at all, and file by file what became of what the record holds. Every
// job that takes up a card (the checks before an offload, a relaunch, a
// take-up, an extra copy) starts from this one reading and acts on it the
// same way: another card is refused whole, nothing of the record moved or
// withdrawn; a changed file loses its proofs and is read and copied again;
// an added file becomes a file of the card not yet secured.
//
// A name says little ("Untitled", "NO NAME" on every card of a make), nor
// do the paths (C0001.MP4 on every card of a camera): the card is the
// record's when at least one file the record holds is still there as it was
// recorded: at its path, of its size and modification time (to the second,
// as the library keeps times), and, where its bytes were read, giving the
// recorded checksum. Once any file was read, only the files read tell: a
// card written with the same names, sizes and times (a copy of another card
// with its dates kept) is told apart by its bytes. A record of no file is
// contradicted by nothing.
struct CardReading
{
    // A file of the card as it is listed now.
    struct Listed
    {
        QString path; // on the card, "/" separators
        qint64 size = 0;
        std::optional<QDateTime> modified;
    };

    bool anotherCard = false;
    // Paths on the card, in the record's order (added: in the listing's).
    QStringList unchanged;
    QStringList changed; // another size, time, or bytes where read
    QStringList added;   // on the card, not in the record
    QStringList removed; // in the record, no longer on the card
    // A file of the record gone from its path while a file of its size and
    // time appeared at another: (the recorded path, the path now). Listed
    // neither as removed nor as added.
    QList<QPair<QString, QString>> renamed;

    // `bytes`: by path on the card, whether the card's file, read whole,
    // gave the checksum the record holds (true) or another (false); a file
    // that could not be read is left out.
    static CardReading of(const QList<OffloadedFile> &record, const QList<Listed> &now,
                          const QHash<QString, bool> &bytes = {});

    // A file the card left in its folders, as something there tells it (a
    // history placed there, another record of the card in those folders):
    // its path on the card, its size where that is told, and one checksum
    // of its bytes.
    struct Left
    {
        QString path;
        std::optional<qint64> size;
        HashFormat format = HashFormat::xxh64;
        QString hash;
    };
    // The checksum in `format` of the card's file at `path`, read whole;
    // none when it could not be read.
    using Reader = std::function<std::optional<QString>(const QString &path, HashFormat format)>;

    // A record that kept no file of its own (a stop before any was recorded,
    // a refusal before the copy) still has folders: what the card left there
    // is what the card now must agree with, by the rule of of(). A path may
    // be told several times (generations of a card that changed between
    // attempts): its file agrees when it gives any of those checksums. Files
    // are read until one agrees; one of another size than every mention of
    // it is not read; one that cannot be read is taken as listed, telling
    // only while none could be. Nothing told is contradicted by nothing.
    static CardReading ofLeft(const QList<Left> &left, const QList<Listed> &now, const Reader &read);

    // Whether the card's file as listed (`size`, `modified`) is no longer the
    // one `record` holds: another size or another modification time, to the
    // second.
    static bool changedSince(const OffloadedFile &record, qint64 size, const std::optional<QDateTime> &modified);

    // The path on the card of a file of the record.
    static QString pathOnCard(const OffloadedFile &record);

    // The files of `record` that lie below `root` now, as regular files at
    // their paths on the card, listed without walking the card: enough to
    // tell whether it is the record's card, not what was added to it.
    static QList<Listed> recordedPaths(const QString &root, const QList<OffloadedFile> &record);
};

} // namespace ravesk
