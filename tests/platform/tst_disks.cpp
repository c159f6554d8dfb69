#include "TestMain.h"

#include "platform/DiskIdentity.h"
#include "platform/DiskReading.h"
#include "platform/FakeDisks.h"
#include "platform/SystemDisks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ravesk;

Q_DECLARE_METATYPE(ravesk::DriveName)

namespace {

// A made-up station: a kernel's view of its block devices (/sys), its
// by-id links and its mount table, all below one folder, and the folders
// the mount table names. `replugged` is the same station after its drives
// were unplugged and plugged again: the drive that named itself nowhere
// (sde) came back as sdf, and the drive named only by a by-id link (sdc)
// came back without the link.
class FakeStation
{
public:
    enum class Variant { station, replugged };

    FakeStation(const QString &root, Variant variant = Variant::station) : m_root(root)
    {
        const bool replugged = variant == Variant::replugged;
        // sda: a drive with a WWN and two partitions.
        drive(QStringLiteral("pci/sda"), QStringLiteral("8:0"), {{QStringLiteral("device/wwid"), QStringLiteral("naa.5000c500a1b2c3d4")}});
        partition(QStringLiteral("pci/sda/sda1"), QStringLiteral("8:1"));
        partition(QStringLiteral("pci/sda/sda2"), QStringLiteral("8:2"));
        link(QStringLiteral("byid/wwn-0x5000c500a1b2c3d4"), QStringLiteral("sys/devices/pci/sda"));
        // sdb: a serial number only.
        drive(QStringLiteral("pci/sdb"), QStringLiteral("8:16"), {{QStringLiteral("serial"), QStringLiteral("WD-1234")}});
        partition(QStringLiteral("pci/sdb/sdb1"), QStringLiteral("8:17"));
        // sdc: only a by-id link, which a re-plug may not give again.
        drive(QStringLiteral("pci/sdc"), QStringLiteral("8:32"), {{QStringLiteral("diskseq"), replugged ? QStringLiteral("31") : QStringLiteral("12")}});
        if (!replugged)
            link(QStringLiteral("byid/usb-Generic_Flash_C-0:0"), QStringLiteral("sys/devices/pci/sdc"));
        // sdg: another drive with a WWN.
        drive(QStringLiteral("pci/sdg"), QStringLiteral("8:96"), {{QStringLiteral("device/wwid"), QStringLiteral("naa.5000c500ffff0000")}});
        // sde, or sdf once plugged again: nothing but its number.
        if (replugged)
            drive(QStringLiteral("pci/sdf"), QStringLiteral("8:80"), {});
        else
            drive(QStringLiteral("pci/sde"), QStringLiteral("8:64"), {});
        // A disk image on sda1 attached as loop10, and two slices of loop10
        // at two offsets (the way a partition table or dm-linear slices a
        // drive): their backing file is a device node.
        loop(QStringLiteral("loop10"), QStringLiteral("7:10"), path(QStringLiteral("mnt/a/images/disk.img")));
        loop(QStringLiteral("loop11"), QStringLiteral("7:11"), QStringLiteral("/dev/loop10"));
        loop(QStringLiteral("loop13"), QStringLiteral("7:13"), QStringLiteral("/dev/loop10"));
        // sdd holds a btrfs file system; a logical volume spans sdb1 and sdc.
        drive(QStringLiteral("pci/sdd"), QStringLiteral("8:48"), {});
        link(QStringLiteral("sys/fs/btrfs/6f1e-btrfs/devices/sdd"), QStringLiteral("sys/devices/pci/sdd"));
        drive(QStringLiteral("virtual/block/dm-0"), QStringLiteral("253:0"), {});
        link(QStringLiteral("sys/devices/virtual/block/dm-0/slaves/sdb1"), QStringLiteral("sys/devices/pci/sdb/sdb1"));
        link(QStringLiteral("sys/devices/virtual/block/dm-0/slaves/sdc"), QStringLiteral("sys/devices/pci/sdc"));
        // An image in memory, and zram.
        loop(QStringLiteral("loop1"), QStringLiteral("7:1"), path(QStringLiteral("mnt/tmp/two.img")));
        drive(QStringLiteral("virtual/block/zram0"), QStringLiteral("252:0"), {});
        // Images in memory: two loop devices at two offsets of one image,
        // another image in the same store, a slice of a loop device over
        // that image, and an image in another store.
        loop(QStringLiteral("loop2"), QStringLiteral("7:2"), path(QStringLiteral("mnt/tmp/sliced.img")));
        loop(QStringLiteral("loop3"), QStringLiteral("7:3"), path(QStringLiteral("mnt/tmp/sliced.img")));
        loop(QStringLiteral("loop4"), QStringLiteral("7:4"), path(QStringLiteral("mnt/tmp/other.img")));
        loop(QStringLiteral("loop5"), QStringLiteral("7:5"), path(QStringLiteral("mnt/tmp2/five.img")));
        loop(QStringLiteral("loop6"), QStringLiteral("7:6"), QStringLiteral("/dev/loop4"));
        // The image of one card re-attached: loop14 one day, loop24 the next.
        loop(QStringLiteral("loop14"), QStringLiteral("7:14"), path(QStringLiteral("mnt/a/images/raid.img")));
        loop(QStringLiteral("loop24"), QStringLiteral("7:24"), path(QStringLiteral("mnt/a/images/raid.img")));

        const QString r = m_root;
        const QString e = replugged ? QStringLiteral("8:80") : QStringLiteral("8:64");
        const QStringList lines{
            QStringLiteral("30 1 8:1 / %1/mnt/a rw - ext4 /dev/sda1 rw").arg(r),
            QStringLiteral("31 1 8:2 / %1/mnt/b rw - ext4 /dev/sda2 rw").arg(r),
            QStringLiteral("32 1 8:17 / %1/mnt/wd rw - ext4 /dev/sdb1 rw").arg(r),
            QStringLiteral("33 1 8:32 / %1/mnt/c rw - ext4 /dev/sdc rw").arg(r),
            QStringLiteral("34 1 %2 / %1/mnt/e rw - ext4 /dev/sde rw").arg(r, e),
            QStringLiteral("35 1 0:50 / %1/mnt/tmp rw - tmpfs tmpfs rw").arg(r),
            QStringLiteral("36 1 0:51 / %1/mnt/tmp2 rw - tmpfs tmpfs rw").arg(r),
            QStringLiteral("37 1 7:11 / %1/mnt/slice1 rw - ext4 /dev/loop11 rw").arg(r),
            QStringLiteral("38 1 7:13 / %1/mnt/slice2 rw - ext4 /dev/loop13 rw").arg(r),
            QStringLiteral("39 1 7:%2 / %1/mnt/raidimg rw - ext4 /dev/loop%2 rw").arg(r, replugged ? QStringLiteral("24") : QStringLiteral("14")),
            QStringLiteral("40 1 0:59 / %1/mnt/view1 rw - fuse %1/mnt/a/one rw,user_id=0").arg(r),
            QStringLiteral("41 1 0:65 / %1/mnt/view2 rw - fuse %1/mnt/a/two rw,user_id=0").arg(r),
            QStringLiteral("42 1 0:66 / %1/mnt/fov rw - fuse.fuse-overlayfs fuse-overlayfs rw").arg(r),
            QStringLiteral("43 1 0:80 / %1/mnt/virtio rw - virtiofs rushes rw").arg(r),
            QStringLiteral("44 1 0:81 / %1/mnt/vbox rw - vboxsf Rushes rw").arg(r),
            QStringLiteral("45 1 0:90 / %1/mnt/z1 rw - zfs tank/rushes rw").arg(r),
            QStringLiteral("46 1 0:91 / %1/mnt/z2 rw - zfs tank/backup rw").arg(r),
            QStringLiteral("47 1 0:70 / %1/mnt/nfs1 rw - nfs4 nas:/export/a rw,addr=192.168.1.10").arg(r),
            QStringLiteral("48 1 0:71 / %1/mnt/nfs2 rw - nfs4 nas:/export/b rw,addr=192.168.1.10").arg(r),
            QStringLiteral("49 1 0:72 / %1/mnt/byaddress rw - nfs4 192.168.1.10:/export/c rw").arg(r),
            QStringLiteral("50 1 0:73 / %1/mnt/smb1 rw - cifs //NAS/Rushes rw").arg(r),
            QStringLiteral("51 1 0:74 / %1/mnt/smb2 rw - cifs //nas/rushes/A001 rw").arg(r),
            QStringLiteral("52 1 0:75 / %1/mnt/other rw - nfs4 other:/x rw").arg(r),
            QStringLiteral("53 1 0:76 / %1/mnt/ssh1 rw - fuse.sshfs dit@localhost:/srv/a rw").arg(r),
            QStringLiteral("54 1 0:77 / %1/mnt/ssh2 rw - fuse.sshfs dit@127.0.0.1:/srv/b rw").arg(r),
            QStringLiteral("55 1 0:78 / %1/mnt/ssh3 rw - fuse.sshfs dit@nas:/home rw").arg(r),
            QStringLiteral("56 1 0:79 / %1/mnt/nowhere rw - nfs4 unknown-host:/x rw").arg(r),
            QStringLiteral("57 1 253:0 / %1/mnt/lvm rw - xfs /dev/mapper/vg-lv rw").arg(r),
            QStringLiteral("63 1 8:96 / %1/mnt/g rw - ext4 /dev/sdg rw").arg(r),
            QStringLiteral("58 1 0:60 / %1/mnt/bt rw - btrfs /dev/sdd rw,subvolid=5,subvol=/").arg(r),
            QStringLiteral("59 1 0:61 /two %1/mnt/bt2 rw - btrfs /dev/sdd rw,subvolid=257,subvol=/two").arg(r),
            QStringLiteral("60 1 0:62 / %1/mnt/ov rw - overlay overlay rw,lowerdir=/x,upperdir=%1/mnt/b/up,workdir=%1/mnt/b/w").arg(r),
            QStringLiteral("61 1 7:1 / %1/mnt/loop1 rw - ext4 /dev/loop1 rw").arg(r),
            QStringLiteral("62 1 252:0 / %1/mnt/zram rw - ext4 /dev/zram0 rw").arg(r),
            QStringLiteral("64 1 7:2 / %1/mnt/mslice1 rw - ext4 /dev/loop2 rw").arg(r),
            QStringLiteral("65 1 7:3 / %1/mnt/mslice2 rw - ext4 /dev/loop3 rw").arg(r),
            QStringLiteral("66 1 7:4 / %1/mnt/loop4 rw - ext4 /dev/loop4 rw").arg(r),
            QStringLiteral("67 1 7:5 / %1/mnt/loop5 rw - ext4 /dev/loop5 rw").arg(r),
            QStringLiteral("68 1 7:6 / %1/mnt/loop6 rw - ext4 /dev/loop6 rw").arg(r),
            QStringLiteral("69 1 0:50 / %1/mnt/tmpbind rw - tmpfs tmpfs rw").arg(r),
        };
        for (const char *folder : {"a/images", "a/one", "a/two", "b", "wd", "c", "e", "tmp", "tmp2", "slice1", "slice2",
                                      "raidimg", "view1", "view2", "fov", "virtio", "vbox", "z1", "z2", "nfs1", "nfs2",
                                      "byaddress", "smb1", "smb2", "other", "ssh1", "ssh2", "ssh3", "nowhere", "lvm",
                                      "bt/sub/deeper", "bt2", "ov", "b/up", "loop1", "zram", "g", "mslice1", "mslice2",
                                      "loop4", "loop5", "loop6", "tmpbind"})
            QDir().mkpath(r + QStringLiteral("/mnt/") + QString::fromLatin1(folder));
        for (const char *image : {"mnt/a/images/disk.img", "mnt/a/images/raid.img", "mnt/tmp/two.img",
                                  "mnt/tmp/sliced.img", "mnt/tmp/other.img", "mnt/tmp2/five.img"})
            write(QString::fromLatin1(image), QString());
        write(QStringLiteral("mountinfo"), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }

    // The station read through the real resolution; without /sys when asked.
    std::unique_ptr<SystemDisks> disks(bool withSys = true) const
    {
        SystemDisks::Layout layout;
        layout.mountInfo = path(QStringLiteral("mountinfo"));
        layout.sys = path(withSys ? QStringLiteral("sys") : QStringLiteral("nosys"));
        layout.byId = path(QStringLiteral("byid"));
        layout.byUuid = path(QStringLiteral("byuuid"));
        layout.resolve = [](const QString &host) -> QStringList {
            if (host == QLatin1String("nas"))
                return {QStringLiteral("192.168.1.10")};
            if (host == QLatin1String("other"))
                return {QStringLiteral("192.168.1.20")};
            if (host == QLatin1String("localhost"))
                return {QStringLiteral("127.0.0.1")};
            return {};
        };
        layout.localAddresses = [] { return QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.2")}; };
        return std::make_unique<SystemDisks>(layout);
    }

private:
    void write(const QString &relative, const QString &text) const
    {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8() + (text.isEmpty() ? "" : "\n"));
    }
    void link(const QString &relative, const QString &target) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QDir().mkpath(path(target));
        QVERIFY(QFile::link(path(target), path(relative)));
    }
    void drive(const QString &at, const QString &number, const QList<std::pair<QString, QString>> &files) const
    {
        const QString folder = QStringLiteral("sys/devices/") + at;
        write(folder + QStringLiteral("/dev"), number);
        for (const auto &[name, text] : files)
            write(folder + QLatin1Char('/') + name, text);
        link(QStringLiteral("sys/dev/block/") + number, folder);
        link(QStringLiteral("sys/class/block/") + QFileInfo(folder).fileName(), folder);
    }
    void partition(const QString &at, const QString &number) const
    {
        drive(at, number, {{QStringLiteral("partition"), QStringLiteral("1")}});
    }
    void loop(const QString &name, const QString &number, const QString &backing) const
    {
        drive(QStringLiteral("virtual/block/") + name, number, {{QStringLiteral("loop/backing_file"), backing}});
    }

