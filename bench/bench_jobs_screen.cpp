// bench-module: screens
// bench-support: tests
//
// The jobs screen following a large card.
//   - The longest stall of the main thread, seen by a 1 ms heartbeat, while
//      the jobs screen shows a real offload of 20,000 small files to two
//      destinations with its per-file list open (every file's row in the
//      list model, the rows that change repainted at each tick).
//   - The engine's time for that offload with the screen shown, beside the
//      same offload with no screen at all, in the same run (closed first,
//      then open, then closed and open again; the best of each is printed).
//
// Usage: bench_jobs_screen [files] [--trace[=ms]]   (default 20000)
// With --trace, every event the main thread took more than 8 ms (or the
// milliseconds given) to handle is printed after each offload, with the
// events inside it that took over a quarter of that: where a stall comes from.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise;
// everything is made in a private home under /tmp and removed.

#include "FakeStation.h"
#include "FixtureLibrary.h"
#include "EventTrace.h"
#include "Heartbeat.h"

#include "app/AppEnvironment.h"
#include "ui/DarkStyle.h"
#include "model/LibraryStore.h"
#include "platform/FileRevealer.h"
#include "platform/Preferences.h"
#include "screens/jobs/FileListModel.h"
#include "screens/jobs/JobTasksView.h"
#include "screens/jobs/JobsScreen.h"
#include "screens/jobs/JobsScreenModel.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QAbstractItemView>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace ravesk;

namespace {

void setHome(const QString &home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
}

// Lets the main thread handle what is pending for a while.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Result
{
    double engineSeconds = 0;
    double worstGapMs = 0;
    int rows = 0;
};

Result offload(AppEnvironment &env, const QString &card, const QString &roll, JobsScreen *screen)
{
    Result r;
    Heartbeat beat;
    WorkflowRun *run = env.workflows().start(QUrl::fromLocalFile(card), QStringLiteral("CARTE"), QStringLiteral("A"),
                                             roll, false, std::nullopt);
    if (!run) {
        std::fprintf(stderr, "the offload did not start\n");
        std::exit(1);
    }
    if (screen) {
        screen->model().clickRun(run);
        for (QAbstractItemView *v : screen->findChildren<QAbstractItemView *>())
            if (v->model() && v->objectName().isEmpty()) {
                v->setObjectName(QString::fromLatin1(v->model()->metaObject()->className()));
                v->viewport()->setObjectName(v->objectName() + QStringLiteral(" viewport"));
            }
    }
    beat.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        const JobRecord *backup = run->backup();
        if (backup && !isActive(backup->state()))
            loop.quit();
    });
    poll.start();
    loop.exec();
    beat.stop();
    r.worstGapMs = beat.worstGap;
    r.engineSeconds = run->backup()->duration().value_or(0);
    if (screen && screen->detail())
        r.rows = screen->detail()->tasks()->files().rowCount();
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const TraceArguments arguments = traceArguments(argc, argv, 20000);
    const int files = arguments.count;
    const bool trace = arguments.trace;
    const double threshold = arguments.threshold;
    QTemporaryDir home(QStringLiteral("/tmp/bench-jobs-screen-XXXXXX"));
    setHome(home.path());
    TracingApplication app(argc, argv);
    app.threshold = threshold;
    DarkStyle::apply();

    test::FakeStation station;
    test::AcceptingConfirmation confirmation;
    AppEnvironment::Services services = station.services(&confirmation);
    AppEnvironment env(services);
    const QString disks = home.filePath(QStringLiteral("disques"));
    {
        LibraryStore &store = env.store();
        store.setLibrary(test::fixtureLibrary());
        Project p = store.project();
        QDir().mkpath(disks + QStringLiteral("/RAID"));
        QDir().mkpath(disks + QStringLiteral("/NAVETTE"));
        p.destinations[0].path = disks + QStringLiteral("/RAID");
        p.destinations[1].path = disks + QStringLiteral("/NAVETTE");
        p.autoStart = false;
        p.workflow.extractMetadata = false;
        p.workflow.transcode = false;
        p.workflow.reportAfter = false;
        store.setProject(p);
    }
    const QString card = home.filePath(QStringLiteral("CARTE"));
    QDir().mkpath(card + QStringLiteral("/CLIPS"));
    QByteArray payload(16 * 1024, 'x');
    for (int i = 0; i < files; ++i) {
        QFile out(card + QStringLiteral("/CLIPS/F%1.bin").arg(i, 6, 10, QLatin1Char('0')));
        out.open(QIODevice::WriteOnly);
        payload[0] = char(i);
        payload[1] = char(i >> 8);
        out.write(payload);
    }

    FakeFileRevealer revealer;
    auto *model = new JobsScreenModel(env.workflows(), env.store(), env.nav(), Preferences::shared(), revealer);
    JobsScreen screen(model);
    screen.resize(1280, 800);

    double bestClosed = 1e9, bestOpen = 1e9, worstGap = 0;
    int rows = 0;
    for (int round = 0; round < 2; ++round) {
        screen.hide();
        app.slow.clear();
        app.tracing = trace;
        const Result closed = offload(env, card, QStringLiteral("C%1").arg(round), nullptr);
        bestClosed = std::min(bestClosed, closed.engineSeconds);
        std::printf("round %d, screen closed: engine %.2f s, longest main-thread stall %.1f ms\n", round + 1,
                    closed.engineSeconds, closed.worstGapMs);
        app.print("screen closed");
        // The screen is open before the card starts: its window is made
        // and painted first (a new window's first paint is not part of
        // following the offload; it is timed apart).
        QElapsedTimer opening;
        opening.start();
        screen.show();
        while (!screen.windowHandle() || !screen.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        std::printf("round %d, screen shown and painted in %.1f ms\n", round + 1, opening.nsecsElapsed() / 1e6);
        settle(200);
        app.print("screen shown");
        app.slow.clear();
        const Result open = offload(env, card, QStringLiteral("O%1").arg(round), &screen);
        bestOpen = std::min(bestOpen, open.engineSeconds);
        worstGap = std::max(worstGap, open.worstGapMs);
        rows = open.rows;
        std::printf("round %d, screen open on the file list (%d rows): engine %.2f s, longest main-thread stall %.1f ms\n",
                    round + 1, open.rows, open.engineSeconds, open.worstGapMs);
        app.print("screen open");
    }
    std::printf("offload of %d files: engine %.2f s with the screen open, %.2f s closed (%+.1f %%); "
                "longest main-thread stall with the file list open %.1f ms (%d rows)\n",
                files, bestOpen, bestClosed, (bestOpen / bestClosed - 1) * 100, worstGap, rows);
    return 0;
}
