// Small files travel in batches: written several at a time, flushed once
// per file system, placed, then read back together. Each file must still get
// exactly the verdict it would have alone. (A bad copy, a suspension and a
// cancellation in a batch: tst_offload.)

#include "OffloadTestSupport.h"
#include "TestEnvironment.h"
#include "TestMain.h"

#include "engine/FileHasher.h"
#include "engine/OffloadEngine.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>


using namespace ravesk;
using namespace ravesk::test;

Q_DECLARE_METATYPE(ravesk::VerifyMode)

namespace {

#define QVERIFY_RETURN(cond, value) \
    do { if (!(cond)) { QTest::qFail(#cond, __FILE__, __LINE__); return value; } } while (false)

QString fileName(int i)
{
    return QStringLiteral("F%1/C%2.JPG").arg(i / 70, 3, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0'));
}

// A card of `count` files of 4 to 40 KiB and odd sizes, in three folders.
void fillCard(CardTree &card, int count)
{
    for (int i = 0; i < count; ++i)
        card.addFile(fileName(i), 4096 + qint64(i) * 193 % 36000, quint32(i + 1));
}

// What a run said of each file, with the destinations' own paths taken out,
// so that two runs to different folders can be compared.
QStringList verdicts(const OffloadOutcome &out, const QStringList &roots)
{
    const auto neutral = [&](QString text) {
        for (int k = 0; k < roots.size(); ++k)
            text.replace(roots.at(k), QStringLiteral("<D%1>").arg(k));
        return text;
    };
    QStringList lines;
    for (const OffloadedFile &f : out.files) {
        QStringList where;
        for (int k = 0; k < roots.size(); ++k)
            where << f.pathOn(k);
        QStringList proven;
        for (int k : f.verifiedDestinations)
            proven << QString::number(k);
        lines << QStringList{f.relativePath, QString::number(f.size), f.hash, rawValue(f.status),
                             neutral(f.note.value_or(QString())), proven.join(QLatin1Char(',')), where.join(QLatin1Char(','))}
                     .join(QLatin1Char('|'));
    }
    for (const QString &e : out.errors)
        lines << QStringLiteral("error|") + neutral(e);
    for (const QString &w : out.warnings)
        lines << QStringLiteral("warning|") + neutral(w);
    return lines;
}

// The same awkward destinations for every run: on the second destination an
// identical file, a different one and a link stand where copies go; on the
// first, a file stands where a folder must be made.
QStringList awkwardDestinations(CardTree &card, CardTree &dests, const QString &name)
{
    const QString d1 = dests.path(name + QStringLiteral("/one"));
    const QString d2 = dests.path(name + QStringLiteral("/two"));
    CardTree one(d1), two(d2);
    two.addFile(fileName(10), card.read(fileName(10)));
    two.addFile(fileName(11), QByteArray("someone else's file"));
    QVERIFY_RETURN(QFile::link(card.path(fileName(12)), two.path(fileName(12))), {});
    one.addFile(QStringLiteral("F002"), QByteArray("not a folder"));
    return {d1, d2};
}

} // namespace

class TestOffloadBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void batchGivesEachFileItsVerdictAlone_data()
    {
        QTest::addColumn<VerifyMode>("mode");
        QTest::newRow("read-back") << VerifyMode::readBack;
        QTest::newRow("source only") << VerifyMode::sourceOnly;
    }

    // Every file at least one block of 4096 bytes travels alone; with blocks
    // of 1 MiB every file travels in a batch. Both runs must say the same of
    // every file, and leave the same copies.
    void batchGivesEachFileItsVerdictAlone()
    {
        QFETCH(VerifyMode, mode);
        CardTree card, dests;
        fillCard(card, 220);
        QList<QStringList> roots;
        QList<OffloadOutcome> outs;
        QList<QList<OffloadProgress>> reports;
        for (qint64 block : {qint64(4096), qint64(1 << 20)}) {
            const QStringList targets = awkwardDestinations(card, dests, QStringLiteral("B%1").arg(block));
            OffloadRequest request = requestFor(card.root(), targets);
            request.bufferSize = block;
            request.verifyMode = mode;
            request.conflict = ConflictPolicy::keepBoth;
            OffloadEngine engine;
            QList<OffloadProgress> seen;
            outs << engine.run(request, [&](const OffloadProgress &p) { seen << p; });
            reports << seen;
            roots << targets;
            QVERIFY(leftovers(targets.at(0)).isEmpty() && leftovers(targets.at(1)).isEmpty());
        }
        const QStringList alone = verdicts(outs.at(0), roots.at(0));
        const QStringList batched = verdicts(outs.at(1), roots.at(1));
        QCOMPARE(batched, alone);

        // And what they say is right.
        const OffloadOutcome &out = outs.at(1);
        QCOMPARE(out.files.size(), 220);
        int failed = 0;
        for (int i = 0; i < 220; ++i) {
            const OffloadedFile &f = out.files.at(i);
            QCOMPARE(f.relativePath, fileName(i)); // inventory order
            if (f.relativePath.startsWith(QLatin1String("F002/"))) {
                QCOMPARE(f.status, FileStatus::failed);
                ++failed;
                continue;
            }
            QCOMPARE(f.hash, FileHasher::hash(card.path(f.relativePath), HashAlgorithm::xxh64, 4096));
            for (int k = 0; k < 2; ++k) {
                const QString copy = roots.at(1).at(k) + QLatin1Char('/') + f.pathOn(k);
                QCOMPARE(CardTree(roots.at(1).at(k)).read(f.pathOn(k)), card.read(f.relativePath));
                QCOMPARE(QFileInfo(copy).lastModified(), QFileInfo(card.path(f.relativePath)).lastModified());
            }
        }
        QCOMPARE(failed, 70);
        QCOMPARE(out.files.at(10).status, FileStatus::alreadyPresent);
        QCOMPARE(out.files.at(11).status, FileStatus::conflictKept);
        QCOMPARE(out.files.at(11).pathOn(1), QStringLiteral("F000/C00011_VN2.JPG"));
        QCOMPARE(out.files.at(12).status, FileStatus::conflictKept);
        QCOMPARE(out.files.at(13).status, FileStatus::verified);

        const OffloadProgress last = reports.at(1).last();
        QCOMPARE(last.phase, OffloadPhase::failed);
        QCOMPARE(last.doneFiles, 220);
        QCOMPARE(last.sourceBytesDone, reports.at(0).last().sourceBytesDone);
        QCOMPARE(last.verifiedBytes, reports.at(0).last().verifiedBytes);
        for (int i = 0; i < 220; ++i)
            QCOMPARE(last.fileStates.at(i), rawValue(i / 70 == 2 ? TaskCode::failed : TaskCode::done));
    }

    // Two files bound for one name (a renaming that gives them the same
    // name, or a destination that does not tell capitals from small letters)
    // would share their temporary file: they never travel together, and
    // each gets the verdict it gets alone.
    void filesOfOneNameNeverShareABatch()
    {
        CardTree card, dests;
        for (int i = 0; i < 6; ++i)
            card.addFile(QStringLiteral("C%1.MOV").arg(i), 5000 + i, quint32(i + 1));
        card.addFile(QStringLiteral("R.MOV"), 6000, 9);
        QList<QStringList> verdictsOf;
        for (qint64 block : {qint64(4096), qint64(1 << 20)}) {
            const QString target = dests.path(QStringLiteral("B%1").arg(block));
            OffloadRequest request = requestFor(card.root(), {target});
            request.bufferSize = block;
            request.renameTemplate = QStringLiteral("{bobine}");
            request.roll = QStringLiteral("R");
            const OffloadOutcome out = OffloadEngine().run(request);
            QCOMPARE(out.files.size(), 7);
            QVERIFY(leftovers(target).isEmpty());
            for (const OffloadedFile &f : out.files) {
                QVERIFY2(isSecured(f.status), qPrintable(f.relativePath + QLatin1Char(' ') + f.note.value_or(QString())));
                QCOMPARE(CardTree(target).read(f.pathOn(0)), card.read(f.sourceRelativePath.value_or(f.relativePath)));
            }
            verdictsOf << verdicts(out, {target});
        }
        QCOMPARE(verdictsOf.at(1), verdictsOf.at(0));
    }
};

RAVESK_TEST_MAIN(TestOffloadBatch)
#include "tst_offload_batch.moc"
