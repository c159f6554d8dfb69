#pragma once

#include "platform/DiskIdentity.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ravesk {

// The one service that says which disk holds a folder, and what a copy
// needs to know of that disk beyond its identity (its free room, whether it
// is mounted at all). Every answer reads the file system and may block as
// long as the disk does (a network server that no longer answers, a stopped
// FUSE daemon): it is asked on a worker thread, never on the main thread
// (see DiskReading for the way there and back).
class Disks
{
public:
    virtual ~Disks() = default;

    // The disk under each path, read together: the records share one
    // reading. A path that does not exist yet is answered for its nearest
    // existing parent folder.
    QList<DiskIdentity> identify(const QStringList &paths) const;
    DiskIdentity identify(const QString &path) const;
    // The disk under one path, as part of the reading `reading`.
    virtual DiskIdentity identify(const QString &path, const QString &reading) const = 0;

    // Free bytes on the volume that holds the path (or its nearest existing
    // parent); none when it cannot be read.
    virtual std::optional<qint64> freeBytes(const QString &path) const = 0;
    // Files (inodes) that may still be made on that volume; none when it
    // cannot be read or the file system sets no limit.
    virtual std::optional<qint64> freeFiles(const QString &path) const = 0;
    // True when the existing folder is an empty place on the system disk
    // where a disk is meant to be mounted and is not.
    virtual bool awaitsDisk(const QString &folder) const = 0;

    // The lane reads of `path` wait in (see DiskReading): the file system
    // that holds it. Asked on the main thread: it never reads a disk.
    virtual QString laneOf(const QString &path) const;

    // A new reading's name.
    static QString newReading();
};

} // namespace ravesk
