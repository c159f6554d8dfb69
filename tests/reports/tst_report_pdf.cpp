#include "tst_report_fixture.h"
#include "SourceTree.h"

#include "Tools.h"
#include "model/Fmt.h"
#include "platform/Clock.h"
#include "reports/PDFReport.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportFonts.h"
#include "reports/ReportLayout.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>

using namespace ravesk;
using namespace ravesk::test;

namespace {

using Shapes = QList<std::pair<double, bool>>;

QList<ReportBlock> blocksOf(const Shapes &shapes)
{
    QList<ReportBlock> blocks;
    for (const auto &[height, keep] : shapes)
        blocks.append({height, keep, {}});
    return blocks;
}

QString pagesText(const QList<ReportLayout::Page> &pages)
{
    QStringList out;
    for (const ReportLayout::Page &page : pages) {
        QStringList blocks;
        for (const auto &[index, y] : page)
            blocks << QStringLiteral("%1@%2").arg(index).arg(y);
        out << blocks.join(QLatin1Char(' '));
    }
    return out.join(QStringLiteral(" | "));
}

PDFReport reportOf(const Project &project, ReportScope scope, bool landscape)
{
    PDFReport report;
    report.project = project;
    report.options.scope = scope;
    report.options.landscape = landscape;
    report.options.fileList = true;
    report.options.notes = QStringLiteral("Pluie l'après-midi : cartes B et C déchargées sous tente.");
    if (scope == ReportScope::project) {
        report.days = {dayNumber(project, 3), dayNumber(project, 4)};
    } else {
        report.days = {dayNumber(project, 3)};
    }
    return report;
}

QString pdfText(const QString &path)
{
    // Spacing is left to the reader's layout: runs of blanks count as one.
    const ToolResult result = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    QString text = QString::fromUtf8(result.out);
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return text.replace(blanks, QStringLiteral(" "));
}

// Writes the report's PDF to `path`, and a copy to RAVESK_KEEP_REPORTS when
// it is set (to look at).
bool writePdf(const PDFReport &report, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(report.data());
    file.close();
    if (const QByteArray keep = qgetenv("RAVESK_KEEP_REPORTS"); !keep.isEmpty())
        QFile::copy(path, QString::fromLocal8Bit(keep) + QLatin1Char('/') + QFileInfo(path).fileName());
    return true;
}

} // namespace

class TestReportPdf : public QObject
{
    Q_OBJECT

