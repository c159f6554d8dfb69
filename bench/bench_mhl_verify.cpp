// bench-module: engine
//
// Verification throughput of a sealed folder, for each checksum, beside the
// checksum tools checking the same files in the same run:
//   bench_mhl_verify [folder] [total MiB] [files] [buffer KiB] [rounds]
// The folder (a temporary one under /var/tmp by default) receives the files,
// is sealed once per algorithm and verified; each verification and each tool
// run starts with the files evicted from the page cache, so every pass reads
// the disk. Each figure is the median of the rounds, the two sides taking
// turns so that a noisy neighbour weighs on both.

#include "BenchFiles.h"

#include "engine/ASCMHL.h"
#include "engine/FileHasher.h"
#include "engine/MHLVerifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace ravesk;

namespace {

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double mibPerSecond(qint64 bytes, qint64 ns)
{
    return ns > 0 ? (double(bytes) / (1024.0 * 1024.0)) / (double(ns) / 1e9) : 0.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    std::unique_ptr<QTemporaryDir> temp;
    QString root;
    if (args.size() > 1) {
        root = args.at(1);
        QDir().mkpath(root);
    } else {
        temp = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/bench_mhl_verify-XXXXXX"));
        root = temp->path();
    }
    const qint64 totalMiB = args.size() > 2 ? args.at(2).toLongLong() : 1024;
    const int fileCount = args.size() > 3 ? args.at(3).toInt() : 16;
    const std::size_t bufferSize = (args.size() > 4 ? args.at(4).toULongLong() : 4096) * 1024;
    const int rounds = std::max(1, args.size() > 5 ? args.at(5).toInt() : 3);
    const qint64 fileSize = totalMiB * 1024 * 1024 / fileCount;

    std::printf("folder %s: %d files of %lld MiB (%lld MiB), buffer %zu KiB, median of %d rounds\n",
                qPrintable(root), fileCount, static_cast<long long>(fileSize >> 20),
                static_cast<long long>(totalMiB), bufferSize / 1024, rounds);

    QStringList paths;
    QStringList relatives;
    std::mt19937_64 random(42);
    for (int i = 0; i < fileCount; ++i) {
        const QString rel = QStringLiteral("Clips/A001C%1.mov").arg(i + 1, 3, 10, QLatin1Char('0'));
        const QString path = root + QLatin1Char('/') + rel;
        if (!writeRandomFile(path, fileSize, random)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        paths << path;
        relatives << rel;
    }
    const qint64 totalBytes = fileSize * fileCount;

    struct Pass
    {
        HashAlgorithm algorithm;
        const char *tool;
        QStringList toolArgs; // before the file names
    };
    const QList<Pass> passes{
        {HashAlgorithm::xxh64, "xxhsum", {QStringLiteral("-H1")}},
        {HashAlgorithm::md5, "md5sum", {}},
        {HashAlgorithm::sha1, "sha1sum", {}},
    };

    std::printf("%-9s %14s %14s %8s\n", "checksum", "Ravesk MiB/s", "tool -c MiB/s", "ratio");
    for (const Pass &pass : passes) {
        // Seal the folder with this algorithm only.
        QDir(root + QStringLiteral("/ascmhl")).removeRecursively();
        QList<ASCMHL::Entry> entries;
        for (int i = 0; i < fileCount; ++i)
            entries.append({relatives.at(i), fileSize, std::nullopt,
                            FileHasher::hash(paths.at(i), pass.algorithm, bufferSize)});
        ASCMHL::writeGeneration(root, entries, pass.algorithm, MHLCreator{}, {},
                                QDateTime::currentDateTimeUtc());

        // The tool's own checksum list of the same files, for its check.
        const QString sums = root + QStringLiteral("/sums.txt");
        QProcess make;
        make.setWorkingDirectory(root);
        make.setStandardOutputFile(sums);
        make.start(QString::fromLatin1(pass.tool), pass.toolArgs + relatives);
        make.waitForFinished(-1);

        std::vector<qint64> oursRuns;
        std::vector<qint64> toolRuns;
        QElapsedTimer timer;
        for (int round = 0; round < rounds; ++round) {
            evictFromPageCache(paths);
            timer.start();
            const MHLCheckResult result = MHLVerifier::verify(root, bufferSize);
            oursRuns.push_back(timer.nsecsElapsed());
            if (result.ok != fileCount) {
                std::fprintf(stderr, "verification failed: %d of %d identical\n", result.ok,
                             fileCount);
                return 1;
            }

            evictFromPageCache(paths);
            QProcess check;
            check.setWorkingDirectory(root);
            check.setStandardOutputFile(QProcess::nullDevice());
            timer.restart();
            check.start(QString::fromLatin1(pass.tool),
                        pass.toolArgs + QStringList{QStringLiteral("-c"), sums});
            check.waitForFinished(-1);
            toolRuns.push_back(timer.nsecsElapsed());
            if (check.exitCode() != 0) {
                std::fprintf(stderr, "%s -c failed\n", pass.tool);
                return 1;
            }
        }
        QFile::remove(sums);
        const qint64 oursNs = median(oursRuns);
        const qint64 toolNs = median(toolRuns);

        const double ours = mibPerSecond(totalBytes, oursNs);
        const double theirs = mibPerSecond(totalBytes, toolNs);
        std::printf("%-9s %14.1f %14.1f %8.2f\n", qPrintable(rawValue(pass.algorithm)), ours, theirs,
                    theirs > 0 ? ours / theirs : 0.0);
    }
    std::printf("ratio = Ravesk / tool (above 1: Ravesk is faster)\n");
    return 0;
}
