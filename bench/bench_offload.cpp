// bench-module: engine
//
// Offload throughput of the copy engine to two destinations, in each
// verification mode, measured in the same run beside:
//   - each device's direct-I/O ceilings, measured alone by fio at the block
//     size and queue depth the engine uses, which give the lower bound of a
//     run: over all devices, the bytes that device must move divided by its
//     throughput (volumes whose bytes end on one physical device, such as
//     loop images in one file system, count as that one device);
//   - the naive way with the same proof: cp of the same tree to each
//     destination, sync, then xxhsum of the card and of every copy with the
//     caches dropped.
// Caches are dropped before every measurement (needs root; without it the
// figures are printed with a warning).
//
//   bench_offload [--work DIR] [--card DIR] [--dest1 DIR] [--dest2 DIR]
//                 [--large-gib G] [--large-files N] [--small-count N]
//                 [--small-kib K] [--block-mib B] [--probe-mib M]
//                 [--skip-large] [--skip-small] [--mhl] [--repeat R]
//                 [--engine-only]
//   Defaults: a 4 GiB card of 8 files, a card of 20000 files of 64 KiB,
//   8 MiB blocks, 1024 MiB fio probes, everything under a fresh folder in
//   /tmp; --card/--dest1/--dest2 put the card and the destinations on other
//   volumes (for example loop-mounted images). --repeat runs the whole
//   sequence R times, round-robin, and also prints the medians: on a shared
//   disk single figures are noisy. --engine-only leaves out the ceilings
//   and the naive way, to compare the engine's modes over many rounds.
//   Everything made is removed.

#include "BenchDevices.h"

#include "engine/DestinationWorkers.h"
#include "engine/OffloadEngine.h"
#include "platform/AlignedBuffer.h"
#include "platform/DirectIo.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace ravesk;

namespace {

struct Options
{
    QString work;
    QString card, dest1, dest2;
    qint64 largeGiB = 4;
    int largeFiles = 8;
    int smallCount = 20000;
    qint64 smallKiB = 64;
    qint64 blockMiB = 8;
    qint64 probeMiB = 1024;
    int repeat = 1;
    bool skipLarge = false, skipSmall = false, mhl = false, engineOnly = false;
};

Options parse(const QStringList &a)
{
    Options o;
    for (int i = 1; i < a.size(); ++i) {
        const QString k = a.at(i);
        const QString v = i + 1 < a.size() ? a.at(i + 1) : QString();
        if (k == QLatin1String("--skip-large")) o.skipLarge = true;
        else if (k == QLatin1String("--skip-small")) o.skipSmall = true;
        else if (k == QLatin1String("--mhl")) o.mhl = true;
        else if (k == QLatin1String("--engine-only")) o.engineOnly = true;
        else {
            ++i;
            if (k == QLatin1String("--work")) o.work = v;
            else if (k == QLatin1String("--card")) o.card = v;
            else if (k == QLatin1String("--dest1")) o.dest1 = v;
            else if (k == QLatin1String("--dest2")) o.dest2 = v;
            else if (k == QLatin1String("--large-gib")) o.largeGiB = v.toLongLong();
            else if (k == QLatin1String("--large-files")) o.largeFiles = v.toInt();
            else if (k == QLatin1String("--small-count")) o.smallCount = v.toInt();
            else if (k == QLatin1String("--small-kib")) o.smallKiB = v.toLongLong();
            else if (k == QLatin1String("--block-mib")) o.blockMiB = v.toLongLong();
            else if (k == QLatin1String("--probe-mib")) o.probeMiB = v.toLongLong();
            else if (k == QLatin1String("--repeat")) o.repeat = std::max(1, v.toInt());
        }
    }
    return o;
}

bool g_canDrop = true;

void dropCaches()
{
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (!f.open(QIODevice::WriteOnly) || f.write("3\n") != 2)
        g_canDrop = false;
}

double run(const QString &program, const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program + QLatin1Char(' ') + args.join(QLatin1Char(' '))));
    return double(t.nsecsElapsed()) / 1e9;
}

