/*
 * Builds real storage layouts and checks whether two destination folders count as one copy or two.
 * makeCase() turns a scenario name into two mounted folders, and both tests start from it.
 * oneDiskOrTwo() reads the disks under the folders with SystemDisks and compares them directly, in
 * some rows with /sys covered. bothCopiesOnOneDrive() runs a whole offload onto the folders and
 * checks that the same answer reaches the run, the stored card, its clips and the review lines.
 * The mounts need the private namespace that initTestCase() asks for first.
 */
#include "TestEnvironment.h"
#include "TestMain.h"
#include "Tools.h"
#include "WorkflowFixture.h"
#include "CopyDevices.h"

#include "platform/SystemDisks.h"
#include "workflow/CardReview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>

using namespace ravesk;
using namespace ravesk::test;


// Copies count by the physical disk under each destination, read from the
// kernel: real loop devices (over images on disk or in memory), partitions,
// btrfs subvolumes and tmpfs, mounted
// in a mount namespace of the test's own.
class TestCopyDisks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void oneDiskOrTwo_data();
    void oneDiskOrTwo();
    void bothCopiesOnOneDrive_data();
    void bothCopiesOnOneDrive();

private:
    // Sets up the two destinations of a case; false when it cannot.
    bool makeCase(const QString &scenario, Devices &devices, const QString &root, QString &first, QString &second);
};

// Qt Test calls this before the other tests, so the namespace is in place before anything is
// mounted. bindfs is not in the list: rows with FUSE look for it themselves and are skipped
// without it.
void TestCopyDisks::initTestCase()
{
    // Loop devices, partitions, btrfs and tmpfs mounts, in a mount namespace
    // of our own whose mounts never reach the station's.
    RAVESK_OWN_MOUNTS("mkfs.ext4", "mkfs.btrfs", "btrfs", "sfdisk", "partx", "losetup", "mount", "umount");
}

