// Grouping a card's copied files into clips: single files, RED clip folders,
// numbered image sequences, and what each clip takes from its files.

#include "TestMain.h"

#include "model/CardOffload.h"
#include "model/ClipBuilder.h"

#include <QTest>

using namespace ravesk;

namespace {

// The defaults describe a file copied to destinations 0 and 1 with its source checked, so a test
// changes only what it is about. The hash is built from the path, which lets a clip's hash tell
// which of its files it was taken from.
OffloadedFile file(const QString &path, qint64 size = 100, FileStatus status = FileStatus::verified)
{
    OffloadedFile f;
    f.relativePath = path;
    f.size = size;
    f.hash = QStringLiteral("h_") + path;
    f.status = status;
    f.verifiedDestinations = {0, 1};
    f.sourceVerified = true;
    return f;
}

QList<OffloadedFile> files(const QStringList &paths)
{
    QList<OffloadedFile> list;
    for (const QString &p : paths)
        list.append(file(p));
    return list;
}

// The clips as a card with `destinations` folders (each on a disk of its
// own) counts them once built.
QList<Clip> counted(const QList<OffloadedFile> &files, int destinations, const QStringList &notReached = {})
{
    CardOffload card;
    for (int i = 0; i < destinations; ++i) {
        card.destinationPaths.append(QStringLiteral("/disk") + QString::number(i));
        // Each folder on a drive of its own.
        DiskIdentity disk;
        disk.store = DiskIdentity::Store::disk;
        disk.drives = {DriveName{{QStringLiteral("serial:") + QString::number(i)}, {}}};
        card.setDiskOf(i, disk);
    }
    card.files = files;
    card.clips = ClipBuilder::clips(files, notReached);
    // ClipBuilder leaves verifiedCopies at 0; the card fills it in here from its files and
    // destinations, so files, disks and clips must all be set before this call.
    card.recountClips();
    return card.clips;
}

QStringList names(const QList<Clip> &clips)
{
    QStringList list;
    for (const Clip &c : clips)
        list.append(c.fileName);
    return list;
}

} // namespace

class TestClipBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupKeys_data();
    void groupKeys();
    void grouping_data();
    void grouping();
    void redClipFolder();
    void imageSequenceInNaturalOrder();
    void failedFilesAndSidecars();
    void verifiedCopiesAndSourceVerification();
    void orderOfFirstAppearance();
};

// Files with equal keys end up in one clip. A RED segment takes its folder as key, a frame its
// path with the last digits of the stem replaced by #, and other files their own path.
void TestClipBuilder::groupKeys_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");

    QTest::newRow("movie") << "A001/A001C001.mov" << "A001/A001C001.mov";
    QTest::newRow("red segment") << "A001/A001_C002.RDC/A001_C002_001.R3D" << "A001/A001_C002.RDC";
    QTest::newRow("red folder lower case") << "x.rdc/x_001.r3d" << "x.rdc";
    QTest::newRow("r3d outside a clip folder") << "RED/A001_C002_001.R3D" << "RED/A001_C002_001.R3D";
    // Both conditions are needed for the folder key: a .rdc folder and an .r3d file. With only one
    // of them, here and in the row above, the path stays as it is.
    QTest::newRow("rdc but not r3d") << "x.RDC/x.rmd" << "x.RDC/x.rmd";
    QTest::newRow("frame") << "SCAN/plate_0001.dpx" << "SCAN/plate_#.dpx";
    // Only the extension is put in lower case, the stem is not: .dpx and .DPX frames meet in one
    // sequence, while Plate_ and plate_ stay apart.
    QTest::newRow("frame upper extension") << "SCAN/Plate_0002.DPX" << "SCAN/Plate_#.dpx";
    QTest::newRow("digits only") << "SHOT/0001.exr" << "SHOT/#.exr";
    QTest::newRow("frame at root") << "still_0001.dng" << "still_#.dng";
    QTest::newRow("stem ends in a letter") << "DNG/still_A.dng" << "DNG/still_A.dng";
    // Only the digits that end the stem are replaced: take12_v2 becomes take12_v#, with 12 left in
    // place, so take12 and take13 do not mix.
    QTest::newRow("digits inside") << "T/take12_v2.tif" << "T/take12_v#.tif";
    QTest::newRow("movie with digits") << "C/clip_0001.mov" << "C/clip_0001.mov";
    QTest::newRow("no extension") << "C/0001" << "C/0001";
}

