/*
 * Checks how a folder is tied to the file system and the physical disks that hold it.
 * SystemFileSystems takes the places it reads from as constructor arguments, so the tests hand it
 * a mount table, UUID links and a /sys tree written below a temporary folder. FakeStation builds
 * the largest of these trees in its constructor, and physicalDisks() asks it for one folder per
 * data row. FakeFileSystems is the in-memory counterpart, filled by add() and installed for the
 * process by setFileSystems(). Device numbers from stat() are the machine's own, so deviceText()
 * works them out at run time.
 */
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

// Gives the device as major:minor, the form of the third field of a mountinfo line, so the result
// fits into a table or compares with an identity. Empty when stat() fails, for example on a
// missing path.
QString deviceText(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QString::number(major(st.st_dev)) + QLatin1Char(':') + QString::number(minor(st.st_dev));
}

// A made-up station: a kernel's view of its block devices (/sys), its
// by-id links and its mount table, all below one folder, and the folders
// the mount table names. Every path is below the folder.
class FakeStation
{
public:
    // Builds the whole tree at once, with the mount table last. A number or a name may belong to
    // one device only: drive() makes a link for each, and QFile::link() does not replace an
    // existing one.
    explicit FakeStation(const QString &root) : m_root(root)
    {
        // sda: a drive with a WWN and two partitions.
        drive(QStringLiteral("pci/sda"), QStringLiteral("8:0"), {{QStringLiteral("device/wwid"), QStringLiteral("naa.5000c500a1b2c3d4")}});
        // A partition's folder lies inside its drive's folder, as in the kernel's own tree, so the
        // parent of sda1 is the folder that carries the WWN.
        partition(QStringLiteral("pci/sda/sda1"), QStringLiteral("8:1"));
        partition(QStringLiteral("pci/sda/sda2"), QStringLiteral("8:2"));
        // sdb: a serial number only; sdc: only a by-id link; sdd and sde: nothing.
        drive(QStringLiteral("pci/sdb"), QStringLiteral("8:16"), {{QStringLiteral("serial"), QStringLiteral("WD-1234")}});
        partition(QStringLiteral("pci/sdb/sdb1"), QStringLiteral("8:17"));
        drive(QStringLiteral("pci/sdc"), QStringLiteral("8:32"), {});
        drive(QStringLiteral("pci/sdd"), QStringLiteral("8:48"), {});
        drive(QStringLiteral("pci/sde"), QStringLiteral("8:64"), {});
        // Gives sda a second name beside its wwid; the rows for sda expect both, the wwid first.
        link(QStringLiteral("byid/wwn-0x5000c500a1b2c3d4"), QStringLiteral("sys/devices/pci/sda"));
        link(QStringLiteral("byid/ata-DISK_C"), QStringLiteral("sys/devices/pci/sdc"));
        // sdc1 has no dev file and no number: link() just makes its folder so that this link leads
        // somewhere. The -part1 name must not turn up among the names of sdc.
        link(QStringLiteral("byid/ata-DISK_C-part1"), QStringLiteral("sys/devices/pci/sdc/sdc1"));
        // A logical volume over sdb1 and sdc.
        drive(QStringLiteral("virtual/block/dm-0"), QStringLiteral("253:0"), {});
        // The way to a name has two steps here: dm-0 leads to sdb1, and sdb1 to the drive around
        // it, where the serial file is.
        link(QStringLiteral("sys/devices/virtual/block/dm-0/slaves/sdb1"), QStringLiteral("sys/devices/pci/sdb/sdb1"));
        link(QStringLiteral("sys/devices/virtual/block/dm-0/slaves/sdc"), QStringLiteral("sys/devices/pci/sdc"));
        // Loop devices on image files: two on sda's partitions, one in memory.
        loop(QStringLiteral("loop0"), QStringLiteral("7:0"), QStringLiteral("mnt/a/images/one.img"));
        loop(QStringLiteral("loop1"), QStringLiteral("7:1"), QStringLiteral("mnt/tmp/two.img"));
        loop(QStringLiteral("loop2"), QStringLiteral("7:2"), QStringLiteral("mnt/b/three.img"));
        // A btrfs file system on sdd.
        link(QStringLiteral("sys/fs/btrfs/6f1e-btrfs/devices/sdd"), QStringLiteral("sys/devices/pci/sdd"));

        const QString r = m_root;
        // The third field picks the entry in sys/dev/block: 8:1 leads to sda1. Numbers with major
        // 0 have no entry there, so those mounts must be settled from their type, source or
        // options. arg() replaces every %1, which the overlay line uses three times.
        const QStringList lines{
            QStringLiteral("30 1 8:1 / %1/mnt/a rw - ext4 /dev/sda1 rw").arg(r),
            QStringLiteral("31 1 8:2 / %1/mnt/b rw - ext4 /dev/sda2 rw").arg(r),
            QStringLiteral("32 1 253:0 / %1/mnt/lvm rw - xfs /dev/mapper/vg-lv rw").arg(r),
            QStringLiteral("33 1 8:32 / %1/mnt/c rw - ext4 /dev/sdc rw").arg(r),
            QStringLiteral("34 1 8:64 / %1/mnt/e rw - ext4 /dev/sde rw").arg(r),
            QStringLiteral("35 1 0:50 / %1/mnt/tmp rw - tmpfs tmpfs rw").arg(r),
            QStringLiteral("36 1 0:51 / %1/mnt/tmp2 rw - tmpfs tmpfs rw").arg(r),
            QStringLiteral("37 1 7:0 / %1/mnt/loop0 rw - ext4 /dev/loop0 rw").arg(r),
            QStringLiteral("38 1 7:1 / %1/mnt/loop1 rw - ext4 /dev/loop1 rw").arg(r),
            QStringLiteral("39 1 7:2 / %1/mnt/loop2 rw - ext4 /dev/loop2 rw").arg(r),
            QStringLiteral("40 1 0:60 / %1/mnt/bt rw - btrfs /dev/sdd rw,subvolid=5,subvol=/").arg(r),
            QStringLiteral("41 1 0:61 /two %1/mnt/bt2 rw - btrfs /dev/sdd rw,subvolid=257,subvol=/two").arg(r),
            QStringLiteral("42 1 0:70 / %1/mnt/nfs rw - nfs4 Server.local:/export/rushes rw").arg(r),
            QStringLiteral("43 1 0:71 / %1/mnt/smb rw - cifs //NAS/Prod/ rw").arg(r),
            QStringLiteral("44 1 0:72 / %1/mnt/ssh rw - fuse.sshfs dit@nas:/home/dit rw").arg(r),
            QStringLiteral("45 1 0:73 / %1/mnt/ov rw - overlay overlay rw,lowerdir=/x,upperdir=%1/mnt/b/up,workdir=%1/mnt/b/w").arg(r),
        };
        // bt/sub/deeper has no line of its own in the table; the nearest mount above it is mnt/bt.
        // b/up is the overlay's upper folder and lies on sda2.
        for (const char *folder : {"a/images", "b/up", "lvm", "c", "e", "tmp", "tmp2", "loop0", "loop1", "loop2",
                                      "bt/sub/deeper", "bt2", "nfs", "smb", "ssh", "ov"})
            QDir().mkpath(r + QStringLiteral("/mnt/") + QString::fromLatin1(folder));
        // Empty files are enough, since the question is which disk lies under the path, not what
        // the image holds.
        for (const char *image : {"mnt/a/images/one.img", "mnt/tmp/two.img", "mnt/b/three.img"})
            write(QString::fromLatin1(image), QString());
        write(QStringLiteral("mountinfo"), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }

private:
    // Makes the parent folders too, so callers need not create them first. Text gets a closing
    // newline, as the kernel's /sys files have; an empty text leaves an empty file.
    void write(const QString &relative, const QString &text) const
    {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8() + (text.isEmpty() ? "" : "\n"));
    }
    // Makes the target as a folder before linking to it, so no link of the station dangles, even
    // where the target has not been described yet. The link holds the full path, because the
    // target is given relative to the station and not to the link.
    void link(const QString &relative, const QString &target) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QDir().mkpath(path(target));
        QVERIFY(QFile::link(path(target), path(relative)));
    }
    // Writes one block device and makes it reachable in both ways the kernel offers: by number
    // (sys/dev/block/8:16) and by name (sys/class/block/sdb). The name is the last part of the
    // folder, so pci/sdb gives sdb.
    void drive(const QString &at, const QString &number, const QList<std::pair<QString, QString>> &files) const
    {
        const QString folder = QStringLiteral("sys/devices/") + at;
        write(folder + QStringLiteral("/dev"), number);
        for (const auto &[name, text] : files)
            write(folder + QLatin1Char('/') + name, text);
        link(QStringLiteral("sys/dev/block/") + number, folder);
        link(QStringLiteral("sys/class/block/") + QFileInfo(folder).fileName(), folder);
    }
    // A drive entry with a partition file, the mark by which the kernel's tree tells partitions
    // from whole drives. The path given must lie below the drive's own folder.
    void partition(const QString &at, const QString &number) const
    {
        drive(at, number, {{QStringLiteral("partition"), QStringLiteral("1")}});
    }
    // The backing file is written as a full path below the station, so looking it up leads back
    // into the made-up mount table: loop0 to mnt/a, then 8:1, then sda.
    void loop(const QString &name, const QString &number, const QString &image) const
    {
        drive(QStringLiteral("virtual/block/") + name, number, {{QStringLiteral("loop/backing_file"), path(image)}});
    }

    QString m_root;
};

} // namespace

