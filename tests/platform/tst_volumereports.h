#pragma once

// Shared by the volume tests that mount for real.

#include "platform/VolumeBackend.h"

#include <QList>
#include <QString>

#include <utility>

namespace ravesk::test {

// What the backend reports about this test's own mounts, below `prefix`:
// other processes may mount and unmount at the same time.
struct VolumeReports
{
    QList<ravesk::MountedVolume> mounted;
    QList<ravesk::MountedVolume> unmounted;
    QList<std::pair<ravesk::MountedVolume, ravesk::MountedVolume>> renamed;

    VolumeReports(ravesk::VolumeBackend &backend, const QString &prefix)
        : m_prefix(prefix)
    {
        QObject::connect(&backend, &ravesk::VolumeBackend::volumeMounted, &backend, [this](const ravesk::MountedVolume &v) {
            if (ours(v))
                mounted.append(v);
        });
        QObject::connect(&backend, &ravesk::VolumeBackend::volumeUnmounted, &backend, [this](const ravesk::MountedVolume &v) {
            if (ours(v))
                unmounted.append(v);
        });
        QObject::connect(&backend, &ravesk::VolumeBackend::volumeRenamed, &backend,
                         [this](const ravesk::MountedVolume &before, const ravesk::MountedVolume &after) {
                             if (ours(before) || ours(after))
                                 renamed.append({before, after});
                         });
    }

private:
    bool ours(const ravesk::MountedVolume &v) const
    {
        return !m_prefix.isEmpty() && v.mountPoint.startsWith(m_prefix + QLatin1Char('/'));
    }

    const QString &m_prefix; // read at each report: the folder may be made after the backend
};

} // namespace ravesk::test
