// The report wizard over the real report writers: the preview is the very
// pages of the written PDF, as an independent reader draws them.

#include "FixtureLibrary.h"
#include "GuiTestMain.h"
#include "KeyboardWalk.h"
#include "SettingsFixture.h"
#include "Tools.h"
#include "../workflow/WorkflowFixture.h"

#include "ui/VNField.h"
#include "model/AppLog.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/ToastCenter.h"
#include "platform/Clock.h"
#include "platform/FileRevealer.h"
#include "platform/Preferences.h"
#include "reports/PDFReport.h"
#include "reports/ReportExporter.h"
#include "screens/settings/ReportWizard.h"
#include "screens/library/LibraryOutlineModel.h"
#include "reports/ReportWriterProvider.h"
#include "workflow/ReportJob.h"
#include "workflow/WorkflowRun.h"
#include "workflow/JobRecord.h"
#include "model/Navigation.h"
#include "ui/DarkStyle.h"
#include "screens/settings/ReportWizardModel.h"
#include "screens/settings/WrittenStatus.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// How far two renderings of a page are apart: the mean difference of the
// channels (0 to 255), the share of pixels that differ by more than a third
// of the range in some channel, and the mean difference seen from afar.
struct Difference
{
    double mean = 255;
    double strongShare = 1;
    double coarse = 255; // the mean difference of the pages seen from afar (a quarter of their size)
};

double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x]))
                   + std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    return sum / (3.0 * a.width() * a.height());
}

Difference compare(QImage a, QImage b)
{
    Difference d;
    if (a.size() != b.size())
        return d;
    a = a.convertToFormat(QImage::Format_RGB32);
    b = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    qint64 strong = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int dr = std::abs(qRed(pa[x]) - qRed(pb[x]));
            const int dg = std::abs(qGreen(pa[x]) - qGreen(pb[x]));
            const int db = std::abs(qBlue(pa[x]) - qBlue(pb[x]));
            sum += dr + dg + db;
            if (std::max({dr, dg, db}) > 85)
                ++strong;
        }
    }
    const double pixels = double(a.width()) * a.height();
    d.mean = sum / (3 * pixels);
    d.strongShare = strong / pixels;
    // Seen from afar, the glyphs' edges (which each rasteriser smooths its
    // own way) fade, while text or rules in other places still show.
    const QSize small = a.size() / 4;
    d.coarse = meanDifference(a.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                              b.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return d;
}

// Two drawings of one page: they differ only where two rasterisers smooth
// glyph edges and hairlines each their own way.
bool matches(const Difference &d)
{
    return d.mean < 3 && d.strongShare < 0.01 && d.coarse < 1.6;
}

// The pages of a PDF file as poppler draws them at 72 dots per inch (one
// pixel per point).
QList<QImage> popplerPages(const QString &pdf, const QString &workDir)
{
    const QString prefix = QDir(workDir).filePath(QStringLiteral("page"));
    const ToolResult r = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"),
                                                              QStringLiteral("-png"), pdf, prefix});
    if (r.exitCode != 0)
        return {};
    QList<QImage> pages;
    QStringList files = QDir(workDir).entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
    for (const QString &f : files)
        pages.append(QImage(QDir(workDir).filePath(f)));
    return pages;
}

void settle(ReportWizardModel &model)
{
    QTRY_VERIFY_WITH_TIMEOUT(model.settled(), 30000);
}

// Every page of the preview, drawn: the model is shown them all at once.
QList<QImage> allPages(ReportWizardModel &model)
{
    model.setVisiblePages(0, model.pageCount() - 1);
    settle(model);
    QList<QImage> pages;
    for (int i = 0; i < model.pageCount(); ++i)
        pages.append(model.page(i));
    return pages;
}

} // namespace

class TestReportWizard : public QObject
{
    Q_OBJECT


    std::unique_ptr<ToolSheetWorld> w;

    QString reportsRoot() const { return w->reportsRoot(); }

    // The fixture shoot (three days, the last current) with `clips` clips.
    void loadShoot(int clips = 24)
    {
        w->store->setLibrary(fixtureLibrary({3, 4, clips}));
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ToolSheetWorld>();
    }

    void cleanup()
    {
        setFileRevealer(nullptr);
        w.reset();
    }

    // The wizard starts from the production's report setting and its
    // current day, or its last day when none is current; the reports folder
    // exists as soon as it opens.
    void opensOnTheSettingAndTheCurrentDay()
    {
        Library lib = fixtureLibrary({3, 4, 12});
        Project &p = lib.projects.first();
        p.workflow.report.title = QStringLiteral("Rapport du soir");
        p.workflow.report.scope = ReportScope::project;
        p.currentDayID = p.days.first().id;
        w->store->setLibrary(lib);

        ReportWizardModel model(w->store.get(), &w->log);
        QVERIFY(!QDir(reportsRoot()).exists());
        model.appear();
        QCOMPARE(model.options().title, QStringLiteral("Rapport du soir"));
        QCOMPARE(model.options().scope, ReportScope::project);
        QCOMPARE(model.day()->id, p.days.first().id);
        // The folder is made in the background: the wizard never waits on the disk.
        QTRY_VERIFY(QDir(model.folder()).exists());
        QCOMPARE(model.folder(), QDir(reportsRoot()).filePath(p.name));
        settle(model);

        // Without a current day the last one is chosen.
        p.currentDayID.reset();
        w->store->setLibrary(lib);
        ReportWizardModel other(w->store.get(), &w->log);
        other.appear();
        QCOMPARE(other.day()->id, p.days.last().id);
        settle(other);
    }

