#pragma once

#include "platform/VolumeBackend.h"

#include <QList>

#include <utility>

namespace ravesk {

// What happened between two readings of the volume list. A mount found in
// both lists (same mount of the same device) under another mount point or
// name is renamed, not unmounted and mounted again.
struct VolumeChanges
{
    QList<MountedVolume> unmounted;
    QList<std::pair<MountedVolume, MountedVolume>> renamed; // before, after
    QList<MountedVolume> changed;  // same mount point and name, other flags or format
    QList<MountedVolume> mounted;

    bool isEmpty() const
    {
        return unmounted.isEmpty() && renamed.isEmpty() && changed.isEmpty() && mounted.isEmpty();
    }

    // Capacities are not compared: they move all the time and are no news.
    static VolumeChanges between(const QList<MountedVolume> &before, const QList<MountedVolume> &after);
};

} // namespace ravesk