// Scenarios are matched by their exact text, which the data tables repeat. first and second start
// as RAID and NAV under root, and some scenarios point them elsewhere, so callers must use the
// paths returned and not rebuild them.
bool TestCopyDisks::makeCase(const QString &scenario, Devices &devices, const QString &root, QString &first,
                             QString &second)
{
    first = root + QStringLiteral("/RAID");
    second = root + QStringLiteral("/NAV");
    if (scenario == QLatin1String("btrfs subvolumes")) {
        // One btrfs file system; each subvolume has a device number of its
        // own that the mount table does not list.
        const QString image = root + QStringLiteral("/images/pool.img");
        if (!Devices::makeImage(image, 128))
            return false;
        const QString device = devices.attach(image);
        const QString pool = root + QStringLiteral("/pool");
        // The order matters: the device is formatted, then mounted, and the subvolumes are created
        // through the mounted pool.
        if (device.isEmpty() || !devices.format(QStringLiteral("mkfs.btrfs"), device) || !devices.mount(device, pool))
            return false;
        for (const QString &sub : {QStringLiteral("RAID"), QStringLiteral("NAV")})
            if (runTool(QStringLiteral("btrfs"), {QStringLiteral("subvolume"), QStringLiteral("create"),
                                                  pool + QLatin1Char('/') + sub}).exitCode != 0)
                return false;
        // The destinations are the subvolumes themselves, inside the pool, and not the default
        // folders under root.
        first = pool + QStringLiteral("/RAID");
        second = pool + QStringLiteral("/NAV");
        return true;
    }
    if (scenario == QLatin1String("two partitions of one image")) {
        const QString image = root + QStringLiteral("/images/drive.img");
        if (!Devices::makeImage(image, 64))
            return false;
        // The script makes a DOS table with a first Linux partition of 30 MiB and a second that
        // takes the rest. It is written to the image before the image is attached, so the device
        // starts out with its table in place.
        const ToolResult table = runTool(QStringLiteral("sfdisk"), {QStringLiteral("-q"), image},
                                         "label: dos\n,30M,L\n,,L\n");
        if (table.exitCode != 0) {
            qWarning("sfdisk: %s", table.err.constData());
            return false;
        }
        const QString device = devices.attach(image, true);
        if (device.isEmpty())
            return false;
        // Partitions are numbered from 1: the first goes to RAID, the second to NAV, each with an
        // ext4 file system of its own.
        for (int i = 1; i <= 2; ++i) {
            const QString part = Devices::partition(device, i, root);
            if (part.isEmpty())
                return false;
            if (!devices.format(QStringLiteral("mkfs.ext4"), part) || !devices.mount(part, i == 1 ? first : second))
                return false;
        }
        return true;
    }
    // Two images mean two loop devices and two file systems, but both image files lie in
    // root/images, so a single store holds them.
    if (scenario == QLatin1String("two images on one file system"))
        return devices.ext4(root + QStringLiteral("/images/raid.img"), first)
               && devices.ext4(root + QStringLiteral("/images/nav.img"), second);
    if (scenario == QLatin1String("two slices of a loop device"))
        return devices.twoSlices(root + QStringLiteral("/images/drive.img"), first, second);
    if (scenario == QLatin1String("two FUSE views of one disk")) {
        const QString disk = root + QStringLiteral("/disk");
        return devices.ext4(root + QStringLiteral("/images/disk.img"), disk) && devices.twoViews(disk, first, second);
    }
    if (scenario == QLatin1String("a FUSE view of a disk, and the disk")) {
        const QString disk = root + QStringLiteral("/disk");
        if (!devices.ext4(root + QStringLiteral("/images/disk.img"), disk))
            return false;
        // Created after the disk is mounted, so that both folders lie on it; made earlier, they
        // would be hidden beneath the mount. RAID is then a plain folder of the disk and NAV a
        // FUSE view of its neighbour.
        QDir().mkpath(disk + QStringLiteral("/raid"));
        QDir().mkpath(disk + QStringLiteral("/nav"));
        first = disk + QStringLiteral("/raid");
        return devices.view(disk + QStringLiteral("/nav"), second);
    }
    // Memory stores of the test's own, each the size `mib`.
    const auto memoryAt = [&](const QString &where, int mib) {
        // With mib at 80 the option reads size=80m, the upper limit of the tmpfs. The store must
        // be mounted before images are made in it, hence its place at the head of the && chains
        // below.
        return devices.mount(QStringLiteral("tmpfs"), where, {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                             QStringLiteral("-o"), QStringLiteral("size=%1m").arg(mib)});
    };
    if (scenario == QLatin1String("two offsets of one image in memory")) {
        const QString memory = root + QStringLiteral("/memory");
        return memoryAt(memory, 80) && devices.twoOffsets(memory + QStringLiteral("/drive.img"), first, second);
    }
    if (scenario == QLatin1String("two images in one memory store")) {
        const QString memory = root + QStringLiteral("/memory");
        return memoryAt(memory, 40) && devices.ext4(memory + QStringLiteral("/raid.img"), first)
               && devices.ext4(memory + QStringLiteral("/nav.img"), second);
    }
    // The counterpart of the single memory store: the same two images, but each in its own tmpfs,
    // which makes them two copies.
    if (scenario == QLatin1String("images in two memory stores")) {
        const QString one = root + QStringLiteral("/memory1");
        const QString two = root + QStringLiteral("/memory2");
        return memoryAt(one, 20) && memoryAt(two, 20) && devices.ext4(one + QStringLiteral("/raid.img"), first)
               && devices.ext4(two + QStringLiteral("/nav.img"), second);
    }
    if (scenario == QLatin1String("images on two file systems")) {
        // One image in memory, the other on the disk under the test folder.
        const QString memory = root + QStringLiteral("/memory");
        return devices.mount(QStringLiteral("tmpfs"), memory, {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                              QStringLiteral("-o"), QStringLiteral("size=40m")})
               && devices.ext4(memory + QStringLiteral("/raid.img"), first)
               && devices.ext4(root + QStringLiteral("/images/nav.img"), second);
    }
    // An unknown scenario ends here, and the QVERIFY around makeCase() turns a mistyped name into
    // a failure.
    return false;
}

void TestCopyDisks::oneDiskOrTwo_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("oneDisk");
    QTest::addColumn<bool>("hideSys");
    QTest::newRow("btrfs subvolumes") << "btrfs subvolumes" << true << false;
    QTest::newRow("two partitions of one image") << "two partitions of one image" << true << false;
    QTest::newRow("two partitions of one image, /sys hidden") << "two partitions of one image" << true << true;
    QTest::newRow("two images on one file system") << "two images on one file system" << true << false;
    QTest::newRow("two slices of a loop device") << "two slices of a loop device" << true << false;
    QTest::newRow("two FUSE views of one disk") << "two FUSE views of one disk" << true << false;
    QTest::newRow("a FUSE view of a disk, and the disk") << "a FUSE view of a disk, and the disk" << true << false;
    QTest::newRow("images on two file systems") << "images on two file systems" << false << false;
    QTest::newRow("two offsets of one image in memory") << "two offsets of one image in memory" << true << false;
    QTest::newRow("two images in one memory store") << "two images in one memory store" << true << false;
    QTest::newRow("images in two memory stores") << "images in two memory stores" << false << false;
    // The same layout as the row without hidden /sys, with the opposite answer: two stores that
    // can be told apart count as one once the kernel's view of them is gone.
    QTest::newRow("images on two file systems, /sys hidden") << "images on two file systems" << true << true;
}