    QTemporaryDir m_out;
    FakeClock m_clock{paris(2025, 3, 20, 18, 30)};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(ReportFonts::load());
        setClock(&m_clock);
    }
    void cleanupTestCase() { setClock(nullptr); }

    void pagination_data()
    {
        QTest::addColumn<Shapes>("shapes");
        QTest::addColumn<QString>("expected");
        // top 78, limit 788 (portrait).
        QTest::newRow("one page") << Shapes{{100, false}, {100, false}} << "0@78 1@178";
        QTest::newRow("sum reaches the limit exactly")
            << Shapes{{600, false}, {110, false}} << "0@78 1@678";
        QTest::newRow("one point over")
            << Shapes{{600, false}, {111, false}} << "0@78 | 1@78";
        // A card header and table header keep with the first row: the three
        // move together and the block before them stays.
        QTest::newRow("kept run moves whole")
            << Shapes{{660, false}, {34, true}, {16, true}, {40, false}, {40, false}}
            << "0@78 | 1@78 2@112 3@128 4@168";
        QTest::newRow("rows flow one by one")
            << Shapes{{34, true}, {16, true}, {600, false}, {40, false}, {40, false}}
            << "0@78 1@112 2@128 3@728 | 4@78";
        QTest::newRow("oversized block on an empty page")
            << Shapes{{900, false}, {10, false}} << "0@78 | 1@78";
        QTest::newRow("no block") << Shapes{} << "";
    }
    void pagination()
    {
        QFETCH(Shapes, shapes);
        QFETCH(QString, expected);
        QCOMPARE(pagesText(ReportLayout::paginate(blocksOf(shapes), 78, 788)), expected);
    }

    // Blocks placed as they come, one at a time, land where the whole list
    // puts them, and a page said whole never changes afterwards.
    void paginationAsBlocksCome_data() { pagination_data(); }
    void paginationAsBlocksCome()
    {
        QFETCH(Shapes, shapes);
        QFETCH(QString, expected);
        const QList<ReportBlock> all = blocksOf(shapes);
        const QList<ReportLayout::Page> laid = ReportLayout::paginate(all, 78, 788);
        ReportLayout::Paginator paginator(78, 788);
        int whole = 0;
        for (qsizetype n = 0; n <= all.size(); ++n) {
            paginator.place(all.first(n), ReportLayout::Paginator::End::more);
            QVERIFY(paginator.wholePages() >= whole);
            whole = paginator.wholePages();
            QVERIFY(whole < paginator.pages().size());
            QCOMPARE(pagesText(paginator.pages().first(whole)), pagesText(laid.first(whole)));
        }
        paginator.place(all, ReportLayout::Paginator::End::last);
        QCOMPARE(paginator.wholePages(), laid.size());
        QCOMPARE(pagesText(paginator.pages()), expected);
    }

    // Whatever the options, the table stays inside the text width, every
    // column is sized from its content and the comment keeps room enough.
    void tableFitsThePage_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("thumbnails");
        QTest::addColumn<bool>("userFields");
        QTest::addColumn<bool>("looks");
        for (int landscape = 0; landscape < 2; ++landscape) {
            for (int mask = 0; mask < 8; ++mask) {
                QTest::addRow("%s thumbs=%d user=%d looks=%d", landscape ? "landscape" : "portrait", mask & 1,
                              (mask >> 1) & 1, (mask >> 2) & 1)
                    << bool(landscape) << bool(mask & 1) << bool(mask & 2) << bool(mask & 4);
            }
        }
    }
    void tableFitsThePage()
    {
        QFETCH(bool, landscape);
        QFETCH(bool, thumbnails);
        QFETCH(bool, userFields);
        QFETCH(bool, looks);
        PDFReport report = reportOf(fixtureProject(), ReportScope::project, landscape);
        report.options.thumbnails = thumbnails;
        report.options.userFields = userFields;
        report.options.looks = looks;
        const PDFReport::Table table = report.table();
        QCOMPARE(table.columns.size(), 8 + (userFields ? 2 : 0) + (looks ? 1 : 0));
        QCOMPARE(table.x0, 36.0 + (thumbnails ? 64 : 0));
        double right = table.x0;
        for (const PDFReport::Column &column : table.columns)
            right += column.width;
        const double comment = 32 + report.textWidth() - right;
        QVERIFY2(comment >= -0.001, qPrintable(QString::number(comment)));
        QVERIFY2(table.commentBelow || comment >= 96, qPrintable(QString::number(comment)));
        // Cells are never cut, and a size never parts from its unit, so a
        // portrait page holding every column scales its text a little
        // further than a table that cut names or sizes could.
        QVERIFY2(table.fontScale >= (thumbnails && userFields && looks ? 0.79 : 0.85),
                 qPrintable(QString::number(table.fontScale)));
        QCOMPARE(table.rowHeight, thumbnails ? 40.0 : (table.commentBelow ? 35.0 : 24.0));

        // Every word of every cell fits its column at the table's scale
        // (the one name far longer than any column excepted): a cell may wrap
        // between words, never inside one. In landscape every cell of the
        // fixture reads whole on one line unless every column is shown.
        QPaintDevice *device = const_cast<QPaintDevice *>(ReportLayout::measuringDevice());
        const QFontMetricsF text(ReportFonts::text(7.5 * table.fontScale), device);
        const QFontMetricsF mono(ReportFonts::mono(7.5 * table.fontScale), device);
        for (const ShootDay &day : report.days) {
            for (const CardOffload &card : day.cards) {
                for (const Clip &clip : card.clips) {
                    if (clip.fileName.startsWith(QLatin1String("UN_NOM_DE_CLIP")))
                        continue;
                    for (const PDFReport::Column &column : table.columns) {
                        const QString cell = column.value(clip);
                        const QFontMetricsF &metrics = column.mono ? mono : text;
                        const QString context = column.title + QStringLiteral(": ") + cell;
                        if (landscape && !(thumbnails && userFields && looks))
                            QVERIFY2(metrics.horizontalAdvance(cell) <= column.width - 4, qPrintable(context));
                        for (const QString &word : cell.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                            QVERIFY2(metrics.horizontalAdvance(word) <= column.width - 4, qPrintable(context));
                    }
                }
            }
        }
    }

    // The blocks of a card follow the content switches: row heights, the
    // circled-only filter, the file list.
    void cardBlocks_data()
    {
        QTest::addColumn<bool>("thumbnails");
        QTest::addColumn<bool>("checksums");
        QTest::addColumn<bool>("onlyCircled");
        QTest::addColumn<bool>("fileList");
        QTest::addColumn<QList<double>>("heights"); // after the summary
        // Card A: 3 clips, one circled; card B: 2 clips, none circled.
        QTest::newRow("plain rows") << false << false << false << false
                                    << QList<double>{34, 16, 15, 15, 15, 12, 34, 16, 15, 15, 12};
        QTest::newRow("checksum rows") << false << true << false << false
                                       << QList<double>{34, 16, 24, 24, 24, 12, 34, 16, 24, 24, 12};
        QTest::newRow("thumbnail rows") << true << true << false << false
                                        << QList<double>{34, 16, 40, 40, 40, 12, 34, 16, 40, 40, 12};
        QTest::newRow("thumbnails without checksums") << true << false << false << false
                                                      << QList<double>{34, 16, 40, 40, 40, 12, 34, 16, 40, 40, 12};
        // The card without a circled clip leaves no block at all; the file
        // list keeps every file.
        QTest::newRow("circled only, files") << false << false << true << true
                                             << QList<double>{34, 16, 15, 14, 10, 10, 10, 12};
    }
    void cardBlocks()
    {
        QFETCH(bool, thumbnails);
        QFETCH(bool, checksums);
        QFETCH(bool, onlyCircled);
        QFETCH(bool, fileList);
        QFETCH(QList<double>, heights);
        ShootDay day;
        for (int c = 0; c < 2; ++c) {
            CardOffload card;
            for (int i = 0; i < 3 - c; ++i) {
                Clip clip = clipOf(QStringLiteral("C%1_%2.mov").arg(c).arg(i), i, false);
                clip.flag = c == 0 && i == 1 ? ClipFlag::circled : ClipFlag::none;
                card.clips.append(clip);
                OffloadedFile file;
                file.relativePath = clip.fileName;
                card.files.append(file);
            }
            day.cards.append(card);
        }
        PDFReport report;
        report.days = {day};
        report.options.thumbnails = thumbnails;
        report.options.checksums = checksums;
        report.options.onlyCircled = onlyCircled;
        report.options.fileList = fileList;
        const PDFReport::Layout layout = report.layout();
        QList<double> cardHeights;
        QList<bool> keeps;
        for (qsizetype i = 4; i < layout.blocks.size(); ++i) { // title, figures, destinations, spacer
            cardHeights << layout.blocks.at(i).height;
            keeps << layout.blocks.at(i).keepWithNext;
        }
        QCOMPARE(cardHeights, heights);
        QVERIFY(keeps.at(0) && keeps.at(1) && !keeps.at(2)); // header and headings keep with the first row
    }

    // Notes grow their block line by line, typed line breaks included, and
    // a block too tall for the rest of the page moves whole.
    void notesBlockGrows()
    {
        PDFReport report;
        report.options.notes = QStringLiteral("Une ligne.");
        const double one = report.layout().blocks.at(3).height;
        report.options.notes = QStringLiteral("Première ligne.\nDeuxième ligne.\nTroisième ligne.");
        const double three = report.layout().blocks.at(3).height;
        QVERIFY2(three - one >= 2 * 10, qPrintable(QStringLiteral("%1 %2").arg(one).arg(three)));
        report.options.notes = QStringLiteral("Un long texte de notes qui revient. ").repeated(60);
        const double wrapped = report.layout().blocks.at(3).height;
        QVERIFY(wrapped > three);
    }

    // The fixture in both orientations and both scopes, read back by
    // poppler's tools.
    void pdfReadsBack_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("scope");
        QTest::addColumn<bool>("thumbnails");
        QTest::newRow("day portrait") << false << int(ReportScope::day) << true;
        QTest::newRow("day landscape") << true << int(ReportScope::day) << true;
        QTest::newRow("production portrait") << false << int(ReportScope::project) << true;
        QTest::newRow("production landscape") << true << int(ReportScope::project) << true;
        QTest::newRow("day portrait, no thumbnails") << false << int(ReportScope::day) << false;
    }
    void pdfReadsBack()
    {
        QFETCH(bool, landscape);
        QFETCH(int, scope);
        QFETCH(bool, thumbnails);
        if (!hasTool(QStringLiteral("pdfinfo")))
            QSKIP("poppler-utils (pdfinfo, pdffonts, pdftotext) is not installed");
        const Project project = fixtureProject();
        PDFReport report = reportOf(project, ReportScope(scope), landscape);
        report.options.thumbnails = thumbnails;
        const int pages = report.pageCount();
        QVERIFY(pages >= 2);

        const QString path = m_out.filePath(QStringLiteral("%1-%2-%3.pdf").arg(scope).arg(landscape).arg(thumbnails));
        QVERIFY(writePdf(report, path));

        const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {path}).out);
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))), qPrintable(info));
        QVERIFY2(info.contains(landscape ? QStringLiteral("842 x 595 pts (A4)") : QStringLiteral("595 x 842 pts (A4)")),
                 qPrintable(info));
        QVERIFY(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Rapport Les Heures Claires\\n"))));
        // The application names itself with the project's version.
        QVERIFY(!projectVersion().isEmpty());
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+Ravesk %1\\n")
                                                      .arg(QRegularExpression::escape(projectVersion())))),
                 qPrintable(info));

        // Every font, the fallback ones for symbols included, is embedded.
        const QStringList fonts = QString::fromUtf8(runTool(QStringLiteral("pdffonts"), {path}).out)
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      .mid(2);
        QVERIFY(!fonts.isEmpty());
        bool inter = false, mono = false;
        for (const QString &line : fonts) {
            const QStringList fields = line.simplified().split(QLatin1Char(' '));
            QVERIFY2(fields.size() >= 5 && fields.at(fields.size() - 5) == QLatin1String("yes"), qPrintable(line));
            inter = inter || line.startsWith(QLatin1String("Inter"));
            mono = mono || line.startsWith(QLatin1String("JetBrainsMono"));
        }
        QVERIFY(inter && mono);

        const QString text = pdfText(path);
        QVERIFY(text.contains(scope == int(ReportScope::day) ? QStringLiteral("Rapport de déchargement")
                                                             : QStringLiteral("Rapport de production")));
        QVERIFY(text.contains(QStringLiteral("%1 / %1").arg(pages)));
        QVERIFY(text.contains(QStringLiteral("Empreintes xxHash64 · ASC MHL v2 sur chaque destination")));
        QVERIFY(text.contains(QStringLiteral("Destinations : Navette — /media/dit/NAVETTE | RAID_01 — /media/dit/RAID_01")));
        QVERIFY(text.contains(QStringLiteral("Pluie l'après-midi")));
        QVERIFY(text.contains(QStringLiteral("A001 ")));
        QVERIFY(text.contains(QStringLiteral("A001C001_250314")));
        QVERIFY(text.contains(QStringLiteral("10:00:00:00")));
        QVERIFY(text.contains(QStringLiteral("VÉRIFIÉE · 2 copie(s)")));
        if (scope == int(ReportScope::project)) {
            QVERIFY(text.contains(QStringLiteral("2 jours")));
            QVERIFY(text.contains(QStringLiteral("C · C003"))); // the second day's card
            // The rule's count: some of its files are on one copy only.
            QVERIFY(text.contains(QStringLiteral("À REVOIR · 1 copie(s)")));
            QVERIFY(text.contains(QStringLiteral("2 / 3"))); // safe cards
        } else {
            QVERIFY(text.contains(QStringLiteral("J03 · vendredi 14 mars 2025")));
            QVERIFY(!text.contains(QStringLiteral("C · C003")));
            QVERIFY(text.contains(QStringLiteral("2 / 2")));
        }
    }

    // The clip table as poppler reads it back: on each clip's row every cell
    // is there whole, in column order, apart from its neighbours; ratings
    // print whole; the comment's words are all there, none cut in two.
    void cellsReadWholeOnTheirRow_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("thumbnails");
        QTest::newRow("landscape, every column") << true << true;
        QTest::newRow("portrait, every column") << false << true;
        QTest::newRow("portrait, no thumbnails") << false << false;
    }
    void cellsReadWholeOnTheirRow()
    {
        QFETCH(bool, landscape);
        QFETCH(bool, thumbnails);
        if (!hasTool(QStringLiteral("pdftotext")))
            QSKIP("poppler-utils (pdftotext) is not installed");
        Project project = fixtureProject();
        Look look;
        look.name = QStringLiteral("Nuit américaine");
        project.looks = {look};
        CardOffload card;
        card.camera = QStringLiteral("A");
        card.roll = QStringLiteral("A001");
        const struct
        {
            const char *name;
            int rating;
            ClipFlag flag;
            const char *codec;
            const char *comment;
        } rows[] = {
            {"A001C001_250314_R1AB.mov", 4, ClipFlag::circled, "Apple ProRes 422 HQ",
             "Bonne prise, l'avion passe au loin pendant la réplique du comédien, à garder pour le montage"},
            {"A001C002_250314_R1AB.mov", 5, ClipFlag::none, "Apple ProRes 4444 XQ", "Avion dans le champ"},
            {"A001C003_250314_R1AB.mov", 3, ClipFlag::rejected, "H.264", ""},
            {"A001C004_250314_R1AB.mov", 0, ClipFlag::none, "DNxHR HQX", "Flou"},
        };
        int index = 0;
        for (const auto &row : rows) {
            Clip clip = clipOf(QString::fromLatin1(row.name), index++, thumbnails);
            clip.rating = row.rating;
            clip.flag = row.flag;
            clip.codec = QString::fromUtf8(row.codec);
            clip.comment = QString::fromUtf8(row.comment);
            clip.scene = QStringLiteral("12A");
            clip.shot = QStringLiteral("3");
            clip.take = QString::number(index);
            clip.lookID = look.id;
            card.clips.append(clip);
        }
        ShootDay day = project.days.first();
        day.cards = {card};
        PDFReport report;
        report.project = project;
        report.days = {day};
        report.options.landscape = landscape;
        report.options.thumbnails = thumbnails;
        report.options.userFields = true;
        report.options.looks = true;
        const PDFReport::Table table = report.table();

        const QString path = m_out.filePath(QStringLiteral("cells-%1-%2.pdf").arg(landscape).arg(thumbnails));
        QVERIFY(writePdf(report, path));
        const QStringList lines = QString::fromUtf8(
            runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}).out)
                                      .split(QLatin1Char('\n'));

        QPaintDevice *device = const_cast<QPaintDevice *>(ReportLayout::measuringDevice());
        const QFontMetricsF text(ReportFonts::text(7.5 * table.fontScale), device);
        const QFontMetricsF mono(ReportFonts::mono(7.5 * table.fontScale), device);
        for (int c = 0; c < card.clips.size(); ++c) {
            const Clip &clip = card.clips.at(c);
            qsizetype at = 0;
            while (at < lines.size() && !lines.at(at).contains(clip.fileName))
                ++at;
            at = at < lines.size() ? at : -1;
            QVERIFY2(at >= 0, qPrintable(clip.fileName));
            // The row: its first line down to the next clip's, or the page's end.
            qsizetype end = at + 1;
            while (end < lines.size() && !lines.at(end).contains(QStringLiteral("_250314_R1AB"))
                   && !lines.at(end).contains(QStringLiteral("\f")) && end < at + 10)
                ++end;
            const QString first = lines.at(at);
            const QString block = lines.mid(at, end - at).join(QLatin1Char('\n'));

            // Cells that fit their column read whole on the row's first line,
            // left to right, with at least one blank between neighbours.
            qsizetype from = 0;
            for (const PDFReport::Column &column : table.columns) {
                // poppler reads a no-break space as a plain one
                const QString cell = column.value(clip).replace(QChar(0x00A0), QLatin1Char(' '));
                const QString context = column.title + QStringLiteral(" « ") + cell + QStringLiteral(" » in\n") + block;
                const bool oneLine = (column.mono ? mono : text).horizontalAdvance(cell) <= column.width - 4;
                if (!oneLine) {
                    for (const QString &word : cell.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                        QVERIFY2(block.contains(word), qPrintable(context));
                    continue;
                }
                if (cell.isEmpty())
                    continue;
                const QRegularExpression alone(QStringLiteral("(?<!\\S)") + QRegularExpression::escape(cell)
                                               + QStringLiteral("(?!\\S)"));
                const qsizetype found = first.indexOf(alone, from);
                QVERIFY2(found >= from, qPrintable(context));
                QVERIFY2(found == 0 || first.at(found - 1).isSpace(), qPrintable(context));
                from = found + cell.size();
                QVERIFY2(from == first.size() || first.at(from).isSpace(), qPrintable(context));
            }
            if (clip.rating >= 1)
                QVERIFY2(first.contains(QString(QChar(0x2605)).repeated(clip.rating)), qPrintable(first));
            QVERIFY2(!block.contains(QStringLiteral("…")), qPrintable(block));

            // Every word of the comment whole, in order.
            const QStringList read = block.simplified().split(QLatin1Char(' '));
            qsizetype next = 0;
            for (const QString &word : clip.comment.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const qsizetype found = read.indexOf(word, next);
                QVERIFY2(found >= 0, qPrintable(word + QStringLiteral(" in\n") + block));
                next = found + 1;
            }
        }
    }

    // In portrait, with every column, a size never parts from its unit, and
    // the card header's information line wraps rather than losing the end
    // time. Its speed is the one the card's backup measured, kept in the task
    // history, not one made again from the card's whole-second instants; a
    // card the history no longer holds falls back on those.
    void portraitKeepsSizesAndEndTimesWhole()
    {
        if (!hasTool(QStringLiteral("pdftotext")))
            QSKIP("poppler-utils (pdftotext) is not installed");
        Project project = fixtureProject();
        ShootDay day = dayNumber(project, 3);
        CardOffload &card = day.cards[1];
        card.volumeName = QStringLiteral("A002_CARD_EXTERIEUR_JOUR");
        card.started = paris(2025, 3, 14, 12, 0);
        card.finished = card.started->addSecs(83);
        card.totalBytes = 6'300'000'000;
        for (int i = 0; i < card.clips.size(); ++i)
            card.clips[i].size = 123'456'789 + i * 2'000'000;
        const double measured = 6.3e9 / 81.25;
        TaskRecord task;
        task.cardID = card.id;
        JobSnapshot backup;
        backup.kind = QStringLiteral("backup");
        backup.averageSpeed = measured;
        backup.seconds = 81.25;
        task.jobs = {backup};
        project.tasks = {task};

        PDFReport report;
        report.project = project;
        report.days = {day};
        report.options.landscape = false;
        report.options.thumbnails = true;
        report.options.userFields = true;
        report.options.looks = true;
        const QString path = m_out.filePath(QStringLiteral("portrait-header.pdf"));
        QVERIFY(writePdf(report, path));
        QString text = pdfText(path);
        text.replace(QChar(0x00A0), QLatin1Char(' '));
        QVERIFY2(text.contains(QStringLiteral("12:00 → 12:01")), qPrintable(text.left(3000)));
        const auto plain = [](QString t) { return t.replace(QChar(0x00A0), QLatin1Char(' ')); };
        QVERIFY2(text.contains(plain(Fmt::speed(measured))), qPrintable(text.left(3000)));
        QVERIFY(!text.contains(plain(Fmt::speed(6.3e9 / 83))));
        // The duration the speed was measured over, not the card's whole seconds.
        QVERIFY2(text.contains(QStringLiteral("00:01:21 · ") + plain(Fmt::speed(measured))), qPrintable(text.left(3000)));

        const QStringList lines = plain(QString::fromUtf8(
            runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}).out))
                                      .split(QLatin1Char('\n'));
        for (const Clip &clip : card.clips) {
            if (clip.fileName.startsWith(QLatin1String("UN_NOM_DE_CLIP")))
                continue; // a name far longer than its column wraps within it
            const auto row = std::find_if(lines.begin(), lines.end(),
                                          [&](const QString &l) { return l.contains(clip.fileName); });
            QVERIFY2(row != lines.end(), qPrintable(clip.fileName));
            QVERIFY2(row->contains(plain(Fmt::byteCount(clip.size))), qPrintable(*row));
        }

        // The same card without its history: its bytes over its duration.
        report.project.tasks.clear();
        QVERIFY(writePdf(report, path));
        QVERIFY(pdfText(path).replace(QChar(0x00A0), QLatin1Char(' ')).contains(plain(Fmt::speed(6.3e9 / 83))));
        QVERIFY(ReportBuilder::html(project, day).contains(ReportBuilder::unbroken(Fmt::speed(measured))));
    }

    // A copy measured under a second reads so, never 00:00:00, whatever the
    // card's whole-second instants say; a copy that read nothing (every file
    // secured by an earlier attempt) shows no speed.
    void shortAndEmptyCopies()
    {
        Project project = fixtureProject();
        ShootDay day = dayNumber(project, 3);
        CardOffload &card = day.cards[1];
        card.started = paris(2025, 3, 14, 12, 0);
        card.finished = card.started->addSecs(1);
        TaskRecord task;
        task.cardID = card.id;
        JobSnapshot backup;
        backup.kind = QStringLiteral("backup");
        backup.averageSpeed = 2.7e6;
        backup.seconds = 0.4;
        task.jobs = {backup};
        project.tasks = {task};
        QCOMPARE(ReportBuilder::copyDuration(project, card), std::optional<double>(0.4));
        QCOMPARE(ReportBuilder::copySpeed(project, card), std::optional<double>(2.7e6));

        project.tasks[0].jobs[0].averageSpeed.reset();
        QCOMPARE(ReportBuilder::copySpeed(project, card), std::nullopt);

        if (!hasTool(QStringLiteral("pdftotext")))
            QSKIP("poppler-utils (pdftotext) is not installed");
        project.tasks[0].jobs[0].averageSpeed = 2.7e6;
        PDFReport report;
        report.project = project;
        report.days = {day};
        const QString path = m_out.filePath(QStringLiteral("short-copy.pdf"));
        QVERIFY(writePdf(report, path));
        const QString text = pdfText(path).replace(QChar(0x00A0), QLatin1Char(' '));
        QVERIFY2(text.contains(QStringLiteral("< 1 s · 2,7 Mo/s")), qPrintable(text.left(3000)));
        QVERIFY(!text.contains(QStringLiteral("00:00:00 ·")) && !text.contains(QStringLiteral("00:00:01 ·")));
    }

    // The page header's production name, however long, ends before the date
    // of generation: read back word by word with their boxes.
    void headerNameClearsTheDate_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::newRow("portrait") << false;
        QTest::newRow("landscape") << true;
    }
    void headerNameClearsTheDate()
    {
        QFETCH(bool, landscape);
        if (!hasTool(QStringLiteral("pdftotext")))
            QSKIP("poppler-utils (pdftotext) is not installed");
        Project project = fixtureProject();
        project.name = QStringLiteral("Les Heures Claires de la coproduction franco-belge tournée en hiver, saison deux, "
                                      "épisodes cinq et six");
        PDFReport report = reportOf(project, ReportScope::day, landscape);
        const QString path = m_out.filePath(QStringLiteral("header-%1.pdf").arg(landscape));
        QVERIFY(writePdf(report, path));
        const QString boxes = QString::fromUtf8(
            runTool(QStringLiteral("pdftotext"),
                    {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                     QStringLiteral("1"), path, QStringLiteral("-")})
                .out);
        static const QRegularExpression word(QStringLiteral(
            "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
        struct Box
        {
            double left, top, right;
            QString text;
        };
        QList<Box> words;
        for (auto it = word.globalMatch(boxes); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            words.append({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4)});
        }
        const auto generated = std::find_if(words.cbegin(), words.cend(),
                                            [](const Box &b) { return b.text == QStringLiteral("Généré"); });
        QVERIFY2(generated != words.cend(), qPrintable(boxes.left(2000)));
        int nameWords = 0;
        for (const Box &b : std::as_const(words)) {
            if (std::abs(b.top - generated->top) > 3 || b.left >= generated->left || b.text == QStringLiteral("Ravesk"))
                continue;
            ++nameWords;
            QVERIFY2(b.right < generated->left - 4, qPrintable(QStringLiteral("« %1 » ends at %2, the date starts at %3")
                                                                   .arg(b.text).arg(b.right).arg(generated->left)));
        }
        QVERIFY(nameWords >= 3);
        if (!landscape)
            QVERIFY2(boxes.contains(QStringLiteral("…")), "the long name is shortened");
    }

    // The preview images are the pages of the file: same count, and the
    // page is drawn on, not left blank.
    void pageImagesMatchThePdf()
    {
        const PDFReport report = reportOf(fixtureProject(), ReportScope::day, true);
        const PDFReport::Layout layout = report.layout();
        QCOMPARE(int(layout.pages.size()), report.pageCount());
        const QImage page = PDFReport::pageImage(layout, 0, 2.0);
        QCOMPARE(page.size(), QSize(1684, 1190));
        int dark = 0;
        for (int y = 0; y < page.height(); y += 3) {
            const QRgb *line = reinterpret_cast<const QRgb *>(page.constScanLine(y));
            for (int x = 0; x < page.width(); x += 3)
                dark += qGray(line[x]) < 128;
        }
        QVERIFY2(dark > 2000, qPrintable(QString::number(dark)));
        if (const QByteArray keep = qgetenv("RAVESK_KEEP_REPORTS"); !keep.isEmpty())
            page.save(QString::fromLocal8Bit(keep) + QStringLiteral("/preview-1.png"));

        // An image given back is drawn over, the same pixels as a new one,
        // whatever it held; one still held elsewhere, or of another size, is
        // left as it is.
        QImage spare(page.size(), QImage::Format_RGB32);
        spare.fill(Qt::red);
        const uchar *memory = spare.constBits();
        const QImage over = PDFReport::pageImage(layout, 0, 2.0, nullptr, std::move(spare));
        QCOMPARE(over.constBits(), memory);
        QCOMPARE(over, page);
        QCOMPARE(over.devicePixelRatio(), page.devicePixelRatio());
        QImage shared(page.size(), QImage::Format_RGB32);
        shared.fill(Qt::red);
        const QImage holder = shared;
        QCOMPARE(PDFReport::pageImage(layout, 0, 2.0, nullptr, shared), page);
        QCOMPARE(holder.pixel(0, 0), QColor(Qt::red).rgb());
        QImage smaller(page.size() / 2, QImage::Format_RGB32);
        smaller.fill(Qt::red);
        QCOMPARE(PDFReport::pageImage(layout, 0, 2.0, nullptr, std::move(smaller)), page);
    }

    // A page told to stop gives up between two blocks (a closing preview
    // waits for no more of it), and draws nothing when told before it
    // begins.
    void pageStopsBetweenBlocks()
    {
        const PDFReport report = reportOf(fixtureProject(), ReportScope::day, true);
        PDFReport::Layout layout = report.layout();
        const ReportLayout::Page first = layout.pages.at(0);
        QVERIFY(first.size() >= 3);
        std::atomic<bool> stop{false};
        bool raiseAfterSecond = true;
        QList<int> drawn;
        for (int k = 0; k < first.size(); ++k) {
            ReportBlock &block = layout.blocks[first.at(k).first];
            block.draw = [k, &drawn, &stop, &raiseAfterSecond, draw = block.draw](QPainter &p, double y) {
                drawn.append(k);
                if (draw)
                    draw(p, y);
                if (k == 1 && raiseAfterSecond)
                    stop = true;
            };
        }
        (void)PDFReport::pageImage(layout, 0, 1.0, &stop);
        QCOMPARE(drawn, (QList<int>{0, 1}));

        const QImage untouched = PDFReport::pageImage(layout, 0, 1.0, &stop);
        QCOMPARE(drawn.size(), 2);
        for (int y = 0; y < untouched.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(untouched.constScanLine(y));
            for (int x = 0; x < untouched.width(); ++x)
                QCOMPARE(qGray(line[x]), 255);
        }
        stop = false;
        raiseAfterSecond = false;
        (void)PDFReport::pageImage(layout, 0, 1.0, &stop);
        QCOMPARE(drawn.size(), 2 + int(first.size()));
    }

    void summaryCountsFollowTheFilter()
    {
        Project project = fixtureProject();
        PDFReport report = reportOf(project, ReportScope::project, true);
        report.options.onlyCircled = true;
        report.options.title = QStringLiteral("Bilan semaine 1");
        const QString path = m_out.filePath(QStringLiteral("circled.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(report.data());
        file.close();
        if (!hasTool(QStringLiteral("pdftotext")))
            QSKIP("poppler-utils is not installed");
        const QString text = pdfText(path);
        QVERIFY(text.contains(QStringLiteral("Bilan semaine 1")));
        const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {path}).out);
        QVERIFY(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Bilan semaine 1\\n"))));
        // Circled clips: 5 of the 22 of card A, 2 of 6 of B and C: 9.
        // Cards and safe cards still count every card.
        const QString figures = text.section(QStringLiteral("SÛRES"), 1, 1).simplified();
        QVERIFY2(figures.startsWith(QStringLiteral("3 9 42,54 Go 00:04:33 xxHash64 2 / 3 ")), qPrintable(figures));
        QVERIFY(!text.contains(QStringLiteral("A001C002")));
        QVERIFY(text.contains(QStringLiteral("A001C001")));
        QVERIFY(text.contains(QStringLiteral("22 clips"))); // headers count every clip
    }
};

RAVESK_REPORT_TEST_MAIN(TestReportPdf)
#include "tst_report_pdf.moc"
