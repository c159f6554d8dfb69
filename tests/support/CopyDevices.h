#pragma once

#include "OwnMounts.h"
#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ravesk::test {

// Loop devices, their mounts and the images behind them, undone in reverse
// order when the object goes. The test mounts them in a mount namespace of
// its own: nothing shows in the station's. Needs root.
class Devices
{
public:
    ~Devices()
    {
        for (auto it = m_mounts.crbegin(); it != m_mounts.crend(); ++it)
            runTool(QStringLiteral("umount"), {QStringLiteral("-l"), *it});
        for (auto it = m_loops.crbegin(); it != m_loops.crend(); ++it)
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), *it});
    }

    // A sparse image file of `mib` MiB.
    static bool makeImage(const QString &path, int mib)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.resize(qint64(mib) << 20);
    }

    // The image attached to a free loop device (its partitions read when
    // asked); the device, or empty.
    QString attach(const QString &image, bool partitions = false)
    {
        QStringList args{QStringLiteral("-f"), QStringLiteral("--show")};
        if (partitions)
            args << QStringLiteral("--partscan");
        const ToolResult r = runTool(QStringLiteral("losetup"), args << image);
        if (r.exitCode != 0) {
            qWarning("losetup: %s", r.err.constData());
            return {};
        }
        const QString device = QString::fromLatin1(r.out.trimmed());
        m_loops.append(device);
        return device;
    }

    // The node of partition `i` of `device`: the system's when it makes
    // one, else one made in `folder` from the kernel's number for it (a
    // station without udev).
    static QString partition(const QString &device, int i, const QString &folder)
    {
        const QString name = QFileInfo(device).fileName() + QStringLiteral("p") + QString::number(i);
        const QString node = QStringLiteral("/dev/") + name;
        const QString known = QStringLiteral("/sys/class/block/") + name;
        for (int wait = 0; wait < 10 && !QFile::exists(known); ++wait)
            QTest::qWait(100);
        // Some kernels leave the table of a loop device unread: have it read.
        if (!QFile::exists(known))
            runTool(QStringLiteral("partx"), {QStringLiteral("-a"), device});
        if (QFile::exists(node))
            return node;
        QFile number(known + QStringLiteral("/dev"));
        if (!number.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> parts = number.readAll().trimmed().split(':');
        if (parts.size() != 2)
            return {};
        const QString made = folder + QLatin1Char('/') + name;
        if (::mknod(QFile::encodeName(made).constData(), S_IFBLK | 0600,
                    ::makedev(parts.at(0).toUInt(), parts.at(1).toUInt()))
            != 0)
            return {};
        return made;
    }

    // A slice of `device` (or of an image file) from byte `offset`, `size`
    // bytes long, attached to a loop device of its own: over a device, the
    // backing file of that loop is a device node, as for a partition table
    // or dm-linear cutting a drive.
    QString attachSlice(const QString &device, qint64 offset, qint64 size)
    {
        const ToolResult r = runTool(QStringLiteral("losetup"),
                                     {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-o"),
                                      QString::number(offset), QStringLiteral("--sizelimit"), QString::number(size), device});
        if (r.exitCode != 0) {
            qWarning("losetup: %s", r.err.constData());
            return {};
        }
        const QString slice = QString::fromLatin1(r.out.trimmed());
        m_loops.append(slice);
        return slice;
    }

    // A FUSE view of `folder` at `where` (bindfs).
    bool view(const QString &folder, const QString &where)
    {
        if (const QString why = mountFuseView(folder, where); !why.isEmpty()) {
            qWarning("%s", qPrintable(why));
            return false;
        }
        m_mounts.append(where);
        return true;
    }

    bool format(const QString &program, const QString &device)
    {
        const QStringList args = program == QLatin1String("mkfs.btrfs") ? QStringList{QStringLiteral("-q"), QStringLiteral("-f"), device}
                                                                      : QStringList{QStringLiteral("-q"), QStringLiteral("-F"), device};
        const ToolResult r = runTool(program, args);
        if (r.exitCode != 0)
            qWarning("%s: %s", qPrintable(program), r.err.constData());
        return r.exitCode == 0;
    }

    bool mount(const QString &what, const QString &where, const QStringList &options = {})
    {
        QDir().mkpath(where);
        const ToolResult r = runTool(QStringLiteral("mount"), options + QStringList{what, where});
        if (r.exitCode != 0) {
            qWarning("mount: %s", r.err.constData());
            return false;
        }
        m_mounts.append(where);
        return true;
    }

    // A fresh ext4 image at `image`, attached and mounted at `where`.
    bool ext4(const QString &image, const QString &where)
    {
        if (!makeImage(image, 16))
            return false;
        const QString device = attach(image);
        return !device.isEmpty() && format(QStringLiteral("mkfs.ext4"), device) && mount(device, where);
    }

    // Two FUSE views (bindfs) of two folders of `disk`, at `first` and
    // `second`.
    bool twoViews(const QString &disk, const QString &first, const QString &second)
    {
        const QString raid = disk + QStringLiteral("/raid");
        const QString nav = disk + QStringLiteral("/nav");
        return QDir().mkpath(raid) && QDir().mkpath(nav) && view(raid, first) && view(nav, second);
    }

    // A disk image of 64 MiB attached to a loop device, cut in two slices by
    // two more loop devices over it (the way a partition table slices a
    // drive), each formatted and mounted at `first` and `second`.
    bool twoSlices(const QString &image, const QString &first, const QString &second)
    {
        if (!makeImage(image, 64))
            return false;
        const QString device = attach(image);
        return !device.isEmpty() && slices(device, first, second);
    }

    // A disk image of 64 MiB with two loop devices over the file itself, at
    // two offsets, each formatted and mounted at `first` and `second`.
    bool twoOffsets(const QString &image, const QString &first, const QString &second)
    {
        return makeImage(image, 64) && slices(image, first, second);
    }

private:
    // Two slices of 30 MiB of `backing` (a device or a file), at 0 and at
    // 32 MiB, formatted and mounted.
    bool slices(const QString &backing, const QString &first, const QString &second)
    {
        const QString one = attachSlice(backing, 0, qint64(30) << 20);
        const QString two = attachSlice(backing, qint64(32) << 20, qint64(30) << 20);
        return !one.isEmpty() && !two.isEmpty() && format(QStringLiteral("mkfs.ext4"), one)
               && format(QStringLiteral("mkfs.ext4"), two) && mount(one, first) && mount(two, second);
    }

public:

private:
    QStringList m_loops;
    QStringList m_mounts;
};

} // namespace ravesk::test
