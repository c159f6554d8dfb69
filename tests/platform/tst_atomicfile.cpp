#include "TestMain.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace ravesk;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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

    void batchPlacesEveryFile()
    {
        QTemporaryDir dir;
        QList<PendingFile> files;
        for (int i = 0; i < 50; ++i)
            files.append({dir.filePath(QStringLiteral("clip%1.cdl").arg(i)), QByteArray::number(i)});
        QVERIFY(writeFileAtomically(files[3].path, "before"));
        QCOMPARE(writeFilesAtomically(files), 50);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(readAll(files[i].path), QByteArray::number(i));
        QVERIFY(hiddenEntries(dir.path()).isEmpty());
        // Readable by others like a file created the ordinary way.
        QVERIFY(QFileInfo(files[0].path).permissions() & QFileDevice::ReadOther);
    }

    void batchStopsAtTheFirstFileThatCannotBePlaced()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("B.cdl"))); // a folder stands where B goes
        const QList<PendingFile> files{{dir.filePath(QStringLiteral("A.cdl")), "a"},
                                       {dir.filePath(QStringLiteral("B.cdl")), "b"},
                                       {dir.filePath(QStringLiteral("C.cdl")), "c"}};
        QString error;
        qsizetype failed = -1;
        QCOMPARE(writeFilesAtomically(files, &error, &failed), 1);
        QCOMPARE(failed, 1);
        QVERIFY(error.contains(QStringLiteral("B.cdl")));
        QCOMPARE(readAll(files[0].path), QByteArray("a"));
        QVERIFY(QFileInfo(files[1].path).isDir());
        QVERIFY(!QFile::exists(files[2].path));
        QVERIFY(hiddenEntries(dir.path()).isEmpty());
    }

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
