#include "ExportFixtures.h"
#include "ExportReaders.h"
#include "TestMain.h"
#include "TypedText.h"

#include "reports/MetadataExporter.h"

#include <QtTest>

// The Avid Log Exchange export: exact text for the cases that matter, and a
// large varied export read back column by column.

using namespace ravesk;
using namespace ravesk::test;

Q_DECLARE_METATYPE(std::optional<double>)

namespace {

const QString heading = QStringLiteral("Heading\nFIELD_DELIM\tTABS\nVIDEO_FORMAT\t1080\nAUDIO_FORMAT\t48khz\nFPS\t");
const QString columns = QStringLiteral(
    "Name\tTape\tSource File\tStart\tEnd\tDuration\tTracks\tScene\tShot\tTake\tComments\tCamera\tCamroll\t"
    "Circled\tRating\tCodec\tResolution\tFPS\tASC_SOP\tASC_SAT\tLook\tChecksum");
const QString identitySop = QStringLiteral("(1.000000 1.000000 1.000000)(0.000000 0.000000 0.000000)(1.000000 1.000000 1.000000)");

QString row(const QStringList &cells)
{
    return cells.join(u'\t') + u'\n';
}

// An independent reader: the column names and, per data line, its cells by
// column name. It cuts lines at every line break and fails the reading when a
// line has another number of cells or holds a control character other than
// the tab that separates them.
struct AleFile
{
    QString fps;
    QStringList columns;
    QList<QMap<QString, QString>> rows;
    QString error;

    explicit AleFile(const QString &text)
    {
        const QStringList lines = readerLines(text);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (holdsControl(lines[i], true)) {
                error = QStringLiteral("line %1 holds a control character").arg(i + 1);
                return;
            }
        }
        const qsizetype column = lines.indexOf(QStringLiteral("Column"));
        const qsizetype data = lines.indexOf(QStringLiteral("Data"));
        for (const QString &line : lines.mid(0, column)) {
            if (line.startsWith(QStringLiteral("FPS\t")))
                fps = line.mid(4);
        }
        if (column < 0 || data < column + 2) {
            error = QStringLiteral("no Column or Data section");
            return;
        }
        columns = lines[column + 1].split(u'\t');
        for (qsizetype i = data + 1; i < lines.size(); ++i) {
            if (lines[i].isEmpty())
                continue;
            const QStringList cells = lines[i].split(u'\t');
            if (cells.size() != columns.size()) {
                error = QStringLiteral("line %1 has %2 cells for %3 columns").arg(i).arg(cells.size()).arg(columns.size());
                return;
            }
            QMap<QString, QString> values;
            for (qsizetype c = 0; c < cells.size(); ++c)
                values.insert(columns[c], cells[c]);
            rows.append(values);
        }
    }
};

} // namespace

