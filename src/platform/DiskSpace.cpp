#include "platform/DiskSpace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace ravesk {

QString DiskSpace::nearestExisting(const QString &path)
{
    QString p = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    struct stat st;
    while (p != QLatin1String("/") && ::stat(QFile::encodeName(p).constData(), &st) != 0) {
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        p = slash > 0 ? p.left(slash) : QStringLiteral("/");
    }
    return p;
}

std::optional<qint64> DiskSpace::free(const QString &path)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(nearestExisting(path)).constData(), &fs) != 0)
        return std::nullopt;
    // Linux has a single figure: the blocks an unprivileged writer may use.
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

std::optional<qint64> DiskSpace::freeFiles(const QString &path)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(nearestExisting(path)).constData(), &fs) != 0)
        return std::nullopt;
    // File systems that make inodes as they go (btrfs, many FUSE ones)
    // report no total.
    if (fs.f_files == 0)
        return std::nullopt;
    return qint64(fs.f_favail);
}

} // namespace ravesk