    void dayPickerListsTheNewestDayFirst()
    {
        loadShoot(12);
        ReportWizardModel model(w->store.get(), &w->log);
        const QList<ReportWizardModel::DayEntry> entries = model.dayEntries();
        const Project p = w->store->project();
        QCOMPARE(entries.size(), p.days.size());
        QCOMPARE(entries.first().id, p.days.last().id);
        QCOMPARE(entries.last().id, p.days.first().id);
        const ShootDay &first = p.days.first();
        QCOMPARE(entries.last().label, QStringLiteral("J%1 · %2 · %3 carte(s)")
                                           .arg(first.number, 2, 10, QLatin1Char('0'))
                                           .arg(Fmt::shortDay(first.date))
                                           .arg(first.cards.size()));
        QVERIFY(entries.last().label.startsWith(QStringLiteral("J01 · ")));
    }

    // The whole production lists its days by date; equal dates keep the
    // production's order.
    void projectScopeSortsDaysByDateStably()
    {
        Project p;
        ShootDay late, tieA, tieB, early;
        late.date = at(2026, 3, 9);
        tieA.date = tieB.date = at(2026, 3, 7);
        early.date = at(2026, 3, 2);
        late.number = 1;
        tieA.number = 2;
        tieB.number = 3;
        early.number = 4;
        p.days = {late, tieA, tieB, early};
        const QList<ShootDay> days = ReportWizardModel::reportDays(p, ReportScope::project, late);
        QList<int> numbers;
        for (const ShootDay &d : days)
            numbers << d.number;
        QCOMPARE(numbers, (QList<int>{4, 2, 3, 1}));
        QCOMPARE(ReportWizardModel::reportDays(p, ReportScope::day, tieB).size(), 1);
        QCOMPARE(ReportWizardModel::reportDays(p, ReportScope::day, tieB).first().number, 3);
    }

    // The preview is the PDF whatever the output format, with the options on
    // screen, drawn exactly as the writer draws it.
    void previewIsThePdfOfTheOptionsOnScreen()
    {
        loadShoot();
        ReportWizardModel model(w->store.get(), &w->log);
        model.setRenderDelayMs(10);
        model.appear();
        settle(model);
        QVERIFY(model.pageCount() >= 1);
        const QList<QImage> before = allPages(model);

        ReportOptions csv = model.options();
        csv.format = ReportFormat::csv;
        const int renders = model.renders();
        model.setOptions(csv);
        settle(model);
        QCOMPARE(model.renders(), renders + 1);
        QCOMPARE(allPages(model), before);

        ReportOptions portrait = model.options();
        portrait.landscape = false;
        model.setOptions(portrait);
        settle(model);
        QCOMPARE(model.page(0).size(), QSize(595, 842));
        QCOMPARE(model.pageSize(), QSizeF(595, 842));
        const PDFReport expected = ReportWizardModel::previewReport(w->store->project(), portrait, *model.day());
        QCOMPARE(expected.options.format, ReportFormat::pdf);
        const PDFReport::Layout layout = expected.layout();
        QCOMPARE(model.pageCount(), layout.pages.size());
        QCOMPARE(allPages(model).last(), PDFReport::pageImage(layout, int(layout.pages.size()) - 1, 1.0));
    }

    // Keystrokes that come faster than the previews fold into few previews,
    // and the last one shows the last text.
    void typingCoalescesPreviews()
    {
        loadShoot();
        ReportWizardModel model(w->store.get(), &w->log);
        // Far longer than the keystrokes' spacing, even where a loaded
        // machine wakes the typing late.
        const int delayMs = 300;
        model.setRenderDelayMs(delayMs);
        model.appear();
        settle(model);
        const int start = model.renders();
        const QString title = QStringLiteral("Rapport de la journée du mardi");
        ReportOptions o = model.options();
        for (int i = 1; i <= title.size(); ++i) {
            o.title = title.left(i);
            model.setOptions(o);
            QTest::qWait(2);
        }
        settle(model);
        const int made = model.renders() - start;
        QVERIFY2(made >= 1 && made <= 3, qPrintable(QString::number(made)));
        const PDFReport expected = ReportWizardModel::previewReport(w->store->project(), o, *model.day());
        QCOMPARE(model.page(0), PDFReport::pageImage(expected.layout(), 0, 1.0));

        // Nothing but an edit makes a preview: the same options again, or a
        // library change, do not.
        const int now = model.renders();
        model.setOptions(o);
        w->store->setProject(w->store->project());
        QTest::qWait(delayMs + 100);
        QCOMPARE(model.renders(), now);
    }

