/*
 * Runs the report writers against a temporary reports folder and reads back from disk what they
 * wrote. A fixed clock and a recording file opener stand in for the real ones throughout the run,
 * so file names, the page footer and the opening of a finished report can be compared exactly. The
 * CSV is parsed again cell by cell, the HTML is searched for exact fragments, and the exporter is
 * checked for the files it returns, their order and its failures. Folder, clock and opener are
 * shared by the tests; only the list of opened files is emptied between them.
 */
#include "tst_report_fixture.h"
#include "SourceTree.h"

#include "model/Fmt.h"
#include "platform/Clock.h"
#include "platform/FileOpener.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportError.h"
#include "reports/ReportExporter.h"
#include "reports/ReportWriterProvider.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so callers check for
// expected content and not just for the absence of an error.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Splits CSV text the way a spreadsheet reads it: quoted cells may hold ";",
// doubled quotes and line breaks.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes, a quote followed by another stands for one literal quote, and the
            // second is skipped. The raw cell "a""b" therefore reads as a"b. This test must come
            // before the closing one, or the first of the pair would end the cell.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(';')) {
            row << cell;
            cell.clear();
        } else if (c == QLatin1Char('\n')) {
            // The last cell of a row has no semicolon after it, so the line feed has to store both
            // the cell and the row.
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
        } else {
            cell += c;
        }
    }
    // Only a line feed outside quotes completes a row: text after the last one is dropped. A table
    // that did not end with a line feed would come back one row short.
    return rows;
}

} // namespace

class TestReportFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_reports;
    // This instant supplies the date in the production report's file name (2025-03-20) and the
    // time in the HTML footer (18:30:00), so changing it means changing those expected texts too.
    FakeClock m_clock{paris(2025, 3, 20, 18, 30)};
    FakeFileOpener m_opener;

    // Opening is requested in each set of options built here, so an export that produces files is
    // expected to leave a trace in the opener.
    static ReportOptions optionsOf(ReportFormat format, ReportScope scope)
    {
        ReportOptions options;
        options.format = format;
        options.scope = scope;
        options.openAfter = true;
        return options;
    }