// Two folders count as two copies exactly when the drives under them are
// told apart; the file systems alone cannot tell (each case has two), and
// what the kernel cannot show (FUSE, no /sys) counts as one.
void TestCopyDisks::oneDiskOrTwo()
{
    QFETCH(QString, scenario);
    QFETCH(bool, oneDisk);
    QFETCH(bool, hideSys);
    if (scenario.contains(QLatin1String("FUSE")) && !hasTool(QStringLiteral("bindfs")))
        QSKIP("needs bindfs (scripts/install-deps)");
    // Placed in /var/tmp because /tmp is a tmpfs on many systems, while the scenarios need images
    // on a disk as opposed to images in memory.
    QTemporaryDir dir(QStringLiteral("/var/tmp/ravesk-copydisks-XXXXXX"));
    QVERIFY(dir.isValid());
    // Declared after dir, and so destroyed before it: the devices go first, then the folder that
    // holds their images and mount points.
    Devices devices;
    QString first, second;
    QVERIFY(makeCase(scenario, devices, dir.path(), first, second));
    // A station without /sys: a container, a sandbox.
    if (hideSys)
        QCOMPARE(::mount("tmpfs", "/sys", "tmpfs", 0, "size=1m"), 0);
    // Created after /sys is covered, so nothing it reads can come from the real one.
    const SystemDisks station;
    const QList<DiskIdentity> read = station.identify({first, second});
    // Uncovered straight after the reading and ahead of the checks: a failed check returns from
    // the function and would leave /sys hidden for the rows that follow. MNT_DETACH detaches the
    // mount even if it is still in use.
    if (hideSys)
        QCOMPARE(::umount2("/sys", MNT_DETACH), 0);
    const DiskIdentity &a = read.at(0);
    const DiskIdentity &b = read.at(1);
    // Device numbers differ in all the scenarios, even those on one disk, so comparing them would
    // count two copies everywhere.
    QVERIFY(a.device != b.device); // two file systems, or two subvolumes
    QVERIFY2(compareDisks(a, b).apart() == !oneDisk, qPrintable(a.fileSystemType + " | " + b.fileSystemType + " | "
                                                                 + compareDisks(a, b).why));
    if (scenario == QLatin1String("btrfs subvolumes"))
        QVERIFY(a.fileSystem.startsWith(QStringLiteral("btrfs:")));
    // Matches the three scenarios whose images are both in memory. The one on two file systems has
    // a single image there and its name lacks the word, so it is left out.
    if (scenario.contains(QLatin1String("memory"))) {
        // Named by the memory file system holding the image, not by the
        // loop device the file system was read from.
        const auto storeOf = [&](const QString &folder) {
            // The expected name is built from the tmpfs that holds the image: a device number of
            // 0:57 gives mem:0:57. If stat fails the list is empty and cannot match a named drive.
            struct stat st{};
            return ::stat(QFile::encodeName(dir.path() + folder).constData(), &st) == 0
                       ? QList<DriveName>{DriveName{{}, {QStringLiteral("mem:%1:%2").arg(::major(st.st_dev)).arg(::minor(st.st_dev))}}}
                       : QList<DriveName>{};
        };
        // Looks for "two memory", which fits "images in two memory stores" but not "two images in
        // one memory store".
        const bool two = scenario.contains(QLatin1String("two memory"));
        QCOMPARE(a.store, DiskIdentity::Store::memory);
        QCOMPARE(b.store, DiskIdentity::Store::memory);
        QCOMPARE(a.drives, storeOf(two ? QStringLiteral("/memory1") : QStringLiteral("/memory")));
        QCOMPARE(b.drives, storeOf(two ? QStringLiteral("/memory2") : QStringLiteral("/memory")));
    }
    // One FUSE side is enough for this reason: it is also expected when RAID is the disk itself
    // and NAV the view.
    if (scenario.contains(QLatin1String("FUSE")))
        QCOMPARE(compareDisks(a, b).why, QStringLiteral("disque non identifié (FUSE)"));
    if (hideSys && scenario.contains(QLatin1String("partitions")))
        QCOMPARE(compareDisks(a, b).why, QStringLiteral("disque non identifié (pas de /sys)"));
}