    // The very pages of the written file: poppler's drawing of the PDF the
    // export writes matches the preview, page for page, at one pixel per
    // point; another day's pages do not.
    void previewShowsThePagesOfTheWrittenFile()
    {
        if (!hasTool(QStringLiteral("pdftoppm")))
            QSKIP("pdftoppm (poppler-utils) is not installed");
        loadShoot(30);
        ReportWizardModel model(w->store.get(), &w->log);
        model.setRenderDelayMs(10);
        model.appear();
        settle(model);
        ReportOptions o = model.options();
        o.format = ReportFormat::pdf;
        o.fileList = true;
        o.title = QStringLiteral("Contrôle");
        o.notes = QStringLiteral("Carte B001 relue deux fois.");
        model.setOptions(o);
        settle(model);
        QVERIFY(model.pageCount() >= 2);

        model.exportReports();
        QTRY_VERIFY_WITH_TIMEOUT(!model.exporting(), 30000);
        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        QCOMPARE(model.exported().size(), 1);
        const QString pdf = model.exported().first();
        QVERIFY(pdf.endsWith(QStringLiteral(".pdf")));

        QTemporaryDir work;
        const QList<QImage> poppler = popplerPages(pdf, work.path());
        QCOMPARE(poppler.size(), model.pageCount());
        const QList<QImage> pages = allPages(model);
        for (int i = 0; i < poppler.size(); ++i) {
            const Difference d = compare(pages.at(i), poppler.at(i));
            qInfo("page %d: mean difference %.2f, strongly different pixels %.4f %%, from afar %.2f", i + 1, d.mean,
                  100 * d.strongShare, d.coarse);
            QVERIFY2(matches(d),
                     qPrintable(QStringLiteral("page %1: mean %2, strong %3").arg(i + 1).arg(d.mean).arg(d.strongShare)));
        }

        // The comparison tells pages apart: without the notes, everything
        // under the title block moves up, and the page no longer matches.
        ReportOptions bare = o;
        bare.notes.clear();
        const PDFReport other = ReportWizardModel::previewReport(w->store->project(), bare, *model.day());
        const Difference d = compare(PDFReport::pageImage(other.layout(), 0, 1.0), poppler.first());
        qInfo("without the notes: mean difference %.2f, strongly different pixels %.4f %%, from afar %.2f", d.mean,
              100 * d.strongShare, d.coarse);
        QVERIFY2(!matches(d), qPrintable(QString::number(d.coarse)));
        if (!qEnvironmentVariableIsEmpty("RAVESK_SCREENSHOT_DIR")) {
            model.page(0).save(qEnvironmentVariable("RAVESK_SCREENSHOT_DIR") + QStringLiteral("/preview-1.png"));
            poppler.first().save(qEnvironmentVariable("RAVESK_SCREENSHOT_DIR") + QStringLiteral("/poppler-1.png"));
        }
    }

    // A long report: the page count is the layout's, and only the pages in
    // view and two on either side are drawn and kept; scrolling lets the
    // others go and draws the new ones, the same as the written pages.
    void previewKeepsOnlyThePagesAround()
    {
        loadShoot(1200);
        ReportWizardModel model(w->store.get(), &w->log);
        model.setRenderDelayMs(10);
        model.appear();
        ReportOptions whole = model.options();
        whole.scope = ReportScope::project;
        whole.landscape = false;
        model.setOptions(whole);
        const QSize shown(300, 424);
        model.setShownSize(shown, 1.0);
        settle(model);
        const PDFReport expected = ReportWizardModel::previewReport(w->store->project(), whole, *model.day());
        const PDFReport::Layout layout = expected.layout();
        QVERIFY(layout.pages.size() >= 20);
        QCOMPARE(model.pageCount(), layout.pages.size());
        QCOMPARE(model.keptPages(), 1 + ReportWizardModel::pagesAround);
        QVERIFY(!model.page(0).isNull());
        QVERIFY(model.page(ReportWizardModel::pagesAround + 1).isNull());

        model.setVisiblePages(10, 11);
        QVERIFY(model.page(0).isNull()); // let go at once
        settle(model);
        QCOMPARE(model.keptPages(), 2 + 2 * ReportWizardModel::pagesAround);
        QVERIFY(!model.pageReady(7) && !model.pageReady(14));
        // The pages let go are drawn over by the next ones: each page shows
        // its own drawing, never what the image held before.
        const auto drawnAfresh = [&](int first, int last) {
            for (int i = first; i <= last; ++i) {
                QVERIFY(model.pageReady(i));
                const QImage page = PDFReport::pageImage(layout, i, 1.0);
                QCOMPARE(model.page(i), page);
                QCOMPARE(model.shownPage(i), ReportWizardModel::scaledForShow(page, shown, 1.0));
            }
        };
        drawnAfresh(8, 13);

        // The last page, its neighbours before it only.
        const int last = model.pageCount() - 1;
        model.setVisiblePages(last, last);
        settle(model);
        QCOMPARE(model.keptPages(), 1 + ReportWizardModel::pagesAround);
        drawnAfresh(last - ReportWizardModel::pagesAround, last);
    }

    // The sheet's column is as long as the report, pages drawn or not;
    // scrolled to the end, it shows the last pages and holds no more.
    void sheetScrollsThroughALongReport()
    {
        loadShoot(1200);
        auto *model = new ReportWizardModel(w->store.get(), &w->log);
        model->setRenderDelayMs(10);
        ReportWizard wizard(model);
        wizard.show();
        settle(*model);
        ReportOptions whole = model->options();
        whole.scope = ReportScope::project;
        model->setOptions(whole);
        settle(*model);
        const int count = model->pageCount();
        QVERIFY(count >= 20);
        QCOMPARE(wizard.preview()->pageCount(), count);
        bool countShown = false;
        for (QLabel *l : wizard.findChildren<QLabel *>())
            countShown |= l->text() == ReportWizardModel::pageCountText(count);
        QVERIFY(countShown);
        QVERIFY(model->keptPages() <= 2 + 2 * ReportWizardModel::pagesAround);

        QScrollBar *bar = wizard.preview()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCOMPARE(wizard.preview()->visiblePages().second, count - 1);
        QCOMPARE(model->lastVisiblePage(), count - 1);
        settle(*model);
        QVERIFY(model->pageReady(count - 1));
        QVERIFY(model->page(0).isNull());
        QVERIFY(model->keptPages() <= 3 + 2 * ReportWizardModel::pagesAround);
        shoot(wizard, QStringLiteral("wizard-long-report-end"));
    }

