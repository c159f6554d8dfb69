/*
 * Checks how a share of the library read becomes a line of text, and when such lines are told. The
 * table test calls the formatting alone; the other two move the counters of a ReadProgress and
 * watch what a live ReadingProgressLines sends to its callback. That callback fills a list under a
 * mutex, so the list can be looked at while lines still arrive.
 */
#include "TestMain.h"

#include "app/ReadingProgressLines.h"

#include <QStringList>
#include <QTest>

#include <cmath>

#include <mutex>
#include <thread>

using namespace ravesk;
using namespace std::chrono_literals;

// The lines a long reading of the library shows while the application starts.
class TestReadingProgress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineOfAShare_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing") << 0.0 << QStringLiteral("Lecture de la bibliothèque… 0 %");
        QTest::newRow("under a tenth") << 0.099 << QStringLiteral("Lecture de la bibliothèque… 0 %");
        QTest::newRow("a tenth") << 0.1 << QStringLiteral("Lecture de la bibliothèque… 10 %");
        // Tenths are rounded down: 0.999 holds nine whole tenths, so 100 % is kept for a share of
        // 1 or more.
        QTest::newRow("most") << 0.999 << QStringLiteral("Lecture de la bibliothèque… 90 %");
        QTest::newRow("whole") << 1.0 << QStringLiteral("Lecture de la bibliothèque… 100 %");
        QTest::newRow("past the whole") << 1.5 << QStringLiteral("Lecture de la bibliothèque… 100 %");
        QTest::newRow("not a number") << std::nan("") << QStringLiteral("Lecture de la bibliothèque… 0 %");
    }
    void lineOfAShare()
    {
        QFETCH(double, share);
        QFETCH(QString, line);
        QCOMPARE(ReadingProgressLines::line(share), line);
    }

    // A reading over within the first delay says nothing.
    void quickReadingSaysNothing()
    {
        json::ReadProgress progress;
        progress.restart(100);
        // The list and the mutex are declared before the teller, so they outlive the callback that
        // refers to them.
        QStringList lines;
        std::mutex mutex;
        ReadingProgressLines told(progress, [&](const QString &line) {
            std::lock_guard lock(mutex);
            lines << line;
        }, 10s, 1ms);
        progress.scanned = 100;
        QVERIFY(!told.finish());
        QVERIFY(lines.isEmpty());
    }

    // Past the first delay: one line for the share reached, then one for
    // each further tenth, never the same tenth twice, none after finish().
    void longReadingTellsEachTenthOnce()
    {
        json::ReadProgress progress;
        progress.restart(1000);
        progress.deferred = 1000;
        QStringList lines;
        std::mutex mutex;
        const auto count = [&] {
            std::lock_guard lock(mutex);
            return lines.size();
        };
        ReadingProgressLines told(progress, [&](const QString &line) {
            std::lock_guard lock(mutex);
            lines << line;
        }, 0ms, 1ms);
        // The 0 % line has to be in before the counters move, or the first line told could already
        // be 20 %.
        QTRY_COMPARE(count(), 1);
        progress.scanned = 1000; // a quarter
        QTRY_COMPARE(count(), 2);
        progress.decoded = 10; // still 20 %
        // Far longer than the 1 ms given above, so a second 20 % line would have time to show.
        QTest::qWait(30);
        QCOMPARE(count(), 2);
        progress.decoded = 1000;
        QTRY_COMPARE(count(), 3);
        QVERIFY(told.finish());
        // The share falls back after finish(): a teller still at work could add a fourth line
        // during the wait.
        progress.restart(1000);
        QTest::qWait(30);
        std::lock_guard lock(mutex);
        QCOMPARE(lines, (QStringList{QStringLiteral("Lecture de la bibliothèque… 0 %"),
                                     QStringLiteral("Lecture de la bibliothèque… 20 %"),
                                     QStringLiteral("Lecture de la bibliothèque… 100 %")}));
    }
};

RAVESK_TEST_MAIN(TestReadingProgress)
#include "tst_readingprogress.moc"