void TestClipBuilder::groupKeys()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QCOMPARE(ClipBuilder::groupKey(path), key);
}

void TestClipBuilder::grouping_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("segments");

    // A clip of one file keeps the full file name; the folder name or the stem is used from two
    // files on.
    QTest::newRow("single red segment")
        << QStringList{"A.RDC/A001_C002_001.R3D"} << QStringList{"A001_C002_001.R3D"} << QList<int>{1};
    QTest::newRow("lone frame")
        << QStringList{"S/still_0001.dng"} << QStringList{"still_0001.dng"} << QList<int>{1};
    // Taking the digits off 0001 leaves nothing, so the clip's name is empty although its two
    // frames are still grouped under SHOT/#.exr.
    QTest::newRow("digits-only frames")
        << QStringList{"SHOT/0001.exr", "SHOT/0002.exr"} << QStringList{""} << QList<int>{2};
    QTest::newRow("mixed case extensions")
        << QStringList{"S/f_0001.dpx", "S/f_0002.DPX"} << QStringList{"f"} << QList<int>{2};
    // The extension is part of the key, so f_#.dpx collects two frames and f_#.exr only one, which
    // therefore keeps its full name f_0001.exr.
    QTest::newRow("same stem, two formats")
        << QStringList{"S/f_0001.dpx", "S/f_0001.exr", "S/f_0002.dpx"} << QStringList{"f", "f_0001.exr"}
        << QList<int>{2, 1};
    // Without its digits the stem is " plate-v2.-"; the leading space and the trailing dot and
    // dash are then cut, while the dash inside the name stays.
    QTest::newRow("trimmed name")
        << QStringList{"S/ plate-v2.-0001.tif", "S/ plate-v2.-0002.tif"} << QStringList{"plate-v2"}
        << QList<int>{2};
    QTest::newRow("movies and audio")
        << QStringList{"A/C1.mov", "A/C1.wav", "A/C2.MXF"} << QStringList{"C1.mov", "C1.wav", "C2.MXF"}
        << QList<int>{1, 1, 1};
}

void TestClipBuilder::grouping()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, segments);

    const QList<Clip> clips = ClipBuilder::clips(files(paths));
    QCOMPARE(::names(clips), names);
    QList<int> counts;
    for (const Clip &c : clips)
        counts.append(c.segments);
    QCOMPARE(counts, segments);
}

// Segments are given out of order and with different sizes, so the checks show which file each
// value comes from. The .RMD file shares the folder but is not a segment: it adds neither to the
// count of 3 nor to the 600 bytes.
void TestClipBuilder::redClipFolder()
{
    QList<OffloadedFile> card = {file("A001/A001_C002.RDC/A001_C002_002.R3D", 200),
                                 file("A001/A001_C002.RDC/A001_C002_001.R3D", 100),
                                 file("A001/A001_C002.RDC/A001_C002.RMD", 5),
                                 file("A001/A001_C002.RDC/A001_C002_003.R3D", 300)};
    // Only the first segment by name gets a date, and it stands second in the list. The clip's
    // recorded date must therefore come from the sorted order, not from the order given.
    card[1].modified = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

    const QList<Clip> clips = ClipBuilder::clips(card);
    QCOMPARE(clips.size(), 1);
    const Clip &clip = clips[0];
    QCOMPARE(clip.fileName, QStringLiteral("A001_C002"));
    QCOMPARE(clip.relativePath, QStringLiteral("A001/A001_C002.RDC/A001_C002_001.R3D"));
    QCOMPARE(clip.segments, 3);
    // 200 + 100 + 300 for the three segments; the hash below is that of the first segment alone,
    // not one made over the whole clip.
    QCOMPARE(clip.size, qint64(600));
    QCOMPARE(clip.hash, QStringLiteral("h_A001/A001_C002.RDC/A001_C002_001.R3D"));
    QCOMPARE(clip.recorded, card[1].modified);
    QCOMPARE(clip.files.size(), 3);
    QVERIFY(!clip.metadataRead && !clip.lookID && !clip.duration);
    QVERIFY(!clip.id.isNull());
}