    QString m_root;
};

int copies(const DiskComparison &c)
{
    return c.apart() ? 2 : 1;
}

} // namespace

class TestDisks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drives_data();
    void drives();
    void layouts_data();
    void layouts();
    void recordedThenReadAgain_data();
    void recordedThenReadAgain();
    void emptyAndUnknownRecords();
    void namesKeptByEarlierVersions_data();
    void namesKeptByEarlierVersions();
    void fakeDisks();
    void readingOffTheMainThread();
    void aDiskGoneHoldsOneThread();
};

// The drives under a folder, read from a made-up kernel: partitions stand
// for their drive, stacked devices for theirs, loop devices for the disks
// under their file (or the device their node names), btrfs (a subvolume
// too) for its devices, an overlay for its upper folder; shares and memory
// for themselves.
void TestDisks::drives_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("store");
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QList<DriveName>>("drives");
    const int disk = int(DiskIdentity::Store::disk);
    const DriveName sda{{"wwid:naa.5000c500a1b2c3d4", "id:wwn-0x5000c500a1b2c3d4"}, {"blk:8:0"}};
    QTest::newRow("partition") << "mnt/a/images" << disk << "" << QList<DriveName>{sda};
    QTest::newRow("another partition of that drive") << "mnt/b" << disk << "" << QList<DriveName>{sda};
    QTest::newRow("logical volume over two drives")
        << "mnt/lvm" << disk << ""
        << QList<DriveName>{{{"serial:WD-1234"}, {"blk:8:16"}}, {{"id:usb-Generic_Flash_C-0:0"}, {"blk:8:32#12"}}};
    QTest::newRow("drive that names itself nowhere") << "mnt/e" << disk << "" << QList<DriveName>{{{}, {"blk:8:64"}}};
    QTest::newRow("slice of a loop device over an image") << "mnt/slice1" << disk << "" << QList<DriveName>{sda};
    // Memory is named by the store that holds it, not by the file system
    // read: an image in a tmpfs is that tmpfs.
    const int memory = int(DiskIdentity::Store::memory);
    const DriveName tmp{{}, {"mem:0:50"}};
    QTest::newRow("image in memory") << "mnt/loop1" << memory << "" << QList<DriveName>{tmp};
    QTest::newRow("slice of an image in memory") << "mnt/mslice2" << memory << "" << QList<DriveName>{tmp};
    QTest::newRow("slice of a loop device over an image in memory") << "mnt/loop6" << memory << "" << QList<DriveName>{tmp};
    QTest::newRow("zram") << "mnt/zram" << memory << "" << QList<DriveName>{{{}, {"mem:252:0"}}};
    QTest::newRow("tmpfs") << "mnt/tmp" << memory << "" << QList<DriveName>{tmp};
    QTest::newRow("btrfs subvolume, not in the table")
        << "mnt/bt/sub/deeper" << disk << "btrfs:6f1e-btrfs" << QList<DriveName>{{{}, {"blk:8:48"}}};
    QTest::newRow("btrfs subvolume mounted apart")
        << "mnt/bt2" << disk << "btrfs:6f1e-btrfs" << QList<DriveName>{{{}, {"blk:8:48"}}};
    QTest::newRow("nfs") << "mnt/nfs1" << int(DiskIdentity::Store::network) << ""
                         << QList<DriveName>{{{"net:nas"}, {"ip:192.168.1.10"}}};
    QTest::newRow("smb, by the server's name in lower case") << "mnt/smb1" << int(DiskIdentity::Store::network) << ""
                                                             << QList<DriveName>{{{"net:nas"}, {"ip:192.168.1.10"}}};
    QTest::newRow("a server named by its address") << "mnt/byaddress" << int(DiskIdentity::Store::network) << ""
                                                   << QList<DriveName>{{{}, {"ip:192.168.1.10"}}};
    QTest::newRow("overlay writes to its upper folder") << "mnt/ov" << disk << "" << QList<DriveName>{sda};
}

