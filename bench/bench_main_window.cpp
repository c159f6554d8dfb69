// bench-module: app
// bench-support: tests
//
// The main window over a large library.
//   - Start-up: from the start of a fresh process to the main window's
//      first paint, with a library of 100,000 clips on disk (the library's
//      decoding included). Reference: decoding the same library file alone,
//      in this process.
//   - The longest stall of the main thread, seen by a 1 ms heartbeat, while
//      the main window (toolbar pill and status bar included) follows a real
//      offload of 20,000 small files to two destinations; the event the
//      main thread was handling the longest meanwhile (with the events inside
//      it that took a quarter of that or more; a queued call named by the
//      function it runs), and the one that used the processor longest.
//      Reference: the same heartbeat with the window open and nothing
//      running.
//
// Usage: bench_main_window [clips] [files]   (defaults 100000 and 20000)
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise;
// everything is made in a private home under /tmp and removed.

#include "EventTrace.h"
#include "FakeStation.h"
#include "FixtureLibrary.h"
#include "Heartbeat.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RootView.h"
#include "app/RaveskApp.h"
#include "model/AppPaths.h"
#include "model/Library.h"
#include "model/LibraryStore.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace ravesk;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void setHome(const QString &home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
}

// Prints "painted" on the first paint of the main window's content, then
// leaves at once.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // After this paint has been drawn.
            QTimer::singleShot(0, [] {
                std::printf("painted\n");
                std::fflush(stdout);
                ::_exit(0);
            });
        }
        return false;
    }
};

