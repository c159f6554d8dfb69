#include "workflow/VolumeMonitor.h"

#include "model/CameraDetector.h"
#include "platform/VolumeBackend.h"

#include <QCollator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace ravesk {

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
    if ((m.removable || m.ejectable) && !m.isRoot)
        v.cameraKind = CameraDetector::detect(m.mountPoint);
    return v;
}

void VolumeMonitor::refresh()
{
    QList<VolumeInfo> list;
    if (m_backend) {
        for (const MountedVolume &m : m_backend->volumes()) {
            if (m.browsable)
                list.append(info(m));
        }
    }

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
