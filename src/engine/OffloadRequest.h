#pragma once

#include "engine/CardReading.h"
#include "engine/MHLCreator.h"
#include "model/Enums.h"
#include "model/OffloadedFile.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ravesk {

// One attempt of one offload, as the workflow center asks for it.
struct OffloadRequest
{
    QString sourceRoot;          // the folder or volume root to offload
    QStringList destinations;    // resolved destination folders; a position here is the index everywhere else
    // For each destination, the folder it lies in that must already be there
    // (the disk or the production's destination folder): only folders below
    // it are created. Missing or empty: the destination's nearest existing
    // folder.
    QStringList destinationRoots;
    HashAlgorithm algorithm = HashAlgorithm::xxh64;
    VerifyMode verifyMode = VerifyMode::readBack;
    bool verifySource = true;    // re-read every secured source file after copying
    bool writeMHL = true;        // seal each destination with an ASC MHL generation
    ConflictPolicy conflict = ConflictPolicy::keepBoth;
    QString renameTemplate;      // renaming template for media files; blank: no renaming
    QString roll;
    QString camera;
    QStringList ignore;          // file-name patterns of files and folders left out
    // File-name patterns left out at the source's root only, not below it
    // (a copy read as a source leaves its own history out, not the histories
    // the card holds in its folders).
    QStringList ignoreAtRoot;
    qint64 bufferSize = 8 * 1024 * 1024; // bytes per read, at least 1
    MHLCreator creator;
    QList<OffloadedFile> skip;   // records of an earlier attempt; the secured ones are not copied again
    // The skip list is the whole record of this very card and the
    // destinations are its own folders (a relaunch, a take-up). The card at
    // the source is read against that record first (CardReading): another
    // card is refused before anything is copied, moved or withdrawn. And a
    // file at a card's path in those folders that no record accounts for is
    // taken as an earlier copy of this card (one a stop cut short before its
    // record was kept): set aside when it does not hold the card's bytes,
    // never left at the card's path with the copy under another name.
    bool takesUpCard = false;
    // With `takesUpCard` and a record that kept no file of its own (a stop
    // before any was recorded, a refusal before the copy): what the card's
    // other records in its folders hold of it, which the card at the source
    // must agree with as it must with the histories placed there.
    QList<CardReading::Left> leftBefore;
    // Paths below the destinations that other cards' records hold there:
    // never taken as this card's, whatever `takesUpCard` says.
    QSet<QString> othersFiles;
    // By path relative to the source: the checksum a file must give as it
    // is read (an extra copy read from a copy of the card holds it to the
    // card's checksums). A file read otherwise is not placed anywhere.
    QHash<QString, QString> expected;
    // By path relative to the source, when set: the only files read,
    // the rest of the source left out (its folders are still made). An
    // extra copy read from a copy carries what that copy proves of the
    // card, never the bytes of a file the copy does not prove (written
    // wrong, or no longer the card's), nor what else lies in its folder.
    std::optional<QSet<QString>> only;
};

} // namespace ravesk
