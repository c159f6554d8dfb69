/*
 * Checks which mounted volumes the monitor lists, which it offers as card sources, and which it
 * announces as newly arrived. A FakeVolumeBackend reports volumes being added, changed, renamed or
 * removed, and the monitor updates its list at once. The search for the camera family answers
 * later through the event loop, and the announcement waits for that answer. The tests therefore
 * check the list directly after a backend call, and use QTRY or a short wait for announcements.
 * CardTree supplies real folders where a camera layout has to be found.
 */
#include "CardTree.h"
#include "TestMain.h"

#include "platform/FakeVolumeBackend.h"
#include "workflow/VolumeMonitor.h"

#include <QSignalSpy>
#include <QTest>

using namespace ravesk;
using ravesk::test::CardTree;

namespace {

// Internal and neither removable nor ejectable, so it is listed but is no source. The root flag is
// what puts it at the head of the list.
MountedVolume systemVolume(const QString &name = QStringLiteral("Système"))
{
    MountedVolume v;
    v.mountPoint = QStringLiteral("/");
    v.name = name;
    v.isRoot = true;
    v.internalDisk = true;
    v.browsable = true;
    v.format = QStringLiteral("ext4");
    return v;
}

// Leaves removable and ejectable unset, which is what keeps it out of the announcements. A test
// that needs a card reader sets ejectable on the result.
MountedVolume internalDisk(const QString &mountPoint, const QString &name)
{
    MountedVolume v;
    v.mountPoint = mountPoint;
    v.name = name;
    v.internalDisk = true;
    v.browsable = true;
    v.total = 1000;
    v.available = 400;
    return v;
}

// Keeps the order of the list, since several tests compare that order.
QStringList names(const QList<VolumeInfo> &list)
{
    QStringList out;
    for (const VolumeInfo &v : list)
        out.append(v.name);
    return out;
}

// Every announcement the monitor makes.
struct Announcements
{
    QList<VolumeInfo> heard;
    // The callback holds a pointer to this object, so it has to stay where it is, neither copied
    // nor moved, as long as the monitor can announce.
    explicit Announcements(VolumeMonitor &monitor)
    {
        monitor.setOnMount([this](const VolumeInfo &v) { heard.append(v); });
    }
    QStringList paths() const
    {
        QStringList out;
        for (const VolumeInfo &v : heard)
            out.append(v.url.toLocalFile());
        return out;
    }
};

} // namespace

class TestVolumeMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstInventoryIsListedButNotAnnounced();
    void systemVolumeFirstThenNamesInBrowserOrder_data();
    void systemVolumeFirstThenNamesInBrowserOrder();
    void newCardIsAnnouncedOnceWithItsListing();
    void onlyOffloadableVolumesAreAnnounced();
    void unmountedCardIsAnnouncedAgainWhenItComesBack();
    void renamedCardIsAnnouncedUnderItsNewFolder();
};

void TestVolumeMonitor::firstInventoryIsListedButNotAnnounced()
{
    CardTree card;
    card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 100);
    MountedVolume hidden = FakeVolumeBackend::card(QStringLiteral("/run/hidden"), QStringLiteral("Caché"));
    // Same kind of volume as the card A001 except for this flag, which alone keeps it out of the
    // list.
    hidden.browsable = false;
    FakeVolumeBackend backend({FakeVolumeBackend::card(card.root(), QStringLiteral("A001"), 4000, 1000),
                               internalDisk(QStringLiteral("/data"), QStringLiteral("Données")), systemVolume(),
                               hidden});

    VolumeMonitor monitor(&backend);
    Announcements a(monitor);
    // The backend gave A001, Données, Système and Caché: the order has changed and the hidden one
    // is gone.
    QCOMPARE(names(monitor.volumes()), (QStringList{"Système", "A001", "Données"}));
    QCOMPARE(names(monitor.sources()), QStringList{"A001"});
    QVERIFY(monitor.sources().at(0).cameraKindPending);
    // The family is read from the PRIVATE/M4ROOT folders made above. The entry is listed as
    // pending before that, and the value and the flag change together.
    QTRY_COMPARE(monitor.sources().at(0).cameraKind, std::optional<QString>(QStringLiteral("Sony")));
    QVERIFY(!monitor.sources().at(0).cameraKindPending);

    // Neither its family found later nor a report about something else
    // announces it.
    backend.addVolume(internalDisk(QStringLiteral("/backup"), QStringLiteral("Archives")));
    // The wait gives a late announcement time to show; an empty list checked at once would prove
    // nothing. The fourth volume is the internal disk just added.
    QTest::qWait(50);
    QVERIFY(a.heard.isEmpty());
    QCOMPARE(monitor.volumes().size(), 4);
}