void writeFile(const QString &path, qint64 size, std::mt19937_64 &rng, std::vector<char> &pattern)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min<qint64>(qint64(pattern.size()), size - done);
        const uint64_t v = rng(); // every chunk differs
        std::memcpy(pattern.data(), &v, sizeof v);
        f.write(pattern.data(), n);
        done += n;
    }
}

// What each device can do alone, at the engine's block size and queue depth.
struct Ceilings
{
    double cardRead = 0;
    double destWrite[2] = {0, 0}, destRead[2] = {0, 0}; // MB/s
};

Ceilings measureCeilings(const Options &o, const QString &card, const QString &d1, const QString &d2,
                         qint64 blockBytes, int depth)
{
    Ceilings c;
    const qint64 bytes = std::max<qint64>(blockBytes * 8, o.probeMiB << 20) / blockBytes * blockBytes;
    const QString probe = card + QStringLiteral("/.fioprobe");
    fioRate(probe, true, blockBytes, depth, bytes); // lays the file out
    dropCaches();
    c.cardRead = fioRate(probe, false, blockBytes, depth, bytes);
    QFile::remove(probe);
    const QString dests[2] = {d1, d2};
    for (int k = 0; k < 2; ++k) {
        const QString p = dests[k] + QStringLiteral("/.fioprobe");
        c.destWrite[k] = fioRate(p, true, blockBytes, depth, bytes);
        dropCaches();
        c.destRead[k] = fioRate(p, false, blockBytes, depth, bytes);
        QFile::remove(p);
    }
    return c;
}

// The device that finally holds the bytes of a folder: its file system's
// device, or for a loop device, the device holding its image, followed down.
dev_t physicalDevice(const QString &folder)
{
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return 0;
    dev_t dev = st.st_dev;
    for (int depth = 0; depth < 4; ++depth) {
        QFile backing(QStringLiteral("/sys/dev/block/%1:%2/loop/backing_file").arg(major(dev)).arg(minor(dev)));
        if (!backing.open(QIODevice::ReadOnly))
            break;
        const QByteArray image = backing.readAll().trimmed();
        if (::stat(image.constData(), &st) != 0)
            break;
        dev = st.st_dev;
    }
    return dev;
}

// The shortest time a run can take: over all devices, the bytes that
// device must move divided by its throughput. The card is read once, and
// once more for the source re-read; each destination written once, and read
// once more for the read-back. Volumes whose bytes end on one device (loop
// images in one file system, folders of one disk) share its time: their
// times add up.
double lowerBound(const Ceilings &c, double mb, bool readBack, bool reRead, const dev_t devices[3])
{
    const double times[3] = {mb * (reRead ? 2 : 1) / c.cardRead,
                             mb / c.destWrite[0] + (readBack ? mb / c.destRead[0] : 0),
                             mb / c.destWrite[1] + (readBack ? mb / c.destRead[1] : 0)};
    double bound = 0;
    for (int i = 0; i < 3; ++i) {
        double shared = 0;
        for (int j = 0; j < 3; ++j)
            if (devices[j] == devices[i])
                shared += times[j];
        bound = std::max(bound, shared);
    }
    return bound;
}

struct Mode
{
    const char *name;
    VerifyMode verify;
    bool reRead;
};

constexpr Mode modes[] = {
    {"read-back + source re-read", VerifyMode::readBack, true},
    {"read-back", VerifyMode::readBack, false},
    {"source only", VerifyMode::sourceOnly, false},
};
constexpr int modeCount = int(sizeof modes / sizeof modes[0]);

