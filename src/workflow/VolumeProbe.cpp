#include "workflow/VolumeProbe.h"

#include "workflow/PathRules.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace ravesk {

namespace {

// The volume of a folder that does not exist yet is the one of its nearest
// existing parent.
QStorageInfo storageOf(const QString &path)
{
    QString p = PathRules::standardized(path);
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        const int slash = p.lastIndexOf(QLatin1Char('/'));
        p = slash <= 0 ? QStringLiteral("/") : p.left(slash);
        if (p == QLatin1String("/"))
            break;
    }
    if (p.isEmpty())
        return QStorageInfo();
    QStorageInfo info(p);
    return info.isValid() ? info : QStorageInfo();
}

} // namespace

std::optional<QString> SystemVolumeProbe::volumeRoot(const QString &path) const
{
    const QStorageInfo info = storageOf(path);
    if (!info.isValid() || info.rootPath().isEmpty())
        return std::nullopt;
    return info.rootPath();
}

std::optional<qint64> SystemVolumeProbe::freeBytes(const QString &path) const
{
    const QStorageInfo info = storageOf(path);
    if (!info.isValid() || info.bytesAvailable() < 0)
        return std::nullopt;
    return info.bytesAvailable();
}

std::optional<QString> SystemVolumeProbe::formatDescription(const QString &volumeRoot) const
{
    const QStorageInfo info(volumeRoot);
    if (!info.isValid())
        return std::nullopt;
    const QString type = QString::fromLatin1(info.fileSystemType());
    if (type.isEmpty())
        return std::nullopt;
    // Described the way users know these file systems from their cameras.
    const QString lower = type.toLower();
    if (lower == QLatin1String("exfat"))
        return QStringLiteral("ExFAT");
    if (lower == QLatin1String("vfat") || lower == QLatin1String("msdos") || lower == QLatin1String("fat"))
        return QStringLiteral("MS-DOS (FAT)");
    return type;
}

} // namespace ravesk