void TestClipBuilder::imageSequenceInNaturalOrder()
{
    // 240 frames given in reverse order, plus segments whose numbers are not
    // zero-padded: the file browser's order (numbers by value, case ignored).
    QList<OffloadedFile> card;
    for (int i = 240; i >= 1; --i)
        card.append(file(QStringLiteral("SCAN/plate_%1.dpx").arg(i, 4, 10, QChar(u'0')), 10));
    const QList<Clip> plate = ClipBuilder::clips(card);
    QCOMPARE(plate.size(), 1);
    QCOMPARE(plate[0].fileName, QStringLiteral("plate"));
    QCOMPARE(plate[0].segments, 240);
    QCOMPARE(plate[0].size, qint64(2400));
    QCOMPARE(plate[0].files.first(), QStringLiteral("SCAN/plate_0001.dpx"));
    QCOMPARE(plate[0].files.last(), QStringLiteral("SCAN/plate_0240.dpx"));
    QCOMPARE(plate[0].relativePath, QStringLiteral("SCAN/plate_0001.dpx"));

    const QList<Clip> red = ClipBuilder::clips(
        files({"R.RDC/seg_10.R3D", "R.RDC/seg_2.R3D", "R.RDC/SEG_1.R3D", "R.RDC/seg_1.R3D"}));
    QCOMPARE(red.size(), 1);
    // A plain text order would put seg_10 ahead of seg_2; by value, 2 comes before 10. SEG_1 and
    // seg_1 differ only in case and are both kept as separate files.
    QCOMPARE(red[0].files, (QStringList{"R.RDC/SEG_1.R3D", "R.RDC/seg_1.R3D", "R.RDC/seg_2.R3D",
                                        "R.RDC/seg_10.R3D"}));
}

void TestClipBuilder::failedFilesAndSidecars()
{
    QList<OffloadedFile> card = files({"C/A.mov", "C/B.mov", "C/C.mov", "C/meta.xml", "C/A.RMD",
                                       "C/notes.txt"});
    for (OffloadedFile &f : card)
        f.verifiedDestinations = {0, 1};
    // A failed copy keeps no copy; a mismatch keeps the one that proved.
    card[0].status = FileStatus::failed;
    card[0].hash.clear();
    card[0].verifiedDestinations.clear();
    card[1].status = FileStatus::mismatch;
    card[1].verifiedDestinations = {0};
    QList<Clip> clips = ClipBuilder::clips(card);
    QCOMPARE(clips[2].verifiedCopies, 0); // left to the card to count
    clips = counted(card, 2);
    // The failed file is listed, with the copies it really has: none.
    QCOMPARE(names(clips), (QStringList{"A.mov", "B.mov", "C.mov"}));
    QCOMPARE(clips[0].verifiedCopies, 0);
    QVERIFY(clips[0].hash.isEmpty());
    QCOMPARE(clips[1].verifiedCopies, 1);
    QCOMPARE(clips[2].verifiedCopies, 2);

    // Failed frames are still grouped and counted as segments, so a sequence with no good copy
    // shows up as one clip with 0 copies.
    QList<OffloadedFile> allFailed = files({"S/f_0001.exr", "S/f_0002.exr"});
    for (OffloadedFile &f : allFailed) {
        f.status = FileStatus::failed;
        f.verifiedDestinations.clear();
    }
    const QList<Clip> sequence = counted(allFailed, 2);
    QCOMPARE(sequence.size(), 1);
    QCOMPARE(sequence[0].verifiedCopies, 0);
    QCOMPARE(sequence[0].segments, 2);
    QVERIFY(ClipBuilder::clips(files({"A.xml", "B.RMD", "c.txt"})).isEmpty());
    QVERIFY(ClipBuilder::clips({}).isEmpty());
}