    // The pages reach the view already scaled to the size it shows them at,
    // made beside their drawing: the view copies them and shows exactly what
    // scaling them as it paints would show. A new size only scales the
    // pages drawn again, without drawing them anew.
    void pagesComeScaledForTheView()
    {
        loadShoot(1200);
        Project project = w->store->project();
        project.workflow.report.scope = ReportScope::project;
        w->store->setProject(project);
        auto *model = new ReportWizardModel(w->store.get(), &w->log);
        std::atomic<int> begun{0};
        model->setPageObserver([&begun](int) { ++begun; });
        ReportWizard wizard(model);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        settle(*model);
        const QSize shown = wizard.preview()->shownPageSize();
        const double ratio = wizard.preview()->devicePixelRatioF();
        QVERIFY(!shown.isEmpty());
        const auto [first, last] = wizard.preview()->visiblePages();
        QVERIFY(last > first);
        for (int i = first; i <= last; ++i) {
            QCOMPARE(model->shownPage(i).size(), shown);
            QCOMPARE(model->shownPage(i), ReportWizardModel::scaledForShow(model->page(i), shown, ratio));
        }
        const QImage copied = wizard.grab().toImage();
        wizard.preview()->setShownSource({});
        QCOMPARE(copied, wizard.grab().toImage());

        const int drawn = begun;
        const QSize smaller(shown.width() / 2, shown.height() / 2);
        model->setShownSize(smaller, ratio);
        QVERIFY(model->shownPage(first).isNull());
        settle(*model);
        QCOMPARE(begun.load(), drawn);
        for (int i = first; i <= last; ++i)
            QCOMPARE(model->shownPage(i), ReportWizardModel::scaledForShow(model->page(i), smaller, ratio));
    }

    // Closing in the middle of a long preview waits for the page being
    // drawn, never for the pages still wanted; a new option stops the
    // drawing of the old pages until its own layout comes.
    void closingMidPreviewWaitsForOnePageAtMost()
    {
        loadShoot(1200);
        auto *model = new ReportWizardModel(w->store.get(), &w->log);
        model->setRenderDelayMs(10);
        std::atomic<int> begun{0};
        model->setPageObserver([&begun](int) { ++begun; });
        model->appear();
        ReportOptions whole = model->options();
        whole.scope = ReportScope::project;
        model->setOptions(whole);
        QTRY_VERIFY_WITH_TIMEOUT(model->pageCount() >= 20, 30000);
        const int count = model->pageCount();

        // Every page wanted: a new title stops them at the next page.
        model->setVisiblePages(0, count - 1);
        QTRY_VERIFY_WITH_TIMEOUT(begun >= 2, 30000);
        int atEdit = 0;
        int atLayout = -1;
        connect(model, &ReportWizardModel::previewChanged, this, [&] {
            if (atLayout < 0)
                atLayout = begun;
        });
        whole.title = QStringLiteral("Bilan");
        model->setOptions(whole);
        atEdit = begun;
        QTRY_VERIFY_WITH_TIMEOUT(atLayout >= 0, 30000);
        QVERIFY2(atLayout - atEdit <= 1, qPrintable(QStringLiteral("%1 pages begun after the edit").arg(atLayout - atEdit)));

        // Closed with most pages still to draw: no page begins after it.
        QTRY_VERIFY_WITH_TIMEOUT(begun >= atLayout + 2, 30000);
        const int atClose = begun;
        QVERIFY(atClose < count - 1);
        delete model;
        QCOMPARE(begun.load(), atClose);
    }

    // A page that cannot be drawn (here, its image would be too large to
    // make) stays blank: neither its first layout nor the next one, after an
    // edit, has it tried again and again.
    void pageThatCannotBeDrawnStaysBlank()
    {
        loadShoot();
        ReportWizardModel model(w->store.get(), &w->log);
        model.setRenderDelayMs(10);
        std::atomic<int> begun{0};
        model.setPageObserver([&begun](int) { ++begun; });
        model.setPixelsPerPoint(1e6);
        model.appear();
        QTRY_VERIFY_WITH_TIMEOUT(model.settled(), 30000);
        QVERIFY(model.pageCount() > 0);
        QVERIFY(model.page(0).isNull());
        ReportOptions titled = model.options();
        titled.title = QStringLiteral("Bilan");
        model.setOptions(titled);
        QTRY_VERIFY_WITH_TIMEOUT(model.renders() == 2 && model.settled(), 30000);
        const int tried = begun;
        QTest::qWait(200);
        QCOMPARE(begun.load(), tried);
    }

    // A layout told to stop gives up at once and draws nothing of the rest.
    void layoutStopsWhenAsked()
    {
        loadShoot(1200);
        ReportWizardModel model(w->store.get(), &w->log);
        ReportOptions whole = w->store->project().workflow.report;
        whole.scope = ReportScope::project;
        const PDFReport report = ReportWizardModel::previewReport(w->store->project(), whole, *model.day());
        const std::atomic<bool> raised{true};
        const std::atomic<bool> lowered{false};
        const PDFReport::Layout full = report.layout(&lowered);
        QCOMPARE(full.pages.size(), report.layout().pages.size());
        QVERIFY(full.blocks.size() > 1200);
        QVERIFY(report.layout(&raised).blocks.size() < 50);
    }

