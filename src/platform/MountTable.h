#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ravesk {

struct MountedVolume;

// One line of the kernel's mount table (/proc/self/mountinfo).
struct MountEntry
{
    int mountId = 0;
    int parentId = 0;
    quint32 deviceMajor = 0;
    quint32 deviceMinor = 0;
    QString root;            // the folder of the file system mounted here ("/" for the whole one)
    QString mountPoint;      // unescaped
    QString options;         // per-mount options
    QStringList optionalFields; // shared:N, master:N, ...
    QString fileSystemType;  // "ext4", "vfat", "fuse.sshfs", ...
    QString source;          // unescaped, e.g. "/dev/sdb1"
    QString superOptions;

    bool operator==(const MountEntry &) const = default;
};

// Reading the mount table and deciding which of its entries are volumes.
class MountTable
{
public:
    static constexpr const char *defaultPath = "/proc/self/mountinfo";

    // Parses the whole text of a mountinfo file. Lines that do not have the
    // expected shape are skipped.
    static QList<MountEntry> parse(const QByteArray &text);

    // Reads and parses the file; an unreadable file gives an empty table.
    static QList<MountEntry> read(const QString &path = QString::fromLatin1(defaultPath));

    // Undoes the kernel's octal escapes ("\040" for a space, "\011", "\012", "\134").
    static QString unescape(const QByteArray &field);

    // File systems that hold no user data (proc, sysfs, cgroup, ...): never volumes.
    static bool isPseudoFileSystem(const QString &type);

    // True for the root folder and for folders at or below the places where
    // desktops mount disks for their users (/media, /run/media, /mnt) or
    // below the user's home; a path with a hidden component is never shown.
    static bool isUserVisibleMountPoint(const QString &mountPoint, const QString &homePath);

    // The folders under which desktops and administrators mount disks.
    static QStringList mountRoots();

    // True when the existing folder `folder` lies at or below one of `roots`
    // on that root's own file system, while the root is no disk of its own:
    // the disk meant to be mounted there is not, and whatever is written
    // there lands on the system disk and is hidden when the disk comes back.
    static bool awaitsDisk(const QString &folder, const QStringList &roots = mountRoots());

    // The name a user knows a file system type by ("vfat" reads "FAT32" when
    // the version is known, "exfat" reads "exFAT"); others keep the kernel's name.
    static QString describeFormat(const QString &type, const QString &version = {});

    // The volumes of a table, before anything is read from the devices: one
    // per file system, in table order. Pseudo file systems, bind mounts of a
    // sub-folder and mounts hidden under a later mount on the same folder are
    // left out; a file system mounted on several folders is listed once, at
    // its first user-visible folder (else its first folder). Name, format,
    // root and browsable flags are filled in; capacities and device flags are not.
    static QList<MountedVolume> volumes(const QList<MountEntry> &entries, const QString &homePath);
};

} // namespace ravesk
