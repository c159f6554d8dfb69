#include "workflow/VolumeMonitor.h"

#include "model/CameraDetector.h"
#include "platform/DiskReading.h"
#include "platform/VolumeBackend.h"

#include <QCollator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace ravesk {

namespace {

// One mount of one file system: a card taken out and put back is asked again.
QString mountKey(const MountedVolume &m)
{
    return m.mountPoint + QLatin1Char('\n') + QString::number(m.mountId) + QLatin1Char(' ')
           + QString::number(m.deviceMajor) + QLatin1Char(':') + QString::number(m.deviceMinor);
}

} // namespace

VolumeMonitor::VolumeMonitor(VolumeBackend *backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    refresh();
    if (!backend)
        return;
    // The backend has already read the table when it reports, so each
    // report only asks for a fresh reading of its list.
    connect(backend, &VolumeBackend::volumeMounted, this, [this] { refresh(); });
    connect(backend, &VolumeBackend::volumeUnmounted, this, [this] { refresh(); });
    connect(backend, &VolumeBackend::volumeRenamed, this, [this] { refresh(); });
    connect(backend, &VolumeBackend::volumeChanged, this, [this] { refresh(); });
}

QList<VolumeInfo> VolumeMonitor::sources() const
{
    QList<VolumeInfo> out;
    for (const VolumeInfo &v : m_volumes)
        if (v.isOffloadable())
            out.append(v);
    return out;
}

VolumeInfo VolumeMonitor::info(const MountedVolume &m)
{
    VolumeInfo v;
    v.url = QUrl::fromLocalFile(m.mountPoint);
    v.name = m.name.isEmpty() ? QFileInfo(m.mountPoint).fileName() : m.name;
    v.total = m.total;
    v.available = m.available;
    v.removable = m.removable;
    v.internalDisk = m.internalDisk;
    v.ejectable = m.ejectable;
    v.isRoot = m.isRoot;
    if (!m.format.isEmpty())
        v.format = m.format;
    return v;
}

bool VolumeMonitor::mayHoldCamera(const MountedVolume &m)
{
    return (m.removable || m.ejectable) && !m.isRoot;
}

void VolumeMonitor::askCameraKind(const MountedVolume &m, const QString &key)
{
    if (m_asking.contains(key))
        return;
    m_asking.insert(key);
    const QString folder = m.mountPoint;
    DiskReading::runAt<std::optional<QString>>(
        this, folder, [folder] { return CameraDetector::detect(folder); },
        [this, key](std::optional<QString> kind) {
            m_asking.remove(key);
            m_kinds.insert(key, kind);
            refresh();
        });
}

void VolumeMonitor::refresh()
{
    QList<VolumeInfo> list;
    QSet<QString> present;
    if (m_backend) {
        for (const MountedVolume &m : m_backend->volumes()) {
            if (!m.browsable)
                continue;
            VolumeInfo v = info(m);
            if (mayHoldCamera(m)) {
                const QString key = mountKey(m);
                present.insert(key);
                const auto known = m_kinds.constFind(key);
                if (known != m_kinds.cend()) {
                    v.cameraKind = *known;
                } else {
                    v.cameraKindPending = true;
                    askCameraKind(m, key);
                }
            }
            list.append(v);
        }
    }
    // Mounts gone are forgotten; an answer still to come for one is dropped
    // with it.
    for (auto it = m_kinds.begin(); it != m_kinds.end();)
        it = present.contains(it.key()) ? std::next(it) : m_kinds.erase(it);

    // The file browser's order: case ignored, digit runs by value
    // ("Untitled 2" before "Untitled 10"); equal names keep the backend's order.
    QCollator collator(QLocale(QLocale::French, QLocale::France));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&collator](const VolumeInfo &a, const VolumeInfo &b) {
        if (a.isRoot != b.isRoot)
            return a.isRoot;
        return collator.compare(a.name, b.name) < 0;
    });

    if (list != m_volumes) {
        m_volumes = list;
        Q_EMIT volumesChanged();
    }

    QList<VolumeInfo> fresh;
    QSet<QString> seen;
    for (const VolumeInfo &v : std::as_const(m_volumes)) {
        const QString path = v.url.path();
        // A card whose family is still looked for is announced once it is
        // known; the first inventory is never announced.
        if (v.cameraKindPending && !m_firstLoad) {
            if (m_seen.contains(path))
                seen.insert(path);
            continue;
        }
        if (v.isOffloadable() && !m_seen.contains(path))
            fresh.append(v);
        seen.insert(path);
    }
    m_seen = seen;

    if (m_firstLoad) {
        m_firstLoad = false;
        return;
    }
    for (const VolumeInfo &v : std::as_const(fresh)) {
        // The handler may mount, eject or refresh in turn; it gets a copy.
        if (m_onMount)
            m_onMount(v);
    }
}

} // namespace ravesk
