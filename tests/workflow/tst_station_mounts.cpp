// A card's whole road on real mounts: needs root (loop devices, tmpfs, mount, umount).

#include "CardTree.h"
#include "MountScratch.h"
#include "TestMain.h"
#include "workflow/CardReview.h"
#include "Tools.h"
#include "WorkflowFixture.h"

#include "model/Fmt.h"
#include "model/Library.h"
#include "model/ToastCenter.h"
#include "platform/SystemDisks.h"
#include "platform/MountTable.h"
#include "platform/MountTableVolumeBackend.h"
#include "platform/UdisksEjector.h"
#include "workflow/StationModel.h"
#include "workflow/VolumeMonitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Upper bound for polled waits, not a delay: the QTRY macros go on as soon as their condition
// holds, so a large value costs time only when a test fails. Waits for a whole offload use 60000
// instead.
constexpr int kWaitMs = 10000;

// Reads the table again on each call, so it can be polled. The comparison is exact: a trailing
// slash or a symlink in mountPoint gives false, even when the folder it names is mounted.
bool isMounted(const QString &mountPoint)
{
    const QList<MountEntry> table = MountTable::read();
    return std::any_of(table.cbegin(), table.cend(), [&](const MountEntry &e) { return e.mountPoint == mountPoint; });
}

// Asks the monitor, not the system. It may answer later than isMounted() after an unmount, which
// is why the tests wait for each of the two separately.
bool lists(const VolumeMonitor &monitor, const QString &mountPoint)
{
    const QList<VolumeInfo> &volumes = monitor.volumes();
    return std::any_of(volumes.cbegin(), volumes.cend(),
                       [&](const VolumeInfo &v) { return v.url == QUrl::fromLocalFile(mountPoint); });
}

// The system's volumes seen through this test's own folder: other tests mount
// and unmount at the same time, and their cards must not reach this station.
class OwnVolumes final : public VolumeBackend
{
public:
    // The slash ends the prefix at a folder boundary: with "/mnt/a/", a volume on "/mnt/a/CARD"
    // passes and one on "/mnt/ab/CARD" does not. The folder itself does not pass either.
    OwnVolumes(const QString &prefix, const MountTableVolumeBackend::Options &options)
        : m_prefix(prefix + QLatin1Char('/')), m_real(options)
    {
        connect(&m_real, &VolumeBackend::volumeMounted, this, [this](const MountedVolume &v) {
            if (ours(v))
                Q_EMIT volumeMounted(v);
        });
        connect(&m_real, &VolumeBackend::volumeUnmounted, this, [this](const MountedVolume &v) {
            if (ours(v))
                Q_EMIT volumeUnmounted(v);
        });
        // One side inside the folder is enough, so a volume renamed into or out of it is still
        // reported. Asking for both sides would leave the listener with a stale entry or without
        // the new one.
        connect(&m_real, &VolumeBackend::volumeRenamed, this, [this](const MountedVolume &a, const MountedVolume &b) {
            if (ours(a) || ours(b))
                Q_EMIT volumeRenamed(a, b);
        });
        connect(&m_real, &VolumeBackend::volumeChanged, this, [this](const MountedVolume &v) {
            if (ours(v))
                Q_EMIT volumeChanged(v);
        });
    }

    // Filters with the same test as the signals, so the list read at the start and the events that
    // follow speak of the same volumes.
    QList<MountedVolume> volumes() const override
    {
        QList<MountedVolume> out;
        for (const MountedVolume &v : m_real.volumes())
            if (ours(v))
                out.append(v);
        return out;
    }

private:
    bool ours(const MountedVolume &v) const { return v.mountPoint.startsWith(m_prefix); }

    QString m_prefix;
    // Declared after m_prefix, so it is destroyed first: the lambdas connected to its signals read
    // m_prefix.
    MountTableVolumeBackend m_real;
};

} // namespace

// Runs the station against real loop and tmpfs mounts, with a new store, center and ejector for
// each test. A test mounts its destinations, calls startStation(), then mounts an ext4 card image
// under m_scratch. That mount passes through OwnVolumes and the monitor to the station, which arms
// the card, checks it, and either counts down to a run in the center or holds it. What is mounted
// before startStation() is only listed, so the order of these steps decides what a test proves.
class TestStationMounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void insertedCardIsOffloadedVerifiedAndEjected();
    void cardInsertedBeforeStartIsListedOnly();
    void unmountedDestinationHoldsTheNextCard();
    void twoCopiesOnOneDiskAreToBeReviewed();
    void anotherCardOfTheSameNameIsANewRoll();