    // The layout hands its pages over as it goes: the first as soon as it is
    // whole, then more, each as the finished layout has it; only its footer,
    // which cannot count the pages yet, tells an early page from the file's.
    void layoutHandsPagesOverAsItGoes()
    {
        loadShoot(1200);
        ReportWizardModel model(w->store.get(), &w->log);
        ReportOptions whole = w->store->project().workflow.report;
        whole.scope = ReportScope::project;
        whole.landscape = false;
        const PDFReport report = ReportWizardModel::previewReport(w->store->project(), whole, *model.day());
        QList<PDFReport::Layout> handed;
        const PDFReport::Layout laid =
            report.layout(nullptr, [&handed](const PDFReport::Layout &sofar) { handed.append(sofar); });
        QVERIFY(laid.complete);
        QCOMPARE(laid.pages, report.layout().pages);
        QVERIFY(laid.pages.size() >= 20);
        QVERIFY(!handed.isEmpty());
        QCOMPARE(handed.first().pages.size(), 1);
        qsizetype before = 0;
        for (const PDFReport::Layout &sofar : std::as_const(handed)) {
            QVERIFY(!sofar.complete);
            QVERIFY(sofar.pages.size() > before && sofar.pages.size() < laid.pages.size());
            QCOMPARE(sofar.pages, laid.pages.first(sofar.pages.size()));
            before = sofar.pages.size();
        }

        // Portrait at one pixel a point: the body ends at 788, the footer's
        // rule is at 794.
        const QImage early = PDFReport::pageImage(handed.first(), 0, 1.0);
        const QImage written = PDFReport::pageImage(laid, 0, 1.0);
        const QRect body(0, 0, written.width(), 790);
        QCOMPARE(early.copy(body), written.copy(body));
        QVERIFY(early != written);
    }

    // The sheet shows the first page while the rest is still being laid
    // out, with the count so far ("12 pages…"); once the layout ends, the
    // count is the report's and the pages drawn before are drawn again with
    // their footers.
    void firstPageShowsBeforeTheLayoutEnds()
    {
        loadShoot(1200);
        Project project = w->store->project();
        project.workflow.report.scope = ReportScope::project;
        project.workflow.report.landscape = false;
        w->store->setProject(project);
        // The layout waits after its first pages until the test has looked.
        QSemaphore looked;
        std::atomic<int> handovers{0};
        auto *model = new ReportWizardModel(w->store.get(), &w->log);
        model->setLayoutObserver([&looked, &handovers](int) {
            if (handovers++ == 0)
                looked.tryAcquire(1, 30000);
        });
        ReportWizard wizard(model);
        const auto countShown = [&wizard](const QString &text) {
            const QList<QLabel *> labels = wizard.findChildren<QLabel *>();
            return std::any_of(labels.begin(), labels.end(), [&text](QLabel *l) { return l->text() == text; });
        };
        wizard.show();
        QTRY_VERIFY_WITH_TIMEOUT(model->pageReady(0), 30000);
        QCOMPARE(handovers.load(), 1);
        QVERIFY(model->rendering() && !model->settled());
        QVERIFY(!model->pageCountFinal());
        const int early = model->pageCount();
        QVERIFY(early >= 1);
        QCOMPARE(wizard.preview()->pageCount(), early);
        const QString growing = ReportWizardModel::pageCountText(early, ReportWizardModel::Count::growing);
        QVERIFY(growing.endsWith(QStringLiteral("…")));
        QCOMPARE(model->pageCountLabel(), growing);
        QVERIFY(countShown(growing));
        shoot(wizard, QStringLiteral("wizard-first-page-early"));
        const QImage first = model->page(0);

        looked.release();
        settle(*model);
        const PDFReport expected = ReportWizardModel::previewReport(
            w->store->project(), w->store->project().workflow.report, *model->day());
        const PDFReport::Layout layout = expected.layout();
        QVERIFY(layout.pages.size() > early);
        QCOMPARE(model->pageCount(), layout.pages.size());
        QVERIFY(model->pageCountFinal());
        QCOMPARE(wizard.preview()->pageCount(), model->pageCount());
        QCOMPARE(model->pageCountLabel(), ReportWizardModel::pageCountText(model->pageCount()));
        QVERIFY(countShown(ReportWizardModel::pageCountText(model->pageCount())));
        QCOMPARE(model->page(0), PDFReport::pageImage(layout, 0, model->pixelsPerPoint()));
        QVERIFY(first != model->page(0));
        QCOMPARE(model->renders(), 1);
    }

