// A library written before the disks under the copies were recorded: once
// it is loaded, its cards learn the disks where their destinations are
// mounted now, off the main thread, and count their copies by them.

#include "CardTree.h"
#include "EarlierLibrary.h"
#include "OwnMounts.h"
#include "TestMain.h"
#include "Tools.h"
#include "WorkflowFixture.h"

#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/LibraryStoreFiles.h"
#include "platform/FakeDisks.h"
#include "platform/SystemDisks.h"
#include "workflow/CardReview.h"
#include "workflow/DiskLearning.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <sys/mount.h>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Both cards are looked up by these ids in the running store, and card A also in the saved file
// and in a second store, so the ids have to stay the same through every load.
const QUuid cardA = QUuid(QStringLiteral("33333333-0000-0000-0000-000000000001"));
const QUuid cardB = QUuid(QStringLiteral("33333333-0000-0000-0000-000000000002"));

// One number per clip, in clip order. Comparing with a list of two numbers therefore also proves
// that the card still has exactly two clips.
QList<int> clipCopies(const CardOffload &card)
{
    QList<int> out;
    for (const Clip &c : card.clips)
        out.append(c.verifiedCopies);
    return out;
}

// Gives the indexes of the destinations that have a disk recorded: 0 is RAID and 1 is NAV, the
// order in which the cards are written. An identity that is unknown for a stated reason, such as
// FUSE, is not empty and counts as learned too.
QList<int> learnedOf(const CardOffload &card)
{
    QList<int> out;
    for (int i = 0; i < card.destinationPaths.size(); ++i)
        if (!card.diskOf(i).isEmpty())
            out.append(i);
    return out;
}

} // namespace

class TestDiskLearning : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void learnedWhereMounted_data();
    void learnedWhereMounted();
    void memoryStoresOfTheStation_data();
    void memoryStoresOfTheStation();
};

// "learned" holds destination indexes. "why" is the one review line expected for card A, compared
// whole, and an empty string means that no line at all is expected.
void TestDiskLearning::learnedWhereMounted_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QList<int>>("learned");
    QTest::addColumn<QString>("why");
    const QList<int> both{0, 1};
    const QList<int> raidOnly{0};
    QTest::newRow("two disks") << "apart" << 2 << both << QString();
    QTest::newRow("one disk") << "one" << 1 << both << "2 copies sur un seul disque : RAID et NAV";
    QTest::newRow("NAV not mounted") << "unmounted" << 1 << raidOnly
                                     << "NAV : disque non identifié (jamais lu) — impossible de prouver une copie sur un "
                                        "disque distinct";
    QTest::newRow("another disk at NAV's folder")
        << "missing" << 1 << raidOnly
        << "NAV : disque non identifié (jamais lu) — impossible de prouver une copie sur un disque distinct";
    QTest::newRow("a copy of another size on NAV")
        << "resized" << 1 << raidOnly
        << "NAV : disque non identifié (jamais lu) — impossible de prouver une copie sur un disque distinct";
    // Learned and counted are different things: NAV's answer is recorded here, so both indexes are
    // expected, yet an unknown disk cannot prove a second copy and the count stays at 1.
    QTest::newRow("NAV a FUSE view")
        << "fuse" << 1 << both
        << "NAV : disque non identifié (FUSE) — impossible de prouver une copie sur un disque distinct";
    // Device numbers tell drives apart only when read together: the two
    // folders of one card are.
    QTest::newRow("drives named only while plugged") << "plugged" << 2 << both << QString();
    // RAID's disk was recorded by an earlier version: kept, never read again.
    QTest::newRow("RAID recorded already") << "recorded" << 2 << both << QString();
}

