#include "TestEnvironment.h"
#include "TestMain.h"
#include "Tools.h"
#include "WorkflowFixture.h"

#include "platform/FileSystemIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Loop devices, their mounts and the images behind them, undone in reverse
// order when the object goes. Everything is mounted in this process's own
// mount namespace: nothing shows in the station's.
class Devices
{
public:
    ~Devices()
    {
        for (auto it = m_mounts.crbegin(); it != m_mounts.crend(); ++it)
            runTool(QStringLiteral("umount"), {QStringLiteral("-l"), *it});
        for (auto it = m_loops.crbegin(); it != m_loops.crend(); ++it)
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), *it});
    }

    // A sparse image file of `mib` MiB.
    static bool makeImage(const QString &path, int mib)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.resize(qint64(mib) << 20);
    }

    // The image attached to a free loop device (its partitions read when
    // asked); the device, or empty.
    QString attach(const QString &image, bool partitions = false)
    {
        QStringList args{QStringLiteral("-f"), QStringLiteral("--show")};
        if (partitions)
            args << QStringLiteral("--partscan");
        const ToolResult r = runTool(QStringLiteral("losetup"), args << image);
        if (r.exitCode != 0) {
            qWarning("losetup: %s", r.err.constData());
            return {};
        }
        const QString device = QString::fromLatin1(r.out.trimmed());
        m_loops.append(device);
        return device;
    }

    // The node of partition `i` of `device`: the system's when it makes
    // one, else one made in `folder` from the kernel's number for it (a
    // station without udev).
    static QString partition(const QString &device, int i, const QString &folder)
    {
        const QString name = QFileInfo(device).fileName() + QStringLiteral("p") + QString::number(i);
        const QString node = QStringLiteral("/dev/") + name;
        const QString known = QStringLiteral("/sys/class/block/") + name;
        for (int wait = 0; wait < 10 && !QFile::exists(known); ++wait)
            QTest::qWait(100);
        // Some kernels leave the table of a loop device unread: have it read.
        if (!QFile::exists(known))
            runTool(QStringLiteral("partx"), {QStringLiteral("-a"), device});
        if (QFile::exists(node))
            return node;
        QFile number(known + QStringLiteral("/dev"));
        if (!number.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> parts = number.readAll().trimmed().split(':');
        if (parts.size() != 2)
            return {};
        const QString made = folder + QLatin1Char('/') + name;
        if (::mknod(QFile::encodeName(made).constData(), S_IFBLK | 0600,
                    ::makedev(parts.at(0).toUInt(), parts.at(1).toUInt()))
            != 0)
            return {};
        return made;
    }

    bool format(const QString &program, const QString &device)
    {
        const QStringList args = program == QLatin1String("mkfs.btrfs") ? QStringList{QStringLiteral("-q"), QStringLiteral("-f"), device}
                                                                      : QStringList{QStringLiteral("-q"), QStringLiteral("-F"), device};
        const ToolResult r = runTool(program, args);
        if (r.exitCode != 0)
            qWarning("%s: %s", qPrintable(program), r.err.constData());
        return r.exitCode == 0;
    }

    bool mount(const QString &what, const QString &where, const QStringList &options = {})
    {
        QDir().mkpath(where);
        const ToolResult r = runTool(QStringLiteral("mount"), options + QStringList{what, where});
        if (r.exitCode != 0) {
            qWarning("mount: %s", r.err.constData());
            return false;
        }
        m_mounts.append(where);
        return true;
    }

    // A fresh ext4 image at `image`, attached and mounted at `where`.
    bool ext4(const QString &image, const QString &where)
    {
        if (!makeImage(image, 16))
            return false;
        const QString device = attach(image);
        return !device.isEmpty() && format(QStringLiteral("mkfs.ext4"), device) && mount(device, where);
    }

private:
    QStringList m_loops;
    QStringList m_mounts;
};

} // namespace

// Copies count by the physical disk under each destination, read from the
// kernel: real loop devices, partitions, btrfs subvolumes and tmpfs, mounted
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

