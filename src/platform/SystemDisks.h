#pragma once

#include "platform/Disks.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace ravesk {

// This station's disks, read from the kernel: the mount table
// (/proc/self/mountinfo) for the file system under a folder, the kernel's
// view of its block devices (/sys) for the drives under a file system, the
// links of /dev/disk for the names drives and file systems give themselves.
//
// A partition stands for its drive; a device-mapper, md or bcache device for
// the devices it is made of; a loop device for the disk that holds its
// backing file, or the device its backing node names (and so on down to a
// drive); a btrfs file system, or any subvolume of it, for its devices; an
// overlay for the folder it writes to. A drive is named by what it says of
// itself (WWN, serial, by-id links), which holds from one plugging to the
// next; else by its device number, which holds only while it is plugged.
// A network share is its server; tmpfs, ramfs and zram are memory.
//
// Whatever has no drive the kernel can show is unknown, with the reason:
// FUSE views (bindfs, fuse-overlayfs, …), a virtual machine's shares
// (virtiofs, vboxsf, 9p), ZFS datasets, a share this station serves itself,
// a station without /sys.
class SystemDisks final : public Disks
{
public:
    // Where the station's tables are: a test gives tables made for its case.
    struct Layout
    {
        QString mountInfo = QStringLiteral("/proc/self/mountinfo");
        QString sys = QStringLiteral("/sys");
        QString byId = QStringLiteral("/dev/disk/by-id");
        QString byUuid = QStringLiteral("/dev/disk/by-uuid");
        // The addresses of a server's name (getaddrinfo by default).
        std::function<QStringList(const QString &host)> resolve;
        // The addresses of this station's own interfaces (getifaddrs by default).
        std::function<QStringList()> localAddresses;
    };

    SystemDisks();
    explicit SystemDisks(Layout layout);

    using Disks::identify;
    DiskIdentity identify(const QString &path, const QString &reading) const override;
    std::optional<qint64> freeBytes(const QString &path) const override;
    std::optional<qint64> freeFiles(const QString &path) const override;
    bool awaitsDisk(const QString &folder) const override;

private:
    Layout m_layout;
};

} // namespace ravesk