    // Every format writes into the production's folder; the footer keeps
    // the files until the next export, and an error wins over them.
    void exportWritesAndReportsItsOutcome()
    {
        loadShoot(12);
        FakeFileRevealer revealer;
        setFileRevealer(&revealer);
        ReportWizardModel model(w->store.get(), &w->log);
        model.setRenderDelayMs(10);
        model.appear();
        ReportOptions o = model.options();
        o.format = ReportFormat::all;
        o.scope = ReportScope::project;
        model.setOptions(o);
        model.exportReports();
        QTRY_VERIFY_WITH_TIMEOUT(!model.exporting(), 30000);
        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        // One PDF for the production, an HTML and a CSV file per day.
        QCOMPARE(model.exported().size(), 1 + 3 + 3);
        for (const QString &f : model.exported())
            QVERIFY2(QFile::exists(f) && f.startsWith(model.folder()), qPrintable(f));
        QVERIFY(w->log.entries().last().text.startsWith(QStringLiteral("Rapport écrit : Rapport_production_2026-03-06.pdf, ")));
        QCOMPARE(w->log.entries().last().level, LogEntry::Level::ok);
        QCOMPARE(w->toasts.toasts().last().title, QStringLiteral("Rapport"));
        model.revealExported();
        QCOMPARE(revealer.revealed, (QList<QStringList>{model.exported()}));

        // The reports folder becomes a file: the next export fails.
        const QStringList before = model.exported();
        const int lines = int(w->log.entries().size());
        QVERIFY(QDir(model.folder()).removeRecursively());
        QFile blocker(model.folder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        model.exportReports();
        QTRY_VERIFY_WITH_TIMEOUT(!model.exporting(), 30000);
        QVERIFY(model.error());
        QVERIFY(!model.error()->isEmpty());
        QCOMPARE(model.exported(), before);
        QCOMPARE(w->log.entries().size(), lines);
    }

    // The day report an offload wrote has the name the wizard's day report
    // has: it is replaced only once the user says so, and without anyone to
    // ask it stays, the export saying why nothing was written.
    void exportAsksBeforeReplacingAReport()
    {
        loadShoot(12);
        ScriptedConfirmation confirmation;
        confirmation.answer = false;
        ReportWizardModel model(w->store.get(), &w->log);
        model.setConfirmation(&confirmation);
        model.setRenderDelayMs(10);
        model.appear();
        ReportOptions o = model.options();
        o.format = ReportFormat::pdf;
        o.scope = ReportScope::day;
        model.setOptions(o);
        const QString earlier = ReportExporter::paths(o, w->store->project(), *model.day()).value(0);
        const QString name = QFileInfo(earlier).fileName();
        QVERIFY(name.startsWith(QStringLiteral("Rapport_J03_")));
        QVERIFY(QDir().mkpath(QFileInfo(earlier).path()));
        const auto contents = [&] {
            QFile f(earlier);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        {
            QFile f(earlier);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("rapport du déchargement");
        }

        // "Annuler": the earlier report stays, nothing is said written.
        model.exportReports();
        QTRY_VERIFY_WITH_TIMEOUT(!model.exporting(), 30000);
        QCOMPARE(confirmation.asked.size(), 1);
        QCOMPARE(confirmation.asked[0].title, QStringLiteral("Remplacer « ") + name + QStringLiteral(" » ?"));
        QCOMPARE(confirmation.asked[0].acceptLabel, QStringLiteral("Remplacer"));
        QCOMPARE(contents(), QByteArray("rapport du déchargement"));
        QVERIFY(model.exported().isEmpty());
        QVERIFY(!model.error());

        // "Remplacer": the new report takes its place.
        confirmation.answer = true;
        model.exportReports();
        QTRY_VERIFY_WITH_TIMEOUT(!model.exporting(), 30000);
        QCOMPARE(confirmation.asked.size(), 2);
        QVERIFY(contents().startsWith("%PDF"));
        QCOMPARE(model.exported(), QStringList{earlier});

        // Several files in the way: one question names them all.
        o.format = ReportFormat::all;
        model.setOptions(o);
        {
            QFile f(ReportExporter::paths(o, w->store->project(), *model.day()).value(2));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        confirmation.answer = false;
        model.exportReports();
        QTRY_VERIFY_WITH_TIMEOUT(!model.exporting(), 30000);
        QCOMPARE(confirmation.asked.size(), 3);
        QCOMPARE(confirmation.asked[2].title, QStringLiteral("Remplacer 2 rapports ?"));
        QVERIFY(confirmation.asked[2].text.contains(name));

        // No one to ask: nothing is replaced.
        o.format = ReportFormat::pdf;
        ReportWizardModel alone(w->store.get(), &w->log);
        alone.appear();
        alone.setOptions(o);
        const QByteArray before = contents();
        alone.exportReports();
        QTRY_VERIFY_WITH_TIMEOUT(!alone.exporting(), 30000);
        QVERIFY(alone.error());
        QVERIFY(alone.error()->contains(name));
        QCOMPARE(contents(), before);
        settle(model);
        settle(alone);
    }

    // A day report written by hand in portrait, with a title of its own,
    // is not overwritten in the workflow setting's shape by the report the
    // next card writes; removing a card of that day writes the day's report
    // again without it. Saving a setting makes the setting the shape again.
    void automaticReportKeepsTheShapeChosenByHand()
    {
        if (!hasTool(QStringLiteral("pdfinfo")) || !hasTool(QStringLiteral("pdftotext")))
            QSKIP("poppler-utils (pdfinfo, pdftotext) is not installed");
        // One day, three cards: A001, B001, A002.
        Library lib = fixtureLibrary({1, 3, 12});
        lib.projects.first().workflow.reportAfter = true;
        w->store->setLibrary(lib);
        QCOMPARE(w->store->project().days.first().cards.size(), 3);
        WorkflowCenter center(w->store.get(), &w->log);
        installReportJob(center, w->store.get(), std::make_shared<ReportWriterProvider>());
        const auto portrait = [](const QString &pdf) {
            const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {pdf}).out);
            static const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)"));
            const QRegularExpressionMatch m = size.match(info);
            return m.hasMatch() && m.captured(1).toDouble() < m.captured(2).toDouble();
        };
        const auto text = [](const QString &pdf) {
            return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out);
        };

        ReportWizardModel model(w->store.get(), &w->log);
        model.setRenderDelayMs(10);
        model.appear();
        ReportOptions o = model.options();
        QVERIFY(o.landscape);
        o.landscape = false;
        o.title = QStringLiteral("Rapport du soir");
        model.setOptions(o);
        model.exportReports();
        QTRY_VERIFY_WITH_TIMEOUT(!model.exporting(), 30000);
        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        const QString pdf = model.exported().value(0);
        QVERIFY(portrait(pdf));
        // Exporting is not saving the setting: the presets still compare the
        // production's own. The wizard opens again on the day report's shape.
        QVERIFY(w->store->project().workflow.report.landscape);
        {
            ReportWizardModel again(w->store.get(), &w->log);
            again.setRenderDelayMs(10);
            again.appear();
            QVERIFY(!again.options().landscape);
            QCOMPARE(again.options().title, QStringLiteral("Rapport du soir"));
            settle(again);
        }