void TestVolumeMonitor::systemVolumeFirstThenNamesInBrowserOrder_data()
{
    QTest::addColumn<QStringList>("mounted");
    QTest::addColumn<QStringList>("listed");
    // Compared as text, "Untitled 10" would come before "Untitled 2"; here the digits count as
    // numbers.
    QTest::newRow("digits by value") << QStringList{"Untitled 10", "Untitled 2", "Untitled 1"}
                                     << QStringList{"Système", "Untitled 1", "Untitled 2", "Untitled 10"};
    // By character codes "C" would come before "a" and "b", capitals having lower codes.
    QTest::newRow("case ignored") << QStringList{"b", "C", "a"} << QStringList{"Système", "a", "b", "C"};
    // By character codes "É" would land after "Z". Sorted as an E, "Étalonnage" follows "Eau" by
    // its second letter.
    QTest::newRow("accents as in French") << QStringList{"Étalonnage", "Zoé", "Eau"}
                                          << QStringList{"Système", "Eau", "Étalonnage", "Zoé"};
}

void TestVolumeMonitor::systemVolumeFirstThenNamesInBrowserOrder()
{
    QFETCH(QStringList, mounted);
    QFETCH(QStringList, listed);
    // The system volume's name sorts last, yet it comes first.
    FakeVolumeBackend backend({systemVolume()});
    VolumeMonitor monitor(&backend);
    Announcements a(monitor);
    QSignalSpy changed(&monitor, &VolumeMonitor::volumesChanged);
    // The mount point is built from the name, which gives each card its own place in the backend.
    for (const QString &name : mounted)
        backend.addVolume(FakeVolumeBackend::card(QStringLiteral("/media/x/") + name, name));
    QCOMPARE(names(monitor.volumes()), listed);
    // Checked before the event loop turns, so it counts only the signals sent during addVolume:
    // three cards, three signals.
    QCOMPARE(changed.size(), mounted.size()); // each listed at once, its family to come
    QTRY_COMPARE(names(a.heard), mounted);    // in arrival order
    QVERIFY(!monitor.sources().isEmpty());
    QVERIFY(!names(monitor.sources()).contains(QStringLiteral("Système")));
}

