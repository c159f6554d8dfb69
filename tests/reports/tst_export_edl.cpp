#include "ExportFixtures.h"
#include "ExportReaders.h"
#include "TestMain.h"

#include "reports/MetadataExporter.h"

#include <QRegularExpression>
#include <QtTest>

// The CMX3600 export: exact text for the cases that matter, reel names, and
// a long varied list read back event by event.

using namespace ravesk;
using namespace ravesk::test;

namespace {

const CDL warm = cdlOf({1.2, 0.9, 1.1}, {0.05, -0.02, 0.01}, {0.9, 1.1, 1.3}, 0.8);
const QString warmLines = QStringLiteral("* ASC_SOP (1.200000 0.900000 1.100000)(0.050000 -0.020000 0.010000)"
                                         "(0.900000 1.100000 1.300000)\n* ASC_SAT 0.800000\n");
const QString identityLines = QStringLiteral("* ASC_SOP (1.000000 1.000000 1.000000)(0.000000 0.000000 0.000000)"
                                             "(1.000000 1.000000 1.000000)\n* ASC_SAT 1.000000\n");

Project named(const QString &name)
{
    Project project;
    project.name = name;
    return project;
}

// The reel of the only event of an export of one clip.
QString reelOf(const QString &fileName)
{
    const QString text = MetadataExporter::edl({ItemBuilder(fileName)}, Project());
    const QString line = text.split(u'\n').value(3);
    const qsizetype end = line.indexOf(QStringLiteral(" V     C        "));
    return end < 5 ? QStringLiteral("<no event>") : line.mid(5, end - 5);
}

int wholeRate(const std::optional<double> &fps)
{
    return fps ? std::max(1, int(std::lround(*fps))) : 25;
}

} // namespace