void TestDiskLearning::learnedWhereMounted()
{
    QFETCH(QString, layout);
    QFETCH(int, copies);
    QFETCH(QList<int>, learned);
    QFETCH(QString, why);

    wipeSupportFolder();
    CardTree tree;
    const QString raid = tree.addDir(QStringLiteral("RAID"));
    const QString nav = tree.addDir(QStringLiteral("NAV"));
    writeEarlierCopies(tree, QStringLiteral("RAID/A001"));
    writeEarlierCopies(tree, QStringLiteral("RAID/B001"));
    writeEarlierCopies(tree, QStringLiteral("NAV/B001"));
    // When "unmounted", the folder is never made, though the fake disks below still name a drive
    // for its path. NAV must stay unlearned because the copies are not there, not because the fake
    // has no answer.
    if (layout != QLatin1String("unmounted"))
        writeEarlierCopies(tree, QStringLiteral("NAV/A001"));
    if (layout == QLatin1String("missing"))
        QVERIFY(QFile::remove(tree.path(QStringLiteral("NAV/A001/CLIP/C0002.MP4"))));
    if (layout == QLatin1String("resized"))
        tree.addFile(QStringLiteral("NAV/A001/CLIP/C0002.MP4"), 1999, 2);
    // One entry per destination: RAID already has a lasting name, NAV has an empty list and is
    // still to be learned.
    const QString recorded = layout == QLatin1String("recorded") ? QStringLiteral(R"([["serial:earlier"], []])")
                                                                 : QString();
    // Card B's NAV path is written with a doubled and a trailing slash, while its drive is
    // registered below under the plain path. B reaches two copies only if that spelling makes no
    // difference.
    QVERIFY(writeEarlierLibrary({{QStringLiteral("RAID"), raid}, {QStringLiteral("NAV"), nav}},
                        {earlierCard(cardA, QStringLiteral("A001"), raid + QStringLiteral("/A001"),
                                     nav + QStringLiteral("/A001"), recorded),
                         earlierCard(cardB, QStringLiteral("B001"), raid + QStringLiteral("/B001"),
                                     nav + QStringLiteral("//B001/"))}));

    auto disks = std::make_shared<FakeDisks>();
    // B001 always lies on two disks: once it has learned them, every folder
    // has been looked at.
    disks->addDrive(raid + QStringLiteral("/B001"), QStringLiteral("b-raid"));
    disks->addDrive(nav + QStringLiteral("/B001"), QStringLiteral("b-nav"));
    const QString a0 = raid + QStringLiteral("/A001");
    const QString a1 = nav + QStringLiteral("/A001");
    // The first list of names is left empty and the name goes into the second, so such a drive has
    // no lasting name to be recognised by.
    const auto plugged = [](const QString &name) {
        DiskIdentity d;
        d.store = DiskIdentity::Store::disk;
        d.drives = {DriveName{{}, {name}}};
        return d;
    };
    if (layout == QLatin1String("one")) {
        disks->addDrive(a0, QStringLiteral("one"));
        disks->addDrive(a1, QStringLiteral("one"));
    } else if (layout == QLatin1String("fuse")) {
        disks->addDrive(a0, QStringLiteral("raid"));
        disks->place(a1, DiskIdentity::unknownBecause(QStringLiteral("FUSE")));
    } else if (layout == QLatin1String("plugged")) {
        disks->place(a0, plugged(QStringLiteral("blk:8:16")));
        disks->place(a1, plugged(QStringLiteral("blk:8:32")));
    } else {
        // For "recorded", the fake calls RAID's drive "raid" while the library says
        // "serial:earlier". Reading it again would replace the recorded name, which the check on
        // the lasting name further down would catch.
        disks->addDrive(a0, QStringLiteral("raid"));
        disks->addDrive(a1, QStringLiteral("nav"));
    }

    LibraryStore store;
    store.setSaveDelayMs(10);
    // As loaded: nothing read, each card one copy, to be reviewed.
    QCOMPARE(clipCopies(*store.card(cardA)), (QList<int>{1, 1}));
    QCOMPARE(store.card(cardA)->status, CardStatus::incomplete);
    // Even with RAID recorded the card starts at one copy, since NAV's disk is not known to be
    // another one.
    QCOMPARE(learnedOf(*store.card(cardA)), layout == QLatin1String("recorded") ? QList<int>{0} : QList<int>{});

    DiskLearning::start(store, disks);
    // Card B is waited for first. In a row that expects only RAID, card A already matches {0}
    // while NAV may still be waiting to be looked at, so waiting for A alone could end too early.
    QTRY_COMPARE(learnedOf(*store.card(cardB)), (QList<int>{0, 1}));
    QTRY_COMPARE(learnedOf(*store.card(cardA)), learned);
    QCOMPARE(clipCopies(*store.card(cardB)), (QList<int>{2, 2}));
    QCOMPARE(store.card(cardB)->status, CardStatus::verified);

    const CardOffload card = *store.card(cardA);
    QCOMPARE(clipCopies(card), (QList<int>{copies, copies}));
    QCOMPARE(card.copies(), copies);
    QCOMPARE(card.readyToFormat(2), copies == 2);
    QCOMPARE(card.status, copies == 2 ? CardStatus::verified : CardStatus::incomplete);
    const QStringList review = CardReview::lines(card, 2, CardReview::destinationNames(card, store.project()));
    QCOMPARE(review, why.isEmpty() ? QStringList() : QStringList{why});
    if (layout == QLatin1String("recorded"))
        QCOMPARE(card.diskOf(0).drives.value(0).lasting, QStringList{QStringLiteral("serial:earlier")});
    // Asked only after the waits, when the disks have been read; before that it would hold without
    // proving anything.
    QVERIFY(!disks->askedOnMainThread());

    // Kept: read again, the card counts by them at once, and only what
    // was not learned is left to learn.
    QVERIFY(store.saveNow());
    const std::optional<CardOffload> saved = savedCard(cardA);
    QVERIFY(saved);
    QCOMPARE(learnedOf(*saved), learned);
    // No learning is started on this second store, so its counts can come only from the disks that
    // were saved.
    const LibraryStore again;
    QCOMPARE(clipCopies(*again.card(cardA)), (QList<int>{copies, copies}));
    // Card B has nothing left, so only A's gaps remain: 2 - 1 = 1 when NAV was not mounted, and 2
    // - 2 = 0 for FUSE, whose recorded answer is not asked for again.
    QCOMPARE(DiskLearning::unrecorded(again.library()).size(), 2 - learned.size());
}