// why is one complete review line, compared whole, and it stays empty for the safe rows, which
// must have no line at all.
void TestCopyDisks::bothCopiesOnOneDrive_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<QString>("why");
    QTest::newRow("two partitions of one image") << "two partitions of one image" << false
                                                 << "2 copies sur un seul disque : RAID et NAV";
    QTest::newRow("btrfs subvolumes") << "btrfs subvolumes" << false << "2 copies sur un seul disque : RAID et NAV";
    QTest::newRow("two slices of a loop device") << "two slices of a loop device" << false
                                                 << "2 copies sur un seul disque : RAID et NAV";
    // Both folders are FUSE views here, but the test looks for why among the lines, so naming RAID
    // alone is enough.
    QTest::newRow("two FUSE views of one disk")
        << "two FUSE views of one disk" << false
        << "RAID : disque non identifié (FUSE) — impossible de prouver une copie sur un disque distinct";
    QTest::newRow("images on two file systems") << "images on two file systems" << true << "";
    QTest::newRow("two offsets of one image in memory") << "two offsets of one image in memory" << false
                                                        << "2 copies sur un seul disque : RAID et NAV";
    QTest::newRow("two images in one memory store") << "two images in one memory store" << false
                                                    << "2 copies sur un seul disque : RAID et NAV";
    QTest::newRow("images in two memory stores") << "images in two memory stores" << true << "";
}

// A whole offload onto two folders of one drive: the card is to be
// reviewed, its clips hold one copy, and the disks read under each folder
// are kept with the card. On two drives, the same card is ready.
void TestCopyDisks::bothCopiesOnOneDrive()
{
    QFETCH(QString, scenario);
    QFETCH(bool, safe);
    QFETCH(QString, why);
    if (scenario.contains(QLatin1String("FUSE")) && !hasTool(QStringLiteral("bindfs")))
        QSKIP("needs bindfs (scripts/install-deps)");
    wipeSupportFolder();
    QTemporaryDir dir(QStringLiteral("/var/tmp/ravesk-copydisks-XXXXXX"));
    QVERIFY(dir.isValid());
    Devices devices;
    QString raid, nav;
    QVERIFY(makeCase(scenario, devices, dir.path(), raid, nav));
    CardTree cards;
    cards.addFile(QStringLiteral("CARTE/CLIP/C0001.MP4"), 300'000, 1);
    cards.addFile(QStringLiteral("CARTE/CLIP/C0002.MP4"), 200'000, 2);

    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<AppLog> log;
    std::unique_ptr<WorkflowCenter> center;
    makeCenter(store, log, center, {});
    Project p = store->project();
    p.name = QStringLiteral("Film");
    // The rule of two copies must match the 2 passed to readyToFormat() and CardReview::lines()
    // below.
    p.requiredCopies = 2;
    p.workflow.extractMetadata = false;
    // These names are the ones quoted in the why texts. The changed project is set before the run
    // starts, as p is a local copy.
    p.destinations = {destination(QStringLiteral("RAID"), raid), destination(QStringLiteral("NAV"), nav)};
    store->setProject(p);
    WorkflowRun *run = center->start(QUrl::fromLocalFile(cards.path(QStringLiteral("CARTE"))), QStringLiteral("CARTE"),
                                     QStringLiteral("A"), QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    // Keeps the event loop running while it waits, up to 30 seconds, so the run can progress and
    // finish.
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);

    const std::optional<CardOffload> card = store->card(run->cardID);
    QVERIFY(card);
    // The stored card and the run are asked separately and must agree.
    QCOMPARE(card->readyToFormat(2), safe);
    QCOMPARE(run->safeToFormat(), safe);
    QCOMPARE(card->status, safe ? CardStatus::verified : CardStatus::incomplete);
    QCOMPARE(card->clips.size(), 2);
    // Counted by drive, not by folder: each clip was written to two folders, but on one drive it
    // holds 1 verified copy.
    for (const Clip &clip : card->clips)
        QCOMPARE(clip.verifiedCopies, safe ? 2 : 1);
    QCOMPARE(card->destinationDisks.size(), 2);
    QVERIFY(!card->diskOf(0).isEmpty() && !card->diskOf(1).isEmpty());
    QCOMPARE(card->diskOf(0).reading, card->diskOf(1).reading); // read together
    QCOMPARE(compareDisks(card->diskOf(0), card->diskOf(1)).apart(), safe);
    // The card keeps no derived line: the rule says it while it holds.
    QVERIFY(card->errors.isEmpty());
    const QStringList said = CardReview::lines(*card, 2, {QStringLiteral("RAID"), QStringLiteral("NAV")});
    if (safe)
        QCOMPARE(said, QStringList());
    else
        QVERIFY2(said.contains(why), qPrintable(said.join(QLatin1Char('\n'))));
    // The center is released before the store it was set up with. An early return from a failed
    // check keeps that order, since center is declared last.
    center.reset();
    store.reset();
}

RAVESK_TEST_MAIN(TestCopyDisks)
#include "tst_copydisks.moc"
