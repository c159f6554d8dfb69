#include "TestMain.h"

#include "platform/FileSystemIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace ravesk;

namespace {

QString deviceText(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QString::number(major(st.st_dev)) + QLatin1Char(':') + QString::number(minor(st.st_dev));
}

} // namespace

class TestFileSystems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameFileSystem_data();
    void sameFileSystem();
    void readsTheMountTableAndTheUuidLinks();
    void fakeDisks();
};

void TestFileSystems::sameFileSystem_data()
{
    QTest::addColumn<FileSystemIdentity>("a");
    QTest::addColumn<FileSystemIdentity>("b");
    QTest::addColumn<bool>("same");
    const FileSystemIdentity nav{"7:3", "/srv/NAV", "0d1c"};
    QTest::newRow("the same") << nav << nav << true;
    QTest::newRow("UUIDs decide when both are known")
        << nav << FileSystemIdentity{"7:3", "/srv/NAV", "ffff"} << false;
    QTest::newRow("plugged again: another device, its UUID")
        << nav << FileSystemIdentity{"8:17", "/media/NAV", "0d1c"} << true;
    QTest::newRow("no UUID: another device at its usual folder")
        << FileSystemIdentity{"0:50", "/srv/NAV", ""} << FileSystemIdentity{"0:61", "/srv/NAV", ""} << true;
    QTest::newRow("no UUID: the system disk under the empty folder")
        << FileSystemIdentity{"0:50", "/srv/NAV", ""} << FileSystemIdentity{"254:0", "/", ""} << false;
    QTest::newRow("one UUID missing: device and folder differ")
        << nav << FileSystemIdentity{"254:0", "/", ""} << false;
}

void TestFileSystems::sameFileSystem()
{
    QFETCH(FileSystemIdentity, a);
    QFETCH(FileSystemIdentity, b);
    QFETCH(bool, same);
    QCOMPARE(a.sameFileSystem(b), same);
    QCOMPARE(b.sameFileSystem(a), same);
}

// The identity of a folder from a mount table and a folder of UUID links made
// for the test: the deepest mount of the folder's own device that holds it,
// and the UUID whose link leads to that mount's source.
void TestFileSystems::readsTheMountTableAndTheUuidLinks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("disk"));
    const QString inside = folder + QStringLiteral("/Prod/J01");
    QVERIFY(QDir().mkpath(inside));
    const QString device = deviceText(folder);
    QVERIFY(!device.isEmpty());
    const QString node = dir.filePath(QStringLiteral("sdz1"));
    QFile n(node);
    QVERIFY(n.open(QIODevice::WriteOnly));
    n.close();
    const QString byUuid = dir.filePath(QStringLiteral("by-uuid"));
    QVERIFY(QDir().mkpath(byUuid));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), byUuid + QStringLiteral("/1111-dead")));
    QVERIFY(QFile::link(QStringLiteral("../sdz1"), byUuid + QStringLiteral("/5e3a-77c1")));

    const QString real = QFileInfo(folder).canonicalFilePath();
    const QString table =
        QStringLiteral("27 1 %1 / / rw - ext4 /dev/root rw\n"
                       "40 27 %1 / %2 rw - ext4 %3 rw\n"
                       "41 40 0:99 / %2/Prod rw - tmpfs tmpfs rw\n")
            .arg(device, real, node);
    const QString mountInfo = dir.filePath(QStringLiteral("mountinfo"));
    QFile t(mountInfo);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write(table.toUtf8());
    t.close();

    const SystemFileSystems disks(mountInfo, byUuid, folder);
    const std::optional<FileSystemIdentity> id = disks.identify(inside);
    QVERIFY(id);
    QCOMPARE(id->device, device);
    QCOMPARE(id->mountRoot, real); // not /, not the other device's /Prod
    QCOMPARE(id->uuid, QStringLiteral("5e3a-77c1"));
    QVERIFY(!disks.identify(dir.filePath(QStringLiteral("missing"))));

    // The home folder given is a system disk.
    QVERIFY(disks.isSystemDisk(*id));
    QVERIFY(!disks.isSystemDisk(FileSystemIdentity{"0:99", "/srv/NAV", ""}));

    // Without UUID links, the device and the folder.
    const SystemFileSystems bare(mountInfo, dir.filePath(QStringLiteral("none")), folder);
    QCOMPARE(bare.identify(inside), (FileSystemIdentity{device, real, QString()}));
}

void TestFileSystems::fakeDisks()
{
    FakeFileSystems disks;
    const FileSystemIdentity system{"254:0", "/", ""};
    const FileSystemIdentity nav{"7:3", "/srv/NAV", "0d1c"};
    disks.add(QStringLiteral("/"), system);
    disks.add(QStringLiteral("/srv/NAV"), nav);
    disks.setSystemDisks({system});
    QCOMPARE(disks.identify(QStringLiteral("/srv/NAV/Prod")), nav);
    QCOMPARE(disks.identify(QStringLiteral("/srv/NAVETTE")), system);
    QVERIFY(disks.isSystemDisk(*disks.identify(QStringLiteral("/srv/NAVETTE"))));
    disks.remove(QStringLiteral("/srv/NAV")); // unmounted
    QCOMPARE(disks.identify(QStringLiteral("/srv/NAV/Prod")), system);

    // The process-wide reader is the one installed.
    setFileSystems(&disks);
    QCOMPARE(fileSystems().identify(QStringLiteral("/srv/NAV")), system);
    setFileSystems(nullptr);
    QVERIFY(&fileSystems() != &disks);
}

RAVESK_TEST_MAIN(TestFileSystems)
#include "tst_filesystems.moc"
