#include "CardTree.h"
#include "TestMain.h"

#include "platform/DirectIo.h"
#include "platform/DirectReadAhead.h"
#include "platform/SystemError.h"

#include <QScopeGuard>

#include <cerrno>

using namespace ravesk;
using namespace ravesk::test;

namespace {

constexpr int kBlock = 64 << 10;

struct Taken
{
    QByteArray bytes;
    QList<qsizetype> blocks;
};

// Everything the reader hands out of its current file.
Taken takeAll(DirectReadAhead &reader)
{
    Taken t;
    for (;;) {
        const auto block = reader.next();
        if (block.empty())
            break;
        t.blocks.append(qsizetype(block.size()));
        t.bytes.append(block.data(), qsizetype(block.size()));
    }
    return t;
}

} // namespace

class TestDirectReadAhead : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The reads run ahead on other threads, several files at once, into a
    // few buffers that take turns: whatever the sizes, each file comes out
    // whole, alone and in order, in blocks of the reader's size.
    void handsOutEveryFileWhole_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<bool>("buffered"); // as on a file system that refuses O_DIRECT
        const QList<qint64> boundaries{0,          1,          4095,           4096,       kBlock - 1,
                                       kBlock,     kBlock + 1, 4 * kBlock,     3 * kBlock + 17,
                                       100,        0,          2 * kBlock - 4096};
        QTest::newRow("shorter than a block") << QList<qint64>{1000} << false;
        QTest::newRow("exact multiple of the block") << QList<qint64>{5 * kBlock} << false;
        QTest::newRow("files around the block boundaries") << boundaries << false;
        QList<qint64> many; // more files than buffers, most smaller than a block
        for (int i = 0; i < 40; ++i)
            many << qint64(i % 5 == 0 ? 2 * kBlock + i : 3000 + 977 * i);
        QTest::newRow("many small files") << many << false;
        QTest::newRow("buffered, around the block boundaries") << boundaries << true;
    }

    void handsOutEveryFileWhole()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(bool, buffered);
        DirectIo::refuseForTesting(buffered);
        const auto restore = qScopeGuard([] { DirectIo::refuseForTesting(false); });
        CardTree tree;
        DirectReadAhead reader(kBlock);
        QCOMPARE(reader.blockSize(), std::size_t(kBlock));
        QList<QByteArray> contents;
        for (int i = 0; i < sizes.size(); ++i) {
            contents << patternBytes(sizes.at(i), quint32(i + 1));
            reader.add(tree.addFile(QStringLiteral("f%1").arg(i), contents.last()));
        }
        for (int i = 0; i < sizes.size(); ++i) {
            QVERIFY(reader.nextFile());
            QCOMPARE(reader.bypassesCache(), !buffered);
            const Taken t = takeAll(reader);
            QCOMPARE(t.bytes.size(), contents.at(i).size());
            QVERIFY2(t.bytes == contents.at(i), qPrintable(QStringLiteral("file %1").arg(i)));
            for (int b = 0; b + 1 < t.blocks.size(); ++b)
                QCOMPARE(t.blocks.at(b), qsizetype(kBlock));
            QVERIFY(reader.next().empty()); // and stays at its end
        }
        QVERIFY(!reader.nextFile());
    }

    // The caller may leave a file half read, and files may be queued while
    // it reads: what it takes next is the next file, from its start.
    void leavesFilesAndTakesFilesQueuedLater()
    {
        CardTree tree;
        DirectReadAhead reader(kBlock);
        QList<QByteArray> contents;
        for (int i = 0; i < 12; ++i)
            contents << patternBytes(5 * kBlock + 300 * i, quint32(i + 11));
        for (int i = 0; i < 6; ++i)
            reader.add(tree.addFile(QStringLiteral("f%1").arg(i), contents.at(i)));
        for (int i = 0; i < 12; ++i) {
            if (i == 3) // more than the reader keeps buffers for
                for (int k = 6; k < 12; ++k)
                    reader.add(tree.addFile(QStringLiteral("f%1").arg(k), contents.at(k)));
            QVERIFY(reader.nextFile());
            if (i % 2 == 1) {
                const auto first = reader.next();
                QCOMPARE(QByteArray(first.data(), qsizetype(first.size())), contents.at(i).left(kBlock));
                continue; // the rest is left unread
            }
            QVERIFY(takeAll(reader).bytes == contents.at(i));
        }
        QVERIFY(!reader.nextFile());
        const QString late = tree.addFile(QStringLiteral("late"), QByteArray("tard"));
        reader.add(late);
        QVERIFY(reader.nextFile());
        QCOMPARE(takeAll(reader).bytes, QByteArray("tard"));
    }

    // A file that cannot be opened is an error naming it; the files around
    // it, read ahead meanwhile, come out whole.
    void unopenableFileNamesItself()
    {
        CardTree tree;
        DirectReadAhead reader(kBlock);
        const QByteArray before = patternBytes(3 * kBlock + 5, 1);
        const QByteArray after = patternBytes(2 * kBlock, 2);
        reader.add(tree.addFile(QStringLiteral("before"), before));
        const QString absent = tree.path(QStringLiteral("absent"));
        reader.add(absent);
        reader.add(tree.addFile(QStringLiteral("after"), after));
        QVERIFY(reader.nextFile());
        QVERIFY(takeAll(reader).bytes == before);
        try {
            reader.nextFile();
            QFAIL("a missing file was opened");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), ENOENT);
            QCOMPARE(e.path(), absent);
        }
        QVERIFY(reader.next().empty());
        QVERIFY(reader.nextFile());
        QVERIFY(takeAll(reader).bytes == after);
    }

    // However large the block asked for, the buffers stay within the bound,
    // with room for the reads in flight and the caller's block.
    void buffersStayWithinTheBound_data()
    {
        QTest::addColumn<qint64>("asked");
        QTest::newRow("1 byte") << qint64(1);
        QTest::newRow("an odd size") << qint64(1000);
        QTest::newRow("4 MiB") << qint64(4 << 20);
        QTest::newRow("8 MiB") << qint64(8 << 20);
        QTest::newRow("64 MiB") << qint64(64 << 20);
        QTest::newRow("1 GiB") << (qint64(1) << 30);
    }

    void buffersStayWithinTheBound()
    {
        QFETCH(qint64, asked);
        const DirectReadAhead reader{std::size_t(asked)};
        QCOMPARE(reader.blockSize() % DirectReadAhead::alignment, std::size_t(0));
        QVERIFY(reader.blockSize() >= std::min<std::size_t>(std::size_t(asked), 4 << 20));
        QVERIFY(reader.bufferCount() >= std::size_t(DirectReadAhead::readsInFlight + 1));
        QVERIFY(reader.bufferCount() * (reader.blockSize() + DirectReadAhead::alignment)
                <= DirectReadAhead::memoryBytes);
        QVERIFY(DirectReadAhead::memoryBytes <= std::size_t(64) << 20);
    }
};

RAVESK_TEST_MAIN(TestDirectReadAhead)
#include "tst_directreadahead.moc"