void TestClipBuilder::verifiedCopiesAndSourceVerification()
{
    QList<OffloadedFile> card = files({"R.RDC/r_001.R3D", "R.RDC/r_002.R3D", "R.RDC/r_003.R3D"});
    card[0].verifiedDestinations = {0, 1};
    card[1].verifiedDestinations = {1, 0};
    // A destination counts for a clip only if it holds each of its files. Destination 0 lacks
    // r_003, destination 1 has all three segments, so the result is 1.
    card[2].verifiedDestinations = {1, 1};
    QList<Clip> clips = counted(card, 2);
    QCOMPARE(clips[0].verifiedCopies, 1); // a repeated index counts once
    QVERIFY(clips[0].sourceVerified);

    // Destination 2 holds only r_003, so it adds nothing: 0 and 1 have all three segments and the
    // count is 2, not 3.
    card[2].verifiedDestinations = {0, 1, 2};
    card[1].sourceVerified.reset();
    clips = counted(card, 3);
    QCOMPARE(clips[0].verifiedCopies, 2);
    QVERIFY(!clips[0].sourceVerified); // absent counts as not verified

    card[1].sourceVerified = false;
    QVERIFY(!ClipBuilder::clips(card)[0].sourceVerified);

    // A copy stopped after the first segment of a spanned clip: the clip
    // still has its three segments, two never copied, and no copy. A clip
    // none of whose files was reached is not made.
    QList<OffloadedFile> first = files({"R.RDC/r_001.R3D"});
    first[0].verifiedDestinations = {0, 1};
    // The R segments not reached join the clip that r_001 starts, and count against its copies; Q
    // has no copied file behind it, and notes.txt is no media.
    clips = counted(first, 2, {"R.RDC/r_002.R3D", "R.RDC/r_003.R3D", "Q.RDC/q_001.R3D", "notes.txt"});
    QCOMPARE(names(clips), QStringList{"R"});
    QCOMPARE(clips[0].segments, 3);
    QCOMPARE(clips[0].files, (QStringList{"R.RDC/r_001.R3D", "R.RDC/r_002.R3D", "R.RDC/r_003.R3D"}));
    QCOMPARE(clips[0].verifiedCopies, 0);
    QVERIFY(!clips[0].sourceVerified);
    QCOMPARE(counted(first, 2)[0].verifiedCopies, 2); // what a clip built from the copied files alone said
}

void TestClipBuilder::orderOfFirstAppearance()
{
    // Clips come in the order their first file appeared; identifiers differ
    // between two groupings of the same files.
    const QList<OffloadedFile> card
        = files({"B/b_0002.dng", "A/clip.mov", "B/b_0001.dng", "C.RDC/c_001.R3D", "A/z.mov"});
    const QList<Clip> clips = ClipBuilder::clips(card);
    QCOMPARE(names(clips), (QStringList{"b", "clip.mov", "c_001.R3D", "z.mov"}));
    // New identifiers are made at each grouping, so an id cannot be used to match clips between
    // two calls.
    QVERIFY(ClipBuilder::clips(card)[0].id != clips[0].id);

    QCOMPARE(ClipBuilder::mediaExtensions().size(), 21);
    // Frames have to pass as media too, so a new sequence extension goes in both lists and changes
    // the count of 21 above.
    for (const QString &e : ClipBuilder::sequenceExtensions())
        QVERIFY(ClipBuilder::mediaExtensions().contains(e));
}

RAVESK_TEST_MAIN(TestClipBuilder)
#include "tst_clipbuilder.moc"