private:
    QString makeCardImage(const QString &label);
    QString newFolder(const QString &name);
    bool mount(const QStringList &arguments);
    void mountDestinations();
    void startStation();
    QString mountTmpfs(const QString &folder);
    QString insertCard(const QString &label);
    void setDestinations(const QList<DestinationConfig> &destinations);

    std::unique_ptr<ravesk::test::MountScratch> m_mounts;
    QString m_scratch; // m_mounts' folder, under /mnt, where desktops show volumes
    // Kept across the tests, unlike m_places: images pile up here under their labels, so two cards
    // of one label need two file names.
    std::unique_ptr<QTemporaryDir> m_images;
    std::unique_ptr<CardTree> m_content;
    // Destinations away from the folders where desktops mount disks, on
    // the system disk when nothing is mounted there.
    std::unique_ptr<QTemporaryDir> m_places;
    // What mountTmpfs() has mounted, in that order. A test that unmounts one of them itself takes
    // it off the list, so that cleanup() does not unmount it again.
    QStringList m_placeMounts;
    // Set by mountDestinations() only. The tests that use mountTmpfs() and setDestinations() keep
    // their paths in locals, and must not read these two.
    QString m_dest1;
    QString m_dest2;

    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<ToastCenter> m_toasts;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    std::unique_ptr<UdisksEjector> m_ejector;
    std::unique_ptr<OwnVolumes> m_backend;
    std::unique_ptr<VolumeMonitor> m_monitor;
    std::unique_ptr<StationModel> m_station;
};

// A skip or a failure here keeps the test functions from running, but Qt Test still calls
// cleanupTestCase(). The pointers are then null, which is why cleanup() tests m_center and
// m_mounts before using them.
void TestStationMounts::initTestCase()
{
    if (!ravesk::test::isRoot())
        QSKIP("These tests mount a card image and tmpfs destinations: run them as root.");
    QVERIFY(ravesk::test::hasTool(QStringLiteral("mkfs.ext4")));
    m_mounts = std::make_unique<ravesk::test::MountScratch>(QStringLiteral("ravesk-station"));
    QVERIFY(m_mounts->isValid());
    m_scratch = m_mounts->root();
    m_images = std::make_unique<QTemporaryDir>();
    QVERIFY(m_images->isValid());

    // A Sony card: PRIVATE/M4ROOT with its clips and index.
    m_content = std::make_unique<CardTree>();
    // The last number selects the bytes, the one before it is the size. Together the four files
    // hold 716800 + 307217 + 1500 + 2048 = 1027565 bytes, just above the 1'000'000 that a test
    // asks of the card's used space.
    m_content->addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 700 * 1024, 11);
    m_content->addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002.MP4"), 300 * 1024 + 17, 12);
    m_content->addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002M01.XML"), 1500, 13);
    m_content->addFile(QStringLiteral("PRIVATE/M4ROOT/MEDIAPRO.XML"), 2048, 14);
}

void TestStationMounts::init()
{
    // Must come before makeCenter(): every test expects its first card to be roll A001, so nothing
    // saved by the test before may remain when the store is built.
    wipeSupportFolder();
    // Short save and gate delays keep the polled waits short. The journal is written because the
    // tests read it back through journal().
    makeCenter(m_store, m_log, m_center,
               {.toasts = &m_toasts, .saveDelayMs = 100, .storeWritesJournal = true, .gatePollMs = 50});
    m_ejector = std::make_unique<UdisksEjector>();
    // The center gets a plain pointer and does not own the ejector, so cleanup() destroys the
    // center first.
    m_center->setEjector(m_ejector.get());
}

