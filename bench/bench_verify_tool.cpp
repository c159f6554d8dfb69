// bench-module: screens
//
// The disk verification tool while it checks a large sealed folder: the
// longest stall of the main thread (a 1 ms heartbeat) with the tool's sheet
// shown and following the check, beside the same heartbeat with the window
// idle; and the check's time beside the verifier called alone on the same
// files, caches dropped before each.
//   bench_verify_tool [total MiB] [files]      (defaults 1024 and 64)
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "Heartbeat.h"

#include "BenchFiles.h"

#include "engine/ASCMHL.h"
#include "engine/FileHasher.h"
#include "engine/MHLVerifier.h"
#include "model/AppLog.h"
#include "screens/settings/VerifyController.h"
#include "screens/settings/VerifyView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

#include <fcntl.h>
#include <unistd.h>

using namespace ravesk;

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 totalMiB = args.size() > 1 ? args.at(1).toLongLong() : 1024;
    const int fileCount = args.size() > 2 ? args.at(2).toInt() : 64;
    const qint64 fileSize = totalMiB * 1024 * 1024 / fileCount;

    QTemporaryDir temp(QStringLiteral("/var/tmp/bench_verify_tool-XXXXXX"));
    const QString root = temp.path();
    QStringList paths;
    QList<ASCMHL::Entry> entries;
    std::mt19937_64 random(7);
    for (int i = 0; i < fileCount; ++i) {
        const QString rel = QStringLiteral("CLIPS/A001C%1.MOV").arg(i + 1, 3, 10, QLatin1Char('0'));
        const QString path = root + QLatin1Char('/') + rel;
        if (!writeRandomFile(path, fileSize, random)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        paths << path;
        entries.append({rel, fileSize, std::nullopt, FileHasher::hash(path, HashAlgorithm::xxh64, 8 << 20)});
    }
    ASCMHL::writeGeneration(root, entries, HashAlgorithm::xxh64, MHLCreator{}, {}, QDateTime::currentDateTimeUtc());
    std::printf("folder: %d files, %lld MiB, sealed with xxHash64\n", fileCount, static_cast<long long>(totalMiB));

    // The window idle: what the heartbeat sees with nothing to do.
    AppLog log;
    VerifyController controller(&log);
    VerifyView view(controller);
    view.resize(VerifyView::sheetWidth, 700);
    view.show();
    {
        Heartbeat idle;
        idle.start();
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        idle.stop();
        std::printf("window idle:                    %6.1f ms longest main-thread gap over 2 s\n", idle.worstGap);
    }

    // The tool's check, its sheet shown.
    evictFromPageCache(paths);
    controller.setRoot(root);
    Heartbeat beat;
    QElapsedTimer clock;
    clock.start();
    beat.start();
    controller.start();
    QEventLoop loop;
    QObject::connect(&controller, &VerifyController::changed, &loop, [&] {
        if (!controller.running())
            loop.quit();
    });
    loop.exec();
    beat.stop();
    const double toolMs = clock.nsecsElapsed() / 1e6;
    if (!controller.result() || controller.result()->ok != fileCount) {
        std::fprintf(stderr, "the check did not find every file identical\n");
        return 1;
    }
    std::printf("tool's check, sheet shown:      %6.1f ms longest main-thread stall; %.0f ms, %d progress updates\n",
                beat.worstGap, toolMs, controller.progressUpdates());

    // The verifier alone on the same files.
    evictFromPageCache(paths);
    clock.restart();
    const MHLCheckResult alone = MHLVerifier::verify(root, std::size_t(VerifyController::blockSize()));
    const double aloneMs = clock.nsecsElapsed() / 1e6;
    std::printf("verifier alone:                 %.0f ms (%d/%d identical); the tool takes %.2fx\n", aloneMs, alone.ok,
                alone.total, aloneMs > 0 ? toolMs / aloneMs : 0.0);
    return 0;
}
