/*
 * Checks on a real file system that files are written whole or not at all, one by one and in
 * batches, and that failures are told in French. Each test works in its own temporary folder and
 * looks at three things: the content in place, the reported error or failed index, and hidden
 * files left behind. The full-disk test mounts a small file system of its own, which takes root
 * rights.
 */
#include "TestEnvironment.h"
#include "TestMain.h"

#include "platform/AtomicFile.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace ravesk;

namespace {

// A file that cannot be opened reads as empty. The callers compare with non-empty content, so a
// missing file still fails the check.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks for leftovers under dot names. QDir leaves such names out unless Hidden is asked for, and
// the filter then drops the ordinary files.
QStringList hiddenEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void singleFileReplacesTheOldOne()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.json"));
        QVERIFY(writeFileAtomically(path, "old"));
        QVERIFY(writeFileAtomically(path, "new"));
        QCOMPARE(readAll(path), QByteArray("new"));
        QString error;
        QVERIFY(!writeFileAtomically(dir.filePath(QStringLiteral("missing/a.json")), "x", &error));
        QVERIFY(error.contains(QStringLiteral("missing/a.json")));
    }

    // A full disk: the file in place is kept, the message is French and
    // says why, and no temporary file stays behind.
    void fullDiskKeepsTheOldFileAndSaysWhy()
    {
        if (!test::isRoot())
            QSKIP("needs root: a small tmpfs");
        QTemporaryDir dir;
        const QString disk = dir.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(disk));
        // Small enough to be filled in a few writes, and separate, so the real disk is never
        // filled.
        QCOMPARE(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k"), 0);
        const QString path = disk + QStringLiteral("/bibliotheque.json");
        QVERIFY(writeFileAtomically(path, "old"));
        {
            // The inner scope closes the filler before the write under test.
            QFile filler(disk + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // flush() pushes each block out of QFile's buffer; without it write() could go on
            // succeeding in memory after the disk is full.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        QString error;
        // 32 KiB needs eight blocks of the filler's size, and the loop stopped when not even one
        // more would fit.
        const bool written = writeFileAtomically(path, QByteArray(32 * 1024, 'n'), &error);
        // What the checks need is read before the unmount, which takes the files away. The checks
        // come after it, because a failing one returns at once and would leave the disk mounted.
        const QStringList hidden = hiddenEntries(disk);
        const QByteArray kept = readAll(path);
        ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
        QVERIFY(!written);
        QCOMPARE(kept, QByteArray("old"));
        QCOMPARE(error, QStringLiteral("Impossible d’écrire « ") + path + QStringLiteral(" » : plus de place sur le disque"));
        QCOMPARE(hidden, QStringList());
    }

    // Every failure the store and the engine can meet reads in French: no
    // C library English ("Bad message"), never "Unknown error".
    void systemReasonsAreFrench()
    {
        QCOMPARE(systemMessage(EBADMSG), QStringLiteral("données illisibles (système de fichiers endommagé ?)"));
        QCOMPARE(systemMessage(ENOSPC), QStringLiteral("plus de place sur le disque"));
        // A code without a text of its own falls back to its number.
        QCOMPARE(systemMessage(9999), QStringLiteral("erreur du système n° 9999"));
        for (int code : {EPERM, ENOENT, EINTR, EIO, ENXIO, EBADF, EAGAIN, ENOMEM, EACCES, EFAULT, EBUSY, EEXIST,
                         EXDEV, ENODEV, ENOTDIR, EISDIR, EINVAL, ENFILE, EMFILE, ETXTBSY, EFBIG, ENOSPC, ESPIPE,
                         EROFS, EMLINK, EPIPE, ENAMETOOLONG, ENOLCK, ENOSYS, ENOTEMPTY, ELOOP, ENODATA, ENOLINK,
                         EPROTO, EBADMSG, EOVERFLOW, EILSEQ, EOPNOTSUPP, ECONNABORTED, ECONNRESET, ENOTCONN,
                         ESHUTDOWN, ETIMEDOUT, EHOSTDOWN, ESTALE, EUCLEAN, EREMOTEIO, EDQUOT, ENOMEDIUM,
                         EMEDIUMTYPE, ECANCELED, ENOKEY}) {
            const QString text = systemMessage(code);
            // Each listed code needs its own wording: neither the C library's text nor, in the
            // next check, the numbered fallback is accepted.
            QVERIFY2(text != QString::fromLocal8Bit(std::strerror(code)), qPrintable(text));
            QVERIFY2(!text.startsWith(QStringLiteral("erreur du système n°")), qPrintable(text));
        }
        // Takes every number from 1 to 133, gaps included, so codes absent from the list above are
        // covered too.
        for (int code = 1; code < 134; ++code)
            QVERIFY2(!systemMessage(code).contains(QStringLiteral("Unknown error")), qPrintable(systemMessage(code)));
    }

    void batchPlacesEveryFile()
    {
        QTemporaryDir dir;
        QList<PendingFile> files;
        for (int i = 0; i < 50; ++i)
            files.append({dir.filePath(QStringLiteral("clip%1.cdl").arg(i)), QByteArray::number(i)});
        // One target already exists, so the batch has to replace a file as well as create the
        // others.
        QVERIFY(writeFileAtomically(files[3].path, "before"));
        QCOMPARE(writeFilesAtomically(files), 50);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(readAll(files[i].path), QByteArray::number(i));
        QVERIFY(hiddenEntries(dir.path()).isEmpty());
        // Readable by others like a file created the ordinary way.
        QVERIFY(QFileInfo(files[0].path).permissions() & QFileDevice::ReadOther);
    }

    // The return value counts the files placed and failed gives the index of the one that stopped
    // the batch. A stays in place, the folder at B is untouched, C is not placed, and no hidden
    // file remains for either.
    void batchStopsAtTheFirstFileThatCannotBePlaced()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("B.cdl"))); // a folder stands where B goes
        const QList<PendingFile> files{{dir.filePath(QStringLiteral("A.cdl")), "a"},
                                       {dir.filePath(QStringLiteral("B.cdl")), "b"},
                                       {dir.filePath(QStringLiteral("C.cdl")), "c"}};
        QString error;
        // Starts at an impossible index, so a value left unset cannot pass for the expected 1.
        qsizetype failed = -1;
        QCOMPARE(writeFilesAtomically(files, &error, &failed), 1);
        QCOMPARE(failed, 1);
        QVERIFY(error.contains(QStringLiteral("B.cdl")));
        QCOMPARE(readAll(files[0].path), QByteArray("a"));
        QVERIFY(QFileInfo(files[1].path).isDir());
        QVERIFY(!QFile::exists(files[2].path));
        QVERIFY(hiddenEntries(dir.path()).isEmpty());
    }

    // Unlike a folder standing in the way of B, a missing parent folder is met before anything is
    // placed: A comes first and could be written, yet the count is 0 while the failed index is 1.
    // The error text is optional, so nullptr is passed for it.
    void batchIntoAMissingFolderWritesNothing()
    {
        QTemporaryDir dir;
        const QList<PendingFile> files{{dir.filePath(QStringLiteral("A.cdl")), "a"},
                                       {dir.filePath(QStringLiteral("nope/B.cdl")), "b"}};
        qsizetype failed = -1;
        QCOMPARE(writeFilesAtomically(files, nullptr, &failed), 0);
        QCOMPARE(failed, 1);
        QVERIFY(!QFile::exists(files[0].path));
        QVERIFY(hiddenEntries(dir.path()).isEmpty());
    }
};

RAVESK_TEST_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