// Runs after each test, failed ones included, and once more from cleanupTestCase(), so each step
// must accept having nothing to do. Runs are waited for first: an active one still reads the card
// and writes to the destinations that are about to be unmounted.
void TestStationMounts::cleanup()
{
    if (m_center)
        for (WorkflowRun *run : m_center->runs())
            QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 60000);
    // Users go before what they use: the station holds plain pointers to the monitor, center and
    // store, the monitor one to the backend, and the center one to the ejector. Another order
    // would leave a living object with a dangling pointer.
    m_station.reset();
    m_monitor.reset();
    m_backend.reset();
    m_center.reset();
    m_ejector.reset();
    m_store.reset();
    // Whatever is still mounted below the scratch folder.
    if (m_mounts)
        m_mounts->unmountAll();
    // Last mounted goes first, and -l detaches a mount even if a file on it is still open. This
    // has to precede m_places.reset(), since QTemporaryDir removes its folder recursively and
    // would go into whatever is still mounted there.
    for (auto it = m_placeMounts.crbegin(); it != m_placeMounts.crend(); ++it)
        runTool(QStringLiteral("umount"), {QStringLiteral("-l"), *it});
    m_placeMounts.clear();
    m_places.reset();
}

// The second cleanup() finds null pointers and an empty list, and only repeats the unmounting
// below the scratch folder before m_mounts itself goes.
void TestStationMounts::cleanupTestCase()
{
    cleanup();
    m_mounts.reset();
}

// The label serves twice, as the image's file name and as the volume name the station will show.
// Callers take an empty result as failure. An ext4 label holds at most 16 bytes, so keep labels
// short.
QString TestStationMounts::makeCardImage(const QString &label)
{
    return ravesk::test::MountScratch::makeExt4Image(m_images->filePath(label + QStringLiteral(".img")), label,
                                                    m_content->root());
}

QString TestStationMounts::newFolder(const QString &name)
{
    return m_mounts->folder(name);
}

bool TestStationMounts::mount(const QStringList &arguments)
{
    return ravesk::test::MountScratch::mount(arguments);
}

// Two disks of their own for the copies, and a production that starts a card
// one second after it is armed.
void TestStationMounts::mountDestinations()
{
    m_dest1 = newFolder(QStringLiteral("RAID"));
    m_dest2 = newFolder(QStringLiteral("Navette"));
    // Each tmpfs mount is a file system of its own, so the two copies count as being on two disks.
    // 32 MB leaves ample room for a card of about 1 MB.
    for (const QString &d : {m_dest1, m_dest2})
        QVERIFY(mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=32m"),
                       QStringLiteral("tmpfs"), d}));
    // A copy: nothing changes in the store until setProject() is called with it.
    Project p = m_store->project();
    p.name = QStringLiteral("Film");
    p.requiredCopies = 2;
    p.autoStart = true;
    p.autoStartDelay = 1;
    // Set here but not in setDestinations(), where the field stays as the store has it. The tests
    // that expect the card to be unmounted after its run depend on this line.
    p.workflow.ejectAfter = true;
    // The order matters: index 0 is RAID and index 1 is Navette in destinationPaths and
    // verifiedDestinations, and the tests compare by these indexes.
    p.destinations = {destination(QStringLiteral("RAID"), m_dest1), destination(QStringLiteral("Navette"), m_dest2)};
    m_store->setProject(p);
}

// Call it once everything that must only be listed is mounted, and before inserting a card that
// must be armed. Each object takes a pointer to the one built just before it, so the three lines
// cannot be reordered.
void TestStationMounts::startStation()
{
    MountTableVolumeBackend::Options o;
    o.settleDelayMs = 50;
    o.useUdisks = false; // flags from sysfs: the test does not depend on a system bus
    // Only m_scratch is watched. Destinations made by mountTmpfs() are elsewhere, so they never
    // show up among the monitor's volumes.
    m_backend = std::make_unique<OwnVolumes>(m_scratch, o);
    m_monitor = std::make_unique<VolumeMonitor>(m_backend.get());
    m_station = std::make_unique<StationModel>(m_store.get(), m_center.get(), m_monitor.get(), m_log.get());
}

