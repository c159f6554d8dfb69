/*
 * Checks the edit list that MetadataExporter::edl writes, first as whole texts for short lists,
 * then through a reader of its own for lists too long or too varied to spell out. EdlFile turns
 * the exported text back into events and stops at the first line it can't place, so a test looks
 * at its error before it touches the events. The whole rates from wholeRate() let readsBack() turn
 * timecodes into frames and follow the record side from clip to clip.
 */
#include "ExportFixtures.h"
#include "ExportReaders.h"
#include "TestMain.h"
#include "TypedText.h"

#include "reports/MetadataExporter.h"

#include <QRegularExpression>
#include <QtTest>

// The CMX3600 export: exact text for the cases that matter, reel names, and
// a long varied list read back event by event.

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Slope, offset, power and saturation, in the order warmLines prints them with six decimals each:
// 0.8 comes out as 0.800000.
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
    // Title, FCM and an empty line take indexes 0 to 2, so the event is at 3. For a shorter list
    // value() gives an empty string, which ends as "<no event>".
    const QString text = MetadataExporter::edl({ItemBuilder(fileName)}, Project());
    const QString line = text.split(u'\n').value(3);
    const qsizetype end = line.indexOf(QStringLiteral(" V     C        "));
    // The reel starts at column 5, after "001" and two spaces. Its padding stays in the result, so
    // "AB.mov" gives "AB" and six spaces.
    return end < 5 ? QStringLiteral("<no event>") : line.mid(5, end - 5);
}

// An independent reader that cuts lines as strictly as any editing
// software: a line is an event, a "*" comment of the event above, or empty;
// anything else, or a control character, makes the list unreadable.
struct EdlEvent
{
    qint64 number = 0;
    QString reel;
    QStringList times; // source in, source out, record in, record out
    QString clipName, sop, sat, comment;
};

struct EdlFile
{
    QString title;
    QList<EdlEvent> events;
    QString error;

    explicit EdlFile(const QString &text)
    {
        // Takes three digits or more, so 1000 fits too, and a reel of 8 to 32 characters that
        // doesn't start with a space. A reel of spaces alone, as reelNames() expects for "--.mov",
        // is no event here.
        static const QRegularExpression eventLine(QStringLiteral(
            "^(\\d{3,})  (\\S.{7,31}) V     C        (\\S{11}) (\\S{11}) (\\S{11}) (\\S{11})$"));
        const QStringList lines = readerLines(text);
        if (lines.size() < 3 || !lines[0].startsWith(QStringLiteral("TITLE: "))
            || lines[1] != QStringLiteral("FCM: NON-DROP FRAME")) {
            error = QStringLiteral("no TITLE and FCM lines");
            return;
        }
        title = lines[0].mid(7);
        // Returns true only when the key fits, so the || chain below stops at the first match and
        // the other fields keep their values.
        const auto comment = [](const QString &line, const char *key, QString &into) {
            const QString prefix = QStringLiteral("* ") + QLatin1String(key);
            if (!line.startsWith(prefix))
                return false;
            into = line.mid(prefix.size());
            return true;
        };
        // Starts at 0 rather than 2 so that the title and FCM lines are searched for control
        // characters too.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString &line = lines[i];
            if (holdsControl(line, false)) {
                error = QStringLiteral("line %1 holds a control character").arg(i + 1);
                return;
            }
            if (i < 2 || line.isEmpty())
                continue;
            if (const auto match = eventLine.match(line); match.hasMatch()) {
                // The pattern captures four times or doesn't match, so times[0] to times[3] exist
                // in every event. The strings after them stay empty until comment lines fill them.
                events.append({match.captured(1).toLongLong(), match.captured(2),
                               {match.captured(3), match.captured(4), match.captured(5), match.captured(6)}});
                continue;
            }
            // Taken anew for each line, since append() may move the events. A comment before the
            // first event has no owner and is an error.
            EdlEvent *event = events.isEmpty() ? nullptr : &events.last();
            if (!event
                || !(comment(line, "FROM CLIP NAME: ", event->clipName) || comment(line, "ASC_SOP ", event->sop)
                     || comment(line, "ASC_SAT ", event->sat) || comment(line, "COMMENT: ", event->comment))) {
                error = QStringLiteral("line %1 is neither an event nor one of its comments: ").arg(i + 1) + line;
                return;
            }
        }
    }
};

