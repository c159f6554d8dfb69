#pragma once

// Shared by the offload sheet's tests: the production the sheet works on and
// the cards that mount.

#include "../workflow/WorkflowFixture.h"

#include "app/MainWindow.h"
#include "app/RootView.h"
#include "model/LibraryStore.h"
#include "platform/FakeVolumeBackend.h"
#include "screens/offload/OffloadSheet.h"

#include <QDialog>
#include <QTest>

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

// Shows the main window at the tests' size and leaves the production sheet
// a first start may open; false when the window never shows.
inline bool showMainWindow(MainWindow &window)
{
    window.resize(1440, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    if (QDialog *sheet = window.root()->openSheet())
        sheet->reject();
    return QTest::qWaitFor([&window] { return !window.root()->openSheet(); });
}

// The offload sheet the main window shows, once it is up; none after 5 s.
inline OffloadSheet *shownOffloadSheet(MainWindow &window)
{
    OffloadSheet *sheet = nullptr;
    const auto found = [&] {
        sheet = qobject_cast<OffloadSheet *>(window.root()->openSheet());
        return sheet && sheet->isVisible();
    };
    return QTest::qWaitFor(found, 5000) ? sheet : nullptr;
}

} // namespace ravesk::test