        // The next card's report: the run carries the setting (landscape).
        const auto automaticReport = [&] {
            WorkflowRun run;
            run.title = QStringLiteral("A003");
            run.projectID = w->store->project().id;
            run.options = w->store->project().workflow;
            run.addJob(JobKind::report, QStringLiteral("Rapport · PDF"), {QStringLiteral("Rapports")});
            bool finished = false;
            center.runFollowUps(&run, [&finished] { finished = true; });
            QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
            QCOMPARE(run.firstJob(JobKind::report)->state(), JobState::complete);
            QCOMPARE(run.firstJob(JobKind::report)->destinations(), QStringList{pdf});
        };
        automaticReport();
        QVERIFY2(portrait(pdf), "the automatic report turned the day report back to landscape");
        QVERIFY(text(pdf).contains(QStringLiteral("Rapport du soir")));
        QVERIFY(text(pdf).contains(QStringLiteral("B001")));
        {
            // Another day's report takes the page, not this day's title.
            Project p = w->store->project();
            p.workflow.report.notes = QStringLiteral("notes du réglage");
            const ReportOptions next = ReportJob::automaticOptions(p.workflow.report, p, QUuid::createUuid());
            QVERIFY(!next.landscape);
            QCOMPARE(next.title, p.workflow.report.title);
            QCOMPARE(next.notes, QStringLiteral("notes du réglage"));
            QCOMPARE(ReportJob::automaticOptions(p.workflow.report, p, p.days.first().id).title,
                     QStringLiteral("Rapport du soir"));
            // Another day's report written by hand since leaves this day's title as it was.
            const QUuid other = QUuid::createUuid();
            p.dayReportTitles.insert(Project::dayKey(other), QStringLiteral("Rapport J02"));
            QCOMPARE(ReportJob::automaticOptions(p.workflow.report, p, p.days.first().id).title,
                     QStringLiteral("Rapport du soir"));
            QCOMPARE(ReportJob::automaticOptions(p.workflow.report, p, other).title, QStringLiteral("Rapport J02"));
            // A library from before titles were kept by day: the one title serves.
            p.dayReportTitles.clear();
            p.dayReportNotes.clear();
            QCOMPARE(ReportJob::automaticOptions(p.workflow.report, p, QUuid::createUuid()).title,
                     QStringLiteral("Rapport du soir"));
        }

        // B001 leaves the library: the day's report no longer counts it.
        const int lines = int(w->log.entries().size());
        const QUuid b001 = w->store->project().days.first().cards.at(1).id;
        Navigation nav;
        LibraryOutlineModel outline(*w->store, nav);
        outline.removeCard(b001);
        QTRY_VERIFY_WITH_TIMEOUT(w->log.entries().size() > lines, 30000);
        QVERIFY2(w->log.entries().last().text.startsWith(QStringLiteral("Rapport réécrit après le retrait de B001 : ")),
                 qPrintable(w->log.entries().last().text));
        QVERIFY2(!text(pdf).contains(QStringLiteral("B001")), qPrintable(text(pdf).left(2000)));
        QVERIFY(text(pdf).contains(QStringLiteral("A002")));
        QVERIFY(portrait(pdf));

