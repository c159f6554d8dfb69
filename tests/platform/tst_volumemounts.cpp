// Real mounts: needs root (loop devices, mount, umount).

#include "CardTree.h"
#include "MountScratch.h"
#include "TestMain.h"
#include "Tools.h"
#include "tst_volumereports.h"

#include "platform/MountTable.h"
#include "platform/MountTableVolumeBackend.h"
#include "platform/UdisksEjector.h"
#include "platform/VolumeUnmounter.h"

#include <QDir>
#include <QtTest>

#include <algorithm>
#include <optional>

using namespace ravesk;
using ravesk::test::runTool;

namespace {

constexpr int kWaitMs = 5000;

bool isMounted(const QString &mountPoint)
{
    const QList<MountEntry> table = MountTable::read();
    return std::any_of(table.cbegin(), table.cend(), [&](const MountEntry &e) { return e.mountPoint == mountPoint; });
}

std::optional<MountedVolume> find(const QList<MountedVolume> &list, const QString &mountPoint)
{
    for (const MountedVolume &v : list) {
        if (v.mountPoint == mountPoint)
            return v;
    }
    return std::nullopt;
}

MountTableVolumeBackend::Options quickOptions()
{
    MountTableVolumeBackend::Options o;
    o.settleDelayMs = 50;
    return o;
}



} // namespace

class TestVolumeMounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void announcesAMountedCardAndItsRemoval();
    void cardPresentAtStartIsListedButNotAnnounced();
    void busyVolumeStaysMounted();
    void movedVolumeIsRenamed();
    void burstOfMountsIsReportedOnce();

private:
    QString makeCardImage(const QString &label);
    QString newMountPoint(const QString &name);
    bool mount(const QStringList &arguments);

    std::unique_ptr<ravesk::test::MountScratch> m_mounts;
    QString m_scratch; // m_mounts' folder, under /mnt, a user-visible place
    std::unique_ptr<QTemporaryDir> m_images;
    int m_imageCount = 0;
};

void TestVolumeMounts::initTestCase()
{
    if (!ravesk::test::isRoot())
        QSKIP("These tests mount loop images and tmpfs: run them as root.");
    QVERIFY(ravesk::test::hasTool(QStringLiteral("mkfs.ext4")));
    m_mounts = std::make_unique<ravesk::test::MountScratch>(QStringLiteral("ravesk-test"));
    QVERIFY(m_mounts->isValid());
    m_scratch = m_mounts->root();
    m_images = std::make_unique<QTemporaryDir>();
    QVERIFY(m_images->isValid());
}

void TestVolumeMounts::cleanup()
{
    // Whatever a failed test left mounted below the scratch folder.
    if (m_mounts)
        m_mounts->unmountAll();
}

void TestVolumeMounts::cleanupTestCase()
{
    m_mounts.reset();
}

QString TestVolumeMounts::makeCardImage(const QString &label)
{
    // A Sony card: PRIVATE/M4ROOT with one clip.
    ravesk::test::CardTree content;
    content.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 256 * 1024, 7);
    content.addFile(QStringLiteral("PRIVATE/M4ROOT/MEDIAPRO.XML"), 2048, 8);
    return ravesk::test::MountScratch::makeExt4Image(
        m_images->filePath(QStringLiteral("card%1.img").arg(++m_imageCount)), label, content.root());
}

QString TestVolumeMounts::newMountPoint(const QString &name)
{
    return m_mounts->folder(name);
}

bool TestVolumeMounts::mount(const QStringList &arguments)
{
    return ravesk::test::MountScratch::mount(arguments);
}

