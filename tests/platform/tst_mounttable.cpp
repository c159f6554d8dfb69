/*
 * Checks MountTable on mountinfo text written into the tests, so the machine's own mounts play no
 * part. parse() turns text into entries, and volumes() picks from those entries the ones to show,
 * given the user's home folder. isUserVisibleMountPoint() and describeFormat() are also tested
 * alone, as plain functions of their arguments. Most cases are data rows, each with its input and
 * the expected result.
 */
#include "TestMain.h"

#include "platform/MountTable.h"
#include "platform/VolumeBackend.h"

#include <QtTest>

using namespace ravesk;

class TestMountTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesLines_data();
    void parsesLines();
    void skipsMalformedLines();
    void userVisibleMountPoints_data();
    void userVisibleMountPoints();
    void describesFormats_data();
    void describesFormats();
    void selectsVolumes_data();
    void selectsVolumes();
    void describesSelectedVolumes();
};

void TestMountTable::parsesLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QStringList>("optional");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("source");

    // The fields between the mount options and the lone dash are optional and vary in number, so
    // type and source must be counted from the dash: here ext3 and /dev/root follow it.
    QTest::newRow("kernel example, bind of a folder")
        << QByteArray("36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue")
        << "/mnt1" << "/mnt2" << QStringList{"master:1"} << "ext3" << "/dev/root";
    // The doubled backslash puts the four characters \040 into the text, as the kernel writes a
    // space; octal 40 is 32, the code of a space. Left as it is, a space would split the field.
    QTest::newRow("escaped spaces")
        << QByteArray("100 27 8:17 / /media/dit/A001\\040CARD\\040B rw,nosuid shared:50 - exfat /dev/sdb1 rw")
        << "/" << "/media/dit/A001 CARD B" << QStringList{"shared:50"} << "exfat" << "/dev/sdb1";
    // The other three characters that the kernel escapes: octal 11 is a tab, 12 a newline and 134
    // the backslash itself.
    QTest::newRow("tab, newline and backslash")
        << QByteArray("101 27 8:18 / /mnt/a\\011b\\012c\\134d rw - vfat /dev/sdb2 rw")
        << "/" << "/mnt/a\tb\nc\\d" << QStringList{} << "vfat" << "/dev/sdb2";
    QTest::newRow("no optional field")
        << QByteArray("21 27 0:20 / /proc rw,relatime - proc proc rw")
        << "/" << "/proc" << QStringList{} << "proc" << "proc";
    QTest::newRow("several optional fields")
        << QByteArray("40 27 0:40 / /mnt/x rw shared:1 master:2 propagate_from:3 - tmpfs tmpfs rw,size=4k")
        << "/" << "/mnt/x" << QStringList{"shared:1", "master:2", "propagate_from:3"} << "tmpfs" << "tmpfs";
    // The literal is cut in two after the accented letter: the e that follows is a hex digit, and
    // the compiler would read it as part of the \xa9 escape.
    QTest::newRow("UTF-8 mount point")
        << QByteArray("102 27 8:33 / /media/dit/Journ\xc3\xa9" "e rw - exfat /dev/sdc1 rw")
        << "/" << QString::fromUtf8("/media/dit/Journée") << QStringList{} << "exfat" << "/dev/sdc1";
    // Escapes are undone in the source as well as in the mount point.
    QTest::newRow("escaped source")
        << QByteArray("103 27 0:55 / /mnt/share rw - fuse.sshfs dit@host:/my\\040files rw")
        << "/" << "/mnt/share" << QStringList{} << "fuse.sshfs" << "dit@host:/my files";
}

void TestMountTable::parsesLines()
{
    QFETCH(QByteArray, line);
    const QList<MountEntry> entries = MountTable::parse(line + "\n");
    // Stops here if the line was rejected, since first() on an empty list is not allowed.
    QCOMPARE(entries.size(), 1);
    const MountEntry &e = entries.first();
    QTEST(e.root, "root");
    QTEST(e.mountPoint, "mountPoint");
    QTEST(e.optionalFields, "optional");
    QTEST(e.fileSystemType, "type");
    QTEST(e.source, "source");
}

