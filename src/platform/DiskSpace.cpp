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

std::optional<QString> DiskSpace::volumeURL(const QString &path)
{
    // Up the real path while the device stays the same: the last folder
    // before the device changes (or "/") is the mount point.
    QString p = QFileInfo(nearestExisting(path)).canonicalFilePath();
    if (p.isEmpty())
        return std::nullopt;
    struct stat st;
    if (::stat(QFile::encodeName(p).constData(), &st) != 0)
        return std::nullopt;
    const dev_t device = st.st_dev;
    while (p != QLatin1String("/")) {
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash > 0 ? p.left(slash) : QStringLiteral("/");
        if (::stat(QFile::encodeName(parent).constData(), &st) != 0 || st.st_dev != device)
            break;
        p = parent;
    }
    return p;
}

} // namespace ravesk
