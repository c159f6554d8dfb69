#pragma once

#include "model/CardOffload.h"

namespace ravesk::test {

// Each destination folder of `card` on a drive of its own, the drives read
// together when the copy was proven: what the station records for copy
// disks it tells apart. Destination i is on drive "drive-i".
inline void onSeparateDrives(CardOffload &card)
{
    for (qsizetype i = 0; i < card.destinationPaths.size(); ++i) {
        DiskIdentity d;
        d.store = DiskIdentity::Store::disk;
        d.fileSystemType = QStringLiteral("ext4");
        d.mountRoot = card.destinationPaths.at(i);
        d.reading = QStringLiteral("fixture");
        d.drives = {DriveName{{QStringLiteral("serial:drive-") + QString::number(i)}, {}}};
        card.setDiskOf(int(i), d);
    }
}

// A disk of the drives `names` (each a lasting "serial:" name), read in
// `reading`; a disk nobody could name when `names` is empty.
inline DiskIdentity drivesNamed(const QStringList &names, const QString &reading = QStringLiteral("r1"))
{
    DiskIdentity d;
    if (names.isEmpty())
        return d;
    d.store = DiskIdentity::Store::disk;
    d.reading = reading;
    for (const QString &n : names)
        d.drives.append(DriveName{{QStringLiteral("serial:") + n}, {}});
    return d;
}

} // namespace ravesk::test