void TestDisks::drives()
{
    QFETCH(QString, folder);
    QFETCH(int, store);
    QFETCH(QString, fileSystem);
    QFETCH(QList<DriveName>, drives);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const FakeStation station(dir.path());
    const DiskIdentity d = station.disks()->identify(station.path(folder));
    QCOMPARE(int(d.store), store);
    QCOMPARE(d.why, QString());
    QCOMPARE(d.fileSystem, fileSystem);
    QCOMPARE(d.drives, drives);
    QCOMPARE(d.mountRoot, station.path(folder.section(QLatin1Char('/'), 0, 1)));
}

// Two destination folders on a station made up for the case, read together
// through the real resolution: how many copies they make, and why one when
// the station could not tell.
void TestDisks::layouts_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("withSys");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("why");

    QTest::newRow("two slices of a loop device over one disk image") << "mnt/slice1" << "mnt/slice2" << true << 1 << "";
    QTest::newRow("a slice and the disk holding its image") << "mnt/slice1" << "mnt/b" << true << 1 << "";
    QTest::newRow("two FUSE views of one disk") << "mnt/view1" << "mnt/view2" << true << 1 << "disque non identifié (FUSE)";
    QTest::newRow("a FUSE view of a disk, and the disk") << "mnt/a" << "mnt/view1" << true << 1 << "disque non identifié (FUSE)";
    QTest::newRow("fuse-overlayfs beside a disk") << "mnt/fov" << "mnt/wd" << true << 1 << "disque non identifié (FUSE)";
    QTest::newRow("virtiofs share") << "mnt/virtio" << "mnt/wd" << true << 1 << "disque non identifié (virtiofs)";
    QTest::newRow("vboxsf share") << "mnt/vbox" << "mnt/wd" << true << 1 << "disque non identifié (vboxsf)";
    QTest::newRow("two ZFS datasets of one pool") << "mnt/z1" << "mnt/z2" << true << 1 << "";
    QTest::newRow("a ZFS dataset beside a disk") << "mnt/z1" << "mnt/wd" << true << 1 << "disque non identifié (ZFS)";
    QTest::newRow("two shares of one server") << "mnt/nfs1" << "mnt/nfs2" << true << 1 << "";
    QTest::newRow("one server by host name and by address") << "mnt/nfs1" << "mnt/byaddress" << true << 1 << "";
    QTest::newRow("share name case, a volume and a folder of it") << "mnt/smb1" << "mnt/smb2" << true << 1 << "";
    QTest::newRow("sshfs and nfs of one server") << "mnt/ssh3" << "mnt/nfs1" << true << 1 << "";
    QTest::newRow("two shares this station serves itself")
        << "mnt/ssh1" << "mnt/ssh2" << true << 1 << "disque non identifié (partage servi par ce poste)";
    QTest::newRow("a share of a server that does not resolve")
        << "mnt/nowhere" << "mnt/wd" << true << 1 << "disque non identifié (serveur non résolu)";
    QTest::newRow("two partitions of one drive, /sys absent") << "mnt/a" << "mnt/b" << false << 1 << "disque non identifié (pas de /sys)";
    QTest::newRow("two drives, /sys absent") << "mnt/a" << "mnt/wd" << false << 1 << "disque non identifié (pas de /sys)";

    QTest::newRow("two drives with lasting names") << "mnt/a" << "mnt/wd" << true << 2 << "";
    QTest::newRow("two drives named by numbers, read together") << "mnt/e" << "mnt/c" << true << 2 << "";
    QTest::newRow("a disk and memory") << "mnt/tmp" << "mnt/wd" << true << 2 << "";
    QTest::newRow("two memory stores") << "mnt/tmp" << "mnt/tmp2" << true << 2 << "";
    // Memory holds whatever lies in it: file systems on images there are
    // one store with it, however many loop devices stand between.
    QTest::newRow("two loop devices at two offsets of one image in memory") << "mnt/mslice1" << "mnt/mslice2" << true << 1 << "";
    QTest::newRow("two images in one memory store") << "mnt/loop1" << "mnt/loop4" << true << 1 << "";
    QTest::newRow("an image in memory and that memory") << "mnt/loop1" << "mnt/tmpbind" << true << 1 << "";
    QTest::newRow("a slice of a loop device in memory and another image there") << "mnt/loop6" << "mnt/mslice1" << true << 1 << "";
    QTest::newRow("images in two memory stores") << "mnt/loop1" << "mnt/loop5" << true << 2 << "";
    QTest::newRow("an image in memory and zram") << "mnt/loop1" << "mnt/zram" << true << 2 << "";
    QTest::newRow("two servers") << "mnt/nfs1" << "mnt/other" << true << 2 << "";
    QTest::newRow("a server and a local drive") << "mnt/nfs1" << "mnt/wd" << true << 2 << "";
}