void TestMountTable::skipsMalformedLines()
{
    // One bad line must not cost the rest of the table: each of the first six is dropped for its
    // own reason, and the good line after them is still read.
    const QByteArray text = "garbage\n"
                            "\n"
                            "12 1 8:1 / /boot rw shared:3 ext4 /dev/sda1 rw\n"   // no separator
                            "x 1 8:1 / /boot rw - ext4 /dev/sda1 rw\n"           // id not a number
                            "13 1 8-1 / /boot rw - ext4 /dev/sda1 rw\n"          // bad device number
                            "14 1 8:1 / /boot rw -\n"                            // nothing after the separator
                            "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
    const QList<MountEntry> entries = MountTable::parse(text);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().mountPoint, QStringLiteral("/"));
    QCOMPARE(entries.first().deviceMajor, 254u);
    QCOMPARE(entries.first().deviceMinor, 0u);
}

void TestMountTable::userVisibleMountPoints_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("visible");

    // The home folder is /home/dit for each row. A folder counts when it is an allowed one or lies
    // below it, compared by whole path parts: /mediafiles begins like /media, and /home/dit2 like
    // the home, yet both are refused.
    QTest::newRow("root file system") << "/" << true;
    QTest::newRow("desktop automount") << "/media/dit/A001" << true;
    QTest::newRow("Fedora automount") << "/run/media/dit/A001" << true;
    QTest::newRow("by hand under /mnt") << "/mnt/card" << true;
    QTest::newRow("trailing slash") << "/mnt/card/" << true;
    QTest::newRow("the folder itself") << "/media" << true;
    QTest::newRow("in the home") << "/home/dit/cartes/A001" << true;
    QTest::newRow("another user's home") << "/home/autre/A001" << false;
    QTest::newRow("lookalike prefix") << "/mediafiles/A001" << false;
    QTest::newRow("lookalike home prefix") << "/home/dit2/A001" << false;
    // A part beginning with a dot hides the mount wherever it stands: in the middle of this path,
    // at the end of the next.
    QTest::newRow("hidden folder in the home") << "/home/dit/.cache/doc" << false;
    QTest::newRow("hidden volume folder") << "/media/dit/.snapshot" << false;
    QTest::newRow("system partition") << "/boot/efi" << false;
    QTest::newRow("runtime folder") << "/run/user/1000" << false;
    QTest::newRow("container storage") << "/var/lib/docker/overlay2/ab/merged" << false;
}

void TestMountTable::userVisibleMountPoints()
{
    QFETCH(QString, path);
    QTEST(MountTable::isUserVisibleMountPoint(path, QStringLiteral("/home/dit")), "visible");
}

void TestMountTable::describesFormats_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("shown");

    // The version matters for vfat, where it tells FAT32 from plain FAT; exFAT and ext4 are shown
    // without theirs.
    QTest::newRow("FAT32 known") << "vfat" << "FAT32" << "FAT32";
    QTest::newRow("FAT unknown version") << "vfat" << "" << "FAT";
    QTest::newRow("exFAT") << "exfat" << "1.0" << "exFAT";
    QTest::newRow("NTFS, kernel driver") << "ntfs3" << "" << "NTFS";
    QTest::newRow("HFS+") << "hfsplus" << "" << "HFS+";
    QTest::newRow("other names kept") << "ext4" << "1.0" << "ext4";
}

void TestMountTable::describesFormats()
{
    QFETCH(QString, type);
    QFETCH(QString, version);
    QTEST(MountTable::describeFormat(type, version), "shown");
}

