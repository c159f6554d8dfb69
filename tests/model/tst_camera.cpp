/*
 * A table of made-up card layouts checks which camera family is detected from the names at and
 * just below a card's root. Each row is built as empty files and folders in a temporary directory,
 * so names alone decide the result. A separate test covers paths that cannot be listed as a
 * folder.
 */
#include "TestMain.h"

#include "model/CameraDetector.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace ravesk;

class TestCameraDetector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detect_data()
    {
        // Paths ending in "/" are folders, the others empty files.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("expected"); // empty: no family
        QTest::newRow("RED in any case wins over DCIM")
            << QStringList{"A001_C001_0314XY.rdm/", "DCIM/"} << "RED";
        QTest::newRow("Sony XAVC") << QStringList{"PRIVATE/M4ROOT/"} << "Sony";
        QTest::newRow("Sony XDCAM lower case") << QStringList{"xdroot/"} << "Sony";
        QTest::newRow("Panasonic") << QStringList{"PRIVATE/PANA_GRP/"} << "Canon / Pana";
        QTest::newRow("Canon") << QStringList{"CONTENTS/CLIPS001/"} << "Canon / Pana";
        // The parent folder alone proves nothing; the row above matches because of the clip folder
        // inside it.
        QTest::newRow("CONTENTS alone") << QStringList{"CONTENTS/"} << "";
        QTest::newRow("Blackmagic") << QStringList{"A001_08201432_C001.BRAW"} << "Blackmagic";
        QTest::newRow("ARRI reel folder") << QStringList{"A001RAB12/"} << "ARRI";
        QTest::newRow("ARRI clip file") << QStringList{"A001C002_0314XY.mxf"} << "ARRI";
        QTest::newRow("ARRI names are case-sensitive") << QStringList{"a001rab12/"} << "";
        QTest::newRow("ARRI reel folder, three after R") << QStringList{"A001R1AB/"} << "ARRI";
        // After the R, "AB" has two characters and "1AB12" has five, so both fall outside the
        // three or four accepted.
        QTest::newRow("reel needs three or four after R") << QStringList{"A001RAB/", "A001R1AB12/"} << "";
        // The leading dot hides the file on Unix systems, so the root must be listed with hidden
        // names included.
        QTest::newRow("hidden name counts") << QStringList{".A001.RDM"} << "RED";
        QTest::newRow("Sony before Blackmagic") << QStringList{"XDROOT/", "clip.braw"} << "Sony";
        QTest::newRow("photo card") << QStringList{"DCIM/"} << "Photo / DCIM";
        // The inner folder would match at the root, as an earlier row shows, but one level down it
        // is not considered.
        QTest::newRow("only nested names") << QStringList{"CLIPS/A001RAB12/"} << "";
        QTest::newRow("empty card") << QStringList{} << "";
    }

    void detect()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, expected);
        // Each data row gets a new directory, deleted when the function returns, so no names leak
        // from one row to the next.
        QTemporaryDir card;
        for (const QString &e : entries) {
            if (e.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir(card.path()).mkpath(e));
            } else {
                QFile f(card.filePath(e));
                // Opening for writing is what creates the file; it stays empty and is closed when
                // f leaves scope.
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        const std::optional<QString> got = CameraDetector::detect(card.path());
        // No family is turned into an empty string, which lets the table use a plain text column
        // for both outcomes.
        QCOMPARE(got.value_or(QString()), expected);
    }

    void unlistableRootGivesNothing()
    {
        QCOMPARE(CameraDetector::detect(QStringLiteral("/nonexistent/ravesk/card")), std::nullopt);
        QTemporaryDir dir;
        // The name has an extension that matches inside a card, so a result here would mean that
        // the path itself had been examined as an entry.
        QFile file(dir.filePath(QStringLiteral("A001.RDM")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(CameraDetector::detect(file.fileName()), std::nullopt); // a file, not a folder
    }
};

RAVESK_TEST_MAIN(TestCameraDetector)
#include "tst_camera.moc"
