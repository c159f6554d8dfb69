/*
 * Compares the engine's digests, built either piece by piece in memory or by reading a file, with
 * digests obtained independently for the same bytes. The expected value comes from command-line
 * tools or, for C4, from a hand computation, so each test that needs one first writes its bytes
 * into a CardTree and hands the path to referenceDigest. The same data then goes through
 * ChecksumAccumulator and FileHasher with varied piece and block sizes, which must not affect the
 * result. Further tests pin down how FileHasher reports progress, when it asks about cancellation
 * and which exception type a failure raises.
 */
#include "CardTree.h"
#include "HandHistory.h"
#include "TestMain.h"
#include "Tools.h"

#include "engine/ChecksumAccumulator.h"
#include "engine/EngineError.h"
#include "engine/FileHasher.h"
#include "engine/XXHash64.h"
#include "platform/SystemError.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

using namespace ravesk;
using namespace ravesk::test;

// Qt Test carries column values through the metatype system; HashFormat is used as a column type
// below.
Q_DECLARE_METATYPE(ravesk::HashAlgorithm)
Q_DECLARE_METATYPE(ravesk::HashFormat)

namespace {

QString toolFor(HashAlgorithm algorithm)
{
    switch (algorithm) {
    case HashAlgorithm::xxh64: return QStringLiteral("xxhsum");
    case HashAlgorithm::md5: return QStringLiteral("md5sum");
    case HashAlgorithm::sha1: return QStringLiteral("sha1sum");
    }
    // The switch has no default, so a compiler can warn when a new enumerator is left out; this
    // return only covers values outside the enum.
    return {};
}

// The digest an independent tool gives for a file.
QString referenceDigest(HashAlgorithm algorithm, const QString &path)
{
    QStringList args;
    // xxhsum handles several hashes and needs the variant named, while md5sum and sha1sum take
    // just the path.
    if (algorithm == HashAlgorithm::xxh64)
        args << QStringLiteral("-H64");
    args << path;
    const ToolResult r = runTool(toolFor(algorithm), args);
    // The failure text is returned in place of a digest. It can't equal a hex digest, so the
    // caller's comparison fails and shows the tool's own error output.
    if (r.exitCode != 0)
        return QStringLiteral("<%1 failed: %2>").arg(toolFor(algorithm), QString::fromUtf8(r.err));
    // The tools print the digest, spaces and then the path, so the text before the first space is
    // the digest.
    return QString::fromLatin1(r.out.left(r.out.indexOf(' ')));
}

// The digest in the formats a manifest may record that the station does not
// write: XXH3 and XXH128 by xxhsum, C4 from the SHA-512 of the bytes.
QString referenceDigest(HashFormat format, const QString &path)
{
    switch (format) {
    case HashFormat::xxh64: return referenceDigest(HashAlgorithm::xxh64, path);
    case HashFormat::md5: return referenceDigest(HashAlgorithm::md5, path);
    case HashFormat::sha1: return referenceDigest(HashAlgorithm::sha1, path);
    // C4 is computed from the whole file held in memory, which suits the small files of the
    // table-driven test.
    case HashFormat::c4: {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? handC4(f.readAll()) : QStringLiteral("<unreadable>");
    }
    // Only these two formats leave the switch, which is why the call below can choose between -H3
    // and -H2 with a single test.
    case HashFormat::xxh3:
    case HashFormat::xxh128: break;
    }
    const ToolResult r = runTool(QStringLiteral("xxhsum"),
                                 {format == HashFormat::xxh3 ? QStringLiteral("-H3") : QStringLiteral("-H2"), path});
    // Trimming removes the final newline, which would otherwise stick to the digest when it is the
    // last field. Taking the last field in the first form also works if the path contains spaces.
    const QString out = QString::fromUtf8(r.out).trimmed();
    // "XXH3 (<path>) = <digest>" or "<digest>  <path>".
    return out.startsWith(QLatin1String("XXH3 (")) ? out.section(QLatin1Char(' '), -1) : out.section(QLatin1Char(' '), 0, 0);
}

// Feeds the data in pieces whose lengths repeat through the cycle, the last one cut to what
// remains: 100 bytes with {31, 32, 33} go in as 31, 32, 33 and 4. Empty data gives no update at
// all, so the digest is that of a fresh accumulator. The cycle must not be empty, and its lengths
// must be positive for the loop to advance.
QString digestInPieces(HashFormat format, const QByteArray &data, const QList<int> &cycle)
{
    ChecksumAccumulator sum(format);
    qsizetype at = 0;
    for (int i = 0; at < data.size(); ++i) {
        const qsizetype n = std::min<qsizetype>(cycle.at(i % cycle.size()), data.size() - at);
        sum.update(data.constData() + at, std::size_t(n));
        at += n;
    }
    return sum.hexDigest();
}

constexpr int kBlock = 1 << 20;

} // namespace