private Q_SLOTS:
    // The clock and the opener are handed over as pointers to members of this object, which is why
    // the last step of the run takes them back.
    void initTestCase()
    {
        QVERIFY(m_reports.isValid());
        setReportsFolder(m_reports.path());
        setClock(&m_clock);
        setFileOpener(&m_opener);
    }
    // Qt Test calls this before each test function and each data row, so a test sees only the
    // files opened by its own exports.
    void init() { m_opener.opened.clear(); }
    void cleanupTestCase()
    {
        setClock(nullptr);
        setFileOpener(nullptr);
    }

    void dayBaseName_data()
    {
        // Two digits are a minimum width, not a limit: 9 is padded to J09 while 123 keeps its
        // three digits.
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one digit") << 9 << "Rapport_J09_2025-03-14";
        QTest::newRow("two digits") << 42 << "Rapport_J42_2025-03-14";
        QTest::newRow("three digits") << 123 << "Rapport_J123_2025-03-14";
    }
    void dayBaseName()
    {
        QFETCH(int, number);
        QFETCH(QString, expected);
        ShootDay day;
        day.number = number;
        day.date = paris(2025, 3, 14, 23, 30); // late evening stays on its own date
        QCOMPARE(ReportBuilder::baseName(day), expected);
    }

    // The production's name is typed by the user and becomes a folder name:
    // whatever it holds, the folder is one level inside the reports folder.
    void folderNameStaysInside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slash") << "Tournage 12/03" << "Tournage 12-03";
        QTest::newRow("plain") << "Les Heures Claires" << "Les Heures Claires";
        // An empty name or a single dot would resolve to the reports folder itself, and two dots
        // to its parent, so these three names give way to a fixed one.
        QTest::newRow("empty") << "" << "Production sans nom";
        QTest::newRow("dot") << "." << "Production sans nom";
        QTest::newRow("dot dot") << ".." << "Production sans nom";
        // Once the slashes are hyphens, the remaining dots are harmless: "..-..-etc" is one
        // ordinary folder name and no longer a path.
        QTest::newRow("parent path") << "../../etc" << "..-..-etc";
        QTest::newRow("line break") << "Jour\nNuit" << "Jour-Nuit";
        // The tab has to be replaced, not removed: dropping it would leave "..", which names the
        // parent folder.
        QTest::newRow("control made dot dot") << QStringLiteral("..\t") << "..-";
        // The length is given because the text holds a NUL, where a conversion without a length
        // would stop after the "a".
        QTest::newRow("nul") << QString::fromUtf16(u"a\u0000b", 3) << "a-b";
        QTest::newRow("three dots") << "..." << "...";
    }
    void folderNameStaysInside()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(ReportBuilder::folderName(name), expected);

        Project project;
        project.name = name;
        ShootDay day;
        day.date = paris(2025, 3, 14);
        project.days = {day};
        // A real file is written as well, so the rule is checked on the path in use and not only
        // on the string returned by folderName.
        const QString path = ReportBuilder::writeCSV(project, day);
        const QFileInfo written(path);
        QVERIFY(written.exists());
        // The file's folder is taken first, then the parent of that folder, which has to be the
        // reports folder. Canonical paths are compared so that a symbolic link in the temporary
        // path does not make equal folders look different.
        QCOMPARE(QFileInfo(written.absolutePath()).dir().canonicalPath(),
                 QDir(m_reports.path()).canonicalPath());
        QCOMPARE(written.dir().dirName(), expected);
    }

    void csvTableReadsBack()
    {
        const Project project = fixtureProject();
        ShootDay day = dayNumber(project, 3);
        // odd and bare refer into the copied day's own list of clips. They are used again further
        // down, so no clip or card may be added to the day in between.
        Clip &odd = day.cards[0].clips[0];
        // One value holds the three characters that force quoting: a quote, a semicolon and a line
        // feed.
        odd.comment = QStringLiteral("a\"b; c\nsuite");
        odd.fileName = QStringLiteral("A;001.mov");
        Clip &bare = day.cards[0].clips[3];
        bare.fps.reset();
        bare.codec.reset();
        bare.width.reset();
        bare.timecode.reset();
        bare.duration = 2.0;

        const QString path = ReportBuilder::writeCSV(project, day);
        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\n"));
        QVERIFY(bytes.contains("\"a\"\"b; c\nsuite\""));

        // The three bytes of the byte order mark are cut off so that they cannot end up in the
        // first header cell.
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
        QCOMPARE(rows.first().join(QLatin1Char(';')),
                 QStringLiteral("Jour;Bobine;Caméra;Clip;TC début;Durée;Codec;Image;Images/s;Taille (octets);"
                                "Empreinte;Algorithme;Note;Repère;Scène;Prise;Commentaire"));
        int clips = 0;
        for (const CardOffload &card : day.cards)
            clips += card.clips.size();
        // One row per clip plus the header. The line feed inside the first clip's comment must not
        // count as a row.
        QCOMPARE(rows.size(), clips + 1);
        // A separator left unquoted would show here: "A;001.mov" split in two would give that row
        // 18 cells.
        for (const QStringList &row : rows)
            QCOMPARE(row.size(), 17);

        const QStringList first = rows.at(1);
        QCOMPARE(first.at(0), QStringLiteral("J03"));
        QCOMPARE(first.at(1), QStringLiteral("A001"));
        QCOMPARE(first.at(3), QStringLiteral("A;001.mov"));
        QCOMPARE(first.at(6), QStringLiteral("ProRes 422 HQ"));
        QCOMPARE(first.at(7), QStringLiteral("3840×2160"));
        QCOMPARE(first.at(8), QStringLiteral("23,976"));
        QCOMPARE(first.at(9), QString::number(odd.size));
        QCOMPARE(first.at(11), QStringLiteral("xxHash64"));
        QCOMPARE(first.at(12), QStringLiteral("3"));
        QCOMPARE(first.at(13), QStringLiteral("Cerclée"));
        QCOMPARE(first.at(16), odd.comment);

        // Row 0 is the header, so row 4 is clips[3], the clip stripped of its technical data
        // above. Unknown values must leave empty cells without shifting the columns after them.
        const QStringList missing = rows.at(4);
        QCOMPARE(missing.at(4), QString()); // timecode
        QCOMPARE(missing.at(5), QStringLiteral("00:00:02:00")); // counted at 25 i/s
        QCOMPARE(missing.at(6), QString());
        QCOMPARE(missing.at(7), QString());
        QCOMPARE(missing.at(8), QString());
        QCOMPARE(missing.at(12), QStringLiteral("0"));
        QCOMPARE(missing.at(13), QStringLiteral("Aucun"));

        // The second card's clips follow every clip of the first.
        QCOMPARE(rows.at(day.cards[0].clips.size() + 1).at(1), QStringLiteral("B002"));

        // A day without cards still gets the header line, hence exactly one line feed.
        ShootDay empty;
        QCOMPARE(ReportBuilder::csv(project, empty).count(QLatin1Char('\n')), 1);
    }

    void htmlPageIsSelfContained()
    {
        Project project = fixtureProject();
        // The ampersand and angle brackets have to be escaped in both the title and the heading,
        // while the apostrophe is expected unchanged.
        project.name = QStringLiteral("A&B <test> l'équipe");
        project.director.clear();
        ShootDay day = dayNumber(project, 3);
        day.cards[0].clips[0].segments = 3;
        day.cards[1].destinationPaths.removeLast(); // verified with one copy of the two required
        CardOffload blank;
        blank.roll = QStringLiteral("Z009");
        blank.status = CardStatus::verified;
        day.cards.append(blank);
        // A thumbnail named in the library but gone from the folder.
        QFile::remove(QDir(AppPaths::thumbnails()).filePath(*day.cards[0].clips[2].thumbnail));

        const QString page = QString::fromUtf8(readAll(ReportBuilder::writeHTML(project, day)));
        QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html><html lang=\"fr\">")));
        QVERIFY(page.endsWith(QStringLiteral("</p></body></html>")));
        QVERIFY(page.contains(QStringLiteral("<title>A&amp;B &lt;test&gt; l'équipe — J03</title>")));
        QVERIFY(page.contains(QStringLiteral("<h1>A&amp;B &lt;test&gt; l'équipe — J03 · ")));
        QVERIFY(page.contains(QStringLiteral("<div class=\"sub\">Films du Sillon · Image Malik Durand · DIT ")));
        // One card short of its copies is enough for the day's banner to warn, even though A001 is
        // ready on its own.
        QVERIFY(page.contains(QStringLiteral("<div class=\"ko\">Au moins une carte n'est pas prête")));
        QVERIFY(page.contains(QStringLiteral("A001 · CARD_A001 <span class=\"ok\">PRÊTE À FORMATER</span>")));
        // The wording follows the card's status and the class its readiness: B002 is verified, yet
        // marked "ko" because it has one copy where two are required.
        QVERIFY(page.contains(QStringLiteral("B002 · CARD_B002 <span class=\"ko\">VÉRIFIÉE</span>")));
        QVERIFY(page.contains(QStringLiteral(" <span class=\"small\">(3 segments)</span>")));
        QVERIFY(!projectVersion().isEmpty());
        QVERIFY(page.contains(QStringLiteral("Généré par Ravesk %1 le jeudi 20 mars 2025 à 18:30:00.").arg(projectVersion())));
        // The card without clips closes its division without any table.
        QVERIFY(page.contains(QStringLiteral("Z009 ·  <span class=\"ko\">VÉRIFIÉE</span></h2>")));
        // The text from here to the end of the page belongs to the blank card and the footer only
        // because that card was appended last. Another card after it would bring its own table and
        // break the next check.
        const qsizetype blankAt = page.indexOf(QStringLiteral("Z009 · "));
        QVERIFY(!page.mid(blankAt).contains(QStringLiteral("<table>")));
        // No times: dashes on both sides of the arrow and no speed.
        QVERIFY(page.mid(blankAt).contains(QStringLiteral("Caméra A · 0 fichiers · 0\u00A0octet · xxHash64 · — → —</div>")));

        // Each readable thumbnail is embedded byte for byte; the deleted one
        // leaves an empty first cell.
        const Clip &withThumb = day.cards[0].clips[0];
        const QByteArray jpeg = readAll(QDir(AppPaths::thumbnails()).filePath(*withThumb.thumbnail));
        QVERIFY(page.contains(QStringLiteral("<img src=\"data:image/jpeg;base64,")
                              + QString::fromLatin1(jpeg.toBase64()) + QStringLiteral("\">")));
        QVERIFY(page.contains(QStringLiteral("<tr><td></td><td class=\"mono\">") + day.cards[0].clips[2].fileName));
        QVERIFY(page.contains(QStringLiteral("<td>★★★ ◯</td><td>Sc. 12 · Pr. 1 · Bonne prise")));
        // A size never parts from its unit across lines, as in the PDF.
        const QString size = Fmt::byteCount(day.cards[0].clips[0].size);
        // Makes sure there is a space to replace; without one, the two checks below would look for
        // the same text and contradict each other.
        QVERIFY(size.contains(QLatin1Char(' ')));
        QVERIFY(!page.contains(QStringLiteral("<td>") + size + QStringLiteral("</td>")));
        QVERIFY(page.contains(QStringLiteral("<td>") + QString(size).replace(QLatin1Char(' '), QChar(0x00A0))
                              + QStringLiteral("</td>")));

        // Nothing outside the file: no link, no source other than inline data.
        static const QRegularExpression external(
            QStringLiteral("(?:src|href)\\s*=\\s*\"(?!data:)|url\\(|@import|<link|<script"),
            QRegularExpression::CaseInsensitiveOption);
        // The pattern lets a src or href through only when its value starts with data:, as the
        // embedded thumbnails do.
        QVERIFY2(!external.match(page).hasMatch(), qPrintable(external.match(page).captured()));
    }

    void exportWritesEveryFormatInOrder()
    {
        const Project project = fixtureProject();
        ReportOptions options = optionsOf(ReportFormat::all, ReportScope::project);
        // With the production scope, the PDF is a single file dated by the clock, while HTML and
        // CSV give one file per day dated by the day. Files are grouped by format, then ordered by
        // day.
        const QStringList files = ReportExporter::exportReports(options, project, project.days.first());
        const QString folder = QDir(m_reports.path()).filePath(QStringLiteral("Les Heures Claires"));
        const QStringList expected = {
            folder + QStringLiteral("/Rapport_production_2025-03-20.pdf"),
            folder + QStringLiteral("/Rapport_J03_2025-03-14.html"),
            folder + QStringLiteral("/Rapport_J04_2025-03-15.html"),
            folder + QStringLiteral("/Rapport_J03_2025-03-14.csv"),
            folder + QStringLiteral("/Rapport_J04_2025-03-15.csv"),
        };
        QCOMPARE(files, expected);
        for (const QString &file : files)
            QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
        // Of the five files written, only the first in the list is opened.
        QCOMPARE(m_opener.opened, QStringList{expected.first()});

        // A day report in CSV opens its CSV file; exporting it again
        // replaces the file.
        m_opener.opened.clear();
        options.format = ReportFormat::csv;
        options.scope = ReportScope::day;
        const ShootDay day = dayNumber(project, 4);
        QCOMPARE(ReportExporter::exportReports(options, project, day), QStringList{expected.at(4)});
        QCOMPARE(ReportExporter::exportReports(options, project, day), QStringList{expected.at(4)});
        QCOMPARE(m_opener.opened, QStringList({expected.at(4), expected.at(4)}));
    }

    // Written on a worker, the reports are the same files and the opening
    // still happens on the main thread.
    void exportOnAWorker()
    {
        const Project project = fixtureProject();
        const ReportOptions options = optionsOf(ReportFormat::all, ReportScope::day);
        const ShootDay day = dayNumber(project, 3);
        QStringList files;
        // The lambda writes into a local by reference, so files may be read only once wait() has
        // returned.
        QThread *worker = QThread::create([&] { files = ReportExporter::exportReports(options, project, day); });
        worker->start();
        QVERIFY(worker->wait(60000));
        delete worker;
        QCOMPARE(files.size(), 3);
        QVERIFY(readAll(files.first()).startsWith("%PDF"));
        // Waiting for the worker does not run the main thread's event loop, so the opening is
        // still pending here. The next line processes events until it arrives.
        QVERIFY(m_opener.opened.isEmpty());
        QTRY_COMPARE(m_opener.opened, QStringList{files.first()});
    }

    void productionWithoutDays()
    {
        Project project = fixtureProject();
        project.name = QStringLiteral("Sans jours");
        project.days.clear();
        ReportOptions options = optionsOf(ReportFormat::html, ReportScope::project);
        // HTML is written per day, so no day means no file, and nothing is opened although the
        // options ask for it.
        QCOMPARE(ReportExporter::exportReports(options, project, ShootDay()), QStringList());
        QVERIFY(m_opener.opened.isEmpty());

        options.format = ReportFormat::pdf;
        // The production PDF does not depend on having days: one valid file still comes out.
        const QStringList pdf = ReportExporter::exportReports(options, project, ShootDay());
        QCOMPARE(pdf.size(), 1);
        QVERIFY(readAll(pdf.first()).startsWith("%PDF"));
    }

    void unwritableFolderFails()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("fichier"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        setReportsFolder(blocker); // a file where the folder should be
        const Project project = fixtureProject();
        const ReportOptions options = optionsOf(ReportFormat::all, ReportScope::day);
        try {
            ReportExporter::exportReports(options, project, dayNumber(project, 3));
            QFAIL("the export should fail");
        } catch (const ReportError &error) {
            // The PDF comes first in the export order, so its name is the one expected in the
            // message.
            QVERIFY2(error.message().contains(QStringLiteral("Rapport_J03_2025-03-14.pdf")),
                     qPrintable(error.message()));
        }
        // The same failure through the service has to arrive as the service's own Failure type,
        // the one its callers catch, and no longer as a ReportError.
        ReportWriterProvider provider;
        try {
            provider.exportReports(options, project, dayNumber(project, 3));
            QFAIL("the service should fail");
        } catch (const ReportWriterService::Failure &failure) {
            QVERIFY(failure.message().startsWith(QStringLiteral("Impossible")));
        }
        // The setting outlives this function, whereas the temporary folder holding the blocking
        // file does not.
        setReportsFolder(m_reports.path());
    }
};

RAVESK_REPORT_TEST_MAIN(TestReportFiles)
#include "tst_report_files.moc"