class TestExportEDL : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noItems()
    {
        QCOMPARE(MetadataExporter::edl({}, named(QStringLiteral("Été 2025"))),
                 QStringLiteral("TITLE: ÉTÉ 2025\nFCM: NON-DROP FRAME\n\n"));
        QCOMPARE(MetadataExporter::edl({}, named(QStringLiteral("Straße"))),
                 QStringLiteral("TITLE: STRASSE\nFCM: NON-DROP FRAME\n\n"));
    }

    void twoClipsEndToEnd()
    {
        const QList<ExportItem> items{
            ItemBuilder(QStringLiteral("A001_C002-x.mov")).fps(25).duration(2).timecode(QStringLiteral("10:00:00:00"))
                .look(lookOf(QStringLiteral("Jour"), warm)).comment(QStringLiteral("deux\nlignes")),
            ItemBuilder(QStringLiteral("AB.mov")).fps(25).duration(3),
        };
        QCOMPARE(MetadataExporter::edl(items, named(QStringLiteral("Été 2025"))),
                 QStringLiteral("TITLE: ÉTÉ 2025\nFCM: NON-DROP FRAME\n\n"
                                "001  A001_C002x V     C        10:00:00:00 10:00:02:00 01:00:00:00 01:00:02:00\n"
                                "* FROM CLIP NAME: A001_C002-x.mov\n")
                     + warmLines
                     + QStringLiteral("* COMMENT: deux lignes\n\n"
                                      "002  AB       V     C        00:00:00:00 00:00:03:00 01:00:02:00 01:00:05:00\n"
                                      "* FROM CLIP NAME: AB.mov\n")
                     + identityLines + u'\n');
    }

    // The record timeline runs at the first clip's rate; the second clip's
    // sources stay at its own rate and wrap past midnight; a clip with
    // nothing known lasts one frame.
    void mixedRates()
    {
        const QString longName = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd.mov");
        const QList<ExportItem> items{
            ItemBuilder(QStringLiteral("A001C001.mov")).fps(23.976).duration(10),
            ItemBuilder(QStringLiteral("B001C001.mov")).fps(25).duration(1).timecode(QStringLiteral("23:59:59:20")),
            ItemBuilder(longName),
        };
        QCOMPARE(MetadataExporter::edl(items, named(QStringLiteral("Film"))),
                 QStringLiteral("TITLE: FILM\nFCM: NON-DROP FRAME\n\n"
                                "001  A001C001 V     C        00:00:00:00 00:00:10:00 01:00:00:00 01:00:10:00\n"
                                "* FROM CLIP NAME: A001C001.mov\n")
                     + identityLines
                     + QStringLiteral("\n002  B001C001 V     C        23:59:59:20 00:00:00:20 01:00:10:00 01:00:11:01\n"
                                      "* FROM CLIP NAME: B001C001.mov\n")
                     + identityLines
                     + QStringLiteral("\n003  ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 V     C        00:00:00:00 00:00:00:01 "
                                      "01:00:11:01 01:00:11:02\n* FROM CLIP NAME: ")
                     + longName + u'\n' + identityLines + u'\n');
    }

    void reelNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("reel");
        QTest::newRow("punctuation dropped") << "A001_C002-x.mov" << "A001_C002x";
        QTest::newRow("short name padded") << "AB.mov" << "AB      ";
        QTest::newRow("accented letters kept") << "Été—1.mov" << "Été1    ";
        QTest::newRow("combining accent stays with its letter") << "E\u0301te.mov" << "E\u0301te     ";
        QTest::newRow("other scripts") << "日本 3.mov" << "日本3     ";
        QTest::newRow("only punctuation") << "--.mov" << "        ";
        QTest::newRow("inner dots") << "A 1.B.mov" << "A1B     ";
    }

    void reelNames()
    {
        QFETCH(QString, fileName);
        QTEST(reelOf(fileName), "reel");
    }

    // More than a thousand varied clips read back: numbered events, record
    // times end to end from one hour, the same number of frames on the source
    // and the record side, and the clip's CDL in the comments.
    void readsBack()
    {
        const QList<ExportItem> items = variedItems(1200, 7);
        const QString text = MetadataExporter::edl(items, named(QStringLiteral("Long métrage")));
        static const QRegularExpression eventLine(QStringLiteral(
            "^(\\d{3,})  (\\S.{7,31}) V     C        (\\S{11}) (\\S{11}) (\\S{11}) (\\S{11})$"));
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.mid(0, 3), (QStringList{"TITLE: LONG MÉTRAGE", "FCM: NON-DROP FRAME", ""}));
        const int recordRate = wholeRate(items.first().clip.fps);
        qint64 record = qint64(recordRate) * 3600;
        qsizetype event = 0;
        QString sop;
        const auto checkCdl = [&](const QString &sat) {
            const auto cdl = parseSop(sop, sat);
            QVERIFY2(cdl && closeTo(*cdl, items[event - 1].cdl()), qPrintable(sop + u' ' + sat));
        };
        for (qsizetype i = 3; i < lines.size(); ++i) {
            const QString &line = lines[i];
            if (line.isEmpty() || line.startsWith(QStringLiteral("* FROM CLIP NAME: "))
                || line.startsWith(QStringLiteral("* COMMENT: ")))
                continue;
            QVERIFY2(!line.contains(u'\r') || line.startsWith(QStringLiteral("* COMMENT: ")), qPrintable(line));
            if (line.startsWith(QStringLiteral("* ASC_SOP "))) {
                sop = line.mid(10);
                continue;
            }
            if (line.startsWith(QStringLiteral("* ASC_SAT "))) {
                checkCdl(line.mid(10));
                continue;
            }
            const auto match = eventLine.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            ++event;
            QCOMPARE(match.captured(1).toLongLong(), event);
            const int sourceRate = wholeRate(items[event - 1].clip.fps);
            const auto sourceIn = timecodeFrames(match.captured(3), sourceRate);
            const auto sourceOut = timecodeFrames(match.captured(4), sourceRate);
            const auto recordIn = timecodeFrames(match.captured(5), recordRate);
            const auto recordOut = timecodeFrames(match.captured(6), recordRate);
            QVERIFY2(sourceIn && sourceOut && recordIn && recordOut, qPrintable(line));
            const qint64 day = qint64(recordRate) * 86400;
            QCOMPARE(*recordIn, record % day);
            const qint64 frames = (*recordOut - *recordIn + day) % day;
            QCOMPARE(frames, items[event - 1].durationFrames());
            QCOMPARE((*sourceIn + frames) % (qint64(sourceRate) * 86400), *sourceOut);
            record += frames;
        }
        QCOMPARE(event, items.size());
        QVERIFY(text.contains(QStringLiteral("\n999  ")));
        QVERIFY(text.contains(QStringLiteral("\n1000  ")));
    }
};

RAVESK_TEST_MAIN(TestExportEDL)
#include "tst_export_edl.moc"