void TestVolumeMounts::announcesAMountedCardAndItsRemoval()
{
    const QString image = makeCardImage(QStringLiteral("A001"));
    QVERIFY(!image.isEmpty());
    const QString point = newMountPoint(QStringLiteral("A001 carte"));

    MountTableVolumeBackend backend(quickOptions());
    ravesk::test::VolumeReports r(backend, m_scratch);
    QVERIFY(!find(backend.volumes(), point));

    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("loop"), image, point}));
    QTRY_COMPARE_WITH_TIMEOUT(r.mounted.size(), 1, kWaitMs);
    const MountedVolume v = r.mounted.at(0);
    QCOMPARE(v.mountPoint, point);
    QCOMPARE(v.name, QStringLiteral("A001 carte"));
    QCOMPARE(v.format, QStringLiteral("ext4"));
    QVERIFY(v.browsable);
    QVERIFY(!v.isRoot);
    QVERIFY(v.ejectable); // a disk image, like a card in a reader
    QVERIFY(!v.internalDisk);
    QVERIFY(v.device.startsWith(QLatin1String("/dev/loop")));
    QVERIFY(QFileInfo::exists(v.mountPoint + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0001.MP4")));

    // Capacity and free space as df reads them.
    const auto df = runTool(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=size,avail"), point});
    QCOMPARE(df.exitCode, 0);
    const QStringList figures = QString::fromLatin1(df.out).split(QLatin1Char('\n')).value(1).simplified().split(QLatin1Char(' '));
    QCOMPARE(figures.size(), 2);
    QCOMPARE(v.total, figures.at(0).toLongLong());
    QCOMPARE(v.available, figures.at(1).toLongLong());
    QVERIFY(v.total > 8 * 1024 * 1024 && v.total <= 16 * 1024 * 1024);
    QVERIFY(find(backend.volumes(), point));

    QCOMPARE(runTool(QStringLiteral("umount"), {point}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(r.unmounted.size(), 1, kWaitMs);
    QCOMPARE(r.unmounted.at(0).mountPoint, point);
    QVERIFY(!find(backend.volumes(), point));
    QTest::qWait(200); // the settling reading adds nothing
    QCOMPARE(r.mounted.size(), 1);
    QCOMPARE(r.unmounted.size(), 1);
}

void TestVolumeMounts::cardPresentAtStartIsListedButNotAnnounced()
{
    const QString image = makeCardImage(QStringLiteral("B002"));
    QVERIFY(!image.isEmpty());
    const QString point = newMountPoint(QStringLiteral("B002"));
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("loop"), image, point}));

    MountTableVolumeBackend backend(quickOptions());
    ravesk::test::VolumeReports r(backend, m_scratch);
    const auto listed = find(backend.volumes(), point);
    QVERIFY(listed);
    QCOMPARE(listed->format, QStringLiteral("ext4"));
    // Its capacity follows, read off the main thread.
    QTRY_VERIFY(find(backend.volumes(), point)->total > 0);
    QTest::qWait(300);
    QCOMPARE(r.mounted.size(), 0);

    // Without udisks2 on the system bus, the eject unmounts through the kernel.
    UdisksEjector ejector;
    std::optional<EjectResult> result;
    ejector.eject(point, this, [&](const EjectResult &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kWaitMs);
    QVERIFY2(result->ok, qPrintable(result->error));
    QVERIFY(!isMounted(point));
    QTRY_COMPARE_WITH_TIMEOUT(r.unmounted.size(), 1, kWaitMs);
    QCOMPARE(r.unmounted.at(0).mountPoint, point);
}

void TestVolumeMounts::busyVolumeStaysMounted()
{
    const QString image = makeCardImage(QStringLiteral("C003"));
    QVERIFY(!image.isEmpty());
    const QString point = newMountPoint(QStringLiteral("C003"));
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("loop"), image, point}));

    VolumeUnmounter unmounter;
    std::optional<EjectResult> result;
    {
        QFile open(point + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0001.MP4"));
        QVERIFY(open.open(QIODevice::ReadOnly));
        unmounter.eject(point, this, [&](const EjectResult &r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kWaitMs);
    }
    QVERIFY(!result->ok);
    QCOMPARE(result->error,
             QStringLiteral("Le volume est en cours d'utilisation : une application y garde des fichiers ouverts."));
    QVERIFY(isMounted(point));

    result.reset();
    unmounter.eject(point, this, [&](const EjectResult &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kWaitMs);
    QVERIFY2(result->ok, qPrintable(result->error));
    QVERIFY(!isMounted(point));
}

void TestVolumeMounts::movedVolumeIsRenamed()
{
    const QString image = makeCardImage(QStringLiteral("D004"));
    QVERIFY(!image.isEmpty());
    const QString first = newMountPoint(QStringLiteral("D004"));
    const QString second = newMountPoint(QStringLiteral("D004 bis"));
    QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("loop"), image, first}));

    MountTableVolumeBackend backend(quickOptions());
    ravesk::test::VolumeReports r(backend, m_scratch);

    if (!mount({QStringLiteral("--move"), first, second}))
        QSKIP("This system refuses to move a mount (shared mount propagation).");
    QTRY_COMPARE_WITH_TIMEOUT(r.renamed.size(), 1, kWaitMs);
    QCOMPARE(r.renamed.at(0).first.mountPoint, first);
    QCOMPARE(r.renamed.at(0).second.mountPoint, second);
    QCOMPARE(r.renamed.at(0).second.name, QStringLiteral("D004 bis"));
    QTest::qWait(200);
    QCOMPARE(r.mounted.size(), 0);
    QCOMPARE(r.unmounted.size(), 0);
    QVERIFY(find(backend.volumes(), second));
    QVERIFY(!find(backend.volumes(), first));
}

void TestVolumeMounts::burstOfMountsIsReportedOnce()
{
    MountTableVolumeBackend backend(quickOptions());
    ravesk::test::VolumeReports r(backend, m_scratch);

    // Three mounts without returning to the event loop: the events pile up.
    QStringList points;
    for (const char *name : {"R1", "R2", "R3"}) {
        points.append(newMountPoint(QString::fromLatin1(name)));
        QVERIFY(mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=1m"),
                       QStringLiteral("tmpfs"), points.last()}));
    }
    QTRY_COMPARE_WITH_TIMEOUT(r.mounted.size(), 3, kWaitMs);
    QTest::qWait(200);
    QCOMPARE(r.mounted.size(), 3);
    QStringList announced;
    for (const MountedVolume &v : r.mounted)
        announced.append(v.mountPoint);
    QCOMPARE(announced, points);
    const MountedVolume ram = r.mounted.at(0);
    QCOMPARE(ram.format, QStringLiteral("tmpfs"));
    QCOMPARE(ram.total, 1024 * 1024);
    QVERIFY(!ram.ejectable && !ram.removable);

    QVERIFY(runTool(QStringLiteral("umount"), points).exitCode == 0);
    QTRY_COMPARE_WITH_TIMEOUT(r.unmounted.size(), 3, kWaitMs);
    QTest::qWait(200);
    QCOMPARE(r.unmounted.size(), 3);
    QCOMPARE(r.mounted.size(), 3);
}

RAVESK_TEST_MAIN(TestVolumeMounts)
#include "tst_volumemounts.moc"
