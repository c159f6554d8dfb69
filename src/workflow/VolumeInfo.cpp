/*
 * Hashes a volume over the same fields its defaulted equality compares, so that two equal volumes
 * get the same hash.
 */
#include "workflow/VolumeInfo.h"

namespace ravesk {

size_t qHash(const VolumeInfo &v, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, v.url);
    seed = combine(seed, v.name);
    seed = combine(seed, v.total);
    seed = combine(seed, v.available);
    seed = combine(seed, v.removable);
    seed = combine(seed, v.internalDisk);
    seed = combine(seed, v.ejectable);
    seed = combine(seed, v.isRoot);
    // An absent format mixes in like an empty one; the presence flag that follows tells the two
    // apart.
    seed = combine(seed, v.format.value_or(QString()));
    seed = combine(seed, v.format.has_value());
    seed = combine(seed, v.cameraKind.value_or(QString()));
    seed = combine(seed, v.cameraKind.has_value());
    seed = combine(seed, v.cameraKindPending);
    return seed;
}

} // namespace ravesk