// Timecodes count whole frames: 23.976 counts as 24. An unknown rate is 25, and the result is at
// least 1 because readsBack() uses it in a modulo.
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
        // Upper case turns "ß" into two letters, so a title can be longer than the name it comes
        // from.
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
        // The first clip's 50 frames end at 10:00:02:00, the out point being the frame after the
        // last. The second starts on the record side where the first ended. Having no timecode,
        // look or comment, it gets a source from zero, the identity values and no COMMENT line.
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
        // At 23.976 fps, 10 s is 239.76 frames, taken as 240. The second clip's 25 frames are one
        // second at its own rate, but 1 s and 1 frame on a record side counting 24, hence
        // 01:00:11:01. The third reel keeps 32 of the name's 40 characters, while the clip name
        // comment has them all.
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
        // The accent takes no column of its own: three visible letters and five spaces make eight,
        // though the string holds nine QChars.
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
        const EdlFile file(text);
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        QCOMPARE(file.title, QStringLiteral("LONG MÉTRAGE"));
        // Ends the test on a mismatch, so the loop below can index both lists with the same i.
        QCOMPARE(file.events.size(), items.size());
        const int recordRate = wholeRate(items.first().clip.fps);
        // One hour in record frames, 90000 at 25. The sum grows without wrapping; only the
        // comparison below takes it modulo a day.
        qint64 record = qint64(recordRate) * 3600;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const EdlEvent &event = file.events[i];
            QCOMPARE(event.number, i + 1);
            QCOMPARE(event.clipName, items[i].clip.fileName);
            const auto cdl = parseSop(event.sop, event.sat);
            QVERIFY2(cdl && closeTo(*cdl, items[i].cdl()), qPrintable(event.sop + u' ' + event.sat));
            const int sourceRate = wholeRate(items[i].clip.fps);
            const auto sourceIn = timecodeFrames(event.times[0], sourceRate);
            const auto sourceOut = timecodeFrames(event.times[1], sourceRate);
            const auto recordIn = timecodeFrames(event.times[2], recordRate);
            const auto recordOut = timecodeFrames(event.times[3], recordRate);
            QVERIFY2(sourceIn && sourceOut && recordIn && recordOut, qPrintable(event.times.join(u' ')));
            const qint64 day = qint64(recordRate) * 86400;
            QCOMPARE(*recordIn, record % day);
            // Adding a day keeps the length positive when an event crosses midnight: at 25, from
            // 2159990 to 15 gives 25 frames.
            const qint64 frames = (*recordOut - *recordIn + day) % day;
            QCOMPARE(frames, items[i].durationFrames());
            QCOMPARE((*sourceIn + frames) % (qint64(sourceRate) * 86400), *sourceOut);
            record += frames;
        }
        // The leading line break ties the number to the start of a line: 999 keeps three digits
        // and 1000 takes a fourth.
        QVERIFY(text.contains(QStringLiteral("\n999  ")));
        QVERIFY(text.contains(QStringLiteral("\n1000  ")));
    }

    void typedTextStaysInItsLine_data()
    {
        QTest::addColumn<QString>("typed");
        for (const TypedCharacter &c : typedCharacters())
            QTest::newRow(c.name) << c.text;
    }

    // A line break or a control character typed into the production's name,
    // a clip's name or its comment stays inside its line: the list still
    // reads event by event, and the clip after it is intact.
    void typedTextStaysInItsLine()
    {
        QFETCH(QString, typed);
        const QList<ExportItem> items{
            ItemBuilder(QStringLiteral("A001") + typed + QStringLiteral("C002.mov")).fps(25).duration(2)
                .comment(QStringLiteral("deux") + typed + QStringLiteral("lignes")),
            ItemBuilder(QStringLiteral("A001C003.mov")).fps(25).duration(1).comment(QStringLiteral("suivant")),
        };
        const EdlFile file(MetadataExporter::edl(items, named(QStringLiteral("Nuit") + typed + QStringLiteral("jour"))));
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        QCOMPARE(file.title, QStringLiteral("NUIT JOUR"));
        QCOMPARE(file.events.size(), 2);
        // In the reel the typed character is dropped, while the title, clip name and comment show
        // a space in its place.
        QCOMPARE(file.events[0].reel, QStringLiteral("A001C002"));
        QCOMPARE(file.events[0].clipName, QStringLiteral("A001 C002.mov"));
        QCOMPARE(file.events[0].comment, QStringLiteral("deux lignes"));
        // The record side starts at 01:00:02:00, so the first clip still counts for its two
        // seconds whatever was typed into it.
        QCOMPARE(file.events[1].times, (QStringList{"00:00:00:00", "00:00:01:00", "01:00:02:00", "01:00:03:00"}));
        QCOMPARE(file.events[1].comment, QStringLiteral("suivant"));
    }
};

RAVESK_TEST_MAIN(TestExportEDL)
#include "tst_export_edl.moc"
