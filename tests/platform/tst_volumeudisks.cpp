// The udisks2 side of volumes and eject, against a stand-in udisks2 service on
// a private message bus.

#include "CardTree.h"
#include "TestMain.h"
#include "Tools.h"
#include "tst_volumereports.h"

#include "platform/MountTable.h"
#include "platform/MountTableVolumeBackend.h"
#include "platform/UdisksClient.h"
#include "platform/UdisksEjector.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QtTest>

#include <optional>
#include <sys/sysmacros.h>

using namespace ravesk;
using ravesk::test::runTool;

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;
Q_DECLARE_METATYPE(InterfaceMap)
Q_DECLARE_METATYPE(ManagedObjects)

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");

struct Block
{
    QString name;        // "sdb1": object /org/freedesktop/UDisks2/block_devices/sdb1
    quint32 major = 8;
    quint32 minor = 17;
    QString label;
    QString idType = QStringLiteral("exfat");
    QString idVersion;
    bool hintIgnore = false;
    bool hintSystem = false;
    QString drive;       // "Reader": object /org/freedesktop/UDisks2/drives/Reader; empty: none
    QStringList mountPoints;
    bool loop = false;
};

struct Drive
{
    QString name;
    bool removable = true;
    bool mediaRemovable = true;
    bool ejectable = false;
    bool canPowerOff = false;
};

QString blockPath(const QString &name)
{
    return kRoot + QStringLiteral("/block_devices/") + name;
}

QString drivePath(const QString &name)
{
    return kRoot + QStringLiteral("/drives/") + name;
}

QByteArray byteString(const QString &s)
{
    return s.toLocal8Bit() + '\0';
}

// A stand-in for the udisks2 daemon: answers GetManagedObjects from its
// lists, records Unmount, Eject and PowerOff calls, and fails them on demand.
class FakeUdisks : public QDBusVirtualObject
{
public:
    QList<Block> blocks;
    QList<Drive> drives;
    QStringList calls;                  // "Unmount sdb1", "Eject Reader"
    QHash<QString, QString> failures;   // method -> D-Bus error name
    bool silent = false;                // never answer GetManagedObjects
    std::function<void(FakeUdisks &)> beforeListing;

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        if (member == QLatin1String("GetManagedObjects")) {
            if (silent)
                return true;
            if (beforeListing)
                beforeListing(*this);
            connection.send(message.createReply(QVariant::fromValue(objects())));
            return true;
        }
        const QString object = message.path().section(QLatin1Char('/'), -1);
        calls.append(member + QLatin1Char(' ') + object);
        if (failures.contains(member)) {
            connection.send(message.createErrorReply(failures.value(member), QStringLiteral("refused")));
            return true;
        }
        if (member == QLatin1String("Unmount")) {
            for (Block &b : blocks) {
                if (b.name == object)
                    b.mountPoints.clear();
            }
        }
        connection.send(message.createReply());
        return true;
    }

    ManagedObjects objects() const
    {
        ManagedObjects all;
        for (const Block &b : blocks) {
            InterfaceMap interfaces;
            interfaces.insert(QStringLiteral("org.freedesktop.UDisks2.Block"),
                              {{QStringLiteral("Device"), byteString(QStringLiteral("/dev/") + b.name)},
                               {QStringLiteral("DeviceNumber"), quint64(makedev(b.major, b.minor))},
                               {QStringLiteral("IdLabel"), b.label},
                               {QStringLiteral("IdType"), b.idType},
                               {QStringLiteral("IdVersion"), b.idVersion},
                               {QStringLiteral("HintIgnore"), b.hintIgnore},
                               {QStringLiteral("HintSystem"), b.hintSystem},
                               {QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(
                                                             b.drive.isEmpty() ? QStringLiteral("/") : drivePath(b.drive)))}});
            QList<QByteArray> points;
            for (const QString &p : b.mountPoints)
                points.append(byteString(p));
            interfaces.insert(QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                              {{QStringLiteral("MountPoints"), QVariant::fromValue(points)}});
            if (b.loop)
                interfaces.insert(QStringLiteral("org.freedesktop.UDisks2.Loop"), {});
            all.insert(QDBusObjectPath(blockPath(b.name)), interfaces);
        }
        for (const Drive &d : drives) {
            InterfaceMap interfaces;
            interfaces.insert(QStringLiteral("org.freedesktop.UDisks2.Drive"),
                              {{QStringLiteral("Removable"), d.removable},
                               {QStringLiteral("MediaRemovable"), d.mediaRemovable},
                               {QStringLiteral("Ejectable"), d.ejectable},
                               {QStringLiteral("CanPowerOff"), d.canPowerOff}});
            all.insert(QDBusObjectPath(drivePath(d.name)), interfaces);
        }
        return all;
    }
};



} // namespace

