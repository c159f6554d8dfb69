// bench-module: engine
//
// Offload throughput of the copy engine to two destinations, in each
// verification mode, measured in the same run beside:
//   - the devices' direct-I/O ceilings (dd iflag=direct / oflag=direct, the
//     two destinations written and read at the same time, as the engine does),
//     which give the best time the block-by-block design allows:
//     source read + slowest write + slowest read-back;
//   - cp of the same tree to each destination, sync, then xxhsum of every
//     copy with the caches dropped.
// Caches are dropped before every measurement (needs root; without it the
// figures are printed with a warning).
//
//   bench_offload [--work DIR] [--card DIR] [--dest1 DIR] [--dest2 DIR]
//                 [--large-gib G] [--large-files N] [--small-count N]
//                 [--small-kib K] [--block-mib B] [--dd-mib M]
//                 [--skip-large] [--skip-small] [--mhl] [--repeat R]
//   Defaults: a 4 GiB card of 8 files, a card of 20000 files of 64 KiB,
//   8 MiB blocks, 1024 MiB dd probes, everything under a fresh folder in
//   /tmp; --card/--dest1/--dest2 put the card and the destinations on other
//   volumes (for example loop-mounted images). --repeat runs the whole
//   sequence R times, round-robin, and also prints the medians: on a shared
//   disk single figures are noisy. Everything made is removed.

#include "engine/OffloadEngine.h"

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
    qint64 ddMiB = 1024;
    int repeat = 1;
    bool skipLarge = false, skipSmall = false, mhl = false;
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
            else if (k == QLatin1String("--dd-mib")) o.ddMiB = v.toLongLong();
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

