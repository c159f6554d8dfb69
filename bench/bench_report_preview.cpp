// bench-module: screens
// bench-support: tests
//
// The report wizard's live preview of a whole production of many clips.
//   - Memory: the resident memory of the process with the wizard open on
//     the whole production, less that of the same process with the library
//     loaded and no wizard (the idle application); at the first page, after
//     scrolling through the whole report, and at its peak. Reference: what
//     keeping every page as an image would take (a page's bytes times the
//     page count).
//   - Time to the first page on screen: from showing the wizard to the
//     first page drawn and painted into the preview (the layout hands its
//     pages over as it goes), and to the report's page count.
//   - The longest stall of the main thread (1 ms heartbeat) while the
//     preview is laid out and drawn, from the moment the wizard's window is
//     shown and painted (its first paint is timed apart, in a process that
//     has already shown a window, as the application has its main window),
//     and how long closing the wizard in the middle of the drawing holds the
//     main thread.
//   - The layout alone on the calling thread, wall clock and CPU time: the
//     part of the first page's time that grows with the production.
//
// Usage: bench_report_preview [clips] [--trace[=ms]]   (default 20000)
// With --trace, every event the main thread took more than 8 ms (or the
// milliseconds given) to handle is printed after each part, with the events
// inside it that took over a quarter of that: where a stall comes from.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise;
// everything is made in a private home under /tmp and removed.

#include "EventTrace.h"
#include "FixtureLibrary.h"
#include "Heartbeat.h"

#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "model/ToastCenter.h"
#include "platform/Preferences.h"
#include "reports/PDFReport.h"
#include "screens/settings/ReportWizard.h"
#include "screens/settings/ReportWizardModel.h"
#include "ui/DarkStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace ravesk;

namespace {

long statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}

long rssKiB() { return statusKiB("VmRSS:"); }

// Resets the peak resident size the kernel keeps for the process.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double mb(long kib) { return kib / 1024.0; }