class TestVolumeUdisks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void ejectReleasesTheDrive_data();
    void ejectReleasesTheDrive();
    void refusedUnmountIsReported_data();
    void refusedUnmountIsReported();
    void fallsBackToTheKernel_data();
    void fallsBackToTheKernel();
    void listsWhatUdisksKnows();

    void newDiskIsAnnouncedWithItsLabel();
    void ignoredDiskIsNotBrowsable();
    void silentUdisksDelaysTheAnnouncementOnlyBriefly();
    void volumesPresentAtStartAreRefinedNotAnnounced();

private:
    std::optional<EjectResult> ejectAndWait(VolumeEjector &ejector, const QString &path);
    bool rootMount(QString *point, QString *device);

    QProcess m_bus;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_serviceBus;
    std::unique_ptr<QDBusConnection> m_clientBus;
    FakeUdisks m_udisks;
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_scratch;
};

void TestVolumeUdisks::initTestCase()
{
    if (!ravesk::test::hasTool(QStringLiteral("dbus-daemon")))
        QSKIP("dbus-daemon is not installed: no private bus for the udisks2 stand-in.");
    qDBusRegisterMetaType<QList<QByteArray>>();
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();

    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                 QStringLiteral("--address=unix:dir=") + m_work->path()});
    QVERIFY(m_bus.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine() || m_bus.waitForReadyRead(100), 5000);
    m_address = QString::fromLatin1(m_bus.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());

    m_serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, QStringLiteral("udisks-stand-in")));
    m_clientBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, QStringLiteral("ravesk")));
    QVERIFY(m_serviceBus->isConnected());
    QVERIFY(m_clientBus->isConnected());
    QVERIFY(m_serviceBus->registerVirtualObject(kRoot, &m_udisks, QDBusConnection::SubPath));
    QVERIFY(m_serviceBus->registerService(QString::fromLatin1(UdisksClient::service)));
}

void TestVolumeUdisks::init()
{
    m_udisks.blocks.clear();
    m_udisks.drives.clear();
    m_udisks.calls.clear();
    m_udisks.failures.clear();
    m_udisks.silent = false;
    m_udisks.beforeListing = nullptr;
}

void TestVolumeUdisks::cleanupTestCase()
{
    if (!m_scratch.isEmpty()) {
        for (const MountEntry &e : MountTable::read()) {
            if (e.mountPoint.startsWith(m_scratch + QLatin1Char('/')))
                runTool(QStringLiteral("umount"), {QStringLiteral("-l"), e.mountPoint});
        }
        QDir(m_scratch).removeRecursively();
    }
    m_serviceBus.reset();
    m_clientBus.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("udisks-stand-in"));
    QDBusConnection::disconnectFromBus(QStringLiteral("ravesk"));
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(3000);
    }
}

std::optional<EjectResult> TestVolumeUdisks::ejectAndWait(VolumeEjector &ejector, const QString &path)
{
    std::optional<EjectResult> result;
    ejector.eject(path, this, [&](const EjectResult &r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 5000))
        qWarning("no answer to the eject");
    return result;
}

void TestVolumeUdisks::ejectReleasesTheDrive_data()
{
    QTest::addColumn<bool>("ejectable");
    QTest::addColumn<bool>("canPowerOff");
    QTest::addColumn<bool>("otherPartitionMounted");
    QTest::addColumn<bool>("hasDrive");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("card reader: eject")
        << true << true << false << true << QStringList{"Unmount sdb1", "Eject Reader"};
    QTest::newRow("USB disk: power off")
        << false << true << false << true << QStringList{"Unmount sdb1", "PowerOff Reader"};
    QTest::newRow("fixed drive: unmount only")
        << false << false << false << true << QStringList{"Unmount sdb1"};
    QTest::newRow("another partition still mounted: drive left on")
        << true << true << true << true << QStringList{"Unmount sdb1"};
    QTest::newRow("disk image: unmount only")
        << false << false << false << false << QStringList{"Unmount sdb1"};
}