void TestStationMounts::insertedCardIsOffloadedVerifiedAndEjected()
{
    const QString image = makeCardImage(QStringLiteral("SONYCARD"));
    QVERIFY(!image.isEmpty());
    mountDestinations();
    startStation();
    // The destinations were there first: listed, never armed.
    QVERIFY(lists(*m_monitor, m_dest1) && lists(*m_monitor, m_dest2));
    // Being listed does not make a volume a source: the two destinations are in volumes() but not
    // in sources().
    QVERIFY(m_monitor->sources().isEmpty());

    const QString point = newFolder(QStringLiteral("SONYCARD"));
    QElapsedTimer sinceMount;
    // Started before the mount, so that armedAt and the later reading share one clock.
    sinceMount.start();
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("loop"), image, point}));

    QTRY_VERIFY_WITH_TIMEOUT(m_station->armed().has_value(), kWaitMs);
    // The card is armed first and checked afterwards. Its held flag and checks are final only once
    // checking is false, so both waits are needed, in this order.
    QTRY_VERIFY_WITH_TIMEOUT(!m_station->armed()->checking, kWaitMs);
    const qint64 armedAt = sinceMount.elapsed();
    // A copy, because the station empties armed() when the run starts.
    const StationModel::Armed armed = *m_station->armed();
    QCOMPARE(armed.source.url, QUrl::fromLocalFile(point));
    QCOMPARE(armed.source.name, QStringLiteral("SONYCARD"));
    QCOMPARE(armed.source.kind, std::optional<QString>(QStringLiteral("Sony")));
    QCOMPARE(armed.source.format, std::optional<QString>(QStringLiteral("ext4")));
    QVERIFY(armed.source.isVolumeRoot);
    QVERIFY(armed.source.usedBytes.value_or(0) > 1'000'000);
    QCOMPARE(armed.camera, QStringLiteral("A"));
    QCOMPARE(armed.roll, QStringLiteral("A001"));
    // value(1) gives a default item when there is no second check, so building the message never
    // indexes past the end. The same goes for value(0) on the journal below.
    QVERIFY2(!armed.held, qPrintable(armed.checks.value(1).text));
    QVERIFY(m_station->countingDown());
    QVERIFY(journal(QStringLiteral("INFO")).value(0).startsWith(QStringLiteral("SONYCARD · Sony · ")));

    // Started by the countdown, one second after arming.
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 1, 5000);
    // 900 and not 1000, because polling notices the end of the checks a little late. If they end
    // at 400 ms and are seen at 440, a run started at 1400 shows a gap of only 960.
    QVERIFY2(sinceMount.elapsed() - armedAt >= 900, qPrintable(QString::number(sinceMount.elapsed() - armedAt)));
    QVERIFY(!m_station->armed());
    WorkflowRun *run = m_center->runs().at(0);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 60000);
    QVERIFY(run->safeToFormat());

    // Safe and asked for: the card is ejected (no udisks2 here: unmounted),
    // and the volume leaves the list.
    QTRY_VERIFY_WITH_TIMEOUT(!isMounted(point), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!lists(*m_monitor, point), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(run->ejected(), kWaitMs);
    QVERIFY(journal(QStringLiteral("OK")).contains(QStringLiteral("SONYCARD éjectée.")));

    // The library file on disk: the card verified on both destinations.
    QTRY_VERIFY_WITH_TIMEOUT(m_store->lastSaved() && !m_store->savePending(), kWaitMs);
    const std::optional<CardOffload> card = ravesk::test::savedCard(run->cardID);
    QVERIFY(card);
    QCOMPARE(card->status, CardStatus::verified);
    QCOMPARE(card->roll, QStringLiteral("A001"));
    QCOMPARE(card->camera, QStringLiteral("A"));
    QCOMPARE(card->cameraKind, QStringLiteral("Sony"));
    QCOMPARE(card->volumeName, QStringLiteral("SONYCARD"));
    QCOMPARE(card->destinationPaths.size(), 2);
    // The slash makes sure that the copy lies inside the destination, and not in a sibling folder
    // whose name begins the same way.
    QVERIFY(card->destinationPaths.at(0).startsWith(m_dest1 + QLatin1Char('/')));
    QVERIFY(card->destinationPaths.at(1).startsWith(m_dest2 + QLatin1Char('/')));
    QStringList copied;
    for (const OffloadedFile &file : card->files) {
        if (!file.relativePath.startsWith(QLatin1String("PRIVATE/")))
            continue; // the file system's own lost+found folder
        copied.append(file.relativePath);
        QCOMPARE(file.status, FileStatus::verified);
        // These are indexes into the card's destinations: 0 and 1 mean that the file was verified
        // on both.
        QCOMPARE(file.verifiedDestinations, (QList<int>{0, 1}));
        for (const QString &dest : card->destinationPaths) {
            QFile copy(dest + QLatin1Char('/') + file.relativePath);
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), m_content->read(file.relativePath));
        }
    }
    // Sorted so that the comparison does not depend on the order in which the card was scanned.
    copied.sort();
    QCOMPARE(copied, (QStringList{"PRIVATE/M4ROOT/CLIP/C0001.MP4", "PRIVATE/M4ROOT/CLIP/C0002.MP4",
                                  "PRIVATE/M4ROOT/CLIP/C0002M01.XML", "PRIVATE/M4ROOT/MEDIAPRO.XML"}));

    // Put back in: announced again, but held, since it was already offloaded.
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("loop"), image, point}));
    QTRY_VERIFY_WITH_TIMEOUT(m_station->armed().has_value(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_station->armed()->checking, kWaitMs);
    QVERIFY(m_station->armed()->held);
    QVERIFY(!m_station->countingDown());
    const QList<PreflightItem> checks = m_station->armed()->checks;
    QVERIFY(std::any_of(checks.cbegin(), checks.cend(), [](const PreflightItem &i) {
        return i.level == PreflightItem::Level::warning && i.text.contains(QStringLiteral("déjà été déchargée"));
    }));
    const QStringList info = journal(QStringLiteral("INFO"));
    // One line for each insertion: a count of 1 would mean that the return went unannounced, and 3
    // that a card was announced twice.
    QCOMPARE(std::count_if(info.cbegin(), info.cend(),
                           [](const QString &l) { return l.startsWith(QStringLiteral("SONYCARD · Sony · ")); }),
             2);

    // Unmounted by hand: the volume leaves the list.
    QCOMPARE(runTool(QStringLiteral("umount"), {point}).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!lists(*m_monitor, point), kWaitMs);
    QVERIFY(m_station->availableSources().isEmpty());
    m_station->removeArmed();
    QVERIFY(!m_station->armed());
}