void TestDisks::layouts()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, withSys);
    QFETCH(int, copies);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const FakeStation station(dir.path());
    const std::unique_ptr<SystemDisks> disks = station.disks(withSys);
    const QList<DiskIdentity> read = disks->identify({station.path(first), station.path(second)});
    QCOMPARE(read.size(), 2);
    QVERIFY(!read.at(0).reading.isEmpty());
    QCOMPARE(read.at(0).reading, read.at(1).reading);
    for (const DiskComparison &c : {compareDisks(read.at(0), read.at(1)), compareDisks(read.at(1), read.at(0))}) {
        QCOMPARE(::copies(c), copies);
        QCOMPARE(c.why, why);
    }
}

// A folder's disk recorded on one day, another folder's read another day: names
// that hold only while a drive is plugged never prove two disks.
void TestDisks::recordedThenReadAgain_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("readAgain");
    QTest::addColumn<int>("copies");

    // The drive that names itself nowhere, plugged again under another number.
    QTest::newRow("node-only name, another number") << "mnt/e" << "mnt/e" << 1;
    // The drive whose by-id link was there one day and not the next.
    QTest::newRow("by-id link gone") << "mnt/c" << "mnt/c" << 1;
    QTest::newRow("node-only name against another drive's") << "mnt/e" << "mnt/c" << 1;
    // A disk image re-attached under another loop number lies where it lay.
    QTest::newRow("loop image re-attached") << "mnt/raidimg" << "mnt/a" << 1;
    // Lasting names of one kind still tell drives apart; of two kinds (a WWN
    // one day, a serial number the other) they cannot.
    QTest::newRow("two drives by their WWN") << "mnt/a" << "mnt/g" << 2;
    QTest::newRow("a WWN and a serial number") << "mnt/a" << "mnt/wd" << 1;
    QTest::newRow("two servers by host name") << "mnt/nfs1" << "mnt/other" << 2;
}

