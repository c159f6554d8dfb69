/*
 * Checks that MemoryAdvice::returnFreedHeap() hands freed heap pages back to the system even when
 * live blocks lie between them. A worker thread fills and thins out its heap, and residentKiB() is
 * read just before and after the call.
 */
#include "platform/MemoryAdvice.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace ravesk;

class TestMemoryAdvice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freedHeapBetweenLiveBlocksGoesBack();
};

namespace {

// Reads the process's resident memory from the VmRSS line, which the kernel gives in kB; -1 if it
// cannot be read.
qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

void TestMemoryAdvice::freedHeapBetweenLiveBlocksGoesBack()
{
#if !defined(__GLIBC__) || !defined(__linux__)
    QSKIP("the heap's own release is glibc's");
#else
    // A worker fills its heap with blocks and lets go of most of them: one
    // in eight stays, so the heap cannot shrink from its end.
    constexpr size_t block = 32 * 1024;
    constexpr int count = 1536; // 48 MiB
    std::vector<void *> kept;
    qint64 before = 0;
    qint64 after = 0;
    std::thread worker([&] {
        std::vector<void *> blocks;
        for (int i = 0; i < count; ++i) {
            void *b = std::malloc(block);
            // Writing to the block makes its pages resident; untouched pages would not count.
            std::memset(b, 0x5a, block);
            blocks.push_back(b);
        }
        for (int i = 0; i < count; ++i) {
            if (i % 8 == 0)
                kept.push_back(blocks[i]);
            else
                std::free(blocks[i]);
        }
        before = residentKiB();
        MemoryAdvice::returnFreedHeap();
        after = residentKiB();
    });
    worker.join();
    // 32 KiB times 1536 - 192 blocks is 43008 KiB; half of that must go, which leaves room for
    // other changes in the process.
    const qint64 freedKiB = qint64(block / 1024) * (count - count / 8);
    QVERIFY2(before - after >= freedKiB / 2,
             qPrintable(QStringLiteral("%1 KiB resident before, %2 after, %3 freed").arg(before).arg(after).arg(freedKiB)));
    for (void *b : kept)
        std::free(b);
#endif
}

QTEST_GUILESS_MAIN(TestMemoryAdvice)
#include "tst_memoryadvice.moc"