void TestCopyDisks::initTestCase()
{
    if (!isRoot())
        QSKIP("needs root: loop devices, partitions, btrfs and tmpfs mounts");
    for (const char *tool : {"mkfs.ext4", "mkfs.btrfs", "btrfs", "sfdisk", "partx", "losetup", "mount", "umount"})
        if (!hasTool(QString::fromLatin1(tool)))
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/install-deps)").arg(QString::fromLatin1(tool))));
    // A mount namespace of our own, whose mounts never reach the station's.
    QCOMPARE(::unshare(CLONE_NEWNS), 0);
    QCOMPARE(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
}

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
        if (device.isEmpty() || !devices.format(QStringLiteral("mkfs.btrfs"), device) || !devices.mount(device, pool))
            return false;
        for (const QString &sub : {QStringLiteral("RAID"), QStringLiteral("NAV")})
            if (runTool(QStringLiteral("btrfs"), {QStringLiteral("subvolume"), QStringLiteral("create"),
                                                  pool + QLatin1Char('/') + sub}).exitCode != 0)
                return false;
        first = pool + QStringLiteral("/RAID");
        second = pool + QStringLiteral("/NAV");
        return true;
    }
    if (scenario == QLatin1String("two partitions of one image")) {
        const QString image = root + QStringLiteral("/images/drive.img");
        if (!Devices::makeImage(image, 64))
            return false;
        const ToolResult table = runTool(QStringLiteral("sfdisk"), {QStringLiteral("-q"), image},
                                         "label: dos\n,30M,L\n,,L\n");
        if (table.exitCode != 0) {
            qWarning("sfdisk: %s", table.err.constData());
            return false;
        }
        const QString device = devices.attach(image, true);
        if (device.isEmpty())
            return false;
        for (int i = 1; i <= 2; ++i) {
            const QString part = Devices::partition(device, i, root);
            if (part.isEmpty())
                return false;
            if (!devices.format(QStringLiteral("mkfs.ext4"), part) || !devices.mount(part, i == 1 ? first : second))
                return false;
        }
        return true;
    }
    if (scenario == QLatin1String("two images on one file system"))
        return devices.ext4(root + QStringLiteral("/images/raid.img"), first)
               && devices.ext4(root + QStringLiteral("/images/nav.img"), second);
    if (scenario == QLatin1String("images on two file systems")) {
        // One image in memory, the other on the disk under the test folder.
        const QString memory = root + QStringLiteral("/memory");
        return devices.mount(QStringLiteral("tmpfs"), memory, {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                              QStringLiteral("-o"), QStringLiteral("size=40m")})
               && devices.ext4(memory + QStringLiteral("/raid.img"), first)
               && devices.ext4(root + QStringLiteral("/images/nav.img"), second);
    }
    return false;
}

void TestCopyDisks::oneDiskOrTwo_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("oneDisk");
    QTest::newRow("btrfs subvolumes") << "btrfs subvolumes" << true;
    QTest::newRow("two partitions of one image") << "two partitions of one image" << true;
    QTest::newRow("two images on one file system") << "two images on one file system" << true;
    QTest::newRow("images on two file systems") << "images on two file systems" << false;
}

// The disks read under two folders meet exactly when one device holds both;
// the file systems alone cannot tell (each case has two).
void TestCopyDisks::oneDiskOrTwo()
{
    QFETCH(QString, scenario);
    QFETCH(bool, oneDisk);
    QTemporaryDir dir(QStringLiteral("/var/tmp/ravesk-copydisks-XXXXXX"));
    QVERIFY(dir.isValid());
    Devices devices;
    QString first, second;
    QVERIFY(makeCase(scenario, devices, dir.path(), first, second));

    const FileSystems &station = fileSystems();
    const std::optional<FileSystemIdentity> a = station.identify(first);
    const std::optional<FileSystemIdentity> b = station.identify(second);
    QVERIFY(a && b);
    QVERIFY(a->device != b->device); // two file systems, or two subvolumes

    const QStringList disksA = station.physicalDisks(first);
    const QStringList disksB = station.physicalDisks(second);
    QVERIFY(!disksA.isEmpty() && !disksB.isEmpty());
    QVERIFY2(FileSystems::sameDisk(disksA, disksB) == oneDisk,
             qPrintable(disksA.join(QLatin1Char(',')) + QStringLiteral(" | ") + disksB.join(QLatin1Char(','))));
    if (scenario == QLatin1String("btrfs subvolumes"))
        QVERIFY(disksA.first().startsWith(QStringLiteral("btrfs:")));
}

void TestCopyDisks::bothCopiesOnOneDrive_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("safe");
    QTest::newRow("two partitions of one image") << "two partitions of one image" << false;
    QTest::newRow("btrfs subvolumes") << "btrfs subvolumes" << false;
    QTest::newRow("images on two file systems") << "images on two file systems" << true;
}

// A whole offload onto two folders of one drive: the card is to be
// reviewed, its clips hold one copy, and the disks read under each folder
// are kept with the card. On two drives, the same card is ready.
void TestCopyDisks::bothCopiesOnOneDrive()
{
    QFETCH(QString, scenario);
    QFETCH(bool, safe);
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
    p.requiredCopies = 2;
    p.workflow.extractMetadata = false;
    p.destinations = {destination(QStringLiteral("RAID"), raid), destination(QStringLiteral("NAV"), nav)};
    store->setProject(p);
    WorkflowRun *run = center->start(QUrl::fromLocalFile(cards.path(QStringLiteral("CARTE"))), QStringLiteral("CARTE"),
                                     QStringLiteral("A"), QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);

    const std::optional<CardOffload> card = store->card(run->cardID);
    QVERIFY(card);
    QCOMPARE(card->readyToFormat(2), safe);
    QCOMPARE(run->safeToFormat(), safe);
    QCOMPARE(card->status, safe ? CardStatus::verified : CardStatus::incomplete);
    QCOMPARE(card->clips.size(), 2);
    for (const Clip &clip : card->clips)
        QCOMPARE(clip.verifiedCopies, safe ? 2 : 1);
    QCOMPARE(card->destinationDisks.size(), 2);
    QVERIFY(!card->disksOf(0).isEmpty() && !card->disksOf(1).isEmpty());
    QCOMPARE(FileSystems::sameDisk(card->disksOf(0), card->disksOf(1)), !safe);
    if (!safe)
        QVERIFY2(card->errors.contains(QStringLiteral("2 copies sur un seul disque : RAID et NAV")),
                 qPrintable(card->errors.join(QLatin1Char('\n'))));
    center.reset();
    store.reset();
}

RAVESK_TEST_MAIN(TestCopyDisks)
#include "tst_copydisks.moc"