void TestDisks::recordedThenReadAgain()
{
    QFETCH(QString, recorded);
    QFETCH(QString, readAgain);
    QFETCH(int, copies);
    QTemporaryDir before;
    QTemporaryDir after;
    QVERIFY(before.isValid() && after.isValid());
    const FakeStation day1(before.path());
    const FakeStation day2(after.path(), FakeStation::Variant::replugged);
    const DiskIdentity a = day1.disks()->identify(day1.path(recorded));
    const DiskIdentity b = day2.disks()->identify(day2.path(readAgain));
    QVERIFY(a.isKnown() && b.isKnown());
    QVERIFY(a.reading != b.reading);
    QCOMPARE(::copies(compareDisks(a, b)), copies);
    QCOMPARE(::copies(compareDisks(b, a)), copies);
    if (copies == 1 && !compareDisks(a, b).why.isEmpty())
        QCOMPARE(compareDisks(a, b).why, QStringLiteral("disque sans nom durable, lu à un autre moment"));
}

void TestDisks::emptyAndUnknownRecords()
{
    // Nothing read at all: no proof of two disks.
    const DiskComparison none = compareDisks(DiskIdentity(), DiskIdentity());
    QCOMPARE(copies(none), 1);
    QCOMPARE(none.why, QStringLiteral("disque non identifié (jamais lu)"));
    DiskIdentity known;
    known.store = DiskIdentity::Store::disk;
    known.drives = {DriveName{{QStringLiteral("serial:A")}, {}}};
    QCOMPARE(copies(compareDisks(known, DiskIdentity())), 1);
    QCOMPARE(compareDisks(known, DiskIdentity()).about, 1);
    // A disk with no drive listed proves nothing either.
    DiskIdentity bare = known;
    bare.drives.clear();
    QCOMPARE(copies(compareDisks(known, bare)), 1);
    // Memory records of a version that named them by the file system's
    // number: a memory file system's own number names its store, a loop
    // device's does not (two loop devices may lie in one store).
    DiskIdentity loop3;
    loop3.store = DiskIdentity::Store::memory;
    loop3.device = QStringLiteral("7:3");
    loop3.reading = QStringLiteral("r");
    DiskIdentity loop4 = loop3;
    loop4.device = QStringLiteral("7:4");
    QCOMPARE(copies(compareDisks(loop3, loop4)), 1);
    QCOMPARE(compareDisks(loop3, loop4).why, QStringLiteral("disque non identifié (mémoire sans nom)"));
    DiskIdentity tmp50 = loop3;
    tmp50.device = QStringLiteral("0:50");
    DiskIdentity tmp51 = loop3;
    tmp51.device = QStringLiteral("0:51");
    QCOMPARE(copies(compareDisks(tmp50, tmp51)), 2);
    QCOMPARE(undecidedDiskLine(QStringLiteral("NAV"), QStringLiteral("disque non identifié (FUSE)")),
             QStringLiteral("NAV : disque non identifié (FUSE) — impossible de prouver une copie sur un disque distinct"));
}

