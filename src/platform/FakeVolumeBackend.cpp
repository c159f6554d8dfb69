/*
 * Keeps a list of volumes in memory and tells both the listeners and an optional preloaded guard
 * about each change. The guard's functions are looked up by name at run time, so without it the
 * list works the same and guarding does nothing. Every change updates the list before it emits, so
 * a directly connected slot that calls volumes() sees the new state. Lookups compare a cleaned
 * path with the stored text, so mount points must be stored in clean form.
 */
#include "platform/FakeVolumeBackend.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>

namespace ravesk {

namespace {

template<typename F>
F guardFunction(const char *name)
{
    // Searches the libraries already loaded into the process; the result is null when none of them
    // defines the name.
    return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

} // namespace

FakeVolumeBackend::FakeVolumeBackend(const QList<MountedVolume> &initial, QObject *parent)
    : VolumeBackend(parent)
    , m_volumes(initial)
{
    // The initial volumes are guarded but keep their ids as given, and no signal is emitted for
    // them.
    for (const MountedVolume &v : initial)
        guard(v, true);
}

FakeVolumeBackend::~FakeVolumeBackend()
{
    // The guard outlives this object, so its folders are handed back here; otherwise later tests
    // would still have them counted.
    for (const MountedVolume &v : std::as_const(m_volumes))
        guard(v, false);
}

void FakeVolumeBackend::guard(const MountedVolume &volume, bool shown)
{
    // The system volume holds everything: only the others are guarded.
    if (volume.isRoot || volume.mountPoint.isEmpty() || volume.mountPoint == QStringLiteral("/"))
        return;
    using Guard = void (*)(const char *, int);
    static const Guard add = guardFunction<Guard>("ravesk_guard_volume");
    if (add)
        add(QFile::encodeName(volume.mountPoint).constData(), shown ? 1 : 0);
}

bool FakeVolumeBackend::guarded()
{
    return guardFunction<void (*)(const char *, int)>("ravesk_guard_volume") != nullptr;
}

bool FakeVolumeBackend::askedOnMainThread(QString *what)
{
    using Hits = int (*)();
    using Last = const char *(*)();
    static const Hits hits = guardFunction<Hits>("ravesk_guard_volume_hits");
    static const Last last = guardFunction<Last>("ravesk_guard_volume_last");
    // Without the guard, or with no hit, `what` is left untouched.
    if (!hits || hits() == 0)
        return false;
    if (what && last)
        *what = QString::fromLocal8Bit(last());
    return true;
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
    // Device 0:0 counts as not chosen. The first such volume gets minor 1000, the next 1001.
    if (v.deviceMajor == 0 && v.deviceMinor == 0)
        v.deviceMinor = m_nextMinor++;
    m_volumes.append(v);
    guard(v, true);
    Q_EMIT volumeMounted(v);
}

bool FakeVolumeBackend::removeVolume(const QString &mountPoint)
{
    const qsizetype i = indexOf(mountPoint);
    if (i < 0)
        return false;
    // Taken out as a copy, because the guard and the signal still need the volume after it has
    // left the list.
    const MountedVolume v = m_volumes.takeAt(i);
    guard(v, false);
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
    // The guard knows a folder by its path, so the old one is released before the mount point is
    // overwritten.
    guard(before, false);
    m_volumes[i].mountPoint = QDir::cleanPath(newMountPoint);
    guard(m_volumes.at(i), true);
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
    guard(m_volumes.at(i), false);
    m_volumes[i] = volume;
    guard(volume, true);
    Q_EMIT volumeChanged(volume);
    return true;
}

} // namespace ravesk
