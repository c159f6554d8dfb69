#include "platform/FakeVolumeBackend.h"

#include <QDir>

namespace ravesk {

FakeVolumeBackend::FakeVolumeBackend(const QList<MountedVolume> &initial, QObject *parent)
    : VolumeBackend(parent)
    , m_volumes(initial)
{
}

QList<MountedVolume> FakeVolumeBackend::volumes() const
{
    return m_volumes;
}

MountedVolume FakeVolumeBackend::card(const QString &mountPoint, const QString &name, qint64 total,
                                      qint64 available)
{
    MountedVolume v;
    v.mountPoint = QDir::cleanPath(mountPoint);
    v.name = name;
    v.total = total;
    v.available = available;
    v.removable = true;
    v.ejectable = true;
    v.format = QStringLiteral("exFAT");
    v.browsable = true;
    v.fileSystemType = QStringLiteral("exfat");
    v.label = name;
    return v;
}

qsizetype FakeVolumeBackend::indexOf(const QString &mountPoint) const
{
    const QString path = QDir::cleanPath(mountPoint);
    for (qsizetype i = 0; i < m_volumes.size(); ++i) {
        if (m_volumes.at(i).mountPoint == path)
            return i;
    }
    return -1;
}

void FakeVolumeBackend::addVolume(const MountedVolume &volume)
{
    MountedVolume v = volume;
    // Each mount gets its own number, and its own device unless the test
    // chose one, as the kernel does.
    v.mountId = m_nextMountId++;
    if (v.deviceMajor == 0 && v.deviceMinor == 0)
        v.deviceMinor = m_nextMinor++;
    m_volumes.append(v);
    Q_EMIT volumeMounted(v);
}

bool FakeVolumeBackend::removeVolume(const QString &mountPoint)
{
    const qsizetype i = indexOf(mountPoint);
    if (i < 0)
        return false;
    const MountedVolume v = m_volumes.takeAt(i);
    Q_EMIT volumeUnmounted(v);
    return true;
}

bool FakeVolumeBackend::renameVolume(const QString &mountPoint, const QString &newMountPoint,
                                     const QString &newName)
{
    const qsizetype i = indexOf(mountPoint);
    if (i < 0)
        return false;
    const MountedVolume before = m_volumes.at(i);
    m_volumes[i].mountPoint = QDir::cleanPath(newMountPoint);
    m_volumes[i].name = newName;
    m_volumes[i].label = newName;
    Q_EMIT volumeRenamed(before, m_volumes.at(i));
    return true;
}

bool FakeVolumeBackend::changeVolume(const MountedVolume &volume)
{
    const qsizetype i = indexOf(volume.mountPoint);
    if (i < 0)
        return false;
    m_volumes[i] = volume;
    Q_EMIT volumeChanged(volume);
    return true;
}

} // namespace ravesk