// The disk names a library of an earlier version kept for each destination:
// names that hold only while plugged, of no known reading, prove nothing.
void TestDisks::namesKeptByEarlierVersions_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<int>("copies");

    QTest::newRow("two drives by WWN") << QStringList{"wwid:X", "id:wwn-X"} << QStringList{"wwid:Z"} << 2;
    QTest::newRow("one drive, named more one day") << QStringList{"wwid:X"} << QStringList{"wwid:X", "serial:S"} << 1;
    QTest::newRow("drives named by numbers") << QStringList{"blk:8:16"} << QStringList{"blk:8:32"} << 1;
    QTest::newRow("two shares of one server") << QStringList{"net:NAS/Rushes"} << QStringList{"net:nas/Other"} << 1;
    QTest::newRow("shares of two servers") << QStringList{"net:nas/a"} << QStringList{"net:other/b"} << 2;
    QTest::newRow("a share of this station") << QStringList{"net:localhost/a"} << QStringList{"net:other/b"} << 1;
    QTest::newRow("memory stores") << QStringList{"mem:0:50"} << QStringList{"mem:0:51"} << 1;
    QTest::newRow("memory and a drive") << QStringList{"mem:0:50"} << QStringList{"wwid:X"} << 2;
    QTest::newRow("file systems nobody could place") << QStringList{"dev:0:59"} << QStringList{"dev:0:65"} << 1;
    QTest::newRow("a file system standing for a disk") << QStringList{"fs:U1"} << QStringList{"wwid:X"} << 1;
    QTest::newRow("two subvolumes") << QStringList{"btrfs:U", "blk:8:48"} << QStringList{"btrfs:U", "blk:8:49"} << 1;
    QTest::newRow("nothing kept") << QStringList{} << QStringList{} << 1;
}