        // The setting saved from the wizard is the newer choice.
        o.landscape = true;
        model.setOptions(o);
        model.saveAsWorkflowSetting();
        QVERIFY(!w->store->project().dayReport);
        automaticReport();
        QVERIFY(!portrait(pdf));
        settle(model);
    }

    void saveAsWorkflowSettingStoresEveryOption()
    {
        loadShoot(12);
        ReportWizardModel model(w->store.get(), &w->log);
        model.appear();
        ReportOptions o = model.options();
        o.title = QStringLiteral("Titre gardé");
        o.notes = QStringLiteral("Notes gardées");
        o.format = ReportFormat::html;
        o.landscape = false;
        model.setOptions(o);
        QVERIFY(w->store->project().workflow.report != o);
        model.saveAsWorkflowSetting();
        QCOMPARE(w->store->project().workflow.report, o);
        QCOMPARE(w->log.entries().last().text,
                 QStringLiteral("Réglages de rapport enregistrés pour les prochains déchargements."));
        QCOMPARE(w->log.entries().last().level, LogEntry::Level::info);
        QVERIFY(w->toasts.toasts().isEmpty());
        settle(model);
    }

    // The sheet: page count, day picker, placeholder by scope, the status
    // line and a production without any day.
    void sheetShowsTheModel()
    {
        loadShoot(24);
        auto *model = new ReportWizardModel(w->store.get(), &w->log);
        model->setRenderDelayMs(10);
        ReportWizard wizard(model);
        wizard.show();
        settle(*model);
        QCOMPARE(wizard.size(), QSize(1060, 700));
        QVERIFY(model->pageCount() >= 1);
        QCOMPARE(wizard.preview()->pageCount(), model->pageCount());
        QVERIFY(wizard.findChildren<QLabel *>().size() > 0);
        bool countShown = false;
        for (QLabel *l : wizard.findChildren<QLabel *>())
            countShown |= l->text() == ReportWizardModel::pageCountText(model->pageCount());
        QVERIFY(countShown);
        QCOMPARE(wizard.dayPicker()->count(), 3);
        QCOMPARE(wizard.dayPicker()->currentData().toUuid(), w->store->project().days.last().id);
        QCOMPARE(wizard.titleField()->lineEdit()->placeholderText(), QStringLiteral("Rapport de déchargement"));
        QVERIFY(wizard.exportButton()->isEnabled());

        // Choosing the first day makes a preview of it.
        const int renders = model->renders();
        wizard.dayPicker()->setCurrentIndex(2);
        Q_EMIT wizard.dayPicker()->activated(2);
        settle(*model);
        QCOMPARE(model->day()->id, w->store->project().days.first().id);
        QCOMPARE(model->renders(), renders + 1);

        // Typing in the title goes to the options.
        QTest::keyClicks(wizard.titleField()->lineEdit(), QStringLiteral("Bilan"));
        QCOMPARE(model->options().title, QStringLiteral("Bilan"));
        QTest::keyClicks(wizard.notesEditor(), QStringLiteral("ok"));
        QCOMPARE(model->options().notes, QStringLiteral("ok"));
        settle(*model);

        shoot(wizard, QStringLiteral("wizard-day"));
        ReportOptions whole = model->options();
        whole.scope = ReportScope::project;
        whole.landscape = false;
        model->setOptions(whole);
        settle(*model);
        QVERIFY(!wizard.dayPicker()->isVisibleTo(&wizard));
        QCOMPARE(wizard.titleField()->lineEdit()->placeholderText(), QStringLiteral("Rapport de production"));
        QVERIFY(wizard.exportButton()->isEnabled());
        shoot(wizard, QStringLiteral("wizard-production-portrait"));

        // The folder line names the production's folder.
        QVERIFY(wizard.folderLabel()->accessibleName().startsWith(QStringLiteral("Dossier : ") + reportsRoot()));
    }

    // The footer's buttons keep their own widths at its right end, with or
    // without a status line beside them.
    void footerButtonsKeepTheirWidths()
    {
        loadShoot(12);
        auto *model = new ReportWizardModel(w->store.get(), &w->log);
        ReportWizard wizard(model);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        QPushButton *exporter = wizard.exportButton();
        QWidget *footer = exporter->parentWidget();
        QList<QPushButton *> buttons;
        for (QPushButton *b : footer->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
            if (b->isVisibleTo(footer))
                buttons << b;
        std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(buttons.last(), exporter);
        const auto placed = [&](const char *when) {
            int right = footer->width() - 14;
            for (auto it = buttons.crbegin(); it != buttons.crend(); ++it) {
                QPushButton *b = *it;
                QVERIFY2(b->width() == b->sizeHint().width(),
                         qPrintable(QStringLiteral("%1, %2: %3 px wide, %4 wanted").arg(QString::fromLatin1(when),
                                    b->text()).arg(b->width()).arg(b->sizeHint().width())));
                QCOMPARE(b->geometry().right() + 1, right);
                right = b->x() - 10;
            }
        };
        QVERIFY(!wizard.status()->isVisible());
        placed("no status");
        wizard.status()->setOutcome(std::nullopt, 3);
        QTRY_VERIFY(wizard.status()->isVisible());
        QCoreApplication::processEvents();
        placed("status shown");
        settle(*model);
    }

    // Tab goes through every control of the wizard, the notes and the
    // preview included, each one showing that it has the keyboard; "Exporter"
    // is among them and Return exports.
    void exportFromTheKeyboard()
    {
        // The application's style, which draws the ring on the pickers and fields.
        DarkStyle::apply();
        loadShoot(6);
        auto *model = new ReportWizardModel(w->store.get(), &w->log);
        ReportWizard wizard(model);
        wizard.show();
        settle(*model);
        QPushButton *exporter = wizard.exportButton();
        QVERIFY(exporter->isEnabled());
        const FocusWalk walk = walkFocus(&wizard);
        QVERIFY2(walk.lost.isEmpty(), qPrintable(walk.lost));
        QVERIFY2(walk.unseen.isEmpty(), qPrintable(QStringLiteral("no focus drawn: ") + walk.unseen.join(QStringLiteral(", "))));
        QStringList names;
        for (const QWidget *reached : walk.reached)
            names.append(reached->accessibleName());
        for (const QString &name : {QStringLiteral("Notes"), QStringLiteral("Aperçu du rapport")})
            QVERIFY2(names.contains(name), qPrintable(names.join(QStringLiteral(", "))));
        QVERIFY(walk.reached.contains(exporter));
        const QImage unfocused = exporter->grab().toImage();
        QVERIFY(tabTo(exporter, &wizard));
        QVERIFY(exporter->grab().toImage() != unfocused);
        QTest::keyClick(exporter, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!model->exported().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!model->exporting(), 30000);
        settle(*model);
    }

    void productionWithoutDays()
    {
        ReportWizardModel *model = new ReportWizardModel(w->store.get(), &w->log);
        ReportWizard wizard(model);
        wizard.show();
        settle(*model);
        QVERIFY(!model->day());
        QCOMPARE(model->pageCount(), 0);
        QVERIFY(!wizard.exportButton()->isEnabled());
        bool notice = false;
        for (QLabel *l : wizard.findChildren<QLabel *>())
            notice |= l->isVisible() && l->text() == QStringLiteral("Aucun jour de tournage : rien à mettre dans le rapport.");
        QVERIFY(notice);
        shoot(wizard, QStringLiteral("wizard-no-day"));
        model->exportReports();
        QVERIFY(!model->exporting());
    }
};

RAVESK_TEST_GUI_MAIN(TestReportWizard)
#include "tst_reportwizard.moc"
