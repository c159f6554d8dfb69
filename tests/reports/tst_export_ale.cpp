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
            ItemBuilder(QStringLiteral("C003.braw")).rating(5),
        };
        const QString expected = heading + QStringLiteral("23.976\n\nColumn\n") + columns
            + QStringLiteral("\tObjectif\tFiltre\n\nData\n")
            + row({"A001C002", "A001", "A001C002.mov", "10:00:00:00", "10:09:59:10", "00:09:59:10", "VA1A2", "12", "3",
                   "2", "Bon jeu fin !", "A", "A001", "1", "4", "Apple ProRes 422 HQ", "3840×2160", "23.976",
                   "(1.200000 0.900000 1.100000)(0.050000 -0.020000 0.010000)(0.900000 1.100000 1.300000)",
                   "0.800000", "Jour ext", "0123abcd", "35 mm", ""})
            + row({"B002C001", "B002", "B002C001.MXF", "23:59:59:00", "00:00:01:00", "00:00:02:00", "V", "", "", "",
                   "", "B", "B002", "", "", "", "", "25", identitySop, "1.000000", "", "", "", "ND 0.6"})
            + row({"C003", "A001", "C003.braw", "00:00:00:00", "00:00:00:01", "00:00:00:01", "V", "", "", "", "", "A",
                   "A001", "", "5", "", "", "", identitySop, "1.000000", "", "", "", ""});
        QCOMPARE(MetadataExporter::ale(items, project), expected);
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
        const QMap<QString, QString> &first = file.rows[0];
        const std::pair<const char *, const char *> cells[] = {
            {"Name", "A001 C002"}, {"Source File", "A001 C002.mov"}, {"Tape", "R 1"}, {"Camroll", "R 1"},
            {"Camera", "Cam A"}, {"Scene", "1 2"}, {"Shot", "3 4"}, {"Take", "5 6"}, {"Comments", "deux lignes"},
            {"Look", "Jour nuit"}, {"Objectif principal", "35 mm"}, {"Filtre", "ND"},
        };
        for (const auto &[column, value] : cells)
            QCOMPARE(first.value(QString::fromUtf8(column)), QString::fromUtf8(value));
        QCOMPARE(file.rows[1].value(QStringLiteral("Filtre")), QStringLiteral("Pola"));
        QCOMPARE(file.rows[1].value(QStringLiteral("FPS")), QStringLiteral("25"));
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
        for (qsizetype i = 0; i < items.size(); ++i) {
            const auto &cells = file.rows[i];
            const ExportItem &item = items[i];
            QCOMPARE(cells.value(QStringLiteral("Source File")), item.clip.fileName);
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
