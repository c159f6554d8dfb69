/*
 * Answers each question about the station's real volumes by handing it to the platform helpers;
 * the file system's description alone is worked out here, from the type name Qt reports.
 */
#include "workflow/VolumeProbe.h"

#include "platform/DiskSpace.h"
#include "platform/FileSystemIdentity.h"
#include "platform/MountTable.h"

#include <QStorageInfo>

namespace ravesk {

std::optional<QString> SystemVolumeProbe::volumeRoot(const QString &path) const
{
    return DiskSpace::volumeURL(path);
}

std::optional<qint64> SystemVolumeProbe::freeBytes(const QString &path) const
{
    return DiskSpace::free(path);
}

std::optional<QString> SystemVolumeProbe::formatDescription(const QString &volumeRoot) const
{
    const QStorageInfo info(volumeRoot);
    if (!info.isValid())
        return std::nullopt;
    // An empty type counts as unreadable and gives no answer, like an invalid volume.
    const QString type = QString::fromLatin1(info.fileSystemType());
    if (type.isEmpty())
        return std::nullopt;
    // Described the way users know these file systems from their cameras.
    const QString lower = type.toLower();
    if (lower == QLatin1String("exfat"))
        return QStringLiteral("ExFAT");
    if (lower == QLatin1String("vfat") || lower == QLatin1String("msdos") || lower == QLatin1String("fat"))
        return QStringLiteral("MS-DOS (FAT)");
    // Other types keep the system's own spelling, since the lower-cased copy serves the
    // comparisons alone: "ext4" comes back as "ext4".
    return type;
}

QStringList SystemVolumeProbe::disks(const QString &path) const
{
    return fileSystems().physicalDisks(DiskSpace::nearestExisting(path));
}

bool SystemVolumeProbe::awaitsDisk(const QString &folder) const
{
    return MountTable::awaitsDisk(folder);
}

} // namespace ravesk