// Runs the event loop until `done` holds or `ms` pass. Between events the
// main thread sleeps, as the application's own loop does: a loop that spins
// keeps a core busy, takes it from the workers that draw the pages, and makes
// the scheduler treat the main thread as a processor hog, which stretches
// its stalls. A timer wakes the loop to look at `done` now and then.
bool waitFor(const std::function<bool()> &done, int ms = 600000)
{
    QTimer wake;
    wake.start(5);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

void setHome(const QString &home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const TraceArguments arguments = traceArguments(argc, argv, 20000);
    const int clips = arguments.count;
    const bool trace = arguments.trace;
    const double threshold = arguments.threshold;

    QTemporaryDir home(QStringLiteral("/tmp/bench-report-preview-XXXXXX"));
    setHome(home.path());
    TracingApplication app(argc, argv);
    DarkStyle::apply(); // as the application always is
    app.threshold = threshold;
    Preferences prefs(home.filePath(QStringLiteral("prefs.ini")));
    Preferences::setShared(&prefs);
    prefs.setValue(QStringLiteral("reportsFolder"), home.filePath(QStringLiteral("Rapports")));

    test::FixtureShape shape;
    shape.days = std::max(3, clips / 2000);
    shape.cards = std::max(4, clips / 250);
    shape.clips = clips;
    LibraryStore store;
    store.setLibrary(test::fixtureLibrary(shape));
    Project project = store.project();
    project.workflow.report.scope = ReportScope::project;
    store.setProject(project);
    ToastCenter toasts;
    AppLog log;
    log.setToasts(&toasts);

    // Warm the fonts and the painting once, on a small report, so that the
    // idle figure holds what any window holds.
    {
        PDFReport warm;
        warm.project = store.project();
        warm.days = {store.project().days.first()};
        (void)PDFReport::pageImage(warm.layout(), 0, 1.0);
    }
    // The application at work has shown and painted its main window before
    // the wizard opens: the process's first window (its backing store, the
    // style's pictures, the interface's fonts and their shaping) is paid
    // there, not by the wizard.
    {
        QWidget window;
        auto *box = new QVBoxLayout(&window);
        box->addWidget(new QLabel(QStringLiteral("Bibliothèque — 2 cartes à revoir")));
        auto *combo = new QComboBox;
        combo->addItems({QStringLiteral("Production"), QStringLiteral("Journée")});
        box->addWidget(combo);
        box->addWidget(new QLineEdit(QStringLiteral("Rechercher")));
        box->addWidget(new QCheckBox(QStringLiteral("Vignettes")));
        box->addWidget(new QPushButton(QStringLiteral("Enregistrer")));
        auto *area = new QScrollArea;
        auto *inside = new QLabel(QStringLiteral("A001C001_260303_R1AB.mov\n00:01:05:12"));
        inside->setMinimumSize(800, 1200);
        area->setWidget(inside);
        box->addWidget(area, 1);
        window.resize(1060, 700);
        window.show();
        while (!window.windowHandle() || !window.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window.repaint();
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const long idle = rssKiB();
    std::printf("report preview of %d clips (%d days, %d cards)\n", clips, shape.days, shape.cards);
    std::printf("  idle application (library loaded): %.0f MB resident\n", mb(idle));

    // --- 1. Open the wizard on the whole production --------------------------
    app.tracing = trace;
    resetPeak();
    Heartbeat heart;
    QElapsedTimer opened;
    opened.start();
    auto *model = new ReportWizardModel(&store, &log);
    auto *wizard = new ReportWizard(model);
    bool painted = false;
    QObject::connect(model, &ReportWizardModel::pageDrawn, wizard, [&](int index) {
        if (index == 0)
            QTimer::singleShot(0, [&] { painted = true; }); // after the preview's repaint
    });
    // The layout hands its pages over as it goes: the count is the
    // report's once it ends.
    double countKnownMs = -1;
    QObject::connect(model, &ReportWizardModel::previewChanged, wizard, [&] {
        if (countKnownMs < 0 && !model->rendering() && model->pageCountFinal())
            countKnownMs = opened.nsecsElapsed() / 1e6;
    });
    wizard->show();
    // The window is made and painted first, as a page's layout starts: a new
    // window's first paint comes before any page and is not part of the
    // pages coming; it is timed apart, as the jobs screen's bench does.
    while (!wizard->windowHandle() || !wizard->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    const double shownMs = opened.nsecsElapsed() / 1e6;
    const bool pageBeforeHeartbeat = model->pageReady(0);
    heart.start();
    if (!waitFor([&] { return painted; })) {
        std::printf("  the first page never came\n");
        return 1;
    }
    const double firstPageMs = opened.nsecsElapsed() / 1e6;
    waitFor([&] { return model->settled(); });
    const int pages = model->pageCount();
    const long atFirst = rssKiB();
    const QImage sample = model->page(0);
    const double pageMB = sample.sizeInBytes() / 1048576.0;
    std::printf("  wizard shown and painted in %.1f ms%s\n", shownMs,
                pageBeforeHeartbeat ? " (its first page already drawn: the stall below misses it)" : "");
    std::printf("  first page on screen: %.0f ms (%d pages laid out, the count known at %.0f ms, %.0f ms of layout"
                " and drawing in all)\n",
                firstPageMs, pages, countKnownMs, opened.nsecsElapsed() / 1e6);
    std::printf("  pages held: %d of %d, %.1f MB each (%dx%d)\n", model->keptPages(), pages, pageMB,
                sample.width(), sample.height());
    std::printf("  memory above idle at the first page: %.0f MB\n", mb(atFirst - idle));
    app.print("opening and first pages");

    // --- 2. Scroll through the whole report, a screen at a time -------------
    QScrollBar *bar = wizard->preview()->verticalScrollBar();
    const int step = std::max(1, bar->pageStep());
    QElapsedTimer scrolling;
    scrolling.start();
    int screens = 0;
    for (int v = 0; v <= bar->maximum(); v += step * std::max(1, pages / 40)) {
        bar->setValue(v);
        waitFor([&] { return model->settled(); });
        ++screens;
    }
    bar->setValue(bar->maximum());
    waitFor([&] { return model->settled(); });
    const long scrolled = rssKiB();
    const long peak = statusKiB("VmHWM:");
    heart.stop();
    std::printf("  scrolled through %d screens to page %d in %.0f ms: %d pages held\n", screens + 1,
                model->lastVisiblePage() + 1, scrolling.nsecsElapsed() / 1e6, model->keptPages());
    std::printf("  memory above idle after scrolling: %.0f MB; peak above idle: %.0f MB (limit 300 MB)\n",
                mb(scrolled - idle), mb(peak - idle));
    std::printf("  reference, every page as an image: %.0f MB\n", pageMB * pages);
    std::printf("  longest main-thread stall while previewing: %.0f ms (%d heartbeats)\n", heart.worstGap,
                heart.ticks);
    app.print("scrolling");

    // --- 3. Close in the middle of drawing -----------------------------------
    ReportOptions o = model->options();
    o.title = QStringLiteral("Bilan de la production");
    model->setOptions(o);
    bar->setValue(0);
    model->setVisiblePages(0, pages - 1); // every page wanted, as a tall view would
    waitFor([&] { return model->pageReady(1); });
    QElapsedTimer closing;
    closing.start();
    delete wizard;
    std::printf("  closing with most of its %d pages left to draw held the main thread %.0f ms\n", pages,
                closing.nsecsElapsed() / 1e6);
    app.print("new title, then closing");
    app.tracing = false;

    // --- 4. The layout alone, on this thread --------------------------------
    {
        const PDFReport report = ReportWizardModel::previewReport(store.project(), store.project().workflow.report,
                                                                  store.project().days.last());
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuMs();
        double firstHanded = -1;
        int handovers = 0;
        const PDFReport::Layout layout = report.layout(nullptr, [&](const PDFReport::Layout &) {
            if (handovers++ == 0)
                firstHanded = t.nsecsElapsed() / 1e6;
        });
        std::printf("  the layout alone: %.0f ms (%.0f ms of this thread's CPU) for %lld blocks on %lld pages;"
                    " its first page handed over at %.0f ms, %d handovers\n",
                    t.nsecsElapsed() / 1e6, threadCpuMs() - cpu, qint64(layout.blocks.size()),
                    qint64(layout.pages.size()), firstHanded, handovers);
    }

    Preferences::setShared(nullptr);
    return 0;
}
