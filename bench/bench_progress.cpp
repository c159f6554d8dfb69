// bench-module: workflow
//
// Does carrying the copy engine's progress to the main thread slow the copy?
// Offloads a card of many small files (20,000 of 4 KiB by default) to two
// destinations with read-back, source re-read and ASC MHL sealing, twice
// each way, alternating: the engine alone on a thread with a progress
// function that does nothing (the reference), and the same offload started
// through the workflow center, with its main-thread consumer applying every
// report it takes to the backup job while the event loop also runs the
// center's timers. Prints each time, the median of each, and the difference.
// Run it in a RAM folder (/dev/shm) to see the engine at its fastest, where
// any cost of the consumer would show most.
//
// Usage: bench_bench_progress [files] [bytesPerFile] [rounds] [workFolder]
//        (default 20000 4096 3 and the current folder)

#include "engine/OffloadEngine.h"
#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "model/ToastCenter.h"
#include "workflow/WorkflowCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

using namespace ravesk;

namespace {

// CPU seconds of the whole process (every thread), less sensitive than the
// wall clock to other work on a busy station.
double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void makeCard(const QString &root, int files, int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < files; ++i) {
        const QString dir = root + QStringLiteral("/DCIM/%1").arg(i / 500, 3, 10, QLatin1Char('0'));
        if (i % 500 == 0)
            QDir().mkpath(dir);
        for (int k = 0; k < size; ++k)
            data[k] = char((i * 31 + k * 7) & 0xff);
        QFile f(dir + QStringLiteral("/F%1.dat").arg(i, 6, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }
}

OffloadRequest requestFor(const QString &card, const QStringList &dests)
{
    OffloadRequest r;
    r.sourceRoot = card;
    r.destinations = dests;
    r.bufferSize = 8 * 1024 * 1024;
    r.creator.role = QStringLiteral("DIT");
    return r;
}

double engineAlone(const QString &card, const QStringList &dests)
{
    OffloadEngine engine;
    QElapsedTimer t;
    t.start();
    OffloadOutcome out;
    std::thread worker([&] { out = engine.run(requestFor(card, dests), [](const OffloadProgress &) {}); });
    worker.join();
    const double s = t.nsecsElapsed() / 1e9;
    if (!out.errors.isEmpty())
        std::fprintf(stderr, "engine errors: %s\n", qPrintable(out.errors.first()));
    return s;
}

double throughCenter(WorkflowCenter &center, LibraryStore &store, const QString &card, const QStringList &dests,
                     int &reportsApplied)
{
    Project p = store.project();
    p.destinations.clear();
    for (const QString &d : dests) {
        DestinationConfig c;
        c.path = d;
        p.destinations.append(c);
    }
    p.namingTemplate = QString(); // the folders themselves, as for the engine alone
    p.workflow.extractMetadata = false;
    p.workflow.reportAfter = false;
    store.setProject(p);

    QElapsedTimer t;
    t.start();
    WorkflowRun *run = center.start(QUrl::fromLocalFile(card), QStringLiteral("CARD"), QStringLiteral("A"),
                                    QStringLiteral("A001"), false, std::nullopt);
    reportsApplied = 0;
    QObject::connect(run->backup(), &JobRecord::changed, run, [&reportsApplied] { ++reportsApplied; });
    QEventLoop loop;
    QObject::connect(run, &WorkflowRun::changed, &loop, [&] {
        if (!run->isActive())
            loop.quit();
    });
    loop.exec();
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    // A private home: the library and journal of the run go there.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int size = argc > 2 ? std::atoi(argv[2]) : 4096;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const QString folder = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QDir::currentPath();

    QTemporaryDir work(folder + QStringLiteral("/bench_progress_XXXXXX"));
    const QString card = work.path() + QStringLiteral("/card");
    std::printf("card: %d files of %d bytes, two destinations, read-back, source re-read, MHL\n", files, size);
    makeCard(card, files, size);

    LibraryStore store;
    AppLog log;
    ToastCenter toasts;
    log.setToasts(&toasts);
    WorkflowCenter center(&store, &log);
    center.gate().setPollIntervalMs(10);

    QList<double> alone, withCenter, cpuAlone, cpuCenter;
    for (int round = 0; round < rounds; ++round) {
        const QString base = work.path() + QStringLiteral("/r%1").arg(round);
        double cpu0 = cpuSeconds();
        const double a = engineAlone(card, {base + "/alone1", base + "/alone2"});
        const double ca = cpuSeconds() - cpu0;
        int applied = 0;
        cpu0 = cpuSeconds();
        const double c = throughCenter(center, store, card, {base + "/center1", base + "/center2"}, applied);
        const double cc = cpuSeconds() - cpu0;
        std::printf("round %d: engine alone %.2f s (CPU %.2f s), with the workflow center %.2f s (CPU %.2f s, %d "
                    "changes of the backup job)\n",
                    round + 1, a, ca, c, cc, applied);
        cpuAlone.append(ca);
        cpuCenter.append(cc);
        std::fflush(stdout);
        alone.append(a);
        withCenter.append(c);
        QDir(base).removeRecursively();
    }
    std::sort(alone.begin(), alone.end());
    std::sort(withCenter.begin(), withCenter.end());
    const double ma = alone.at(alone.size() / 2), mc = withCenter.at(withCenter.size() / 2);
    std::printf("median: engine alone %.2f s (%.0f files/s), with the workflow center %.2f s (%.0f files/s): %+.1f %%\n",
                ma, files / ma, mc, files / mc, (mc / ma - 1) * 100);
    std::sort(cpuAlone.begin(), cpuAlone.end());
    std::sort(cpuCenter.begin(), cpuCenter.end());
    const double pa = cpuAlone.at(cpuAlone.size() / 2), pc = cpuCenter.at(cpuCenter.size() / 2);
    std::printf("median CPU: engine alone %.2f s, with the workflow center %.2f s: %+.1f %%\n", pa, pc,
                (pc / pa - 1) * 100);
    return 0;
}