// The counterpart of the test above: the same kind of card, but mounted before startStation(), so
// the monitor finds it in its first list instead of receiving a mount event.
void TestStationMounts::cardInsertedBeforeStartIsListedOnly()
{
    const QString image = makeCardImage(QStringLiteral("PRESENTE"));
    QVERIFY(!image.isEmpty());
    mountDestinations();
    const QString point = newFolder(QStringLiteral("PRESENTE"));
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("loop"), image, point}));

    startStation();
    // Compared without waiting: the list must be complete as soon as the monitor is built. Only
    // the camera kind below arrives later.
    QCOMPARE(m_monitor->sources().size(), 1);
    QCOMPARE(m_monitor->sources().at(0).url, QUrl::fromLocalFile(point));
    // Read on the card's own lane.
    QTRY_COMPARE(m_monitor->sources().at(0).cameraKind, std::optional<QString>(QStringLiteral("Sony")));
    // That nothing gets armed can be seen only by letting time pass, here twenty times the
    // backend's settle delay of 50 ms.
    QTest::qWait(1000);
    QVERIFY(!m_station->armed());
    QVERIFY(journal(QStringLiteral("INFO")).isEmpty());
    QCOMPARE(m_station->availableSources().size(), 1);

    // Ejected from here (no udisks2: unmounted), it leaves the list.
    bool done = false;
    EjectResult result;
    // The answer comes through a callback, and done tells "no answer yet" from an answer that
    // reports a failure.
    m_ejector->eject(point, this, [&](const EjectResult &r) {
        result = r;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(!isMounted(point));
    QTRY_VERIFY_WITH_TIMEOUT(!lists(*m_monitor, point), kWaitMs);
    QVERIFY(!m_station->armed());
}

// Mounts a tmpfs outside m_scratch, creating m_places at the first call of a test. The path is
// made canonical because the mount table shows resolved paths, while the temporary folder may be
// reached through a symlink. Returns an empty string if the mount fails.
QString TestStationMounts::mountTmpfs(const QString &folder)
{
    if (!m_places)
        m_places = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ravesk-places-XXXXXX"));
    const QString path = QFileInfo(m_places->path()).canonicalFilePath() + QLatin1Char('/') + folder;
    QDir().mkpath(path);
    if (!mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=32m"),
                QStringLiteral("tmpfs"), path}))
        return {};
    // Recorded only after a successful mount, so cleanup() unmounts just what was really mounted.
    m_placeMounts.append(path);
    return path;
}