class TestFileSystems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name once for
    // each row it added.
    void sameFileSystem_data();
    void sameFileSystem();
    void readsTheMountTableAndTheUuidLinks();
    void fakeDisks();
    void physicalDisks_data();
    void physicalDisks();
};

// The values in braces are device, mount folder and UUID. An empty UUID means unknown, and then
// the folder can still vouch for the file system although the device number has changed.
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
    // Major 0 numbers are handed out afresh at each mount, so 0:50 becoming 0:61 says nothing
    // against it being the same share.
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
    // The answer must not depend on which side is asked, also when just one of the two has a UUID.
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
    // A plain file plays the device node: it has to exist so that the UUID link can be resolved to
    // it.
    const QString node = dir.filePath(QStringLiteral("sdz1"));
    QFile n(node);
    QVERIFY(n.open(QIODevice::WriteOnly));
    n.close();
    const QString byUuid = dir.filePath(QStringLiteral("by-uuid"));
    QVERIFY(QDir().mkpath(byUuid));
    // Leads to a file that is never made; such a link must neither match nor stop the search for
    // the right one.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), byUuid + QStringLiteral("/1111-dead")));
    // A relative link, resolved from the by-uuid folder: ../sdz1 is the node made above.
    QVERIFY(QFile::link(QStringLiteral("../sdz1"), byUuid + QStringLiteral("/5e3a-77c1")));

    // The temporary folder may itself be reached through a link, while a mount table holds
    // resolved paths.
    const QString real = QFileInfo(folder).canonicalFilePath();
    // Three mounts hold the inner folder by path. The first two carry its real device number, and
    // the deeper of them must win; the third is deeper still but belongs to 0:99. The arg() call
    // with three values fills them in one pass, so a percent sign in a path is left alone.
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
    // A folder that does not exist has no identity at all, rather than that of the mount above it.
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
    // Shares its first letters with /srv/NAV but is another folder: a match has to end at a slash
    // or at the end of the path, so this one falls to the root.
    QCOMPARE(disks.identify(QStringLiteral("/srv/NAVETTE")), system);
    QVERIFY(disks.isSystemDisk(*disks.identify(QStringLiteral("/srv/NAVETTE"))));
    // With the inner entry gone the same path belongs to the root, just as an empty mount folder
    // does after unmounting.
    disks.remove(QStringLiteral("/srv/NAV")); // unmounted
    QCOMPARE(disks.identify(QStringLiteral("/srv/NAV/Prod")), system);

    // The process-wide reader is the one installed.
    setFileSystems(&disks);
    QCOMPARE(fileSystems().identify(QStringLiteral("/srv/NAV")), system);
    // disks is a local object, so it is taken out again before the function ends.
    setFileSystems(nullptr);
    QVERIFY(&fileSystems() != &disks);
}

