/*
 * Asks Qt and the support helpers what they give a running test and compares it with fixed values,
 * so a wrong set-up shows here rather than as odd failures elsewhere. The slots share no state and
 * can run in any order.
 */
#include "CardTree.h"
#include "TestMain.h"
#include "Tools.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QTimeZone>

using namespace ravesk::test;

// The harness every other test relies on: a private home, the French locale,
// a fixed zone and reproducible card trees.
class TestHarness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void homeIsPrivate()
    {
        const QString home = homeDir();
        QVERIFY(!home.isEmpty());
        QCOMPARE(QDir::homePath(), home);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // The slash is part of the prefix so that a sibling folder does not pass: with home
        // /tmp/h, /tmp/h2/data is refused.
        QVERIFY2(data.startsWith(home + QLatin1Char('/')), qPrintable(data));
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY2(docs.startsWith(home + QLatin1Char('/')), qPrintable(docs));
    }

    void localeAndZoneAreFixed()
    {
        QCOMPARE(QLocale().language(), QLocale::French);
        // French groups thousands with U+202F, a narrow no-break space, and puts a comma before
        // the decimals.
        QCOMPARE(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1\u202f234,5"));
        const QDateTime utc(QDate(2026, 7, 1), QTime(12, 0), QTimeZone::utc());
        // Noon UTC must read 14 here, so the zone has to be two hours ahead on a July date.
        QCOMPARE(utc.toLocalTime().time().hour(), 14);
    }

    void cardTreeIsReproducible()
    {
        CardTree a;
        CardTree b;
        a.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 100000, 7);
        b.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 100000, 7);
        // The extra file, made with 8 instead of 7, must leave the first one's bytes alone and
        // differ from them at equal size.
        b.addFile(QStringLiteral("other.bin"), 100000, 8);
        QCOMPARE(a.read(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4")).size(), 100000);
        QCOMPARE(a.read(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4")),
                 b.read(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4")));
        QVERIFY(b.read(QStringLiteral("other.bin")) != b.read(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4")));
        QCOMPARE(patternBytes(0, 1).size(), 0);
    }

    void independentReadersArePresent()
    {
        // The digest is that of the three bytes "abc" without a newline; md5sum prints a file name
        // after it, hence startsWith.
        const auto r = runTool(QStringLiteral("md5sum"), {}, QByteArrayLiteral("abc"));
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith("900150983cd24fb0d6963f7d28e17f72"));
    }
};

RAVESK_TEST_MAIN(TestHarness)
#include "tst_harness.moc"