void TestVolumeUdisks::ejectReleasesTheDrive()
{
    QFETCH(bool, ejectable);
    QFETCH(bool, canPowerOff);
    QFETCH(bool, otherPartitionMounted);
    QFETCH(bool, hasDrive);

    Block card;
    card.name = QStringLiteral("sdb1");
    card.label = QStringLiteral("A001");
    card.mountPoints = {QStringLiteral("/media/dit/A001")};
    card.drive = hasDrive ? QStringLiteral("Reader") : QString();
    card.loop = !hasDrive;
    Block other = card;
    other.name = QStringLiteral("sdb2");
    other.minor = 18;
    other.mountPoints = otherPartitionMounted ? QStringList{QStringLiteral("/media/dit/B")} : QStringList{};
    m_udisks.blocks = {card, other};
    if (hasDrive)
        m_udisks.drives = {{QStringLiteral("Reader"), true, true, ejectable, canPowerOff}};

    UdisksEjector ejector(new UdisksClient(*m_clientBus, this));
    const auto result = ejectAndWait(ejector, QStringLiteral("/media/dit/A001/"));
    QVERIFY(result);
    QVERIFY2(result->ok, qPrintable(result->error));
    QTEST(m_udisks.calls, "calls");
}

void TestVolumeUdisks::refusedUnmountIsReported_data()
{
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<QString>("message");

    QTest::newRow("busy") << "org.freedesktop.UDisks2.Error.DeviceBusy"
                          << "Le volume est en cours d'utilisation : une application y garde des fichiers ouverts.";
    QTest::newRow("not allowed") << "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"
                                 << "Ravesk n'a pas l'autorisation de démonter ce volume.";
    QTest::newRow("other") << "org.freedesktop.UDisks2.Error.Failed" << "Le démontage du volume a échoué (refused).";
}

void TestVolumeUdisks::refusedUnmountIsReported()
{
    QFETCH(QString, errorName);
    Block card;
    card.name = QStringLiteral("sdb1");
    card.drive = QStringLiteral("Reader");
    card.mountPoints = {QStringLiteral("/media/dit/A001")};
    m_udisks.blocks = {card};
    m_udisks.drives = {{QStringLiteral("Reader"), true, true, true, true}};
    m_udisks.failures.insert(QStringLiteral("Unmount"), errorName);

    UdisksEjector ejector(new UdisksClient(*m_clientBus, this));
    const auto result = ejectAndWait(ejector, QStringLiteral("/media/dit/A001"));
    QVERIFY(result);
    QVERIFY(!result->ok);
    QTEST(result->error, "message");
    QCOMPARE(m_udisks.calls, QStringList{"Unmount sdb1"}); // the drive is not touched
}

void TestVolumeUdisks::fallsBackToTheKernel_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("volume unknown to udisks2") << "unknown";
    QTest::newRow("service missing") << "no service";
    QTest::newRow("no bus") << "no bus";
}

void TestVolumeUdisks::fallsBackToTheKernel()
{
    // A plain folder is no mount point: the kernel path answers with its own
    // sentence, which shows the fallback was taken, and udisks2 unmounts nothing.
    QFETCH(QString, situation);
    QTemporaryDir folder;
    std::unique_ptr<UdisksEjector> ejector;
    if (situation == QLatin1String("no bus")) {
        ejector = std::make_unique<UdisksEjector>(new UdisksClient(QDBusConnection(QStringLiteral("nowhere")), this));
    } else {
        if (situation == QLatin1String("no service"))
            QVERIFY(m_serviceBus->unregisterService(QString::fromLatin1(UdisksClient::service)));
        ejector = std::make_unique<UdisksEjector>(new UdisksClient(*m_clientBus, this));
    }
    const auto result = ejectAndWait(*ejector, folder.path());
    if (situation == QLatin1String("no service"))
        QVERIFY(m_serviceBus->registerService(QString::fromLatin1(UdisksClient::service)));
    QVERIFY(result);
    QVERIFY(!result->ok);
    QCOMPARE(result->error, QStringLiteral("Ce dossier n'est pas la racine d'un volume monté."));
    QVERIFY(m_udisks.calls.isEmpty());
}

