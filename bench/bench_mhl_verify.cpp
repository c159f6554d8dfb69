// bench-module: engine
// bench-support: tests
//
// Verification throughput of a sealed folder, for each checksum format a
// history may record, beside the checksum tools checking the same files in
// the same run (xxhsum for the xxHash formats, md5sum, sha1sum, and
// sha512sum for C4, which is a SHA-512 digest), and beside the device's
// bound:
//   bench_mhl_verify [folder] [total MiB] [files] [buffer KiB] [rounds]
// The folder (a temporary one under /var/tmp by default) receives the files,
// is sealed once per algorithm and verified; each verification and each tool
// run starts with the files evicted from the page cache, so every pass reads
// the disk. The bound is the time the folder's device needs to deliver the
// bytes alone: its direct-read throughput measured by fio (when installed) at
// the verifier's block size and reads in flight, in each round beside the two
// others. Each figure is the median of the rounds, the sides taking turns so
// that a noisy neighbour weighs on all. The machine's load is printed at the
// start and the end.
//
// On an emulated disk with a fixed ceiling, run it inside
// bench/throttled-disk, which gives it a folder on such a disk; the disk
// holds the files and the probe, each of the total size (3000 MiB for 1 GiB).

#include "BenchDevices.h"
#include "BenchFiles.h"

#include "HandHistory.h"
#include "engine/ASCMHL.h"
#include "engine/FileHasher.h"
#include "engine/HashFormat.h"
#include "engine/MHLVerifier.h"
#include "platform/DirectReadAhead.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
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

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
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
    std::printf("load average at the start: %s\n", loadAverage().constData());
    const DirectReadAhead shape(bufferSize);
    // The probe reads as many bytes as a verification: what a device (or an
    // emulated ceiling) gives at once when reads start weighs the more the
    // fewer bytes follow, so a shorter probe would overstate the rate.
    const qint64 probeBytes = totalMiB << 20;
    const QString probe = root + QStringLiteral("/.fioprobe");
    const bool withBound = fioRate(probe, true, qint64(shape.blockSize()), 1, probeBytes) > 0;
    if (withBound)
        std::printf("device bound: fio direct reads of %zu KiB, %d in flight, on the folder's file system\n",
                    shape.blockSize() / 1024, MHLVerifier::readsInFlight);
    else
        std::printf("no fio: no device bound\n");
    std::printf("the verifier's buffers: at most %.1f MiB (%d reads in flight, %d more while a second lane hashes)\n",
                double(DirectReadAhead::memoryBytesFor(MHLVerifier::readsInFlight)
                       + DirectReadAhead::memoryBytesFor(MHLVerifier::secondLaneReads))
                    / (1024.0 * 1024.0),
                MHLVerifier::readsInFlight, MHLVerifier::secondLaneReads);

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
        HashFormat format;
        const char *tool;
        QStringList toolArgs; // before the file names
        std::optional<HashAlgorithm> written; // what the station seals with; else a history made by hand
    };
    const QList<Pass> passes{
        {HashFormat::xxh64, "xxhsum", {QStringLiteral("-H1")}, HashAlgorithm::xxh64},
        {HashFormat::md5, "md5sum", {}, HashAlgorithm::md5},
        {HashFormat::sha1, "sha1sum", {}, HashAlgorithm::sha1},
        {HashFormat::xxh3, "xxhsum", {QStringLiteral("-H3")}, std::nullopt},
        {HashFormat::xxh128, "xxhsum", {QStringLiteral("-H2")}, std::nullopt},
        {HashFormat::c4, "sha512sum", {}, std::nullopt},
    };

    std::printf("%-9s %14s %14s %8s %12s %9s\n", "checksum", "Ravesk MiB/s", "tool -c MiB/s", "ratio",
                "bound MiB/s", "of bound");
    for (const Pass &pass : passes) {
        // Seal the folder with this format only.
        QDir(root + QStringLiteral("/ascmhl")).removeRecursively();
        if (pass.written) {
            QList<ASCMHL::Entry> entries;
            for (int i = 0; i < fileCount; ++i)
                entries.append({relatives.at(i), fileSize, std::nullopt,
                                FileHasher::hash(paths.at(i), *pass.written, bufferSize)});
            ASCMHL::writeGeneration(root, entries, *pass.written, MHLCreator{}, {},
                                    QDateTime::currentDateTimeUtc());
        } else {
            QList<ravesk::test::HandListed> listed;
            for (int i = 0; i < fileCount; ++i)
                listed.append({relatives.at(i),
                               {{elementName(pass.format), FileHasher::hash(paths.at(i), pass.format, bufferSize)}}});
            if (!ravesk::test::writeHandHistory(root, {{QStringLiteral("0001_x.mhl"), ravesk::test::handManifest(listed)}})) {
                std::fprintf(stderr, "cannot seal %s\n", qPrintable(root));
                return 1;
            }
        }

        // The tool's own checksum list of the same files, for its check.
        const QString sums = root + QStringLiteral("/sums.txt");
        QProcess make;
        make.setWorkingDirectory(root);
        make.setStandardOutputFile(sums);
        make.start(QString::fromLatin1(pass.tool), pass.toolArgs + relatives);
        make.waitForFinished(-1);

        std::vector<qint64> oursRuns;
        std::vector<qint64> toolRuns;
        std::vector<qint64> boundRuns; // the time the device needs for the bytes, at its measured rate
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

            if (withBound) {
                evictFromPageCache({probe});
                const double mbPerSecond = fioRate(probe, false, qint64(shape.blockSize()),
                                                   MHLVerifier::readsInFlight, probeBytes);
                boundRuns.push_back(mbPerSecond > 0 ? qint64(double(totalBytes) / (mbPerSecond * 1e6) * 1e9) : 0);
            }
        }
        QFile::remove(sums);
        const qint64 oursNs = median(oursRuns);
        const qint64 toolNs = median(toolRuns);

        const double ours = mibPerSecond(totalBytes, oursNs);
        const double theirs = mibPerSecond(totalBytes, toolNs);
        const double bound = withBound ? mibPerSecond(totalBytes, median(boundRuns)) : 0.0;
        std::printf("%-9s %14.1f %14.1f %8.2f %12.1f %9.2f\n", qPrintable(elementName(pass.format)), ours,
                    theirs, theirs > 0 ? ours / theirs : 0.0, bound, bound > 0 ? ours / bound : 0.0);
    }
    QFile::remove(probe);
    std::printf("ratio = Ravesk / tool (above 1: Ravesk is faster); of bound = Ravesk / device bound\n");
    std::printf("load average at the end: %s\n", loadAverage().constData());
    return 0;
}
