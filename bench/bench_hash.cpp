// bench-module: engine
//
// Hashing throughput of the engine's checksums beside the reference
// implementations measured in the same run: our xxHash64 against libxxhash's
// XXH64, our MD5 and SHA-1 (OpenSSL EVP through ChecksumAccumulator) against
// `openssl speed -evp`.
//
//   bench_hash [--mib N] [--block-kib K] [--rounds R] [--seconds S]
//     --mib        size of the in-memory buffer hashed per round (default 512)
//     --block-kib  size of each update() call (default 8192, the engine's block)
//     --rounds     rounds per measurement; the best round is kept (default 5)
//     --seconds    duration of each `openssl speed` run (default 3)

#include "engine/ChecksumAccumulator.h"
#include "engine/XXHash64.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace ravesk;

namespace {

struct Options
{
    qint64 mib = 512;
    qint64 blockKiB = 8192;
    int rounds = 5;
    int seconds = 3;
};

Options parse(const QStringList &args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString key = args.at(i);
        const qint64 value = args.at(i + 1).toLongLong();
        if (key == QLatin1String("--mib")) o.mib = value;
        else if (key == QLatin1String("--block-kib")) o.blockKiB = value;
        else if (key == QLatin1String("--rounds")) o.rounds = int(value);
        else if (key == QLatin1String("--seconds")) o.seconds = int(value);
    }
    return o;
}

// Best throughput in MB/s (10^6 bytes) over the rounds.
double measure(const std::vector<unsigned char> &data, std::size_t block, int rounds,
               const std::function<uint64_t(const unsigned char *, std::size_t, std::size_t)> &run)
{
    double best = 0;
    volatile uint64_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        sink = sink + run(data.data(), data.size(), block);
        const double s = double(t.nsecsElapsed()) / 1e9;
        best = std::max(best, double(data.size()) / s / 1e6);
    }
    return best;
}

double opensslSpeed(const char *algorithm, std::size_t block, int seconds)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("speed"), QStringLiteral("-evp"), QString::fromLatin1(algorithm),
                                        QStringLiteral("-bytes"), QString::number(block),
                                        QStringLiteral("-seconds"), QString::number(seconds)});
    if (!p.waitForFinished(seconds * 1000 + 60000))
        return 0;
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    const QRegularExpression line(QStringLiteral("^%1\\s+([0-9.]+)k\\s*$").arg(QString::fromLatin1(algorithm)),
                                  QRegularExpression::MultilineOption);
    const auto m = line.match(out);
    return m.hasMatch() ? m.captured(1).toDouble() / 1000.0 : 0; // 1000s of bytes/s -> MB/s
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options o = parse(app.arguments());
    const std::size_t size = std::size_t(o.mib) << 20;
    const std::size_t block = std::size_t(o.blockKiB) << 10;

    std::vector<unsigned char> data(size);
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t v = rng();
        std::memcpy(data.data() + i, &v, 8);
    }

    std::printf("buffer %lld MiB, update() blocks of %lld KiB, best of %d rounds\n",
                (long long)o.mib, (long long)o.blockKiB, o.rounds);

    // Both sides see the same bytes in the same blocks and must agree.
    uint64_t ours = 0, theirs = 0;
    const double xxOurs = measure(data, block, o.rounds, [&](const unsigned char *p, std::size_t n, std::size_t b) {
        XXHash64 h;
        for (std::size_t at = 0; at < n; at += b)
            h.update(p + at, std::min(b, n - at));
        return ours = h.digest();
    });
    const double xxLib = measure(data, block, o.rounds, [&](const unsigned char *p, std::size_t n, std::size_t b) {
        XXH64_state_t *s = XXH64_createState();
        XXH64_reset(s, 0);
        for (std::size_t at = 0; at < n; at += b)
            XXH64_update(s, p + at, std::min(b, n - at));
        theirs = XXH64_digest(s);
        XXH64_freeState(s);
        return theirs;
    });
    std::printf("xxh64   ours %8.0f MB/s   libxxhash XXH64 %8.0f MB/s   ratio %.3f   digests %s\n",
                xxOurs, xxLib, xxOurs / xxLib, ours == theirs ? "equal" : "DIFFER");

    for (const auto &[algorithm, name] : {std::pair{HashAlgorithm::md5, "md5"}, std::pair{HashAlgorithm::sha1, "sha1"}}) {
        const double mine = measure(data, block, o.rounds, [&](const unsigned char *p, std::size_t n, std::size_t b) {
            ChecksumAccumulator acc(algorithm);
            for (std::size_t at = 0; at < n; at += b)
                acc.update(p + at, std::min(b, n - at));
            return uint64_t(acc.hexDigest().size());
        });
        const double ref = opensslSpeed(name, block, o.seconds);
        std::printf("%-7s ours %8.0f MB/s   openssl speed -evp %8.0f MB/s   ratio %.3f\n", name, mine, ref,
                    ref > 0 ? mine / ref : 0.0);
    }
    return 0;
}