void TestDisks::namesKeptByEarlierVersions()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(int, copies);
    const DiskIdentity a = DiskIdentity::fromNames(first);
    const DiskIdentity b = DiskIdentity::fromNames(second);
    QVERIFY(a.reading.isEmpty() && b.reading.isEmpty());
    QCOMPARE(::copies(compareDisks(a, b)), copies);
    QCOMPARE(::copies(compareDisks(b, a)), copies);
}

void TestDisks::fakeDisks()
{
    FakeDisks disks;
    disks.addDrive(QStringLiteral("/srv/RAID"), QStringLiteral("R"));
    disks.addDrive(QStringLiteral("/srv/NAV"), QStringLiteral("N"));
    disks.addDrive(QStringLiteral("/srv/RAID2"), QStringLiteral("R"));
    disks.setFree(QStringLiteral("/srv/NAV"), 7);
    const QList<DiskIdentity> read = disks.identify(
        {QStringLiteral("/srv/RAID/A001"), QStringLiteral("/srv/NAV"), QStringLiteral("/srv/RAID2"), QStringLiteral("/srv/NAVETTE")});
    QCOMPARE(read.at(0).mountRoot, QStringLiteral("/srv/RAID"));
    QVERIFY(compareDisks(read.at(0), read.at(1)).apart());
    QVERIFY(!compareDisks(read.at(0), read.at(2)).apart());
    QVERIFY(!read.at(3).isKnown());
    QCOMPARE(disks.freeBytes(QStringLiteral("/srv/NAV/x")), std::optional<qint64>(7));
    QCOMPARE(disks.freeBytes(QStringLiteral("/srv/RAID")), std::optional<qint64>(qint64(1) << 40));
    QVERIFY(disks.askedOnMainThread());
}

