/*
 * Exercises FileOps on real files in temporary folders, a fresh one for each test. The tests cover
 * moving to a numbered name, writing a hidden file, reading with non-regular paths refused, and
 * stamping a file to notice its replacement. Failures are expected as SystemError, and the errno
 * value it carries is compared. Two small helpers write and read the files, so that results are
 * mostly checked independently of FileOps.
 */
#include "TestMain.h"

#include "platform/FileOps.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>

using namespace ravesk;

namespace {

// The file is closed, and so flushed, when f goes out of scope; callers can read or stamp it
// straight away.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so compare only with non-empty contents, or a
// missing file would pass.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The file operations every "first free name" and every hidden temporary of
// the application goes through.
class TestFileOps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void moveTakesTheFirstFreeNameAndReplacesNothing()
    {
        QTemporaryDir dir;
        const auto name = [&dir](int n) { return dir.filePath(QStringLiteral("C001_VN%1.mov").arg(n)); };
        write(name(1), "un");
        write(name(2), "deux");
        write(dir.filePath("new"), "nouveau");
        // Numbers 1 and 2 are taken, so the move has to end at C001_VN3.mov.
        QCOMPARE(FileOps::moveToFreeName(dir.filePath("new"), name), name(3));
        QCOMPARE(readAll(name(1)), QByteArray("un"));
        QCOMPARE(readAll(name(2)), QByteArray("deux"));
        QCOMPARE(readAll(name(3)), QByteArray("nouveau"));
        QVERIFY(!QFile::exists(dir.filePath("new")));
    }

    void everyNameTakenIsAnError()
    {
        QTemporaryDir dir;
        const auto name = [&dir](int n) { return dir.filePath(QStringLiteral("gen%1").arg(n)); };
        for (int n = 1; n <= 3; ++n)
            write(name(n), "pris");
        write(dir.filePath("new"), "nouveau");
        try {
            // The limit of 3 matches the three files made above, which leaves no number to try.
            FileOps::moveToFreeName(dir.filePath("new"), name, 3);
            QFAIL("a name was found");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), EEXIST);
        }
        // A failed move must leave the source where it was, or the new contents would be lost.
        QCOMPARE(readAll(dir.filePath("new")), QByteArray("nouveau"));
        for (int n = 1; n <= 3; ++n)
            QCOMPARE(readAll(name(n)), QByteArray("pris"));
    }

    void hiddenFileIsWholeOrAbsent()
    {
        QTemporaryDir dir;
        const QString path = FileOps::writeHiddenFile(dir.path(), QStringLiteral(".essai-"), "contenu");
        QVERIFY(QFileInfo(path).fileName().startsWith(QLatin1String(".essai-")));
        QCOMPARE(FileOps::readRegularFile(path), QByteArray("contenu"));

        // A folder that is not there: an error naming it, nothing left.
        try {
            FileOps::writeHiddenFile(dir.filePath("absent"), QStringLiteral(".essai-"), "x");
            QFAIL("written into a missing folder");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), ENOENT);
        }
    }

    void onlyRegularFilesAreRead()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath("tube");
        // Nothing ever writes to this pipe: a plain blocking open for reading would hang the test
        // instead of giving EINVAL.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const auto &[path, code] : {std::pair{fifo, EINVAL}, std::pair{dir.path(), EISDIR}}) {
            try {
                FileOps::readRegularFile(path);
                QFAIL(qPrintable(path));
            } catch (const SystemError &e) {
                QCOMPARE(e.code(), code);
            }
        }
    }

    void stampChangesWhenTheFileIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("bibliotheque.json");
        QVERIFY(!FileOps::stamp(path));
        write(path, "un");
        const std::optional<FileOps::Stamp> first = FileOps::stamp(path);
        QVERIFY(first);
        QCOMPARE(first->size, 2);
        QCOMPARE(FileOps::stamp(path), first);
        // Four bytes against two: the stamps differ by size even if both writes get the same file
        // time.
        write(dir.filePath("tmp"), "deux");
        FileOps::replace(dir.filePath("tmp"), path);
        QVERIFY(FileOps::stamp(path) != first);
    }
};

RAVESK_TEST_MAIN(TestFileOps)
#include "tst_fileops.moc"
