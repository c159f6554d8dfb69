#pragma once

// Shared by the offload sheet's tests: the production the sheet works on and
// the cards that mount.

#include "../workflow/WorkflowFixture.h"

#include "model/LibraryStore.h"
#include "platform/FakeVolumeBackend.h"

#include <functional>

namespace ravesk::test {

inline void changeProduction(LibraryStore &store, const std::function<void(Project &)> &change)
{
    Project p = store.project();
    change(p);
    store.setProject(p);
}

// "Film": two copies required, the automatic start after `delay` seconds, and
// two destinations, "RAID" and "Navette", folders of `disks`.
inline void filmProduction(LibraryStore &store, CardTree &disks, int delay)
{
    changeProduction(store, [&](Project &p) {
        p.name = QStringLiteral("Film");
        p.requiredCopies = 2;
        p.autoStart = true;
        p.autoStartDelay = delay;
        p.destinations = {destination(QStringLiteral("RAID"), disks.path("RAID")),
                          destination(QStringLiteral("Navette"), disks.path("Navette"))};
    });
}

// A camera card of two clips, mounted under `name`.
inline void mountCard(CardTree &cards, FakeVolumeBackend &backend, const QString &name)
{
    cards.addFile(name + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0001.MP4"), 3000, 1);
    cards.addFile(name + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0002.MP4"), 5000, 2);
    backend.addVolume(FakeVolumeBackend::card(cards.path(name), name, 1 << 20, 8000));
}

} // namespace ravesk::test
