/*
 * Writes patterned bytes through DirectWriter, reads them back through DirectReader and compares
 * content, length and block sizes, both with the page cache bypassed and with direct access
 * refused. The two helpers cut the data into pieces and collect the blocks, so a table row can
 * combine any piece sizes, source addresses and read sizes. The remaining tests cover the errors
 * raised on opening and the FileOps calls that move, measure and date files. CardTree supplies the
 * folder for most of them.
 */
#include "CardTree.h"
#include "TestMain.h"

#include "platform/AlignedBuffer.h"
#include "platform/DirectIo.h"
#include "platform/DirectReader.h"
#include "platform/DirectWriter.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cerrno>
#include <cstring>
#include <sys/vfs.h>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Writes `data` through a DirectWriter in pieces of the given sizes, each
// piece coming from an aligned buffer or deliberately from an odd address.
void writeInPieces(const QString &path, const QByteArray &data, const QList<int> &pieces,
                   bool oddAddresses)
{
    DirectWriter w;
    w.create(path);
    // The spare room holds the one-byte shift of odd addresses and keeps the buffer non-empty when
    // there is no data.
    AlignedBuffer buf(std::size_t(data.size()) + 2 * DirectWriter::alignment,
                      DirectWriter::alignment);
    qsizetype at = 0;
    for (int i = 0; at < data.size(); ++i) {
        // The sizes are taken in turn and repeated until the data runs out, so the list must not
        // be empty and each size must be above zero. With 100000 bytes and {1, 4095, 7, 8192,
        // 333}, seven rounds write 88396 bytes; 1, 4095 and 7 follow, and the next piece is cut
        // from 8192 to 7501.
        const qsizetype n = std::min<qsizetype>(pieces.at(i % pieces.size()), data.size() - at);
        // One byte past an aligned start, so the source address cannot be aligned.
        char *src = buf.data() + (oddAddresses ? 1 : 0);
        std::memcpy(src, data.constData() + at, std::size_t(n));
        w.write(src, std::size_t(n));
        at += n;
    }
    w.finish();
    w.close();
}

// Reads until next() returns an empty block, which marks the end of the file. Each block is copied
// before the following call, so keepPreviousBlock is not needed here.
QByteArray readInBlocks(const QString &path, std::size_t block, QList<qsizetype> *sizes = nullptr)
{
    DirectReader r;
    r.open(path);
    QByteArray out;
    for (;;) {
        const auto b = r.next(block);
        if (b.empty())
            break;
        if (sizes)
            sizes->append(qsizetype(b.size()));
        out.append(b.data(), qsizetype(b.size()));
    }
    return out;
}

bool onTmpfs(const QString &path)
{
    struct statfs fs;
    // A failed statfs counts as "not tmpfs", so a missing path answers false.
    return ::statfs(QFile::encodeName(path).constData(), &fs) == 0 && fs.f_type == 0x01021994;
}

} // namespace

class TestDirectFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("pieces");
        QTest::addColumn<bool>("oddAddresses");
        QTest::addColumn<int>("block");
        QTest::addColumn<bool>("buffered"); // as where the file system refuses O_DIRECT
        QTest::newRow("empty") << 0 << QList<int>{4096} << false << 4096 << false;
        QTest::newRow("one byte") << 1 << QList<int>{4096} << false << 4096 << false;
        // Four full pieces of 262144 bytes, then a tail of 3.
        QTest::newRow("aligned blocks, tail") << (1 << 20) + 3 << QList<int>{1 << 18} << false << (1 << 18) << false;
        QTest::newRow("unit minus one") << 4095 << QList<int>{4096} << false << 4096 << false;
        // Written as 4096 bytes and then 1; read as four blocks of 1000 and a last one of 97, so
        // the read size is not a multiple of the unit either.
        QTest::newRow("unit plus one") << 4097 << QList<int>{4096} << false << 1000 << false;
        QTest::newRow("odd pieces") << 100000 << QList<int>{1, 4095, 7, 8192, 333} << false << 777 << false;
        QTest::newRow("odd addresses") << 70000 << QList<int>{4096, 5000} << true << 4096 << false;
        QTest::newRow("large pieces, odd addresses") << (3 << 20) + 5 << QList<int>{300000, 1 << 20} << true << (1 << 18) << false;
        QTest::newRow("buffered, odd pieces") << 100000 << QList<int>{1, 4095, 7, 8192, 333} << true << 777 << true;
        QTest::newRow("buffered, aligned") << (1 << 20) + 3 << QList<int>{1 << 18} << false << (1 << 18) << true;
    }

    // Whatever the pieces, their addresses and the read block size, the file
    // holds exactly the bytes written, with its exact length.
    void roundTrip()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, pieces);
        QFETCH(bool, oddAddresses);
        QFETCH(int, block);
        QFETCH(bool, buffered);
        DirectIo::refuseForTesting(buffered);
        // The refusal is a global switch and a failed check returns early; the guard resets it on
        // every way out, or later tests would run buffered.
        const auto restore = qScopeGuard([] { DirectIo::refuseForTesting(false); });
        CardTree tree;
        const QByteArray data = patternBytes(size, 11);
        const QString path = tree.path(QStringLiteral("out.bin"));
        writeInPieces(path, data, pieces, oddAddresses);
        DirectReader probe;
        probe.open(path);
        // Confirms that the row really took the path it names; the byte comparisons alone would
        // pass either way.
        QCOMPARE(probe.bypassesCache(), !buffered);
        QCOMPARE(QFileInfo(path).size(), qint64(size));
        QList<qsizetype> sizes;
        QCOMPARE(readInBlocks(path, std::size_t(block), &sizes), data);
        // Every block but the last is exactly the size asked for.
        for (qsizetype i = 0; i + 1 < sizes.size(); ++i)
            QCOMPARE(sizes.at(i), qsizetype(block));

        // With the two buffers taking turns, each block still holds its
        // bytes once the next one has been read (it may still be being
        // written elsewhere).
        DirectReader turns;
        turns.open(path);
        turns.keepPreviousBlock(true);
        QByteArray again, previousBytes;
        std::span<const char> previous;
        for (;;) {
            const auto b = turns.next(std::size_t(block));
            // Compared before the end test, so the last block is checked as well, after the call
            // that finds the end. On the first round both sides are empty.
            QCOMPARE(QByteArray(previous.data(), qsizetype(previous.size())), previousBytes);
            if (b.empty())
                break;
            again.append(b.data(), qsizetype(b.size()));
            previous = b;
            // A copy made while the block is fresh; previous only points into the reader's buffer
            // and would show an overwrite.
            previousBytes = QByteArray(b.data(), qsizetype(b.size()));
        }
        QCOMPARE(again, data);

        // A file whose rest fits in the block is seen to end by the call
        // that hands out its last bytes.
        DirectReader whole;
        whole.open(path);
        // Asks for one byte more than the file holds, so a single call gets everything; for the
        // empty file it asks for 1 and gets 0.
        const auto all = whole.next(std::size_t(size) + 1);
        QCOMPARE(qsizetype(all.size()), qsizetype(size));
        QVERIFY(whole.atEnd());
    }

    // tmpfs refuses O_DIRECT on older kernels: whichever way the file system
    // answers, the bytes come back the same.
    void worksOnTmpfs()
    {
        if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable() || !onTmpfs(QStringLiteral("/dev/shm")))
            QSKIP("no writable tmpfs at /dev/shm");
        QTemporaryDir dir(QStringLiteral("/dev/shm/ravesk-direct-XXXXXX"));
        QVERIFY(dir.isValid());
        const QByteArray data = patternBytes(12345, 2);
        const QString path = dir.filePath(QStringLiteral("f"));
        DirectWriter w;
        w.create(path);
        // Starts at the second byte, giving a shifted address and 12344 bytes, three units of 4096
        // and 56 more. The comparison therefore skips the first byte too.
        w.write(data.constData() + 1, std::size_t(data.size() - 1));
        w.finish();
        w.close();
        QCOMPARE(readInBlocks(path, 1000), data.mid(1));
    }

    void bypassesTheCacheOnAnOrdinaryDisk()
    {
        CardTree tree;
        // The outcome on tmpfs depends on the kernel, so the firm expectation below is kept for
        // other file systems.
        if (onTmpfs(tree.root()))
            QSKIP("the temporary folder is on tmpfs");
        const QString path = tree.addFile(QStringLiteral("f"), 10, 1);
        DirectReader r;
        r.open(path);
        QVERIFY(r.bypassesCache());
        DirectWriter w;
        w.create(tree.path(QStringLiteral("g")));
        QVERIFY(w.bypassesCache());
    }

    void errorsNameTheFile()
    {
        CardTree tree;
        const QString existing = tree.addFile(QStringLiteral("there"), 10, 1);
        DirectWriter w;
        try {
            w.create(existing);
            // Reached only when create() does not throw; without it a silent success would pass
            // the test.
            QFAIL("an existing file was opened for writing");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), EEXIST);
            // The message is the path, then " : ", then the reason in French.
            QCOMPARE(e.message(), existing + QStringLiteral(" : le fichier existe déjà"));
        }
        DirectReader r;
        try {
            r.open(tree.path(QStringLiteral("absent")));
            QFAIL("a missing file was opened");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), ENOENT);
        }
    }

    void moveNeverReplaces_data()
    {
        QTest::addColumn<QString>("occupant"); // what stands at the target
        QTest::newRow("nothing") << QString();
        QTest::newRow("a file") << QStringLiteral("file");
        // A check that follows links finds nothing at such a target, although the name is taken.
        QTest::newRow("a dangling link") << QStringLiteral("link");
        QTest::newRow("a folder") << QStringLiteral("dir");
    }

    void moveNeverReplaces()
    {
        QFETCH(QString, occupant);
        CardTree tree;
        const QString from = tree.addFile(QStringLiteral(".a.vnpart"), QByteArray("new"));
        const QString to = tree.path(QStringLiteral("a"));
        if (occupant == QLatin1String("file"))
            tree.addFile(QStringLiteral("a"), QByteArray("old"));
        else if (occupant == QLatin1String("link"))
            QVERIFY(QFile::link(tree.path(QStringLiteral("nowhere")), to));
        else if (occupant == QLatin1String("dir"))
            tree.addDir(QStringLiteral("a"));

        // The one row where the move must succeed: the content is at the new name and the old name
        // is gone.
        if (occupant.isEmpty()) {
            FileOps::moveNoReplace(from, to);
            QCOMPARE(tree.read(QStringLiteral("a")), QByteArray("new"));
            QVERIFY(!QFileInfo::exists(from));
            return;
        }
        QVERIFY_THROWS_EXCEPTION(SystemError, FileOps::moveNoReplace(from, to));
        // A refused move leaves the source whole, so the new content is not lost.
        QCOMPARE(tree.read(QStringLiteral(".a.vnpart")), QByteArray("new"));
        if (occupant == QLatin1String("file"))
            QCOMPARE(tree.read(QStringLiteral("a")), QByteArray("old"));
        // The link itself must remain: a plain rename would have put the file in its place.
        if (occupant == QLatin1String("link"))
            QVERIFY(QFileInfo(to).isSymLink());
    }

    void regularFilesOnly()
    {
        CardTree tree;
        const QString file = tree.addFile(QStringLiteral("f"), 42, 1);
        const QString link = tree.path(QStringLiteral("l"));
        QVERIFY(QFile::link(file, link));
        QCOMPARE(FileOps::regularFileSize(file), std::optional<long long>(42));
        // The link leads to a regular file of 42 bytes, yet it has no size here: links are judged
        // as themselves, not by what they lead to.
        QCOMPARE(FileOps::regularFileSize(link), std::nullopt);
        QCOMPARE(FileOps::regularFileSize(tree.root()), std::nullopt);
        QVERIFY(FileOps::exists(link));
        QVERIFY(!FileOps::isRegularFile(link));
    }

    void setsModificationTime()
    {
        CardTree tree;
        const QString file = tree.addFile(QStringLiteral("f"), 1, 1);
        // The 123 ms past the whole second matter: a time stored in whole seconds would come back
        // different.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        QVERIFY(FileOps::setModificationTime(file, when));
        QCOMPARE(QFileInfo(file).lastModified().toUTC(), when);
    }
};

RAVESK_TEST_MAIN(TestDirectFile)
#include "tst_directfile.moc"