class TestExportALE : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noItems()
    {
        QCOMPARE(MetadataExporter::ale({}, Project()), heading + QStringLiteral("25\n\nColumn\n") + columns
                                                          + QStringLiteral("\n\nData\n"));
    }

    // Mixed rates, a ten-minute 23.976 clip counted at its true rate, a start
    // that wraps past midnight, a clip with nothing known, tabs and line
    // breaks in cells, custom fields, a look and the identity CDL.
    void golden()
    {
        Project project;
        project.customFieldNames = {QStringLiteral("Objectif"), QStringLiteral("Filtre")};
        const QList<ExportItem> items{
            ItemBuilder(QStringLiteral("A001C002.mov"))
                .fps(23.976).duration(600).timecode(QStringLiteral("10:00:00:00")).audio(2)
                .logging(QStringLiteral("12"), QStringLiteral("3"), QStringLiteral("2"))
                .comment(QStringLiteral("Bon\tjeu\nfin\r!")).flag(ClipFlag::circled).rating(4)
                .codec(QStringLiteral("Apple ProRes 422 HQ")).size(3840, 2160).hash(QStringLiteral("0123abcd"))
                .field(QStringLiteral("Objectif"), QStringLiteral("35 mm"))
                .look(lookOf(QStringLiteral("Jour ext"), cdlOf({1.2, 0.9, 1.1}, {0.05, -0.02, 0.01}, {0.9, 1.1, 1.3}, 0.8))),
            ItemBuilder(QStringLiteral("B002C001.MXF"))
                .card(QStringLiteral("B"), QStringLiteral("B002")).fps(25).duration(2)
                .timecode(QStringLiteral("23:59:59:00")).audio(0).flag(ClipFlag::rejected)
                .field(QStringLiteral("Filtre"), QStringLiteral("ND\t0.6")).field(QStringLiteral("Autre"), QStringLiteral("x")),
            ItemBuilder(QStringLiteral("C003.braw")).timecode(QStringLiteral("11:00:00:00")).rating(5),
        };
        const QString expected = heading + QStringLiteral("23.976\n\nColumn\n") + columns
            + QStringLiteral("\tObjectif\tFiltre\n\nData\n")
            + row({"A001C002", "A001", "A001C002.mov", "10:00:00:00", "10:09:59:10", "00:09:59:10", "VA1A2", "12", "3",
                   "2", "Bon jeu fin !", "A", "A001", "1", "4", "Apple ProRes 422 HQ", "3840x2160", "23.976",
                   "(1.200000 0.900000 1.100000)(0.050000 -0.020000 0.010000)(0.900000 1.100000 1.300000)",
                   "0.800000", "Jour ext", "0123abcd", "35 mm", ""})
            + row({"C003", "A001", "C003.braw", "11:00:00:00", "11:00:00:01", "00:00:00:01", "V", "", "", "", "", "A",
                   "A001", "", "5", "", "", "", identitySop, "1.000000", "", "", "", ""})
            + row({"B002C001", "B002", "B002C001.MXF", "23:59:59:00", "00:00:01:00", "00:00:02:00", "V", "", "", "",
                   "", "B", "B002", "", "", "", "", "25", identitySop, "1.000000", "", "", "", "ND 0.6"});
        QCOMPARE(MetadataExporter::ale(items, project), expected);
    }

    // Rows follow the library: card by card (offloaded first, then by roll),
    // then by start timecode, then by name, whatever order the items came in;
    // the whole text is ASCII, as editing systems read ALE as 8-bit text.
    void rowsInLibraryOrder()
    {
        const QDateTime day1(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
        const QDateTime day2 = day1.addDays(1);
        const auto clip = [](const char *name, const char *roll, const char *tc) {
            ItemBuilder b{QString::fromLatin1(name)};
            b.card(QStringLiteral("A"), QString::fromLatin1(roll)).size(1920, 1080);
            if (*tc)
                b.timecode(QString::fromLatin1(tc));
            return b.item;
        };
        QList<ExportItem> items{
            clip("C003.mov", "A002", "10:00:20:00"), clip("C006.mov", "A001", "10:00:00:00"),
            clip("C001.mov", "A002", "10:00:00:00"), clip("C010.mov", "A001", "09:00:00:00"),
            clip("C002.mov", "A002", "10:00:00:00"), clip("C009.mov", "A001", ""),
            clip("B001.mov", "B001", "08:00:00:00"), clip("X001.mov", "Z001", "01:00:00:00"),
        };
        for (ExportItem &item : items)
            item.card.started = item.card.roll == QLatin1String("A002") ? day2 : day1;
        items[7].card.started.reset(); // a card without a date comes first
        const QString text = MetadataExporter::ale(items, Project());
        const AleFile file(text);
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        QStringList order;
        for (const auto &cells : file.rows)
            order << cells.value(QStringLiteral("Name"));
        QCOMPARE(order, QStringList({"X001", "C009", "C010", "C006", "B001", "C001", "C002", "C003"}));
        QCOMPARE(file.rows[0].value(QStringLiteral("Resolution")), QStringLiteral("1920x1080"));
        for (const QChar c : text)
            QVERIFY2(c.unicode() < 0x80, qPrintable(QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))));
    }

    // Within a card, clips of different rates follow the time their start
    // timecodes name (hours, minutes, seconds, then frames as a fraction of a
    // second at the clip's own rate), not their frame counts; the same time
    // at two rates falls back to the file name.
    void rowsByTheTimeTheTimecodeNames()
    {
        const auto clip = [](const char *name, double fps, const char *tc) {
            return ItemBuilder(QString::fromLatin1(name)).fps(fps).timecode(QString::fromLatin1(tc)).item;
        };
        const QList<ExportItem> items{
            clip("E.mov", 25, "10:00:05:00"),     clip("D.mov", 23.976, "09:59:00:20"),
            clip("B.mov", 50, "09:59:00:12"),     clip("C.mov", 50, "09:59:00:40"),
            clip("A.mov", 25, "09:59:00:00"),     clip("G.mov", 25, "10:00:05:06"),
            clip("F.mov", 50, "10:00:05:12"),
        };
        const AleFile file(MetadataExporter::ale(items, Project()));
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        QStringList order;
        for (const auto &cells : file.rows)
            order << cells.value(QStringLiteral("Name"));
        QCOMPARE(order, QStringList({"A", "B", "C", "D", "E", "F", "G"}));
    }

    // Avid reads the heading rate: the NTSC family keeps its name.
    void headingRate_data()
    {
        QTest::addColumn<std::optional<double>>("fps");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("cell");
        QTest::newRow("23.976") << std::optional(23.976) << "23.976" << "23.976";
        QTest::newRow("23.98") << std::optional(23.98) << "23.976" << "23.98";
        QTest::newRow("29.97") << std::optional(29.97) << "29.97" << "29.97";
        QTest::newRow("59.94") << std::optional(59.94) << "59.94" << "59.94";
        QTest::newRow("24") << std::optional(24.0) << "24" << "24";
        QTest::newRow("25") << std::optional(25.0) << "25" << "25";
        QTest::newRow("50") << std::optional(50.0) << "50" << "50";
        QTest::newRow("24.5 rounds to 25") << std::optional(24.5) << "25" << "24.5";
        QTest::newRow("no rate") << std::optional<double>() << "25" << "";
        QTest::newRow("0.4") << std::optional(0.4) << "1" << "0.4";
    }

    void headingRate()
    {
        QFETCH(std::optional<double>, fps);
        QFETCH(QString, heading);
        QFETCH(QString, cell);
        ExportItem first = ItemBuilder(QStringLiteral("A.mov"));
        first.clip.fps = fps;
        const AleFile file(MetadataExporter::ale({first, ItemBuilder(QStringLiteral("B.mov")).fps(25)}, Project()));
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        QCOMPARE(file.fps, heading);
        QCOMPARE(file.rows[0].value(QStringLiteral("FPS")), cell);
    }

    void tracksCircledAndRating_data()
    {
        QTest::addColumn<std::optional<int>>("audio");
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("rating");
        QTest::addColumn<QString>("tracks");
        QTest::addColumn<QString>("circled");
        QTest::addColumn<QString>("ratingCell");
        QTest::newRow("8 channels, circled") << std::optional(8) << int(ClipFlag::circled) << 3 << "VA1A2" << "1" << "3";
        QTest::newRow("1 channel") << std::optional(1) << int(ClipFlag::none) << 1 << "VA1A2" << "" << "1";
        QTest::newRow("no channel, rejected") << std::optional(0) << int(ClipFlag::rejected) << 0 << "V" << "" << "";
        QTest::newRow("unknown audio") << std::optional<int>() << int(ClipFlag::none) << -1 << "V" << "" << "";
    }

    void tracksCircledAndRating()
    {
        QFETCH(std::optional<int>, audio);
        QFETCH(int, flag);
        QFETCH(int, rating);
        ExportItem item = ItemBuilder(QStringLiteral("A.mov")).flag(ClipFlag(flag)).rating(rating);
        item.clip.audioChannels = audio;
        const AleFile file(MetadataExporter::ale({item}, Project()));
        QCOMPARE(file.rows.size(), 1);
        QTEST(file.rows[0].value(QStringLiteral("Tracks")), "tracks");
        QTEST(file.rows[0].value(QStringLiteral("Circled")), "circled");
        QTEST(file.rows[0].value(QStringLiteral("Rating")), "ratingCell");
    }

    void typedTextKeepsTheColumns_data()
    {
        QTest::addColumn<QString>("typed");
        for (const TypedCharacter &c : typedCharacters())
            QTest::newRow(c.name) << c.text;
    }

    // A line break, a tab or a control character typed into any text of a
    // clip, its card, its look or a custom field's name or value becomes a
    // space: the heading keeps its columns and every line its cells.
    void typedTextKeepsTheColumns()
    {
        QFETCH(QString, typed);
        const auto with = [&](const char *a, const char *b) { return around(a, typed, b); };
        Project project;
        project.customFieldNames = {with("Objectif", "principal"), QStringLiteral("Filtre")};
        const QList<ExportItem> items{
            typedEverywhere(typed)
                .field(project.customFieldNames[0], with("35", "mm"))
                .field(QStringLiteral("Filtre"), QStringLiteral("ND")),
            ItemBuilder(QStringLiteral("A001C003.mov")).fps(25).field(QStringLiteral("Filtre"), QStringLiteral("Pola")),
        };
        const AleFile file(MetadataExporter::ale(items, project));
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        QCOMPARE(file.columns.mid(22), (QStringList{"Objectif principal", "Filtre"}));
        QCOMPARE(file.rows.size(), 2);
        // Rows follow the library's order, here by roll: the plain clip's
        // row is the other one.
        const bool plainFirst = file.rows[0].value(QStringLiteral("Name")) == QLatin1String("A001C003");
        const QMap<QString, QString> &first = file.rows[plainFirst ? 1 : 0];
        const QMap<QString, QString> &plain = file.rows[plainFirst ? 0 : 1];
        const std::pair<const char *, const char *> cells[] = {
            {"Name", "A001 C002"}, {"Source File", "A001 C002.mov"}, {"Tape", "R 1"}, {"Camroll", "R 1"},
            {"Camera", "Cam A"}, {"Scene", "1 2"}, {"Shot", "3 4"}, {"Take", "5 6"}, {"Comments", "deux lignes"},
            {"Look", "Jour nuit"}, {"Objectif principal", "35 mm"}, {"Filtre", "ND"},
        };
        for (const auto &[column, value] : cells)
            QCOMPARE(first.value(QString::fromUtf8(column)), QString::fromUtf8(value));
        QCOMPARE(plain.value(QStringLiteral("Filtre")), QStringLiteral("Pola"));
        QCOMPARE(plain.value(QStringLiteral("FPS")), QStringLiteral("25"));
    }

    // Two thousand varied clips read back: every line has its columns, the
    // End is the Start plus the Duration at the line's own rate, and the CDL
    // columns give back each clip's grade.
    void readsBack()
    {
        Project project;
        project.customFieldNames = {QStringLiteral("Objectif")};
        const QList<ExportItem> items = variedItems(2000, 13);
        const AleFile file(MetadataExporter::ale(items, project));
        QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
        QCOMPARE(file.columns.size(), 23);
        QCOMPARE(file.rows.size(), items.size());
        QHash<QString, const ExportItem *> byName;
        for (const ExportItem &item : items)
            byName.insert(item.clip.fileName, &item);
        for (const auto &cells : file.rows) {
            const ExportItem *found = byName.take(cells.value(QStringLiteral("Source File")));
            QVERIFY(found);
            const ExportItem &item = *found;
            bool ok = true;
            const QString fpsCell = cells.value(QStringLiteral("FPS"));
            const int rate = fpsCell.isEmpty() ? 25 : int(std::lround(fpsCell.toDouble(&ok)));
            QVERIFY2(ok, qPrintable(fpsCell));
            const auto start = timecodeFrames(cells.value(QStringLiteral("Start")), rate);
            const auto end = timecodeFrames(cells.value(QStringLiteral("End")), rate);
            const auto duration = timecodeFrames(cells.value(QStringLiteral("Duration")), rate);
            QVERIFY(start && end && duration);
            QCOMPARE((*start + *duration) % (qint64(rate) * 86400), *end);
            QCOMPARE(*duration, item.durationFrames());
            const auto cdl = parseSop(cells.value(QStringLiteral("ASC_SOP")), cells.value(QStringLiteral("ASC_SAT")));
            QVERIFY(cdl);
            QVERIFY(closeTo(*cdl, item.cdl()));
        }
    }
};

RAVESK_TEST_MAIN(TestExportALE)
#include "tst_export_ale.moc"
