/*
 * Feeds a ProgressBox byte counts and states under a fake clock and checks what it reports, then
 * checks the raw names and messages of the types around it. Time moves only when a test advances
 * it, so the throttle, the speed and the time remaining have exact expected values. Tests call
 * flush when they need a report at once, since added bytes alone may be held back.
 */
#include "TestMain.h"

#include "engine/EngineError.h"
#include "engine/OffloadPhase.h"
#include "engine/ProgressBox.h"
#include "platform/Clock.h"

using namespace ravesk;

// The progress holder every thread of a run reports through, and the small
// enumerations and errors the rest of the system reads.
class TestEngineProgress : public QObject
{
    Q_OBJECT

    FakeClock m_clock{QDateTime(QDate(2027, 1, 1), QTime(10, 0), Qt::UTC)};

private Q_SLOTS:
    // Runs before each test and each data row. The clock is shared and never set back, so tests
    // may rely on the time elapsed but not on the hour.
    void init() { setClock(&m_clock); }
    void cleanup() { setClock(nullptr); }

    void reportBeforeTheTotals()
    {
        QList<OffloadProgress> reports;
        ProgressBox box([&](const OffloadProgress &p) { reports << p; });
        box.flush();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().fraction, 0.0);
        QVERIFY(!reports.first().remaining.has_value());
        QCOMPARE(box.totalWork(), 1);
        box.setTotals(0); // a run of empty files keeps a total of 1
        QCOMPARE(box.totalWork(), 1);
    }

    // Byte counts report only once the last report is more than 0.25 s old.
    void throttle_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("reported");
        QTest::newRow("0.1 s") << 100 << false;
        QTest::newRow("0.2 s") << 200 << false;
        QTest::newRow("0.25 s") << 250 << false;
        QTest::newRow("0.3 s") << 300 << true;
    }

    void throttle()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, reported);
        int reports = 0;
        ProgressBox box([&](const OffloadProgress &) { ++reports; });
        box.setTotals(1000);
        // This first report starts the throttle's interval, so afterMs counts from here and a
        // total of 2 means the added bytes were reported.
        box.flush();
        m_clock.advanceMs(afterMs);
        box.addBytes(10, ProgressBox::Counter::source);
        QCOMPARE(reports, reported ? 2 : 1);
        // Bytes are counted even when their report is held back.
        QCOMPARE(box.snapshot().sourceBytesDone, 10);
        QCOMPARE(box.work(), 10);
    }

    void derivedFields()
    {
        OffloadProgress last;
        ProgressBox box([&](const OffloadProgress &p) { last = p; });
        box.setTotals(1000);
        // Two entries stand for destinations 0 and 1; index 7 below has no entry to add to.
        box.update([](OffloadProgress &p) { p.verifiedBytes = {0, 0}; });
        m_clock.advanceSecs(2);
        box.addBytes(300, ProgressBox::Counter::source);
        box.addBytes(100, ProgressBox::Counter::verified, 1);
        box.addBytes(50, ProgressBox::Counter::verified, 7); // no such destination: work only
        box.flush();
        QCOMPARE(last.sourceBytesDone, 300);
        QCOMPARE(last.verifiedBytes, (QList<qint64>{0, 100}));
        // All three counts are work: 300 + 100 + 50 = 450 of 1000.
        QCOMPARE(last.fraction, 0.45);
        QCOMPARE(last.bytesPerSecond, 150.0);
        // The speed above counts source bytes only, 300 over 2 s, but the time remaining uses all
        // work: 450 over 2 s is 225 per second, with 550 left, about 2.4 s.
        QCOMPARE(last.remaining, std::optional<double>(550.0 / 225.0));
        // Work goes to 5450, past the total of 1000: the fraction stops at 1.0 while the counter
        // keeps its full 5000.
        box.addBytes(5000, ProgressBox::Counter::sourceVerified);
        box.flush();
        QCOMPARE(last.fraction, 1.0);
        QCOMPARE(last.sourceVerifiedBytes, 5000);
    }

    void taskStates()
    {
        ProgressBox box({});
        // With two files only indexes 0 and 1 exist; the calls for 2 and -1 must change nothing.
        box.update([](OffloadProgress &p) { p.fileStates = QList<uint8_t>(2, 0); });
        box.setTask(1, TaskCode::verifying);
        box.setTask(2, TaskCode::done);
        box.setTask(-1, TaskCode::done);
        QCOMPARE(box.snapshot().fileStates, (QList<uint8_t>{0, 2}));
        QCOMPARE(taskCodeFromRaw(5), std::optional<TaskCode>(TaskCode::skipped));
        QCOMPARE(taskCodeFromRaw(6), std::nullopt);
    }

    void phasesByName()
    {
        // The names stand in the numeric order of the enumeration, because the loop casts each
        // index to a phase. A phase inserted there needs its name at the same place here.
        const QStringList names{"waiting", "scanning", "copying", "verifying", "verifyingSource",
                                "sealing", "suspended", "done", "failed", "cancelled"};
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(rawValue(OffloadPhase(i)), names.at(i));
            QCOMPARE(offloadPhaseFromRaw(names.at(i)), std::optional<OffloadPhase>(OffloadPhase(i)));
        }
        // Names match by exact case.
        QCOMPARE(offloadPhaseFromRaw(u"Done"), std::nullopt);
    }

    void errorMessages()
    {
        QCOMPARE(EngineError::cannotCreate(QStringLiteral("/d/.a.vnpart")).message(),
                 QStringLiteral("Impossible de créer /d/.a.vnpart."));
        // The reason goes before the full stop, after a spaced colon.
        QCOMPARE(EngineError::cannotCreate(QStringLiteral("/d/.a.vnpart"), QStringLiteral("permission refusée")).message(),
                 QStringLiteral("Impossible de créer /d/.a.vnpart : permission refusée."));
        QCOMPARE(EngineError::write(QStringLiteral("x")).message(), QStringLiteral("Écriture impossible : x"));
        QCOMPARE(EngineError::source(QStringLiteral("y")).message(),
                 QStringLiteral("Lecture de la source impossible : y"));
        QCOMPARE(EngineError::cancelled().message(), QStringLiteral("Arrêté par l'opérateur."));
    }
};

RAVESK_TEST_MAIN(TestEngineProgress)
#include "tst_engine_progress.moc"