void TestDiskLearning::memoryStoresOfTheStation_data()
{
    QTest::addColumn<bool>("twoStores");
    QTest::addColumn<int>("copies");
    QTest::newRow("RAID and NAV on two memory stores") << true << 2;
    QTest::newRow("RAID and NAV on one memory store") << false << 1;
}

// The station's own resolution: memory stores are stores of their own,
// told apart when read together.
void TestDiskLearning::memoryStoresOfTheStation()
{
    QFETCH(bool, twoStores);
    QFETCH(int, copies);
    if (!isRoot())
        QSKIP("needs root: memory file systems mounted in a mount namespace of the test's own");
    // Has to come before the first mount, so that the mounts below stay out of the rest of the
    // system.
    QVERIFY(ownMountNamespace());

    wipeSupportFolder();
    CardTree tree;
    QStringList mounted;
    // The list is captured by reference, so a check that fails halfway and returns early still
    // unmounts whatever was mounted by then. Being declared after the tree, the guard runs before
    // the tree is destroyed.
    const auto unmount = qScopeGuard([&mounted] {
        for (const QString &m : std::as_const(mounted))
            ::umount2(QFile::encodeName(m).constData(), MNT_DETACH);
    });
    // For a single store the file system is mounted on the tree's root, so that both folders lie
    // inside it.
    const QStringList stores = twoStores ? QStringList{tree.addDir(QStringLiteral("RAID")), tree.addDir(QStringLiteral("NAV"))}
                                         : QStringList{tree.root()};
    for (const QString &s : stores) {
        QCOMPARE(::mount("tmpfs", QFile::encodeName(s).constData(), "tmpfs", 0, "size=4m"), 0);
        mounted.append(s);
    }
    // Mounting hides what was in the folder before, so the folders and copies are made only now.
    // Written earlier, they would lie under the mounts, out of sight.
    const QString raid = tree.addDir(QStringLiteral("RAID"));
    const QString nav = tree.addDir(QStringLiteral("NAV"));
    writeEarlierCopies(tree, QStringLiteral("RAID/A001"));
    writeEarlierCopies(tree, QStringLiteral("NAV/A001"));
    QVERIFY(writeEarlierLibrary({{QStringLiteral("RAID"), raid}, {QStringLiteral("NAV"), nav}},
                                {earlierCard(cardA, QStringLiteral("A001"), raid + QStringLiteral("/A001"),
                                             nav + QStringLiteral("/A001"))}));

    LibraryStore store;
    QCOMPARE(store.card(cardA)->copies(), 1);
    DiskLearning::start(store, std::make_shared<SystemDisks>());
    // One card is enough here: both destinations are expected to be learned, so the wait cannot
    // end before each has been read.
    QTRY_COMPARE(learnedOf(*store.card(cardA)), (QList<int>{0, 1}));
    const CardOffload card = *store.card(cardA);
    QCOMPARE(card.diskOf(0).store, DiskIdentity::Store::memory);
    QCOMPARE(clipCopies(card), (QList<int>{copies, copies}));
    QCOMPARE(card.readyToFormat(2), copies == 2);
}

RAVESK_TEST_MAIN(TestDiskLearning)
#include "tst_disklearning.moc"