void TestMountTable::selectsVolumes_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("expected"); // mount point and device, in order

    // Starts the table of each row but the btrfs one, so 254:0 comes first in their expected
    // lists.
    const QByteArray root = "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n";

    QTest::newRow("pseudo file systems left out")
        << QByteArray(root + "21 27 0:20 / /proc rw - proc proc rw\n"
                             "22 27 0:21 / /sys rw - sysfs sysfs rw\n"
                             "23 27 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
                             "24 23 0:24 / /dev/pts rw - devpts devpts rw\n"
                             "41 22 0:38 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                             "42 27 0:39 / /run/user/1000/doc rw - fuse.portal portal rw\n")
        << QStringList{"/ 254:0"};
    // The type alone does not rule a mount out: this one has a major 0 number like /proc, but a
    // user can keep files on it.
    QTest::newRow("tmpfs is a volume")
        << QByteArray(root + "50 27 0:50 / /mnt/ram rw - tmpfs tmpfs rw\n")
        << QStringList{"/ 254:0", "/mnt/ram 0:50"};
    // The second line has the same device 8:17 but shows its folder /DCIM, not its root, so it is
    // another view of the card and is left out.
    QTest::newRow("bind mount of a folder of a card")
        << QByteArray(root + "60 27 8:17 / /media/dit/A001 rw - exfat /dev/sdb1 rw\n"
                             "61 27 8:17 /DCIM /mnt/dcim rw - exfat /dev/sdb1 rw\n")
        << QStringList{"/ 254:0", "/media/dit/A001 8:17"};
    // Both lines show the whole card, so one has to go. The later line under /media is kept, which
    // means that the order in the table does not decide.
    QTest::newRow("one file system on two folders")
        << QByteArray(root + "60 27 8:17 / /srv/card rw - exfat /dev/sdb1 rw\n"
                             "61 27 8:17 / /media/dit/A001 rw - exfat /dev/sdb1 rw\n")
        << QStringList{"/ 254:0", "/media/dit/A001 8:17"};
    // Mount 71 names 70 as its parent and has the same folder, so paths there reach 0:71 and
    // nothing of 0:70.
    QTest::newRow("a mount over another hides it")
        << QByteArray(root + "70 27 0:70 / /mnt/stack rw - tmpfs tmpfs rw\n"
                             "71 70 0:71 / /mnt/stack rw - tmpfs tmpfs rw\n")
        << QStringList{"/ 254:0", "/mnt/stack 0:71"};
    // Both lines have device 0:30 and a root other than /, which on the card above marks a bind.
    // Here the root is the subvolume named in the options, so both stay.
    QTest::newRow("btrfs subvolumes are not binds")
        << QByteArray("27 1 0:30 /@ / rw - btrfs /dev/nvme0n1p2 rw,subvol=/@\n"
                      "28 27 0:30 /@home /home rw - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n")
        << QStringList{"/ 0:30", "/home 0:30"};
}

void TestMountTable::selectsVolumes()
{
    QFETCH(QByteArray, table);
    QStringList found;
    // Each volume becomes one string such as "/mnt/ram 0:50", so a single comparison covers the
    // choice, the device and the order.
    for (const MountedVolume &v : MountTable::volumes(MountTable::parse(table), QStringLiteral("/home/dit")))
        found.append(v.mountPoint + QLatin1Char(' ') + QString::number(v.deviceMajor) + QLatin1Char(':')
                     + QString::number(v.deviceMinor));
    QTEST(found, "expected");
}

void TestMountTable::describesSelectedVolumes()
{
    const QByteArray table = "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
                             "28 27 254:1 / /boot rw - ext4 /dev/vda1 rw\n"
                             "60 27 8:17 / /media/dit/A001\\040B rw - vfat /dev/sdb1 rw\n";
    const QList<MountedVolume> list = MountTable::volumes(MountTable::parse(table), QStringLiteral("/home/dit"));
    // Must hold before the list is indexed below.
    QCOMPARE(list.size(), 3);

    QCOMPARE(list[0].name, QStringLiteral("/"));
    QVERIFY(list[0].isRoot);
    QVERIFY(list[0].browsable);

    // A mount outside the places meant for users is still listed, but marked as not browsable.
    QCOMPARE(list[1].name, QStringLiteral("boot"));
    QVERIFY(!list[1].isRoot);
    QVERIFY(!list[1].browsable);

    // The escaped space is already undone when the name is taken from the last part of the mount
    // point.
    QCOMPARE(list[2].mountPoint, QStringLiteral("/media/dit/A001 B"));
    QCOMPARE(list[2].name, QStringLiteral("A001 B"));
    // The mount table does not tell the FAT version, so the plain name is expected.
    QCOMPARE(list[2].format, QStringLiteral("FAT"));
    QCOMPARE(list[2].fileSystemType, QStringLiteral("vfat"));
    QCOMPARE(list[2].device, QStringLiteral("/dev/sdb1"));
    QVERIFY(list[2].browsable);
    QVERIFY(!list[2].isRoot);
}

RAVESK_TEST_MAIN(TestMountTable)
#include "tst_mounttable.moc"