// The disks under a folder, read from a made-up kernel: partitions stand for
// their drive, stacked devices for theirs, loop devices for the disks under
// their file, btrfs (a subvolume too) for its devices; shares and memory
// for themselves. Folders whose lists meet are on one disk.
void TestFileSystems::physicalDisks_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("disks");
    // Lists are compared whole and in order, so each row states all the names of its disks and not
    // just one of them.
    const QStringList sda{"wwid:naa.5000c500a1b2c3d4", "id:wwn-0x5000c500a1b2c3d4"};
    QTest::newRow("partition") << "mnt/a/images" << sda;
    QTest::newRow("another partition of that drive") << "mnt/b" << sda;
    // The volume itself adds no name: the list has the drives only, in the order of sdb1, then
    // sdc.
    QTest::newRow("logical volume over two drives")
        << "mnt/lvm" << QStringList{"serial:WD-1234", "id:ata-DISK_C"};
    QTest::newRow("whole drive named by its link") << "mnt/c" << QStringList{"id:ata-DISK_C"};
    QTest::newRow("drive that names itself nowhere") << "mnt/e" << QStringList{"blk:8:64"};
    QTest::newRow("loop image on a partition") << "mnt/loop0" << sda;
    QTest::newRow("loop image on the other partition") << "mnt/loop2" << sda;
    QTest::newRow("loop image in memory") << "mnt/loop1" << QStringList{"mem:0:50"};
    QTest::newRow("tmpfs") << "mnt/tmp" << QStringList{"mem:0:50"};
    QTest::newRow("another tmpfs") << "mnt/tmp2" << QStringList{"mem:0:51"};
    // The file system's own name comes first, then its device. sdd has neither serial nor link, so
    // its number 8:48 stands in.
    QTest::newRow("btrfs subvolume, not in the table") << "mnt/bt/sub/deeper" << QStringList{"btrfs:6f1e-btrfs", "blk:8:48"};
    QTest::newRow("btrfs subvolume mounted apart") << "mnt/bt2" << QStringList{"btrfs:6f1e-btrfs", "blk:8:48"};
    // The host is put in lower case and the colon dropped: Server.local:/export/rushes gives
    // server.local/export/rushes.
    QTest::newRow("nfs") << "mnt/nfs" << QStringList{"net:server.local/export/rushes"};
    // The host changes case but the share does not, and the closing slash goes: //NAS/Prod/ gives
    // nas/Prod.
    QTest::newRow("smb") << "mnt/smb" << QStringList{"net:nas/Prod"};
    // The user before the @ is not part of the name, so two logins to one host and path give the
    // same disk.
    QTest::newRow("sshfs") << "mnt/ssh" << QStringList{"net:nas/home/dit"};
    QTest::newRow("overlay writes to its upper folder") << "mnt/ov" << sda;
}

