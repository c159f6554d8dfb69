#include "TestMain.h"

#include "platform/VolumeChanges.h"

#include <QtTest>

using namespace ravesk;

namespace {

// "path@minor" with an optional "#mount", "=name" and "!" for removable, e.g.
// "/mnt/a@17#3=A001!". The mount number is the minor unless given.
MountedVolume volume(const QString &spec)
{
    MountedVolume v;
    QString rest = spec;
    if (rest.endsWith(QLatin1Char('!'))) {
        v.removable = true;
        rest.chop(1);
    }
    const qsizetype eq = rest.indexOf(QLatin1Char('='));
    if (eq >= 0) {
        v.name = rest.mid(eq + 1);
        rest = rest.left(eq);
    }
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        v.mountId = rest.mid(hash + 1).toInt();
        rest = rest.left(hash);
    }
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    v.mountPoint = rest.left(at);
    v.deviceMajor = 8;
    v.deviceMinor = rest.mid(at + 1).toUInt();
    if (hash < 0)
        v.mountId = int(v.deviceMinor);
    if (v.name.isEmpty())
        v.name = v.mountPoint.section(QLatin1Char('/'), -1);
    v.total = 1000;
    v.available = 500;
    return v;
}

QList<MountedVolume> volumes(const QStringList &specs)
{
    QList<MountedVolume> list;
    for (const QString &s : specs)
        list.append(volume(s));
    return list;
}

QStringList summary(const VolumeChanges &c)
{
    QStringList out;
    for (const MountedVolume &v : c.unmounted)
        out << QStringLiteral("-") + v.mountPoint;
    for (const auto &[before, after] : c.renamed)
        out << QStringLiteral("%1=%2>%3=%4").arg(before.mountPoint, before.name, after.mountPoint, after.name);
    for (const MountedVolume &v : c.changed)
        out << QStringLiteral("~") + v.mountPoint;
    for (const MountedVolume &v : c.mounted)
        out << QStringLiteral("+") + v.mountPoint;
    return out;
}

} // namespace

class TestVolumeChanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void comparesReadings_data();
    void comparesReadings();
    void capacityAloneIsNoNews();
    void anotherFileSystemUnderTheSameMountNumberIsNew();
    void aBurstOfReadingsReportsEachChangeOnce();
};

void TestVolumeChanges::comparesReadings_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing") << QStringList{"/@1", "/mnt/a@17"} << QStringList{"/@1", "/mnt/a@17"}
                             << QStringList{};
    QTest::newRow("mount") << QStringList{"/@1"} << QStringList{"/@1", "/mnt/a@17"} << QStringList{"+/mnt/a"};
    QTest::newRow("unmount") << QStringList{"/@1", "/mnt/a@17"} << QStringList{"/@1"} << QStringList{"-/mnt/a"};
    QTest::newRow("moved to another folder")
        << QStringList{"/mnt/a@17=A001"} << QStringList{"/mnt/b@17=A001"} << QStringList{"/mnt/a=A001>/mnt/b=A001"};
    QTest::newRow("new label, same folder")
        << QStringList{"/mnt/a@17=A001"} << QStringList{"/mnt/a@17=B002"} << QStringList{"/mnt/a=A001>/mnt/a=B002"};
    QTest::newRow("another card in the same folder")
        << QStringList{"/mnt/a@17"} << QStringList{"/mnt/a@33"} << QStringList{"-/mnt/a", "+/mnt/a"};
    QTest::newRow("another card on the same device and folder")
        << QStringList{"/mnt/a@17#40=A001"} << QStringList{"/mnt/a@17#41=A001"} << QStringList{"-/mnt/a", "+/mnt/a"};
    QTest::newRow("flags only") << QStringList{"/mnt/a@17"} << QStringList{"/mnt/a@17!"} << QStringList{"~/mnt/a"};
    QTest::newRow("several at once")
        << QStringList{"/@1", "/mnt/a@17", "/mnt/b@18"} << QStringList{"/@1", "/mnt/c@18", "/mnt/d@19", "/mnt/e@20"}
        << QStringList{"-/mnt/a", "/mnt/b=b>/mnt/c=c", "+/mnt/d", "+/mnt/e"};
}

void TestVolumeChanges::comparesReadings()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QTEST(summary(VolumeChanges::between(volumes(before), volumes(after))), "expected");
}

void TestVolumeChanges::capacityAloneIsNoNews()
{
    QList<MountedVolume> after = volumes({"/mnt/a@17"});
    after[0].available = 12;
    after[0].total = 13;
    QVERIFY(VolumeChanges::between(volumes({"/mnt/a@17"}), after).isEmpty());
}

void TestVolumeChanges::anotherFileSystemUnderTheSameMountNumberIsNew()
{
    // The kernel hands a freed mount number out again: a card swapped for
    // another on the same device is told apart by its file system id.
    QList<MountedVolume> before = volumes({"/mnt/a@17#40"});
    QList<MountedVolume> after = before;
    before[0].fileSystemId = 0x1111;
    after[0].fileSystemId = 0x2222;
    QCOMPARE(summary(VolumeChanges::between(before, after)), (QStringList{"-/mnt/a", "+/mnt/a"}));

    // An id that could not be read proves nothing.
    after[0].fileSystemId = 0;
    QVERIFY(VolumeChanges::between(before, after).isEmpty());
}

void TestVolumeChanges::aBurstOfReadingsReportsEachChangeOnce()
{
    // The kernel may wake the watcher several times for one change, or once
    // for several: each reading is compared with the previous one.
    const QList<QStringList> readings = {
        {"/@1"}, {"/@1", "/mnt/a@17"}, {"/@1", "/mnt/a@17"}, {"/@1", "/mnt/a@17", "/mnt/b@18", "/mnt/c@19"},
        {"/@1", "/mnt/a@17", "/mnt/b@18", "/mnt/c@19"}, {"/@1"},
    };
    QStringList all;
    for (qsizetype i = 1; i < readings.size(); ++i)
        all += summary(VolumeChanges::between(volumes(readings[i - 1]), volumes(readings[i])));
    QCOMPARE(all, (QStringList{"+/mnt/a", "+/mnt/b", "+/mnt/c", "-/mnt/a", "-/mnt/b", "-/mnt/c"}));
}

RAVESK_TEST_MAIN(TestVolumeChanges)
#include "tst_volumechanges.moc"