// Reads run off the main thread and come back on it; a disk that does not
// answer holds only its own path, which reads unknown once the time is up.
void TestDisks::readingOffTheMainThread()
{
    auto disks = std::make_shared<FakeDisks>();
    disks->addDrive(QStringLiteral("/srv/RAID"), QStringLiteral("R"));
    disks->addDrive(QStringLiteral("/srv/NAV"), QStringLiteral("N"));
    QObject receiver;
    std::optional<QList<DiskIdentity>> got;
    DiskReading::identify(disks, {QStringLiteral("/srv/RAID"), QStringLiteral("/srv/NAV")}, &receiver,
                          [&got](const QList<DiskIdentity> &r) { got = r; });
    QVERIFY(!got); // never inside the call
    QTRY_VERIFY(got);
    QCOMPARE(got->size(), 2);
    QCOMPARE(got->at(0).reading, got->at(1).reading);
    QVERIFY(compareDisks(got->at(0), got->at(1)).apart());

    disks->hold(QStringLiteral("/srv/NAV"));
    got.reset();
    DiskReading::identify(disks, {QStringLiteral("/srv/RAID"), QStringLiteral("/srv/NAV")}, &receiver,
                          [&got](const QList<DiskIdentity> &r) { got = r; }, 200);
    QTRY_VERIFY(got);
    QVERIFY(got->at(0).isKnown());
    QCOMPARE(got->at(1).why, DiskReading::notAnswering());
    disks->release(QStringLiteral("/srv/NAV"));
    QVERIFY(!disks->askedOnMainThread());
}

// A disk that stays gone while it is asked again and again (a minute of
// asks, shortened) holds one thread, not one per ask: every later ask is
// answered "ne répond pas" at once, and the disk is read again once the
// read that hangs has come back. A disk that answers is never held by it.
void TestDisks::aDiskGoneHoldsOneThread()
{
    const auto threadCount = [] {
        return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    };
    auto disks = std::make_shared<FakeDisks>();
    disks->addDrive(QStringLiteral("/srv/RAID"), QStringLiteral("R"));
    disks->addDrive(QStringLiteral("/srv/NAV"), QStringLiteral("N"));
    disks->hold(QStringLiteral("/srv/NAV"));
    QObject receiver;
    const int before = threadCount();
    int asked = 0, late = 0, raidKnown = 0, most = 0, lanes = 0;
    QElapsedTimer minute;
    minute.start();
    while (minute.elapsed() < 1500) {
        ++asked;
        DiskReading::identify(disks, {QStringLiteral("/srv/NAV/A001"), QStringLiteral("/srv/RAID")}, &receiver,
                              [&](const QList<DiskIdentity> &r) {
                                  late += r.value(0).why == DiskReading::notAnswering() ? 1 : 0;
                                  raidKnown += r.value(1).isKnown() ? 1 : 0;
                              }, 250); // RAID answers well within it, even on a loaded machine
        QTest::qWait(15);
        most = std::max(most, threadCount());
        lanes = std::max(lanes, DiskReading::threads());
    }
    QTRY_COMPARE(late, asked);
    QCOMPARE(raidKnown, asked);
    QVERIFY2(most <= before + 2, qPrintable(QStringLiteral("%1 threads for %2 asks").arg(most - before).arg(asked)));
    QVERIFY(lanes <= 2);
    QCOMPARE(disks->reads() - raidKnown, 1); // NAV was read once

    disks->release(QStringLiteral("/srv/NAV"));
    std::optional<DiskIdentity> back;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            DiskReading::identify(disks, {QStringLiteral("/srv/NAV")}, &receiver,
                                  [&](const QList<DiskIdentity> &r) {
                                      if (r.value(0).isKnown())
                                          back = r.value(0);
                                  }, 100);
            QTest::qWait(20);
            return back.has_value();
        }(),
        5000);
    QTRY_COMPARE(DiskReading::threads(), 0);
    QVERIFY(!disks->askedOnMainThread());
}

RAVESK_TEST_MAIN(TestDisks)
#include "tst_disks.moc"