// Every folder of the station really lies on the temporary folder's device. The expected names can
// therefore come only from the made-up table and tree, not from stat().
void TestFileSystems::physicalDisks()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, disks);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const FakeStation station(dir.path());
    const SystemFileSystems system(station.path(QStringLiteral("mountinfo")), station.path(QStringLiteral("byuuid")),
                                   dir.path(), station.path(QStringLiteral("sys")), station.path(QStringLiteral("byid")));
    QCOMPARE(system.physicalDisks(station.path(folder)), disks);
    QVERIFY(system.physicalDisks(station.path(QStringLiteral("mnt/missing"))).isEmpty());

    // Without /sys, the file system stands for its disk, as before.
    const SystemFileSystems bare(station.path(QStringLiteral("mountinfo")), station.path(QStringLiteral("byuuid")),
                                 dir.path(), station.path(QStringLiteral("nosys")), station.path(QStringLiteral("byid")));
    // The nosys folder is never made. What is left is the real device number of the folder, the
    // same for each row, and the by-id links alone do not change that.
    QCOMPARE(bare.physicalDisks(station.path(folder)),
             QStringList{QStringLiteral("dev:") + deviceText(station.path(folder))});

    // The rule for one disk: lists that meet.
    QVERIFY(FileSystems::sameDisk(disks, {QStringLiteral("x"), disks.last()}));
    QVERIFY(!FileSystems::sameDisk(disks, {QStringLiteral("x")}));
    // Two empty lists share nothing, so folders whose disks are unknown are not taken to be on one
    // disk.
    QVERIFY(!FileSystems::sameDisk({}, {}));
}

RAVESK_TEST_MAIN(TestFileSystems)
#include "tst_filesystems.moc"
