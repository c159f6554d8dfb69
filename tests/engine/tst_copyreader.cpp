/*
 * Checks the proofs CopyReader gives for copies of card files, one at a time and in a batch. A
 * card tree supplies the true bytes and their checksum, and a second tree holds the copy in the
 * shape a table row names. The row also gives the verdict expected, so the test body only builds
 * the shape and compares. The batch test leaves some files out of the copy and checks that the
 * verdicts keep the order of the request.
 */
#include "MountScratch.h"
#include "OffloadTestSupport.h"
#include "TestMain.h"

#include "engine/CopyReader.h"
#include "engine/FileHasher.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace ravesk;
using namespace ravesk::test;

// QTest::addColumn and QFETCH carry values by their metatype, so both enumerations are declared to
// serve as columns.
Q_DECLARE_METATYPE(ravesk::ProofHow)
Q_DECLARE_METATYPE(ravesk::ProofWhy)

// The one reader of copies: what it takes for the copy of a card file, and
// what it refuses (a file that is not there, of its own, at the card's path
// on the folder's disk).
class TestCopyReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two kinds of failure are kept apart: differs is for a regular file whose bytes were read and
    // do not match, missing is for a path where no acceptable file stands, even if the right bytes
    // can be reached through it.
    void judgesTheCopyAtTheCardsPath_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<ProofHow>("how");
        QTest::addColumn<ProofWhy>("why");
        QTest::newRow("the card's bytes") << "same" << ProofHow::reverified << ProofWhy::none;
        QTest::newRow("one byte flipped") << "flipped" << ProofHow::failed << ProofWhy::differs;
        QTest::newRow("cut short") << "truncated" << ProofHow::failed << ProofWhy::differs;
        QTest::newRow("nothing there") << "missing" << ProofHow::failed << ProofWhy::missing;
        QTest::newRow("a link to another copy of the bytes") << "link" << ProofHow::failed << ProofWhy::missing;
        QTest::newRow("its folder a link to another copy") << "folder link" << ProofHow::failed << ProofWhy::missing;
        QTest::newRow("a folder at its name") << "folder" << ProofHow::failed << ProofWhy::missing;
        QTest::newRow("a pipe at its name") << "fifo" << ProofHow::failed << ProofWhy::missing;
        QTest::newRow("a name with a dot-dot") << "dotdot" << ProofHow::failed << ProofWhy::missing;
        QTest::newRow("another disk mounted in its folder") << "mount" << ProofHow::failed << ProofWhy::missing;
    }

    void judgesTheCopyAtTheCardsPath()
    {
        QFETCH(QString, shape);
        QFETCH(ProofHow, how);
        QFETCH(ProofWhy, why);
        CardTree card, copy, other;
        // At 70000 bytes the file is larger than the 65536-byte buffer that hashes it below, so
        // its checksum takes more than one read.
        card.addFile(QStringLiteral("CLIP/C0001.MP4"), 70000, 3);
        const QByteArray bytes = card.read(QStringLiteral("CLIP/C0001.MP4"));
        const QString checksum =
            FileHasher::hash(card.path(QStringLiteral("CLIP/C0001.MP4")), HashAlgorithm::xxh64, 1 << 16);
        QString relative = QStringLiteral("CLIP/C0001.MP4");
        std::unique_ptr<MountScratch> scratch;
        if (shape == QLatin1String("same")) {
            copy.addFile(relative, bytes);
        } else if (shape == QLatin1String("flipped")) {
            QByteArray changed = bytes;
            // Flipping one bit changes the byte whatever it was and leaves the size alone, so only
            // the content can give the copy away.
            changed[40000] = char(changed[40000] ^ 0x01);
            copy.addFile(relative, changed);
        } else if (shape == QLatin1String("truncated")) {
            copy.addFile(relative, bytes.left(1000));
        } else if (shape == QLatin1String("link")) {
            other.addFile(relative, bytes);
            copy.addDir(QStringLiteral("CLIP"));
            // The link leads to exactly the card's bytes: a reader that followed it would report a
            // match instead of missing.
            QVERIFY(QFile::link(other.path(relative), copy.path(relative)));
        } else if (shape == QLatin1String("folder link")) {
            other.addFile(relative, bytes);
            // Here the last name is a regular file and only its parent is a link, so looking at
            // the last name alone would not catch it.
            QVERIFY(QFile::link(other.path(QStringLiteral("CLIP")), copy.path(QStringLiteral("CLIP"))));
        } else if (shape == QLatin1String("folder")) {
            copy.addDir(relative);
        } else if (shape == QLatin1String("fifo")) {
            copy.addDir(QStringLiteral("CLIP"));
            // Opening a FIFO to read waits for a writer, and there is none here, so a reader that
            // simply opened it would hang the test.
            QCOMPARE(::mkfifo(QFile::encodeName(copy.path(relative)).constData(), 0600), 0);
        } else if (shape == QLatin1String("dotdot")) {
            other.addFile(relative, bytes);
            // The path becomes "../", the other tree's folder name, then CLIP/C0001.MP4. It works
            // only while both trees share a parent folder.
            relative = QStringLiteral("../") + QFileInfo(other.root()).fileName() + QLatin1Char('/') + relative;
            QVERIFY(QDir(copy.root()).exists(QStringLiteral("..")));
            // Proves that the path does reach a file, so the missing verdict comes from refusing
            // the dot-dot and not from an absent file.
            QVERIFY(QFileInfo(copy.root() + QLatin1Char('/') + relative).isFile());
        } else if (shape == QLatin1String("mount")) {
            if (::geteuid() != 0)
                QSKIP("mounting a second disk inside the folder needs root");
            scratch = std::make_unique<MountScratch>(QStringLiteral("copyreader"));
            QVERIFY(scratch->isValid());
            const QString folder = scratch->folder(QStringLiteral("copy"));
            // The order matters: CLIP is made after this mount, which would otherwise hide it, and
            // the file is written after the second mount so that it lies on the inner disk.
            QVERIFY(MountScratch::mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), folder}));
            QDir().mkpath(folder + QStringLiteral("/CLIP"));
            const QString inner = folder + QStringLiteral("/CLIP");
            QVERIFY(MountScratch::mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), inner}));
            CardTree(folder).addFile(relative, bytes);
            // The root is the mounted folder and not the copy tree, so this case makes its own
            // call and returns before the shared one.
            const CopyProof p = CopyReader::prove(folder, 1, {relative, checksum}, HashAlgorithm::xxh64,
                                                  ProofHow::reverified);
            QCOMPARE(p.how, how);
            QCOMPARE(p.why, why);
            return;
        }
        const CopyProof p = CopyReader::prove(copy.root(), 1, {relative, checksum}, HashAlgorithm::xxh64,
                                              ProofHow::reverified);
        QCOMPARE(p.destination, 1);
        QCOMPARE(p.how, how);
        QCOMPARE(p.why, why);
        // A failed proof carries its time too, as a successful one does.
        QVERIFY(p.when.has_value());
        if (why == ProofWhy::none)
            QCOMPARE(p.checksum, checksum);
        // On a difference the proof reports a checksum other than the one wanted, so the two can
        // be compared later.
        if (why == ProofWhy::differs)
            QVERIFY(!p.checksum.isEmpty() && p.checksum != checksum);
    }

    // Many files of one folder in one pass, each judged on its own.
    void readsManyFilesInTheirOrder()
    {
        CardTree card, copy;
        QList<CopyReader::Wanted> wanted;
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("F%1.bin").arg(i);
            card.addFile(name, 1000 + i * 3001, quint32(i));
            const QByteArray bytes = card.read(name);
            // Leaves out files 3, 10, 17, 24, 31 and 38, so gaps fall between good copies and a
            // verdict shifted by one would show.
            if (i % 7 != 3)
                copy.addFile(name, bytes);
            wanted.append({name, FileHasher::hash(card.path(name), HashAlgorithm::md5, 4096)});
        }
        int told = 0;
        const QList<CopyProof> proofs = CopyReader::proveAll(copy.root(), 0, wanted, HashAlgorithm::md5,
                                                             ProofHow::readBack, {}, [&](int i, const CopyProof &) {
                                                                 // A failed comparison leaves only the lambda, not
                                                                 // the test; told then stops counting and the total
                                                                 // below fails as well.
                                                                 QCOMPARE(i, told);
                                                                 ++told;
                                                             });
        QCOMPARE(proofs.size(), 40);
        QCOMPARE(told, 40);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(proofs.at(i).why, i % 7 != 3 ? ProofWhy::none : ProofWhy::missing);
    }
};

RAVESK_TEST_MAIN(TestCopyReader)
#include "tst_copyreader.moc"