void TestVolumeUdisks::listsWhatUdisksKnows()
{
    Block card;
    card.name = QStringLiteral("sdb1");
    card.label = QStringLiteral("A001 Journée");
    card.idType = QStringLiteral("vfat");
    card.idVersion = QStringLiteral("FAT32");
    card.hintSystem = false;
    card.drive = QStringLiteral("Reader");
    card.mountPoints = {QStringLiteral("/media/dit/A001 Journée")};
    m_udisks.blocks = {card};
    m_udisks.drives = {{QStringLiteral("Reader"), false, true, true, false}};

    UdisksClient client(*m_clientBus);
    std::optional<QList<UdisksDevice>> devices;
    client.fetchDevices([&](const QList<UdisksDevice> &list, const QDBusError &error) {
        QVERIFY(!error.isValid());
        devices = list;
    });
    QTRY_VERIFY(devices.has_value());
    QCOMPARE(devices->size(), 1);
    const UdisksDevice &d = devices->first();
    QCOMPARE(d.deviceMajor, 8u);
    QCOMPARE(d.deviceMinor, 17u);
    QCOMPARE(d.device, QStringLiteral("/dev/sdb1"));
    QCOMPARE(d.label, QStringLiteral("A001 Journée"));
    QCOMPARE(d.mountPoints, QStringList{QStringLiteral("/media/dit/A001 Journée")});
    QCOMPARE(d.drivePath, drivePath(QStringLiteral("Reader")));
    QVERIFY(d.mediaRemovable && !d.driveRemovable && d.ejectable && !d.canPowerOff);

    MountedVolume v;
    v.mountPoint = QStringLiteral("/media/dit/A001 Journée");
    v.name = QStringLiteral("A001 Journée");
    v.browsable = true;
    MountTableVolumeBackend::applyUdisks(v, d);
    QCOMPARE(v.format, QStringLiteral("FAT32"));
    QVERIFY(v.removable && v.ejectable && !v.internalDisk);
}

// Mounts a small ext4 image under a scratch folder of /mnt; root only.
bool TestVolumeUdisks::rootMount(QString *point, QString *device)
{
    if (m_scratch.isEmpty()) {
        QByteArray pattern = "/mnt/ravesk-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return false;
        m_scratch = QString::fromLocal8Bit(pattern);
    }
    static int count = 0;
    ++count;
    const QString image = m_work->filePath(QStringLiteral("disk%1.img").arg(count));
    QFile f(image);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(8 * 1024 * 1024))
        return false;
    f.close();
    if (runTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}).exitCode != 0)
        return false;
    *point = m_scratch + QStringLiteral("/disk%1").arg(count);
    QDir().mkpath(*point);
    if (runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, *point}).exitCode != 0)
        return false;
    for (const MountEntry &e : MountTable::read()) {
        if (e.mountPoint == *point)
            *device = QString::number(e.deviceMajor) + QLatin1Char(':') + QString::number(e.deviceMinor);
    }
    return !device->isEmpty();
}

namespace {

// Describes every loop device mounted at the moment of the question.
void describeMountedLoops(FakeUdisks &udisks, const QString &label, bool ignore)
{
    udisks.blocks.clear();
    for (const MountEntry &e : MountTable::read()) {
        if (!e.source.startsWith(QLatin1String("/dev/loop")))
            continue;
        Block b;
        b.name = e.source.section(QLatin1Char('/'), -1);
        b.major = e.deviceMajor;
        b.minor = e.deviceMinor;
        b.label = label;
        b.idType = QStringLiteral("ext4");
        b.hintIgnore = ignore;
        b.loop = true;
        b.mountPoints = {e.mountPoint};
        udisks.blocks.append(b);
    }
}

MountTableVolumeBackend::Options udisksOptions(UdisksClient *client, int waitMs = 3000)
{
    MountTableVolumeBackend::Options o;
    o.settleDelayMs = 50;
    o.udisks = client;
    o.udisksWaitMs = waitMs;
    return o;
}

} // namespace

