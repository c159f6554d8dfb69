#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace ravesk {

// One drive (or, for a share, one server) under a folder, as the station
// names it.
struct DriveName
{
    // Names the drive keeps from one plugging to the next, each
    // "<kind>:<value>": "wwid:", "serial:", "id:" (a /dev/disk/by-id link),
    // "fs:" (the UUID of a file system that fills a drive with no name of
    // its own), "net:" (a server's host name, lower case).
    QStringList lasting;
    // Names that hold only while it is plugged or reachable: "blk:8:16"
    // (its device number, followed by "#" and the kernel's sequence number
    // of the plugging when known), "ip:192.168.1.10" (a server's address).
    QStringList transient;

    bool operator==(const DriveName &) const = default;
};

// What the station tells of the disk that holds a folder, read at one moment
// (a reading). Where it cannot tell which drives lie under the folder, the
// record says so, with the reason, instead of making up a name: such a folder
// can never be told apart from another.
struct DiskIdentity
{
    enum class Store {
        unknown, // the drives cannot be told: see `why`
        disk,    // local drives, in `drives`
        network, // a share: its server, in `drives`
        memory,  // tmpfs, ramfs, zram: lost with the station, a store of its own
    };

    Store store = Store::unknown;
    // Why the drives are unknown, in a few French words ("FUSE", "pas de
    // /sys", "jamais lu"); empty when they are known.
    QString why;
    QString fileSystemType; // the kernel's name ("ext4", "fuse.bindfs", "nfs4"); empty when not read
    // A name of the file system itself that outlives a re-plug ("btrfs:<uuid>",
    // "zfs:<pool>", "uuid:<uuid>"): two folders with one are on one file system.
    QString fileSystem;
    QString device;    // "major:minor" the kernel numbers the file system by, at this reading
    QString mountRoot; // the folder where that file system is mounted, as this process sees it
    QList<DriveName> drives;
    // The reading this record comes from: records of one reading were read
    // together, so their transient names compare; names of two readings
    // never prove two disks.
    QString reading;

    bool operator==(const DiskIdentity &) const = default;

    bool isKnown() const { return store != Store::unknown; }
    // Nothing was ever read (a library written before records were kept).
    bool isEmpty() const { return *this == DiskIdentity(); }

    // A record that says only why nothing is known.
    static DiskIdentity unknownBecause(const QString &why, const QString &reading = {});
    // The record a list of disk names kept by earlier versions stands for
    // ("wwid:…", "serial:…", "id:…", "btrfs:…", "blk:8:16", "net:server/share",
    // "mem:0:50", "fs:…", "dev:…"): of no reading, so that its numbers never
    // prove two disks; names it cannot place leave it unknown.
    static DiskIdentity fromNames(const QStringList &names);

    // True when `other` is the same file system, as far as can be told: by
    // its lasting name when both have one; otherwise by device number or
    // mount folder, since a disk plugged in again may get another device
    // number at its usual folder. This asks "is the folder still on the file
    // system it was known on", not "are these two disks apart" (compare).
    bool sameFileSystem(const DiskIdentity &other) const;

    // How users know the file system ("ExFAT", "MS-DOS (FAT)", "ext4");
    // empty when it was not read.
    QString formatDescription() const;
};

// What the station can say of two folders' disks.
struct DiskComparison
{
    enum class Relation {
        apart,     // positively on different drives (or servers, or memory)
        same,      // positively on one
        undecided, // cannot be told: counts as one, for safety
    };
    Relation relation = Relation::undecided;
    // Why it could not be told, in French: "disque non identifié (FUSE)",
    // "disque sans nom durable, lu à un autre moment". Empty unless undecided.
    QString why;
    // Which of the two records the reason is about: 0 or 1, -1 for both.
    int about = -1;

    bool apart() const { return relation == Relation::apart; }
};

// The one rule for "two copies on two disks": two records are apart only
// when the station positively tells their drives apart. Either record
// unknown: undecided. Drives whose lasting names meet, or whose transient
// names meet, are one. Drives are apart when they have a kind of lasting
// name in common whose values differ, or, within one reading, when their
// transient names differ. Memory is apart from any disk or share, and two
// memory stores are apart within one reading. A share is apart from local
// drives (a share this station serves itself is unknown).
DiskComparison compareDisks(const DiskIdentity &a, const DiskIdentity &b);

// True when `later` names the very drives `earlier` named: each drive of
// either has a lasting name that a drive of the other shares, or the
// device number of the same plugging ("blk:8:16#42"). A record read again
// then stands for the first at its new reading. Never for memory, a share
// named only by address, or an unknown disk.
bool sameDrives(const DiskIdentity &earlier, const DiskIdentity &later);

// The French sentence the card and the checks give for a destination whose
// disk could not be told apart: "NAV : disque non identifié (FUSE) —
// impossible de prouver une copie sur un disque distinct".
QString undecidedDiskLine(const QString &destination, const QString &why);

} // namespace ravesk