// Runs the commands at the same time; returns the time of the slowest.
double runTogether(const QList<QStringList> &commands)
{
    QElapsedTimer t;
    t.start();
    QList<QProcess *> procs;
    for (const QStringList &c : commands) {
        auto *p = new QProcess;
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start(c.first(), c.mid(1));
        procs << p;
    }
    for (QProcess *p : procs) {
        p->waitForFinished(-1);
        delete p;
    }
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

struct Ceilings
{
    double readMBs = 0, writeMBs = 0, readBackMBs = 0; // MB/s (10^6 bytes)
};

Ceilings measureCeilings(const Options &o, const QString &card, const QString &d1, const QString &d2)
{
    Ceilings c;
    const qint64 count = std::max<qint64>(1, o.ddMiB / o.blockMiB);
    const double bytes = double(count * o.blockMiB) * 1048576.0;
    const QString bs = QStringLiteral("bs=%1M").arg(o.blockMiB);
    const QString n = QStringLiteral("count=%1").arg(count);
    const QString probe = card + QStringLiteral("/.ddprobe");
    run(QStringLiteral("dd"), {QStringLiteral("if=/dev/urandom"), QStringLiteral("of=") + probe, bs, n});
    dropCaches();
    c.readMBs = bytes / run(QStringLiteral("dd"), {QStringLiteral("if=") + probe, QStringLiteral("of=/dev/null"), bs,
                                                    QStringLiteral("iflag=direct")}) / 1e6;
    const QString p1 = d1 + QStringLiteral("/.ddprobe"), p2 = d2 + QStringLiteral("/.ddprobe");
    c.writeMBs = bytes / runTogether({{QStringLiteral("dd"), QStringLiteral("if=") + probe, QStringLiteral("of=") + p1, bs, QStringLiteral("oflag=direct")},
                                      {QStringLiteral("dd"), QStringLiteral("if=") + probe, QStringLiteral("of=") + p2, bs, QStringLiteral("oflag=direct")}}) / 1e6;
    dropCaches();
    c.readBackMBs = bytes / runTogether({{QStringLiteral("dd"), QStringLiteral("if=") + p1, QStringLiteral("of=/dev/null"), bs, QStringLiteral("iflag=direct")},
                                         {QStringLiteral("dd"), QStringLiteral("if=") + p2, QStringLiteral("of=/dev/null"), bs, QStringLiteral("iflag=direct")}}) / 1e6;
    QFile::remove(probe);
    QFile::remove(p1);
    QFile::remove(p2);
    return c;
}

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

void benchCard(const Options &o, const QString &label, const QString &card, const QString &d1,
               const QString &d2, qint64 bytes, int files)
{
    std::printf("\n== %s: %d files, %.2f GiB, two destinations, blocks of %lld MiB ==\n", qPrintable(label),
                files, double(bytes) / double(1ll << 30), (long long)o.blockMiB);
    const double mb = double(bytes) / 1e6;
    QList<double> ceilRead, ceilWrite, ceilBack, base, engineTimes[2];
    for (int round = 0; round < o.repeat; ++round) {
        const Ceilings c = measureCeilings(o, card, d1, d2);
        std::printf("[%d] dd direct-I/O ceilings: source read %.0f MB/s, write to both at once %.0f MB/s (slowest), "
                    "read both back at once %.0f MB/s (slowest)\n", round + 1, c.readMBs, c.writeMBs, c.readBackMBs);
        ceilRead << mb / c.readMBs;
        ceilWrite << mb / c.writeMBs;
        ceilBack << mb / c.readBackMBs;

        // cp + sync + xxhsum of every copy with the caches dropped.
        dropCaches();
        QElapsedTimer t;
        t.start();
        run(QStringLiteral("cp"), {QStringLiteral("-r"), card, d1 + QStringLiteral("/cp")});
        run(QStringLiteral("cp"), {QStringLiteral("-r"), card, d2 + QStringLiteral("/cp")});
        ::sync();
        const double cpTime = double(t.nsecsElapsed()) / 1e9;
        dropCaches();
        const QStringList copies = filesUnder(d1 + QStringLiteral("/cp")) + filesUnder(d2 + QStringLiteral("/cp"));
        t.restart();
        for (qsizetype i = 0; i < copies.size(); i += 2000)
            run(QStringLiteral("xxhsum"), QStringList{QStringLiteral("-H64")} + copies.mid(i, 2000));
        const double xxTime = double(t.nsecsElapsed()) / 1e9;
        base << cpTime + xxTime;
        std::printf("[%d] baseline cp x2 + sync %.2f s, then xxhsum of both copies %.2f s: %.2f s (%.0f MB/s of card)\n",
                    round + 1, cpTime, xxTime, cpTime + xxTime, mb / (cpTime + xxTime));
        clearFolder(d1);
        clearFolder(d2);

        int m = 0;
        for (VerifyMode mode : {VerifyMode::readBack, VerifyMode::sourceOnly}) {
            OffloadRequest r;
            r.sourceRoot = card;
            r.destinations = {d1 + QStringLiteral("/J1"), d2 + QStringLiteral("/J1")};
            r.verifyMode = mode;
            r.verifySource = false;
            r.writeMHL = o.mhl;
            r.bufferSize = o.blockMiB << 20;
            dropCaches();
            t.restart();
            const OffloadOutcome out = OffloadEngine().run(r);
            const double s = double(t.nsecsElapsed()) / 1e9;
            engineTimes[m++] << s;
            const double ceiling = mb / c.readMBs + mb / c.writeMBs + (mode == VerifyMode::readBack ? mb / c.readBackMBs : 0);
            std::printf("[%d] engine %-10s %.2f s (%.0f MB/s of card)%s | design ceiling %.2f s -> %.2f of it | "
                        "vs cp+xxhsum %.2f of its time\n",
                        round + 1, qPrintable(rawValue(mode)), s, mb / s,
                        out.errors.isEmpty() && out.files.size() == files ? "" : " ERRORS", ceiling, s / ceiling,
                        s / (cpTime + xxTime));
            clearFolder(d1);
            clearFolder(d2);
        }
    }
    if (o.repeat > 1) {
        const double b = median(base);
        std::printf("medians over %d rounds: baseline %.2f s\n", o.repeat, b);
        int m = 0;
        for (VerifyMode mode : {VerifyMode::readBack, VerifyMode::sourceOnly}) {
            const double ceiling = median(ceilRead) + median(ceilWrite) + (mode == VerifyMode::readBack ? median(ceilBack) : 0);
            const double s = median(engineTimes[m++]);
            std::printf("  engine %-10s %.2f s | design ceiling %.2f s -> %.2f of it | vs cp+xxhsum %.2f of its time\n",
                        qPrintable(rawValue(mode)), s, ceiling, s / ceiling, s / b);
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
        benchCard(o, QStringLiteral("large files"), card, d1, d2, size * o.largeFiles, o.largeFiles);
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
        benchCard(o, QStringLiteral("small files"), card, d1, d2, size * o.smallCount, o.smallCount);
        clearFolder(card);
    }
    QDir(card).removeRecursively();
    QDir(d1).removeRecursively();
    QDir(d2).removeRecursively();
    if (!g_canDrop)
        std::printf("\nwarning: the caches could not be dropped (not root): figures include cached reads\n");
    return 0;
}
