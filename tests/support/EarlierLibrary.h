#pragma once

// A library file as the station wrote it before the disks under each copy
// were recorded with the card: cards whose clips were stored at two copies,
// their destinations carrying no disk. Header-only.

#include "CardTree.h"

#include "model/AppPaths.h"
#include "model/LibraryStoreFiles.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace ravesk::test {

// One card: two files (1000 and 2000 bytes) copied to `first` and `second`,
// both proven on both, each clip stored at two copies. `disks`, when given,
// is the JSON of the list of disk names earlier versions kept.
inline QString earlierCard(const QUuid &id, const QString &roll, const QString &first, const QString &second,
                           const QString &disks = {})
{
    const QString card = QStringLiteral(R"({"id": "%1", "camera": "A", "roll": "%2", "volumeName": "%2",
         "destinationPaths": ["%3", "%4"], %5 "status": "verified",
         "started": "2026-03-02T09:00:00Z", "finished": "2026-03-02T09:05:00Z", "totalBytes": 3000, "fileCount": 2,
         "files": [{"relativePath": "CLIP/C0001.MP4", "size": 1000, "hash": "aa", "status": "verified",
                    "verifiedDestinations": [0, 1]},
                   {"relativePath": "CLIP/C0002.MP4", "size": 2000, "hash": "bb", "status": "verified",
                    "verifiedDestinations": [0, 1]}],
         "clips": [{"id": "%6", "fileName": "C0001.MP4", "relativePath": "CLIP/C0001.MP4",
                    "files": ["CLIP/C0001.MP4"], "verifiedCopies": 2},
                   {"id": "%7", "fileName": "C0002.MP4", "relativePath": "CLIP/C0002.MP4",
                    "files": ["CLIP/C0002.MP4"], "verifiedCopies": 2}]})");
    return card.arg(id.toString(QUuid::WithoutBraces), roll, first, second,
                    disks.isEmpty() ? QString() : QStringLiteral("\"destinationDisks\": ") + disks + QLatin1Char(','),
                    QUuid::createUuid().toString(QUuid::WithoutBraces),
                    QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// The copies of a card of earlierCard() in `folder` of `tree`.
inline void writeEarlierCopies(CardTree &tree, const QString &folder)
{
    tree.addFile(folder + QStringLiteral("/CLIP/C0001.MP4"), 1000, 1);
    tree.addFile(folder + QStringLiteral("/CLIP/C0002.MP4"), 2000, 2);
}

// The library file of a production "Film" (two copies required, its
// destinations labelled and placed as `destinations` says) holding `cards`
// in one day, written where the store reads it. False when it cannot be.
inline bool writeEarlierLibrary(const QList<QPair<QString, QString>> &destinations, const QStringList &cards)
{
    QStringList listed;
    for (qsizetype i = 0; i < destinations.size(); ++i)
        listed.append(QStringLiteral(R"({"id": "55555555-0000-0000-0000-%1", "label": "%2", "path": "%3"})")
                          .arg(i + 1, 12, 10, QLatin1Char('0'))
                          .arg(destinations.at(i).first, destinations.at(i).second));
    const QString library = QStringLiteral(R"({
  "currentProjectID": "11111111-0000-0000-0000-000000000001",
  "projects": [{
    "id": "11111111-0000-0000-0000-000000000001", "name": "Film", "requiredCopies": 2,
    "destinations": [%1],
    "currentDayID": "22222222-0000-0000-0000-000000000001",
    "days": [{"id": "22222222-0000-0000-0000-000000000001", "date": "2026-03-02T08:00:00Z", "number": 1,
              "cards": [%2]}]
  }]
})")
                                .arg(listed.join(QLatin1Char(',')), cards.join(QLatin1Char(',')));
    if (!QDir().mkpath(AppPaths::support()))
        return false;
    QFile f(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName());
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(library.toUtf8()) == library.toUtf8().size();
}

} // namespace ravesk::test