void TestVolumeUdisks::newDiskIsAnnouncedWithItsLabel()
{
    if (!ravesk::test::isRoot())
        QSKIP("Mounting a disk image needs root.");
    m_udisks.beforeListing = [](FakeUdisks &u) { describeMountedLoops(u, QStringLiteral("CARTE A"), false); };
    UdisksClient client(*m_clientBus);
    MountTableVolumeBackend backend(udisksOptions(&client));
    ravesk::test::VolumeReports r(backend, m_scratch);

    QString point, device;
    QVERIFY(rootMount(&point, &device));
    QTRY_COMPARE_WITH_TIMEOUT(r.mounted.size(), 1, 5000);
    const MountedVolume v = r.mounted.at(0);
    QCOMPARE(v.mountPoint, point);
    QCOMPARE(v.name, QStringLiteral("CARTE A")); // announced already with udisks2's description
    QCOMPARE(v.label, QStringLiteral("CARTE A"));
    QVERIFY(v.browsable && v.ejectable);
    QTest::qWait(200);
    QCOMPARE(r.renamed.size(), 0);
    QCOMPARE(r.mounted.size(), 1);
}

void TestVolumeUdisks::ignoredDiskIsNotBrowsable()
{
    if (!ravesk::test::isRoot())
        QSKIP("Mounting a disk image needs root.");
    m_udisks.beforeListing = [](FakeUdisks &u) { describeMountedLoops(u, QString(), true); };
    UdisksClient client(*m_clientBus);
    MountTableVolumeBackend backend(udisksOptions(&client));
    ravesk::test::VolumeReports r(backend, m_scratch);

    QString point, device;
    QVERIFY(rootMount(&point, &device));
    QTRY_COMPARE_WITH_TIMEOUT(r.mounted.size(), 1, 5000);
    const MountedVolume v = r.mounted.at(0);
    QCOMPARE(v.mountPoint, point);
    QVERIFY(v.hintIgnore);
    QVERIFY(!v.browsable);
}

void TestVolumeUdisks::silentUdisksDelaysTheAnnouncementOnlyBriefly()
{
    if (!ravesk::test::isRoot())
        QSKIP("Mounting a disk image needs root.");
    m_udisks.silent = true;
    UdisksClient client(*m_clientBus);
    MountTableVolumeBackend backend(udisksOptions(&client, 1500));
    ravesk::test::VolumeReports r(backend, m_scratch);

    QString point, device;
    QVERIFY(rootMount(&point, &device));
    QTest::qWait(100);
    QCOMPARE(r.mounted.size(), 0); // still waiting for udisks2
    // Announced once the short wait is over (a loaded machine may take a
    // while to get there; the wait itself is 1.5 s, long beside the look
    // above).
    QTRY_COMPARE_WITH_TIMEOUT(r.mounted.size(), 1, 10000);
    const MountedVolume v = r.mounted.at(0);
    QCOMPARE(v.mountPoint, point);
    QCOMPARE(v.name, point.section(QLatin1Char('/'), -1));
    QVERIFY(v.browsable);
}

void TestVolumeUdisks::volumesPresentAtStartAreRefinedNotAnnounced()
{
    if (!ravesk::test::isRoot())
        QSKIP("Mounting a disk image needs root.");
    QString point, device;
    QVERIFY(rootMount(&point, &device));
    m_udisks.beforeListing = [](FakeUdisks &u) { describeMountedLoops(u, QStringLiteral("DEJA LA"), false); };

    UdisksClient client(*m_clientBus);
    MountTableVolumeBackend backend(udisksOptions(&client));
    ravesk::test::VolumeReports r(backend, m_scratch);
    bool listedAtOnce = false;
    for (const MountedVolume &v : backend.volumes())
        listedAtOnce = listedAtOnce || v.mountPoint == point;
    QVERIFY(listedAtOnce);

    QTRY_VERIFY_WITH_TIMEOUT(!r.renamed.isEmpty(), 5000);
    bool named = false;
    for (const auto &[before, after] : r.renamed) {
        named = named || (after.mountPoint == point && after.name == QLatin1String("DEJA LA"));
    }
    QVERIFY(named);
    QCOMPARE(r.mounted.size(), 0);
}

RAVESK_TEST_MAIN(TestVolumeUdisks)
#include "tst_volumeudisks.moc"
