/*
 * Compares two volume lists by mount identity: one pass over the old list finds what went, one
 * over the new list sorts the rest into mounted, renamed or changed.
 */
#include "platform/VolumeChanges.h"

namespace ravesk {

namespace {

const MountedVolume *findSame(const QList<MountedVolume> &list, const MountedVolume &v)
{
    for (const MountedVolume &other : list) {
        if (other.sameMount(v))
            return &other;
    }
    return nullptr;
}

bool sameDescription(const MountedVolume &a, const MountedVolume &b)
{
    // Levelling the volatile fields on a copy lets the defaulted == compare all the others,
    // including any added later.
    MountedVolume x = a;
    x.total = b.total;
    x.available = b.available;
    x.fileSystemId = b.fileSystemId; // read with the capacity, and as unreliable
    return x == b;
}

} // namespace

VolumeChanges VolumeChanges::between(const QList<MountedVolume> &before, const QList<MountedVolume> &after)
{
    VolumeChanges changes;
    for (const MountedVolume &old : before) {
        if (!findSame(after, old))
            changes.unmounted.append(old);
    }
    for (const MountedVolume &now : after) {
        const MountedVolume *old = findSame(before, now);
        // The first match wins: a volume with both a new name and new flags is listed only as
        // renamed.
        if (!old)
            changes.mounted.append(now);
        else if (old->mountPoint != now.mountPoint || old->name != now.name)
            changes.renamed.append({*old, now});
        else if (!sameDescription(*old, now))
            changes.changed.append(now);
    }
    return changes;
}

} // namespace ravesk