// Mounts under m_scratch, where OwnVolumes lets the event through, at a folder named after the
// label. An empty result means that the image or the mount failed. The card stays mounted until it
// is ejected or cleanup() runs.
QString TestStationMounts::insertCard(const QString &label)
{
    const QString image = makeCardImage(label);
    const QString point = newFolder(label);
    if (image.isEmpty() || !mount({QStringLiteral("-o"), QStringLiteral("loop"), image, point}))
        return {};
    return point;
}

// Like the project of mountDestinations(), but with folders chosen by the caller, so that two
// destinations can share a disk or lie outside m_scratch.
void TestStationMounts::setDestinations(const QList<DestinationConfig> &destinations)
{
    Project p = m_store->project();
    p.name = QStringLiteral("Film");
    p.requiredCopies = 2;
    p.autoStart = true;
    p.autoStartDelay = 1;
    p.destinations = destinations;
    m_store->setProject(p);
}

// The road: a library that knows no disk of its destinations (as
// written before disks were recorded) offloads a card to NAV and RAID, and
// records their disks at the verified copy. NAV's disk is unmounted, away
// from the folders desktops mount disks in: its empty folder stays on the
// system disk. The next card is held with the reason, nothing starts, and
// nothing is written there.
void TestStationMounts::unmountedDestinationHoldsTheNextCard()
{
    const QString nav = mountTmpfs(QStringLiteral("NAV"));
    const QString raid = mountTmpfs(QStringLiteral("RAID"));
    QVERIFY(!nav.isEmpty() && !raid.isEmpty());
    setDestinations({destination(QStringLiteral("RAID"), raid), destination(QStringLiteral("NAV"), nav)});
    // Checked before the run, so that the disk found afterwards can only have been recorded by it.
    // NAV is index 1 in the list above.
    QVERIFY(!m_store->project().destinations.at(1).knownDisk());
    startStation();

    QVERIFY(!insertCard(QStringLiteral("CARTE1")).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 1, kWaitMs);
    WorkflowRun *first = m_center->runs().at(0);
    QTRY_VERIFY_WITH_TIMEOUT(!first->isActive(), 60000);
    QVERIFY(first->safeToFormat());
    const DestinationConfig recorded = m_store->project().destinations.at(1);
    QVERIFY(recorded.lastCopyOn);
    const SystemDisks station;
    // Must be done while NAV is still mounted: after the umount, the same path would identify the
    // disk underneath. The next check rules out that the system disk was recorded instead.
    QVERIFY(recorded.lastCopyOn->sameFileSystem(station.identify(nav)));
    QVERIFY(!recorded.lastCopyOn->sameFileSystem(station.identify(QStringLiteral("/"))));

    // A plain umount, without -l, fails while a file is open on the disk, so exit code 0 also
    // shows that the run has let go of it.
    QCOMPARE(runTool(QStringLiteral("umount"), {nav}).exitCode, 0);
    m_placeMounts.removeAll(nav);
    QVERIFY(QFileInfo(nav).isDir());

    QVERIFY(!insertCard(QStringLiteral("CARTE2")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_station->armed().has_value(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_station->armed()->checking, kWaitMs);
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("CARTE2"));
    QVERIFY(m_station->armed()->held);
    const QList<PreflightItem> checks = m_station->armed()->checks;
    QVERIFY(std::any_of(checks.cbegin(), checks.cend(), [](const PreflightItem &i) {
        return i.level == PreflightItem::Level::error
               && i.text == QStringLiteral("Le disque de « NAV » n'est pas monté : son dossier est sur le disque système.");
    }));
    // Longer than the one-second countdown, so an automatic start would have shown up by now.
    QTest::qWait(1500);
    QCOMPARE(m_center->runs().size(), 1);
    m_station->start(); // "Démarrer" by hand is refused too
    QTest::qWait(500);
    QCOMPARE(m_center->runs().size(), 1);
    QVERIFY(m_station->armed()->held);
    // Hidden and system entries are included, so even a dot file or a leftover partial copy would
    // make the folder count as not empty.
    QVERIFY(QDir(nav).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    m_station->removeArmed();
}

// Two destinations on one disk: the check warns and holds the card, the
// operator starts it anyway, and the card ends to be reviewed with the
// reason, never ready to format; the library file says so.
void TestStationMounts::twoCopiesOnOneDiskAreToBeReviewed()
{
    // One tmpfs with two folders in it: the destination paths differ but the file system is the
    // same, which the path alone would not reveal.
    const QString disk = mountTmpfs(QStringLiteral("DISQUE"));
    QVERIFY(!disk.isEmpty());
    QVERIFY(QDir().mkpath(disk + QStringLiteral("/raid")) && QDir().mkpath(disk + QStringLiteral("/nav")));
    setDestinations({destination(QStringLiteral("RAID"), disk + QStringLiteral("/raid")),
                     destination(QStringLiteral("NAV"), disk + QStringLiteral("/nav"))});
    startStation();

    QVERIFY(!insertCard(QStringLiteral("CARTE3")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_station->armed().has_value(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_station->armed()->checking, kWaitMs);
    QVERIFY(m_station->armed()->held);
    const QList<PreflightItem> checks = m_station->armed()->checks;
    QVERIFY(std::any_of(checks.cbegin(), checks.cend(), [](const PreflightItem &i) {
        return i.level == PreflightItem::Level::warning
               && i.text == QStringLiteral("NAV partage son disque avec une autre destination.");
    }));
    // A card held by a warning can still be started by hand, whereas the error in the previous
    // test refuses it.
    m_station->start();
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 1, kWaitMs);
    WorkflowRun *run = m_center->runs().at(0);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 60000);
    QVERIFY(!run->safeToFormat());
    QVERIFY(!run->ejected());

    const QString why = QStringLiteral("2 copies sur un seul disque : RAID et NAV");
    QTRY_VERIFY_WITH_TIMEOUT(m_store->lastSaved() && !m_store->savePending(), kWaitMs);
    const std::optional<CardOffload> card = savedCard(run->cardID);
    QVERIFY(card);
    QCOMPARE(card->status, CardStatus::incomplete);
    // The card records no copy error. The reason is worked out by CardReview::lines() from the
    // card, the 2 copies required and the destination names.
    QCOMPARE(card->errors, QStringList{});
    QCOMPARE(CardReview::lines(*card, 2, CardReview::destinationNames(*card, m_store->project())), QStringList{why});
    for (const OffloadedFile &f : card->files)
        QCOMPARE(f.status, FileStatus::verified); // every copy is good: only their place is not
    const QStringList errors = journal(QStringLiteral("ERROR"));
    QVERIFY2(errors.contains(QStringLiteral("A001 : 1 erreur(s). Ne pas formater.")), qPrintable(errors.join('\n')));
    // The journal gives the reason as a line of its own, indented by two spaces under the line
    // that counts the errors.
    QVERIFY(errors.contains(QStringLiteral("  ") + why));
    const QStringList ok = journal(QStringLiteral("OK"));
    QVERIFY(std::none_of(ok.cbegin(), ok.cend(), [](const QString &l) { return l.contains(QStringLiteral("prête à formater")); }));
}

// Two cards a camera named alike ("Untitled"), their clips of the same names
// but other bytes: the second is another card, never "the same clips". It
// is offered as a new roll and offloaded as one; the first card, put back,
// is still known as offloaded.
void TestStationMounts::anotherCardOfTheSameNameIsANewRoll()
{
    const QString first = makeCardImage(QStringLiteral("Untitled"));
    QVERIFY(!first.isEmpty());
    // The other card: the same clip names and sizes, other bytes, written
    // later.
    QTest::qWait(1100);
    CardTree other;
    // Names and sizes match the first card, and only the last numbers differ, 91 to 94 against 11
    // to 14. A comparison by name and size alone would take the two cards for one.
    other.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 700 * 1024, 91);
    other.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002.MP4"), 300 * 1024 + 17, 92);
    other.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002M01.XML"), 1500, 93);
    other.addFile(QStringLiteral("PRIVATE/M4ROOT/MEDIAPRO.XML"), 2048, 94);
    // Another file name but the same label, so that the first image is kept for the last part of
    // the test.
    const QString second = MountScratch::makeExt4Image(m_images->filePath(QStringLiteral("Untitled-2.img")),
                                                       QStringLiteral("Untitled"), other.root());
    QVERIFY(!second.isEmpty());
    mountDestinations();
    ScriptedConfirmation confirmation;
    startStation();
    // Only possible after startStation(), which creates the station.
    m_station->setConfirmation(&confirmation);

    // The first card goes by itself.
    const QString point = newFolder(QStringLiteral("Untitled"));
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("loop"), first, point}));
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 1, kWaitMs);
    WorkflowRun *run = m_center->runs().at(0);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 60000);
    QVERIFY(run->safeToFormat());
    QTRY_VERIFY_WITH_TIMEOUT(!isMounted(point), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!lists(*m_monitor, point), kWaitMs);

    // The other card, under the same name: held, and said to be another one.
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("loop"), second, point}));
    QTRY_VERIFY_WITH_TIMEOUT(m_station->armed().has_value(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_station->armed()->checking, kWaitMs);
    QVERIFY(m_station->armed()->held);
    QCOMPARE(m_station->armed()->earlier.files, Preflight::Earlier::Files::other);
    QStringList said;
    for (const PreflightItem &i : m_station->armed()->checks)
        said.append(i.text);
    QVERIFY2(std::none_of(said.cbegin(), said.cend(),
                          [](const QString &t) { return t.contains(QStringLiteral("déjà été déchargée")); }),
             qPrintable(said.join(QLatin1Char('\n'))));
    // The expected time is formatted from the finish time in the store, so the text does not
    // depend on when the test runs.
    QVERIFY2(said.contains(QStringLiteral("« Untitled » porte le nom d'une carte déjà déchargée (bobine A001, ")
                           + Fmt::time(m_store->card(run->cardID)->finished)
                           + QStringLiteral("), mais pas les mêmes fichiers : c'est une autre carte, à décharger comme "
                                            "une nouvelle bobine.")),
             qPrintable(said.join(QLatin1Char('\n'))));

    // Started: the question offers a new roll, never "the same clips".
    m_station->start();
    // Exactly one question so far, which also shows that the first card started without asking
    // any.
    QTRY_COMPARE_WITH_TIMEOUT(confirmation.asked.size(), 1, kWaitMs);
    const Confirmation::Question q = confirmation.asked.first();
    QCOMPARE(q.title, QStringLiteral("« Untitled » : une autre carte du même nom"));
    QVERIFY2(!q.text.contains(QStringLiteral("mêmes clips")), qPrintable(q.text));
    QVERIFY2(q.text.endsWith(QStringLiteral("Elle sera déchargée comme une nouvelle bobine, A002.")), qPrintable(q.text));
    QCOMPARE(q.acceptLabel, QStringLiteral("Décharger en A002"));
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 2, kWaitMs);
    // Takes whichever run is not the first one, so the test does not rely on the order of runs().
    WorkflowRun *again = m_center->runs().at(0) == run ? m_center->runs().at(1) : m_center->runs().at(0);
    QTRY_VERIFY_WITH_TIMEOUT(!again->isActive(), 60000);
    QVERIFY(again->safeToFormat());
    const std::optional<CardOffload> card = m_store->card(again->cardID);
    QVERIFY(card);
    QCOMPARE(card->roll, QStringLiteral("A002"));
    QCOMPARE(card->volumeName, QStringLiteral("Untitled"));
    // Its own bytes are on the disks, under its own roll.
    for (const QString &dest : card->destinationPaths) {
        QFile copy(dest + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0001.MP4"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), other.read(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!isMounted(point), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!lists(*m_monitor, point), kWaitMs);

    // The first card put back: the very files of a card offloaded, asked as
    // such.
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("loop"), first, point}));
    QTRY_VERIFY_WITH_TIMEOUT(m_station->armed().has_value(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_station->armed()->checking, kWaitMs);
    QVERIFY(m_station->armed()->held);
    QCOMPARE(m_station->armed()->earlier.files, Preflight::Earlier::Files::same);
    QCOMPARE(m_station->armed()->earlier.card->roll, QStringLiteral("A001"));
    // Refusing lets the question be checked without a third offload: the count of runs must still
    // be 2 afterwards.
    confirmation.answer = false;
    m_station->start();
    QTRY_COMPARE_WITH_TIMEOUT(confirmation.asked.size(), 2, kWaitMs);
    QCOMPARE(confirmation.asked.at(1).title, QStringLiteral("« Untitled » a déjà été déchargée"));
    QCOMPARE(m_center->runs().size(), 2);
    m_station->removeArmed();
}

// Since the Q_OBJECT class is defined in this .cpp, its moc output has to be included after it.
RAVESK_TEST_MAIN(TestStationMounts)
#include "tst_station_mounts.moc"