// The child process: the real program's start, measured until its window
// paints.
int startChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    RaveskApp::prepareApplication();
    RaveskApp ravesk;
    FirstPaint watch;
    if (!ravesk.start()) {
        std::fprintf(stderr, "the application did not start (another one holds the support folder)\n");
        return 1;
    }
    auto *window = static_cast<MainWindow *>(ravesk.mainWindow());
    window->root()->installEventFilter(&watch);
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return startChild(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int clips = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int files = argc > 2 ? std::atoi(argv[2]) : 20000;

    QTemporaryDir home(QStringLiteral("/tmp/bench-main-window-XXXXXX"));
    setHome(home.path());
    TracingApplication app(argc, argv);
    // Only the longest event matters here: every top-level event over 2 ms
    // is kept, and the longest printed.
    app.threshold = 2;

    // --- 1. Start-up ---------------------------------------------------------
    {
        test::FixtureShape shape;
        shape.days = std::max(3, clips / 5000);
        shape.cards = std::max(4, clips / 500);
        shape.clips = clips;
        LibraryStore store;
        store.setLibrary(test::fixtureLibrary(shape));
        if (!store.saveNow()) {
            std::fprintf(stderr, "the store could not write the library\n");
            return 1;
        }
    }
    const QString file = AppPaths::support() + QStringLiteral("/bibliotheque.json");
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    std::vector<double> decode;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        const std::optional<Library> lib = Library::fromFileData(bytes);
        decode.push_back(t.nsecsElapsed() / 1e6);
        if (!lib) {
            std::fprintf(stderr, "the library the store wrote (%d clips, %.1f MB) does not decode\n", clips,
                         bytes.size() / 1e6);
            return 1;
        }
    }
    std::printf("library: %d clips, %.1f MB\n", clips, bytes.size() / 1e6);

    std::vector<double> startup;
    for (int i = 0; i < 5; ++i) {
        QDir(AppPaths::support()).remove(QStringLiteral("ravesk.lock"));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        bool painted = false;
        while (child.waitForReadyRead(20000))
            if (child.readAll().contains("painted")) {
                painted = true;
                break;
            }
        const double ms = t.nsecsElapsed() / 1e6;
        child.waitForFinished(20000);
        if (!painted) {
            std::fprintf(stderr, "the window never painted\n");
            return 1;
        }
        startup.push_back(ms);
    }
    std::printf("process start to main window painted: %8.1f ms (median of 5, best %.1f)\n", median(startup),
                *std::min_element(startup.begin(), startup.end()));
    std::printf("reference, decoding the file alone:    %8.1f ms (median of 3)\n", median(decode));

    // --- 2. The window following an offload ------------------------------------
    QDir(AppPaths::support()).removeRecursively();
    test::FakeStation station;
    test::AcceptingConfirmation confirmation;
    AppEnvironment::Services services = station.services(&confirmation);
    AppEnvironment env(services);
    {
        LibraryStore &store = env.store();
        store.setLibrary(test::fixtureLibrary());
        Project p = store.project();
        const QString disks = home.filePath(QStringLiteral("disques"));
        QDir().mkpath(disks + QStringLiteral("/RAID"));
        QDir().mkpath(disks + QStringLiteral("/NAVETTE"));
        p.destinations[0].path = disks + QStringLiteral("/RAID");
        p.destinations[1].path = disks + QStringLiteral("/NAVETTE");
        p.autoStart = false;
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
    MainWindow window(env);
    window.show();

    {
        Heartbeat idle;
        QEventLoop loop;
        // Traced as the offload is, so that both bear the tracing's cost.
        app.tracing = true;
        idle.start();
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        std::printf("window open, nothing running:          %8.1f ms longest gap over 2 s\n", idle.worstGap);
    }

    Heartbeat beat;
    QElapsedTimer t;
    t.start();
    WorkflowRun *run = env.workflows().start(QUrl::fromLocalFile(card), QStringLiteral("CARTE"), QStringLiteral("A"),
                                             QStringLiteral("A099"), false, std::nullopt);
    if (!run) {
        std::fprintf(stderr, "the offload did not start\n");
        return 1;
    }
    beat.start();
    app.slow.clear();
    app.tracing = true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        const JobRecord *backup = run->backup();
        if (backup && !isActive(backup->state()))
            loop.quit();
    });
    poll.start();
    loop.exec();
    beat.stop();
    app.tracing = false;
    std::printf("offload of %d files followed by the window: %8.1f ms longest main-thread stall (%.1f s copy)\n",
                files, beat.worstGap, t.nsecsElapsed() / 1e9);
    // The longest top-level event, with what it held inside.
    qsizetype longest = -1;
    for (qsizetype i = 0; i < app.slow.size(); ++i)
        if (app.slow.at(i).depth == 0 && (longest < 0 || app.slow.at(i).ms > app.slow.at(longest).ms))
            longest = i;
    // On a shared machine the longest by the clock may be one that waited
    // for a processor: the one that worked longest is named too.
    qsizetype busiest = -1;
    for (qsizetype i = 0; i < app.slow.size(); ++i)
        if (app.slow.at(i).depth == 0 && (busiest < 0 || app.slow.at(i).cpu > app.slow.at(busiest).cpu))
            busiest = i;
    if (longest < 0) {
        std::printf("  no event of the main thread took over %.0f ms\n", app.threshold);
    } else {
        std::printf("  longest event: %.1f ms (%.1f on the processor) %s\n", app.slow.at(longest).ms,
                    app.slow.at(longest).cpu, qPrintable(app.named(app.slow.at(longest))));
        for (qsizetype i = longest + 1; i < app.slow.size() && app.slow.at(i).depth > 0; ++i)
            std::printf("  %*s%.1f ms (%.1f on the processor) %s\n", 2 * app.slow.at(i).depth, "",
                        app.slow.at(i).ms, app.slow.at(i).cpu, qPrintable(app.named(app.slow.at(i))));
        if (busiest != longest)
            std::printf("  longest on the processor: %.1f ms (%.1f on the processor) %s\n", app.slow.at(busiest).ms,
                        app.slow.at(busiest).cpu, qPrintable(app.named(app.slow.at(busiest))));
    }
    env.workflows().suspendAll();
    return 0;
}
