/*
 * Makes an offload to two destinations fail in a chosen way and compares the process's open
 * descriptors before and after. Some failures are laid on disk or in the request beforehand; the
 * others are set off from the progress callback once the run reaches the right point.
 */
#include "OffloadTestSupport.h"
#include "TestMain.h"

#include "engine/OffloadEngine.h"

#include <QDir>
#include <QFile>

using namespace ravesk;
using namespace ravesk::test;

namespace {

int openDescriptors()
{
    // The entries are links, some to pipes or sockets that have no path, and QDir lists those only
    // with the System flag. A descriptor opened for the listing itself weighs the same in both
    // counts.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

} // namespace

// The engine's ways out on failure give back every descriptor they opened:
// an engine runs card after card for a whole shoot in one process.
class TestEngineReview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failuresCloseEveryDescriptor_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("temporary file cannot be created") << "blocked";
        QTest::newRow("existing file refused") << "refused";
        QTest::newRow("copy spoiled before its read-back") << "spoiled";
        QTest::newRow("cancelled in the middle of a file") << "cancelled";
        QTest::newRow("cancelled during the read-back") << "cancelledReadBack";
        QTest::newRow("cancelled during the source re-read") << "cancelledReRead";
    }

    void failuresCloseEveryDescriptor()
    {
        QFETCH(QString, failure);
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("A.MOV"), 300000, 1);
        card.addFile(QStringLiteral("B.MOV"), 5000, 2);
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        // A.MOV takes 74 buffers of 4096 bytes, so a cancel just past 100000 bytes falls well
        // inside it.
        request.bufferSize = 4096;
        request.verifySource = failure == QLatin1String("cancelledReRead");
        if (failure == QLatin1String("blocked"))
            d2.addDir(QStringLiteral(".A.MOV.vnpart/blocker"));
        if (failure == QLatin1String("refused")) {
            request.conflict = ConflictPolicy::fail;
            d2.addFile(QStringLiteral("B.MOV"), 10, 3);
        }
        // Counted before the engine exists and again while it is still alive, so a descriptor the
        // engine object kept would show.
        const int before = openDescriptors();
        OffloadEngine engine;
        bool acted = false;
        const OffloadOutcome out = engine.run(request, [&](const OffloadProgress &p) {
            if (acted)
                return;
            if (failure == QLatin1String("spoiled") && p.phase == OffloadPhase::verifying) {
                QFile f(d2.path(QStringLiteral("A.MOV")));
                // acted stays false if any step fails, so the next verifying report tries again.
                // The QFile closes at the end of this block and does not disturb the count.
                acted = f.open(QIODevice::ReadWrite) && f.seek(10) && f.write("!") == 1;
            } else if (failure == QLatin1String("cancelled") && p.sourceBytesDone > 100000) {
                acted = true;
                engine.cancel();
            } else if (failure == QLatin1String("cancelledReadBack") && p.phase == OffloadPhase::verifying) {
                acted = true;
                engine.cancel();
            } else if (failure == QLatin1String("cancelledReRead")
                       && (p.phase == OffloadPhase::verifying || p.phase == OffloadPhase::verifyingSource)) {
                // The source is re-read beside the read-back of the copies.
                acted = true;
                engine.cancel();
            }
        });
        // Makes sure the planned failure took place; a run that succeeded would prove nothing
        // here.
        QVERIFY(out.cancelled || !out.errors.isEmpty());
        QCOMPARE(openDescriptors(), before);
        QVERIFY(leftovers(d1.root()).isEmpty() && leftovers(d2.root()).isEmpty());
    }
};

RAVESK_TEST_MAIN(TestEngineReview)
#include "tst_engine_review.moc"
