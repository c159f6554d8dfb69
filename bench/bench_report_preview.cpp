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
//   - Opening: the wizard is opened over the application's main window
//     (shown and settled first), as the user opens it. The time until its
//     window is shown and painted, and the longest stall of the main thread
//     (1 ms heartbeat) meanwhile: making and showing it is one stall, as the
//     click that opens it would be, its first paint another.
//   - Time to the first page on screen: from opening the wizard to the
//     first page drawn and painted into the preview (the layout hands its
//     pages over as it goes), and to the report's page count.
//   - The longest stall of the main thread (1 ms heartbeat) while the
//     preview is laid out and drawn, from the moment the wizard's window is
//     shown and painted, and the longest while closing the wizard (as its
//     "Fermer" does) in the middle of the drawing.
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

#include "WholeApp.h"

#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "reports/PDFReport.h"
#include "screens/InstallScreens.h"
#include "screens/settings/ReportWizard.h"
#include "screens/settings/ReportWizardModel.h"
#include "ui/DarkStyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>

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

// The page faults the calling thread has taken.
long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The reference for a new window's first paint: writing once over fresh
// memory of `bytes` (as a new window's backing store is, page by page as it
// is first painted), then a second time over the same memory, in ms.
std::pair<double, double> firstAndSecondWrite(size_t bytes)
{
    void *memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return {-1, -1};
    QElapsedTimer t;
    t.start();
    std::memset(memory, 0x20, bytes);
    const double first = t.nsecsElapsed() / 1e6;
    t.restart();
    std::memset(memory, 0x30, bytes);
    const double second = t.nsecsElapsed() / 1e6;
    ::munmap(memory, bytes);
    return {first, second};
}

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
    installScreens();
    test::WholeApp whole;
    whole.begin();
    Preferences::shared().setValue(QStringLiteral("reportsFolder"), home.filePath(QStringLiteral("Rapports")));
    AppEnvironment &env = whole.build();
    LibraryStore &store = env.store();

    test::FixtureShape shape;
    shape.days = std::max(3, clips / 2000);
    shape.cards = std::max(4, clips / 250);
    shape.clips = clips;
    store.setLibrary(test::fixtureLibrary(shape));
    Project project = store.project();
    project.workflow.report.scope = ReportScope::project;
    store.setProject(project);

    // Warm the fonts and the painting once, on a small report, so that the
    // idle figure holds what any window holds.
    {
        PDFReport warm;
        warm.project = store.project();
        warm.days = {store.project().days.first()};
        (void)PDFReport::pageImage(warm.layout(), 0, 1.0);
    }
    // The wizard opens over the application's main window, shown and settled
    // first, as the user opens it: the process's first window (its backing
    // store, the style's pictures, the interface's fonts) is the main window's.
    if (!whole.show()) {
        std::printf("the main window was never shown\n");
        return 1;
    }
    waitFor([] { return false; }, 1500);
    QCoreApplication::processEvents();
    const long idle = rssKiB();
    std::printf("report preview of %d clips (%d days, %d cards)\n", clips, shape.days, shape.cards);
    std::printf("  idle application (library loaded): %.0f MB resident\n", mb(idle));

    // --- 1. Open the wizard on the whole production --------------------------
    app.tracing = trace;
    resetPeak();
    Heartbeat heart;
    // The opening's own stalls: making and showing the wizard is one (as a
    // click that opens it would be), its first paint another.
    Heartbeat opening;
    opening.start();
    const long faultsBefore = pageFaults();
    QElapsedTimer opened;
    opened.start();
    env.nav().setReportShown(true); // as the menu's "Rapport…" does
    auto *wizard = whole.window->findChild<ReportWizard *>();
    if (!wizard) {
        std::printf("the wizard did not open\n");
        return 1;
    }
    ReportWizardModel *model = &wizard->model();
    const double madeMs = opened.nsecsElapsed() / 1e6;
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
    // The window is made and painted first, as a page's layout starts: a new
    // window's first paint comes before any page and is not part of the
    // pages coming; it is timed apart, as the jobs screen's bench does.
    while (!wizard->windowHandle() || !wizard->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double exposedMs = opened.nsecsElapsed() / 1e6;
    const long openingFaults = pageFaults() - faultsBefore;
    QCoreApplication::processEvents();
    const double shownMs = opened.nsecsElapsed() / 1e6;
    opening.stopCountingLast();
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
    std::printf("  wizard shown and painted in %.1f ms (made and shown at %.1f, painted at %.1f);"
                " longest stall while opening: %.1f ms%s\n",
                shownMs, madeMs, exposedMs, opening.worstGap,
                pageBeforeHeartbeat ? " (its first page already drawn: the stall below misses it)" : "");
    {
        const QSize window = wizard->size() * wizard->devicePixelRatio();
        const size_t backing = size_t(window.width()) * size_t(window.height()) * 4;
        const auto [first, second] = firstAndSecondWrite(backing);
        std::printf("  page faults while opening: %ld; reference, writing over fresh memory the size of the window's"
                    " backing store (%.1f MB): %.1f ms the first time, %.2f ms the second\n",
                    openingFaults, backing / 1048576.0, first, second);
    }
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
    // Closed as its "Fermer" does: the window goes, then the wizard is
    // deleted from the event loop.
    QPointer<ReportWizard> open = wizard;
    Heartbeat closing;
    closing.start();
    wizard->reject();
    waitFor([&] { return open.isNull(); });
    closing.stopCountingLast();
    std::printf("  closing with most of its %d pages left to draw held the main thread %.0f ms at most\n", pages,
                closing.worstGap);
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
