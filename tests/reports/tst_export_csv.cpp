/*
 * Checks the Resolve CSV text twice over: byte for byte against literals for an empty and a small
 * hand-built export, then by writing varied clips to disk and parsing them in a separate Python
 * process. The exact-text tests share one header constant and append the custom field columns to
 * it. The read-back passes its rows from Python to Qt as JSON, so quoting is judged by a parser
 * that shares no code with the exporter.
 */
#include "ExportFixtures.h"
#include "TestMain.h"
#include "Tools.h"

#include "reports/MetadataExporter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

// The DaVinci Resolve CSV export: exact text for the cases that matter, and a
// written file read back by Python's csv module.

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Twelve quoted columns without a line ending, so a test can append either the newline or more
// columns.
const QString header = QStringLiteral("\"File Name\",\"Clip Directory\",\"Scene\",\"Shot\",\"Take\",\"Comments\","
                                      "\"Keywords\",\"Good Take\",\"Camera #\",\"Roll Card #\",\"Reel Name\",\"Flags\"");

// Reads a CSV file with Python's csv module (the byte-order mark taken off by
// the utf-8-sig codec) and returns its rows.
QList<QStringList> pythonRows(const QString &path)
{
    // newline='' keeps line breaks inside quoted cells as written, and strict=True turns malformed
    // quoting into an error and a non-zero exit. json.dumps escapes non-ASCII text, so the locale
    // of Python's output does not matter.
    const ToolResult result = runTool(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import csv, json, sys\n"
                        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                        "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
         path});
    QList<QStringList> rows;
    // A failed run gives no rows, which the caller's row count then reports as a mismatch.
    if (result.exitCode != 0) {
        qWarning("python3: %s", result.err.constData());
        return rows;
    }
    for (const QJsonValue &row : QJsonDocument::fromJson(result.out).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

} // namespace

class TestExportCSV : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noItems()
    {
        QCOMPARE(MetadataExporter::resolveCSV({}, Project()), header + u'\n');
    }

    // The first clip covers doubled quotes, a raw line break in a cell, and keywords joined from
    // look name and label. The second has no destination, so its directory is empty, and its
    // unnamed look adds no keyword. The third lies at the card's top level: "/Volumes/RAID/"
    // becomes "/Volumes/RAID", with no slash left at the end.
    void golden()
    {
        Project project;
        // The quotes in this name test the escaping of the header line; no clip fills the field,
        // so each row ends in an empty cell.
        project.customFieldNames = {QStringLiteral("Objectif"), QStringLiteral("Note \"interne\"")};
        const QList<ExportItem> items{
            ItemBuilder(QStringLiteral("A001C002.mov"))
                .destination(QStringLiteral("/Volumes/RAID/Prod/J01/A/A001"))
                .logging(QStringLiteral("12"), QStringLiteral("3"), QStringLiteral("2"))
                .comment(QStringLiteral("Il dit \"coupez\", puis\nrien"))
                .look(lookOf(QStringLiteral("Jour ext"), CDL())).label(QStringLiteral("VFX"))
                .flag(ClipFlag::circled).field(QStringLiteral("Objectif"), QStringLiteral("35 mm")),
            ItemBuilder(QStringLiteral("B.mov")).card(QStringLiteral("B"), QStringLiteral("B002"))
                .look(lookOf(QString(), CDL())).flag(ClipFlag::rejected),
            ItemBuilder(QStringLiteral("C.mov")).relativePath(QStringLiteral("C.mov"))
                .destination(QStringLiteral("/Volumes/RAID/")).label(QStringLiteral("VFX")),
        };
        QCOMPARE(MetadataExporter::resolveCSV(items, project),
                 header + QStringLiteral(",\"Objectif\",\"Note \"\"interne\"\"\"\n"
                                         "\"A001C002.mov\",\"/Volumes/RAID/Prod/J01/A/A001/CLIP\",\"12\",\"3\",\"2\","
                                         "\"Il dit \"\"coupez\"\", puis\nrien\",\"Jour ext, VFX\",\"1\",\"A\",\"A001\","
                                         "\"A001\",\"Green\",\"35 mm\",\"\"\n"
                                         "\"B.mov\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"B\",\"B002\",\"B002\",\"Red\",\"\",\"\"\n"
                                         "\"C.mov\",\"/Volumes/RAID\",\"\",\"\",\"\",\"\",\"VFX\",\"\",\"A\",\"A001\","
                                         "\"A001\",\"\",\"\",\"\"\n"));
    }

    // The written file behind its byte-order mark reads back cell for cell
    // in an independent CSV reader, comments with quotes, commas and line
    // breaks included.
    void readsBackInPython()
    {
        if (!hasTool(QStringLiteral("python3")))
            QSKIP("python3 is not installed");
        Project project;
        project.customFieldNames = {QStringLiteral("Objectif")};
        const QList<ExportItem> items = variedItems(300, 5);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("resolve.csv"));
        MetadataExporter::write(ExportFormat::resolveCSV, items, project, path);
        const QList<QStringList> rows = pythonRows(path);
        // One header line plus one row per item. QCOMPARE leaves the test on a mismatch, so the
        // indexing below never meets an empty list.
        QCOMPARE(rows.size(), items.size() + 1);
        QCOMPARE(rows[0].first(), QStringLiteral("File Name"));
        // The twelve fixed columns plus Objectif.
        QCOMPARE(rows[0].size(), 13);
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Row i + 1 belongs to item i because this export keeps the order of the items it is
            // given.
            const QStringList &row = rows[i + 1];
            const Clip &clip = items[i].clip;
            QCOMPARE(row.size(), 13);
            QCOMPARE(row[0], clip.fileName);
            // first() needs each varied item to have at least one destination.
            QCOMPARE(row[1], items[i].card.destinationPaths.first() + QStringLiteral("/CLIP"));
            QCOMPARE(row[5], clip.comment);
            QCOMPARE(row[10], items[i].card.roll);
        }
    }
};

RAVESK_TEST_MAIN(TestExportCSV)
#include "tst_export_csv.moc"
