#pragma once

#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

namespace ravesk::test {

// An ext4 image attached to a loop device and mounted; everything is undone
// when the object goes.
class LoopVolume
{
public:
    LoopVolume(const QString &folder, const QString &name, qint64 sizeMiB,
               const QStringList &mkfsOptions = {}, const QString &mountOptions = {})
    {
        m_image = folder + QLatin1Char('/') + name + QStringLiteral(".img");
        m_mountPoint = folder + QLatin1Char('/') + name;
        QFile img(m_image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(sizeMiB << 20))
            return;
        img.close();
        if (runTool(QStringLiteral("mkfs.ext4"), QStringList{QStringLiteral("-q"), QStringLiteral("-F")} + mkfsOptions + QStringList{m_image}).exitCode != 0)
            return;
        const ToolResult loop = runTool(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image});
        if (loop.exitCode != 0)
            return;
        m_device = QString::fromLatin1(loop.out.trimmed());
        QDir().mkpath(m_mountPoint);
        QStringList mountArgs{m_device, m_mountPoint};
        if (!mountOptions.isEmpty())
            mountArgs << QStringLiteral("-o") << mountOptions;
        if (runTool(QStringLiteral("mount"), mountArgs).exitCode != 0)
            return;
        m_mounted = true;
    }
    ~LoopVolume()
    {
        if (m_mounted)
            runTool(QStringLiteral("umount"), {m_mountPoint});
        if (!m_device.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
        QFile::remove(m_image);
    }
    bool isValid() const { return m_mounted; }
    QString root() const { return m_mountPoint; }

    // Cuts the device to its first `bytes`: every later read or write
    // beyond fails with an input-output error, as on a failing disk.
    bool shrink(qint64 bytes) const
    {
        return QFile(m_image).resize(bytes)
               && runTool(QStringLiteral("losetup"), {QStringLiteral("-c"), m_device}).exitCode == 0;
    }

    // Bytes read from the device since it was attached.
    qint64 bytesRead() const
    {
        QFile stat(QStringLiteral("/sys/block/") + QFileInfo(m_device).fileName() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        return fields.size() > 2 ? fields.at(2).toLongLong() * 512 : -1;
    }

    // Inverts `length` bytes of the file at `path` (on this volume), starting
    // at byte `offset`, on the device itself: whatever pages of the file are
    // still in memory keep the old bytes. False when the bytes could not be
    // located or written.
    bool spoilOnDevice(const QString &path, qint64 offset, int length) const
    {
        const qint64 at = physicalOffset(path, offset);
        if (at < 0)
            return false;
        QFile img(m_image);
        if (!img.open(QIODevice::ReadWrite) || !img.seek(at))
            return false;
        QByteArray bytes = img.read(length);
        if (bytes.size() != length)
            return false;
        for (char &c : bytes)
            c = char(~c);
        return img.seek(at) && img.write(bytes) == length && img.flush();
    }

    // Where byte `offset` of a file lies on its volume's device; -1 unknown.
    static qint64 physicalOffset(const QString &path, qint64 offset)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        constexpr unsigned maxExtents = 64;
        std::vector<char> raw(sizeof(fiemap) + maxExtents * sizeof(fiemap_extent));
        auto *map = reinterpret_cast<fiemap *>(raw.data());
        map->fm_start = 0;
        map->fm_length = FIEMAP_MAX_OFFSET;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = maxExtents;
        const int rc = ::ioctl(fd, FS_IOC_FIEMAP, map);
        ::close(fd);
        if (rc != 0)
            return -1;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent &e = map->fm_extents[i];
            const qint64 start = qint64(e.fe_logical);
            if (offset >= start && offset < start + qint64(e.fe_length))
                return qint64(e.fe_physical) + (offset - start);
        }
        return -1;
    }

private:
    QString m_image;
    QString m_mountPoint;
    QString m_device;
    bool m_mounted = false;
};

// Writes back what is dirty and drops every clean page: the next reads go
// to the devices. Needs root.
inline void dropCaches()
{
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (f.open(QIODevice::WriteOnly))
        f.write("3\n");
}

// An exFAT image attached to a loop device and mounted through FUSE
// (exfat-fuse): a file system that does not tell capitals from small
// letters and refuses names with ":" and the like, as camera cards and
// shuttle disks formatted elsewhere do. Everything is undone when the object
// goes. `why()` says what was missing when it is not valid.
class ExfatVolume
{
public:
    ExfatVolume(const QString &folder, const QString &name, qint64 sizeMiB, const QString &mountOptions = {})
    {
        for (const char *tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"})
            if (!hasTool(QString::fromLatin1(tool))) {
                m_why = QStringLiteral("needs %1 (scripts/install-deps installs exfatprogs and exfat-fuse)")
                            .arg(QString::fromLatin1(tool));
                return;
            }
        m_image = folder + QLatin1Char('/') + name + QStringLiteral(".img");
        m_mountPoint = folder + QLatin1Char('/') + name;
        QFile img(m_image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(sizeMiB << 20)) {
            m_why = QStringLiteral("cannot make ") + m_image;
            return;
        }
        img.close();
        const ToolResult made = runTool(QStringLiteral("mkfs.exfat"), {m_image});
        if (made.exitCode != 0) {
            m_why = QStringLiteral("mkfs.exfat failed: ") + QString::fromUtf8(made.err);
            return;
        }
        const ToolResult loop = runTool(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image});
        if (loop.exitCode != 0) {
            m_why = QStringLiteral("no loop device: ") + QString::fromUtf8(loop.err);
            return;
        }
        m_device = QString::fromLatin1(loop.out.trimmed());
        QDir().mkpath(m_mountPoint);
        QStringList args{m_device, m_mountPoint};
        if (!mountOptions.isEmpty())
            args << QStringLiteral("-o") << mountOptions;
        const ToolResult mounted = runTool(QStringLiteral("mount.exfat-fuse"), args);
        if (mounted.exitCode != 0) {
            m_why = QStringLiteral("mount.exfat-fuse failed: ") + QString::fromUtf8(mounted.err + mounted.out);
            return;
        }
        m_mounted = true;
    }
    ~ExfatVolume()
    {
        if (m_mounted)
            runTool(QStringLiteral("umount"), {m_mountPoint});
        if (!m_device.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
        if (!m_image.isEmpty())
            QFile::remove(m_image);
    }
    ExfatVolume(const ExfatVolume &) = delete;
    ExfatVolume &operator=(const ExfatVolume &) = delete;

    bool isValid() const { return m_mounted; }
    QString why() const { return m_why; }
    QString root() const { return m_mountPoint; }

private:
    QString m_image;
    QString m_mountPoint;
    QString m_device;
    QString m_why;
    bool m_mounted = false;
};

} // namespace ravesk::test