void clearFolder(const QString &path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

QStringList filesUnder(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

// cp to each destination, sync, then xxhsum of the card and both copies
// with the caches dropped; returns the time of it all.
double naiveWay(int round, const QString &card, const QString &d1, const QString &d2, double mb)
{
    dropCaches();
    QElapsedTimer t;
    t.start();
    run(QStringLiteral("cp"), {QStringLiteral("-r"), card, d1 + QStringLiteral("/cp")});
    run(QStringLiteral("cp"), {QStringLiteral("-r"), card, d2 + QStringLiteral("/cp")});
    // The destinations' file systems only: a sync of the whole machine
    // would also wait for whatever other programs have written.
    run(QStringLiteral("sync"), {QStringLiteral("-f"), d1, d2});
    const double cpTime = double(t.nsecsElapsed()) / 1e9;
    dropCaches();
    const QStringList hashed = filesUnder(card) + filesUnder(d1 + QStringLiteral("/cp")) + filesUnder(d2 + QStringLiteral("/cp"));
    t.restart();
    for (qsizetype i = 0; i < hashed.size(); i += 2000)
        run(QStringLiteral("xxhsum"), QStringList{QStringLiteral("-H64")} + hashed.mid(i, 2000));
    const double xxTime = double(t.nsecsElapsed()) / 1e9;
    const double naive = cpTime + xxTime;
    std::printf("[%d] naive: cp x2 + sync %.2f s, xxhsum of the card and both copies %.2f s: %.2f s (%.0f MB/s of card)\n",
                round + 1, cpTime, xxTime, naive, mb / naive);
    clearFolder(d1);
    clearFolder(d2);
    return naive;
}

void benchCard(const Options &o, const QString &label, const QString &card, const QString &d1,
               const QString &d2, qint64 bytes, int files, qint64 fileBytes)
{
    // The engine reads and writes a large file in blocks with several
    // requests in flight; a small file whole, several files at a time.
    const bool small = fileBytes < (o.blockMiB << 20);
    const qint64 ioBlock = small ? alignUp(std::size_t(fileBytes), 4096) : o.blockMiB << 20;
    const int depth = small ? DestinationWorkers::requestsPerDestination : DirectIo::requestsInFlight;
    std::printf("\n== %s: %d files, %.2f GiB, two destinations, blocks of %lld MiB%s ==\n", qPrintable(label),
                files, double(bytes) / double(1ll << 30), (long long)o.blockMiB, o.mhl ? ", ASC MHL" : "");
    std::printf("fio ceilings per device, alone, direct I/O, blocks of %lld KiB, queue depth %d\n",
                (long long)(ioBlock >> 10), depth);
    const double mb = double(bytes) / 1e6;
    const dev_t devices[3] = {physicalDevice(card), physicalDevice(d1), physicalDevice(d2)};
    std::printf("devices below the card and the destinations: %u:%u, %u:%u, %u:%u%s\n", major(devices[0]),
                minor(devices[0]), major(devices[1]), minor(devices[1]), major(devices[2]), minor(devices[2]),
                devices[0] == devices[1] || devices[0] == devices[2] || devices[1] == devices[2]
                    ? " (shared: their times add up in the lower bound)"
                    : "");
    QList<double> base, engineTimes[modeCount], bounds[modeCount];
    for (int round = 0; round < o.repeat; ++round) {
        Ceilings c;
        if (!o.engineOnly) {
            c = measureCeilings(o, card, d1, d2, ioBlock, depth);
            std::printf("[%d] fio: card read %.0f MB/s | d1 write %.0f, read %.0f MB/s | d2 write %.0f, read %.0f MB/s\n",
                        round + 1, c.cardRead, c.destWrite[0], c.destRead[0], c.destWrite[1], c.destRead[1]);
        }

        QElapsedTimer t;
        double naive = 0;
        if (!o.engineOnly) {
            naive = naiveWay(round, card, d1, d2, mb);
            base << naive;
        }

        for (int m = 0; m < modeCount; ++m) {
            OffloadRequest r;
            r.sourceRoot = card;
            r.destinations = {d1 + QStringLiteral("/J1"), d2 + QStringLiteral("/J1")};
            r.verifyMode = modes[m].verify;
            r.verifySource = modes[m].reRead;
            r.writeMHL = o.mhl;
            r.bufferSize = o.blockMiB << 20;
            dropCaches();
            t.restart();
            const OffloadOutcome out = OffloadEngine().run(r);
            const double s = double(t.nsecsElapsed()) / 1e9;
            const double bound = lowerBound(c, mb, modes[m].verify == VerifyMode::readBack, modes[m].reRead, devices);
            engineTimes[m] << s;
            bounds[m] << bound;
            if (o.engineOnly)
                std::printf("[%d] engine %-28s %.2f s (%.0f MB/s of card)%s\n", round + 1, modes[m].name, s, mb / s,
                            out.errors.isEmpty() && out.files.size() == files ? "" : " ERRORS");
            else
                std::printf("[%d] engine %-28s %.2f s (%.0f MB/s of card)%s | lower bound %.2f s -> %.2fx | naive %.2fx\n",
                        round + 1, modes[m].name, s, mb / s,
                        out.errors.isEmpty() && out.files.size() == files ? "" : " ERRORS", bound, s / bound,
                        s / naive);
            clearFolder(d1);
            clearFolder(d2);
        }
    }
    if (o.repeat > 1 && o.engineOnly) {
        std::printf("medians over %d rounds:\n", o.repeat);
        for (int m = 0; m < modeCount; ++m)
            std::printf("  engine %-28s %.2f s\n", modes[m].name, median(engineTimes[m]));
    } else if (o.repeat > 1) {
        const double b = median(base);
        std::printf("medians over %d rounds: naive %.2f s\n", o.repeat, b);
        for (int m = 0; m < modeCount; ++m) {
            const double s = median(engineTimes[m]);
            const double bound = median(bounds[m]);
            std::printf("  engine %-28s %.2f s | lower bound %.2f s -> %.2fx | naive %.2fx\n", modes[m].name, s,
                        bound, s / bound, s / b);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Options o = parse(app.arguments());
    QTemporaryDir temp(o.work.isEmpty() ? QStringLiteral("/tmp/ravesk-bench-XXXXXX")
                                        : o.work + QStringLiteral("/ravesk-bench-XXXXXX"));
    const QString card = (o.card.isEmpty() ? temp.path() : o.card) + QStringLiteral("/card");
    const QString d1 = (o.dest1.isEmpty() ? temp.path() : o.dest1) + QStringLiteral("/d1");
    const QString d2 = (o.dest2.isEmpty() ? temp.path() : o.dest2) + QStringLiteral("/d2");
    for (const QString &p : {card, d1, d2})
        QDir().mkpath(p);

    std::mt19937_64 rng(11);
    std::vector<char> pattern(8 << 20);
    for (char &b : pattern)
        b = char(rng());

    if (!o.skipLarge) {
        const qint64 size = (o.largeGiB << 30) / o.largeFiles;
        for (int i = 0; i < o.largeFiles; ++i)
            writeFile(card + QStringLiteral("/A%1.MOV").arg(i + 1, 3, 10, QLatin1Char('0')), size, rng, pattern);
        benchCard(o, QStringLiteral("large files"), card, d1, d2, size * o.largeFiles, o.largeFiles, size);
        clearFolder(card);
    }
    if (!o.skipSmall) {
        const qint64 size = o.smallKiB << 10;
        std::vector<char> small(std::size_t(size), 0);
        for (int i = 0; i < o.smallCount; ++i) {
            const QString dir = card + QStringLiteral("/F%1").arg(i / 500, 3, 10, QLatin1Char('0'));
            if (i % 500 == 0)
                QDir().mkpath(dir);
            writeFile(dir + QStringLiteral("/C%1.JPG").arg(i, 5, 10, QLatin1Char('0')), size, rng, small);
        }
        benchCard(o, QStringLiteral("small files"), card, d1, d2, size * o.smallCount, o.smallCount, size);
        clearFolder(card);
    }
    QDir(card).removeRecursively();
    QDir(d1).removeRecursively();
    QDir(d2).removeRecursively();
    if (!g_canDrop)
        std::printf("\nwarning: the caches could not be dropped (not root): figures include cached reads\n");
    return 0;
}
