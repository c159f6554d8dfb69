#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ravesk {

// What the workflow needs to know about the volumes under its folders: which
// volume holds a path, how much room it has, and how the system describes its
// file system. Each answer is absent when it cannot be read. Tests inject a
// probe that maps folders onto made-up disks.
class VolumeProbe
{
public:
    virtual ~VolumeProbe() = default;

    // Root folder of the volume that holds the path.
    virtual std::optional<QString> volumeRoot(const QString &path) const = 0;
    // Free bytes on the volume that holds the path.
    virtual std::optional<qint64> freeBytes(const QString &path) const = 0;
    // The file system's description for the volume whose root is given
    // ("exFAT", "MS-DOS (FAT32)", "ext4", ...).
    virtual std::optional<QString> formatDescription(const QString &volumeRoot) const = 0;
    // The physical disks under the path (see FileSystems::physicalDisks):
    // two paths whose lists meet (FileSystems::sameDisk) are on one disk,
    // whatever folders, mount points or file systems lead to them. By
    // default the volume root stands for its disk.
    virtual QStringList disks(const QString &path) const
    {
        const std::optional<QString> root = volumeRoot(path);
        return root ? QStringList{QStringLiteral("volume:") + *root} : QStringList();
    }
    // True when the existing folder is an empty place on the system disk
    // where a disk is meant to be mounted and is not.
    virtual bool awaitsDisk(const QString &) const { return false; }
};

// The real volumes of this station.
class SystemVolumeProbe final : public VolumeProbe
{
public:
    std::optional<QString> volumeRoot(const QString &path) const override;
    std::optional<qint64> freeBytes(const QString &path) const override;
    std::optional<QString> formatDescription(const QString &volumeRoot) const override;
    QStringList disks(const QString &path) const override;
    bool awaitsDisk(const QString &folder) const override;
};

} // namespace ravesk