void TestVolumeMonitor::newCardIsAnnouncedOnceWithItsListing()
{
    CardTree card;
    card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 100);
    FakeVolumeBackend backend({systemVolume()});
    VolumeMonitor monitor(&backend);
    Announcements a(monitor);

    backend.addVolume(FakeVolumeBackend::card(card.root(), QStringLiteral("CARTE"), 64'000'000'000, 60'000'000'000));
    // Listed at once; its folder is read on its disk's lane, never here, and
    // the card is announced with what it holds.
    QCOMPARE(monitor.volumes().size(), 2);
    QVERIFY(monitor.volumes().at(1).cameraKindPending);
    QCOMPARE(monitor.volumes().at(1).cameraKind, std::nullopt);
    // Nothing is heard yet because the answer about the folder can only arrive once the event loop
    // runs, in the QTRY just below.
    QVERIFY(a.heard.isEmpty());
    QTRY_COMPARE(a.heard.size(), 1);
    const VolumeInfo v = a.heard.at(0);
    QCOMPARE(v.url, QUrl::fromLocalFile(card.root()));
    QCOMPARE(v.name, QStringLiteral("CARTE"));
    QCOMPARE(v.total, 64'000'000'000);
    QCOMPARE(v.available, 60'000'000'000);
    QVERIFY(v.removable && v.ejectable && !v.isRoot && !v.internalDisk);
    QCOMPARE(v.format, std::optional<QString>(QStringLiteral("exFAT")));
    QCOMPARE(v.cameraKind, std::optional<QString>(QStringLiteral("Sony")));
    QVERIFY(!v.cameraKindPending);
    // The entry in the list and the announced one are equal field for field: the family was stored
    // in the list too.
    QCOMPARE(monitor.volumes().at(1), v);

    // New figures for the same card, and other volumes coming and going,
    // announce nothing more.
    MountedVolume fuller = backend.volumes().at(1);
    // The mount point stays the same, and the monitor takes this as the same card with a new
    // figure rather than as an arrival.
    fuller.available = 10;
    QVERIFY(backend.changeVolume(fuller));
    QCOMPARE(monitor.volumes().at(1).available, 10);
    backend.addVolume(internalDisk(QStringLiteral("/data"), QStringLiteral("Données")));
    QVERIFY(backend.removeVolume(QStringLiteral("/data")));
    QTest::qWait(50);
    // Still the first announcement alone, after a change of figures, an arrival and a removal.
    QCOMPARE(a.heard.size(), 1);
}

void TestVolumeMonitor::onlyOffloadableVolumesAreAnnounced()
{
    // An internal disk holding a camera layout stays a plain disk: its
    // family is never looked for.
    CardTree layout;
    // The same folders that give "Sony" on a card, so the missing family below comes from the kind
    // of disk and not from its contents.
    layout.addDir(QStringLiteral("PRIVATE/M4ROOT"));
    FakeVolumeBackend backend({systemVolume()});
    VolumeMonitor monitor(&backend);
    Announcements a(monitor);

    backend.addVolume(internalDisk(layout.root(), QStringLiteral("Interne")));
    MountedVolume hidden = FakeVolumeBackend::card(QStringLiteral("/run/media/x/SNAP"), QStringLiteral("SNAP"));
    hidden.browsable = false; // the system asks not to show it
    backend.addVolume(hidden);
    MountedVolume reader = internalDisk(QStringLiteral("/media/x/LECTEUR"), QStringLiteral("LECTEUR"));
    // The disk is still marked internal: being ejectable is enough to make it a source and have it
    // announced.
    reader.ejectable = true;
    backend.addVolume(reader);

    // SNAP is absent from the list as well, not merely from the announcements.
    QCOMPARE(names(monitor.volumes()), (QStringList{"Système", "Interne", "LECTEUR"}));
    QCOMPARE(monitor.volumes().at(1).cameraKind, std::nullopt);
    QVERIFY(!monitor.volumes().at(1).cameraKindPending);
    // LECTEUR was added last, so once it is heard the two others have had their turn and stayed
    // silent.
    QTRY_COMPARE(names(a.heard), QStringList{"LECTEUR"});
    QCOMPARE(names(monitor.sources()), QStringList{"LECTEUR"});
    QCOMPARE(monitor.sources().at(0).cameraKind, std::nullopt); // no family: a plain volume
}

void TestVolumeMonitor::unmountedCardIsAnnouncedAgainWhenItComesBack()
{
    FakeVolumeBackend backend;
    VolumeMonitor monitor(&backend);
    Announcements a(monitor);
    const MountedVolume card = FakeVolumeBackend::card(QStringLiteral("/media/x/A001"), QStringLiteral("A001"));
    backend.addVolume(card);
    QTRY_COMPARE(a.heard.size(), 1);
    // Removing the card also forgets that it was announced, otherwise its return would pass for a
    // known volume.
    QVERIFY(backend.removeVolume(card.mountPoint));
    QVERIFY(monitor.volumes().isEmpty());
    backend.addVolume(card);
    QTRY_COMPARE(a.paths(), (QStringList{"/media/x/A001", "/media/x/A001"}));

    // One pulled before its folder answered is never announced.
    QVERIFY(backend.removeVolume(card.mountPoint));
    backend.addVolume(card);
    // No event loop turn separates the addition from the removal. The answer about the folder can
    // only come when the card is gone, and has to be dropped.
    QVERIFY(backend.removeVolume(card.mountPoint));
    QTest::qWait(100);
    // The two announcements made before; the short third visit adds none.
    QCOMPARE(a.heard.size(), 2);
}

void TestVolumeMonitor::renamedCardIsAnnouncedUnderItsNewFolder()
{
    // The card is there before the monitor, so it belongs to the first inventory and starts out
    // unannounced.
    FakeVolumeBackend backend({FakeVolumeBackend::card(QStringLiteral("/media/x/NO NAME"), QStringLiteral("NO NAME"))});
    VolumeMonitor monitor(&backend);
    Announcements a(monitor);

    // Same folder, new name: the card is the same listing entry.
    QVERIFY(backend.renameVolume(QStringLiteral("/media/x/NO NAME"), QStringLiteral("/media/x/NO NAME"),
                                 QStringLiteral("B002")));
    // The mount point is what identifies a card: with the same folder, only the displayed name
    // changes.
    QVERIFY(a.heard.isEmpty());
    QCOMPARE(names(monitor.volumes()), QStringList{"B002"});

    QVERIFY(backend.renameVolume(QStringLiteral("/media/x/NO NAME"), QStringLiteral("/media/x/B002"),
                                 QStringLiteral("B002")));
    // A new mount point counts as an arrival, even for a card known from the first inventory.
    QTRY_COMPARE(a.paths(), QStringList{"/media/x/B002"});
    // The entry of the old folder is replaced, not left beside the new one.
    QCOMPARE(monitor.volumes().size(), 1);
}

RAVESK_TEST_MAIN(TestVolumeMonitor)
#include "tst_volumemonitor.moc"