class TestChecksum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase keeps Qt Test from running the other tests, so a missing tool
        // is reported once by name instead of as many wrong digests.
        for (const char *tool : {"xxhsum", "md5sum", "sha1sum"})
            QVERIFY2(hasTool(QString::fromLatin1(tool)), tool);
    }

    void digestsMatchTheReferenceTools_data()
    {
        QTest::addColumn<HashFormat>("algorithm");
        QTest::addColumn<int>("size");
        // XXH3 and XXH128 change their method at 16, 128 and 240 bytes.
        const QList<int> sizes{0, 1, 16, 17, 31, 32, 33, 128, 129, 240, 241, 4095, 4096, 4097, kBlock - 1, kBlock, kBlock + 1};
        // Crosses all formats with all sizes. The sizes sit on and beside boundaries: 31, 32 and
        // 33 surround the 32-byte stripe of XXH64, and 4095 to 4097 a 4096-byte block.
        for (HashFormat f : allHashFormats())
            for (int size : sizes)
                QTest::addRow("%s/%d", qPrintable(elementName(f)), size) << f << size;
    }

    // Whole, in pieces of every awkward size, and through the file hasher
    // with block sizes that do and do not fall on the direct-I/O alignment.
    void digestsMatchTheReferenceTools()
    {
        QFETCH(HashFormat, algorithm);
        QFETCH(int, size);
        CardTree tree;
        const QByteArray data = patternBytes(size, quint32(size) + 7);
        const QString path = tree.addFile(QStringLiteral("f.bin"), data);
        // The tool reads the file while the accumulators below read the same bytes from memory, so
        // one expected value serves both.
        const QString expected = referenceDigest(algorithm, path);

        ChecksumAccumulator whole(algorithm);
        whole.update(data.constData(), std::size_t(data.size()));
        QCOMPARE(whole.hexDigest(), expected);
        // Single bytes force the accumulator to carry partial input between calls; the mixes below
        // make pieces start and end at shifting offsets within a stripe.
        QCOMPARE(digestInPieces(algorithm, data, {1}), expected);
        QCOMPARE(digestInPieces(algorithm, data, {31, 32, 33}), expected);
        QCOMPARE(digestInPieces(algorithm, data, {7, 4096, 1, 65537, 3}), expected);

        for (std::size_t block : {std::size_t(1000), std::size_t(4096), std::size_t(kBlock),
                                  std::size_t(kBlock + 1)}) {
            // The reported byte counts must add up to the file size exactly, with nothing reported
            // for an empty file.
            qint64 seen = 0;
            const QString got = FileHasher::hash(path, algorithm, block, {},
                                                 [&](qint64 n) { seen += n; });
            QCOMPARE(got, expected);
            QCOMPARE(seen, qint64(size));
        }
    }

    // Several hundred MiB through every path: the file hasher with an aligned
    // and an unaligned block size, and the accumulator fed uneven pieces.
    void largeFileMatchesTheReferenceTools()
    {
        // The extra 12345 bytes are 3 * 4096 + 57, so the file ends off any 4096-byte boundary.
        const qint64 size = 320ll * 1024 * 1024 + 12345;
        CardTree tree;
        const QString path = tree.path(QStringLiteral("large.bin"));
        {
            // The enclosing scope closes the file, flushing buffered data before the tools and the
            // hasher open it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (qint64 done = 0; done < size;) {
                const qint64 n = std::min<qint64>(8 << 20, size - done);
                // The second argument is the offset in MiB, so it differs from piece to piece: 0,
                // 8, 16 and so on up to 320 for the short tail.
                f.write(patternBytes(n, quint32(done >> 20)));
                done += n;
            }
        }
        for (HashAlgorithm a : {HashAlgorithm::xxh64, HashAlgorithm::md5, HashAlgorithm::sha1}) {
            const QString expected = referenceDigest(a, path);
            QCOMPARE(FileHasher::hash(path, a, 4 << 20), expected);
            // This block size is 1052673 bytes, one more than a multiple of 4096.
            QCOMPARE(FileHasher::hash(path, a, (1 << 20) + 4097), expected);

            ChecksumAccumulator pieces(a);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // A fixed seed repeats the same piece lengths on each run and for each algorithm. The
            // lower bound of 1 keeps a read from asking for zero bytes, which would stall the
            // loop.
            QRandomGenerator rng(42);
            while (!f.atEnd()) {
                const QByteArray chunk = f.read(rng.bounded(1, 3 << 20));
                pieces.update(chunk.constData(), std::size_t(chunk.size()));
            }
            QCOMPARE(pieces.hexDigest(), expected);
        }
    }

    void digestDoesNotConsumeTheState()
    {
        const QByteArray data = patternBytes(100, 3);
        for (HashFormat a : allHashFormats()) {
            ChecksumAccumulator sum(a);
            sum.update(data.constData(), 40);
            const QString first = sum.hexDigest();
            // Asking twice must give the same answer, and the 60 bytes added afterwards must
            // continue from the first 40. An accumulator that finalised its state in place would
            // fail one of these checks.
            QCOMPARE(sum.hexDigest(), first);
            sum.update(data.constData() + 40, 60);
            QCOMPARE(sum.hexDigest(), digestInPieces(a, data, {100}));
        }
    }

    // Lengths are fixed and small values keep their leading zeros.
    void xxh64IsAlwaysSixteenDigits()
    {
        CardTree tree;
        int found = 0;
        for (int i = 0; i < 2000 && found < 3; ++i) {
            const QByteArray data = QByteArray::number(i);
            XXHash64 xx;
            xx.update(data.constData(), std::size_t(data.size()));
            // A value below 2^60 has a zero top hex digit. About one digest in sixteen qualifies,
            // so 2000 candidates leave ample room to find three.
            if (xx.digest() >= (1ull << 60))
                continue;
            ++found;
            ChecksumAccumulator sum(HashAlgorithm::xxh64);
            sum.update(data.constData(), std::size_t(data.size()));
            const QString hex = sum.hexDigest();
            QCOMPARE(hex.size(), 16);
            QVERIFY(hex.startsWith(QLatin1Char('0')));
            const QString path = tree.addFile(QStringLiteral("small%1").arg(i), data);
            QCOMPARE(hex, referenceDigest(HashAlgorithm::xxh64, path));
        }
        // Without this count the test would pass even if no small digest turned up and the checks
        // in the loop had been skipped.
        QCOMPARE(found, 3);
        ChecksumAccumulator md5(HashAlgorithm::md5), sha1(HashAlgorithm::sha1);
        QCOMPARE(md5.hexDigest().size(), 32);
        QCOMPARE(sha1.hexDigest().size(), 40);
    }

    void fileHasherBlocksAndCallbacks_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<QList<qint64>>("blocks");
        QTest::newRow("empty file") << 0 << 4096 << QList<qint64>{};
        QTest::newRow("exactly one block") << 4096 << 4096 << QList<qint64>{4096};
        QTest::newRow("exactly one odd block") << 1000 << 1000 << QList<qint64>{1000};
        QTest::newRow("short last block") << 2500 << 1000 << QList<qint64>{1000, 1000, 500};
        QTest::newRow("aligned blocks, odd tail") << 10000 << 4096 << QList<qint64>{4096, 4096, 1808};
        // Read ahead in whole units, hashed and reported in the caller's blocks.
        QTest::newRow("blocks across reads") << 12000 << 5000 << QList<qint64>{5000, 5000, 2000};
        // The parentheses matter: they build four entries of 65536, whereas braces would build a
        // list holding 4 and 65536.
        QTest::newRow("read ahead, exact multiple") << 4 * 65536 << 65536 << QList<qint64>(4, 65536);
        QTest::newRow("read ahead, odd tail") << 3 * 65536 + 17 << 65536
                                              << QList<qint64>{65536, 65536, 65536, 17};
    }

    void fileHasherBlocksAndCallbacks()
    {
        QFETCH(int, size);
        QFETCH(int, bufferSize);
        QFETCH(QList<qint64>, blocks);
        CardTree tree;
        const QString path = tree.addFile(QStringLiteral("f"), qint64(size), 5);
        QList<qint64> seen;
        int asked = 0;
        // The first callback counts the cancellation questions and answers no, so the hash runs to
        // its end; the second records block lengths in order.
        const QString got = FileHasher::hash(path, HashAlgorithm::xxh64, std::size_t(bufferSize),
                                             [&] { ++asked; return false; },
                                             [&](qint64 n) { seen << n; });
        QCOMPARE(seen, blocks);
        // For 2500 bytes in blocks of 1000 that is three blocks and four questions; an empty file
        // still gets one.
        QCOMPARE(asked, blocks.size() + 1); // before the first read, then after each block
        QCOMPARE(got, referenceDigest(HashAlgorithm::xxh64, path));
    }

    void fileHasherCancellation()
    {
        CardTree tree;
        const QString path = tree.addFile(QStringLiteral("f"), 3000, 9);

        // Already cancelled: nothing is read.
        int bytesCalls = 0;
        try {
            FileHasher::hash(path, HashAlgorithm::md5, 1000, [] { return true; },
                             [&](qint64) { ++bytesCalls; });
            QFAIL("no error thrown");
        } catch (const EngineError &e) {
            QCOMPARE(e.kind(), EngineError::Kind::cancelled);
            QCOMPARE(e.message(), QStringLiteral("Arrêté par l'opérateur."));
        }
        QCOMPARE(bytesCalls, 0);

        // Cancelled during the last block: that block is still reported.
        qint64 seen = 0;
        // The answer stays no at 1000 and 2000 bytes and turns to yes once the third block has
        // been reported. The question after the last block therefore still counts: the call throws
        // although the whole file has been hashed.
        QVERIFY_THROWS_EXCEPTION(EngineError,
                                 FileHasher::hash(path, HashAlgorithm::md5, 1000,
                                                  [&] { return seen >= 3000; },
                                                  [&](qint64 n) { seen += n; }));
        QCOMPARE(seen, qint64(3000));

        // Cancelled in the middle of a file read ahead: nothing after the
        // block that saw it is reported.
        const QString large = tree.addFile(QStringLiteral("g"), 10 * 65536 + 3, 10);
        // The counter is shared with the case above and would otherwise start at 3000, shifting
        // the point of cancellation.
        seen = 0;
        QVERIFY_THROWS_EXCEPTION(EngineError,
                                 FileHasher::hash(large, HashAlgorithm::xxh64, 65536,
                                                  [&] { return seen >= 3 * 65536; },
                                                  [&](qint64 n) { seen += n; }));
        // Three blocks make 196608 bytes of a file holding ten blocks and 3 bytes, so data already
        // read ahead must go unreported.
        QCOMPARE(seen, qint64(3 * 65536));
    }

    void missingFileGivesTheSystemError()
    {
        CardTree tree;
        const QString path = tree.path(QStringLiteral("absent.mov"));
        try {
            FileHasher::hash(path, HashAlgorithm::xxh64, 4096);
            QFAIL("no error thrown");
        } catch (const EngineError &) {
            // This handler comes first, so the test would also fail if SystemError were ever
            // derived from EngineError. Callers can thus tell a system failure from an engine one
            // by type.
            QFAIL("a missing file is not an engine error");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), ENOENT);
            // The message must name the file, since the error code alone doesn't say which one was
            // absent.
            QVERIFY(e.message().contains(path));
        }
    }
};

RAVESK_TEST_MAIN(TestChecksum)
#include "tst_checksum.moc"
