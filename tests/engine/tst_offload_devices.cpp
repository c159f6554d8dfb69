#include "AscMhlTool.h"
#include "CardTree.h"
#include "LoopVolume.h"
#include "MountScratch.h"
#include "OffloadTestSupport.h"
#include "TestEnvironment.h"
#include "TestMain.h"

#include "engine/ASCMHL.h"
#include "engine/FileHasher.h"
#include "engine/MHLParser.h"
#include "engine/MHLCreator.h"
#include "engine/MHLHistory.h"
#include "engine/MHLVerifier.h"
#include "engine/OffloadEngine.h"
#include "platform/DirectIo.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

using namespace ravesk;
using namespace ravesk::test;

Q_DECLARE_METATYPE(ravesk::VerifyMode)

class TestOffloadDevices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{QStringLiteral("/tmp/ravesk-devices-XXXXXX")};

private Q_SLOTS:
    void initTestCase()
    {
        if (!isRoot())
            QSKIP("needs root: loop-mounted ext4 images and tmpfs mounts");
        for (const char *tool : {"mkfs.ext4", "losetup", "mount", "umount"})
            if (!hasTool(QString::fromLatin1(tool)))
                QSKIP(qPrintable(QStringLiteral("needs %1").arg(QString::fromLatin1(tool))));
        QVERIFY(m_dir.isValid());
    }

    // The device counters prove the design: the card is read once (twice
    // with the source re-read), and every copy is read back from its own
    // device, never from the pages the copy just wrote.
    void readsGoToTheDevices_data()
    {
        QTest::addColumn<VerifyMode>("mode");
        QTest::addColumn<bool>("verifySource");
        QTest::addColumn<bool>("buffered"); // as on a file system that refuses O_DIRECT
        QTest::newRow("read-back") << VerifyMode::readBack << false << false;
        QTest::newRow("read-back and source re-read") << VerifyMode::readBack << true << false;
        QTest::newRow("source only") << VerifyMode::sourceOnly << false << false;
        QTest::newRow("read-back, buffered fallback") << VerifyMode::readBack << true << true;
        QTest::newRow("small files in batches") << VerifyMode::readBack << true << false;
    }

    void readsGoToTheDevices()
    {
        QFETCH(VerifyMode, mode);
        QFETCH(bool, verifySource);
        QFETCH(bool, buffered);
        DirectIo::refuseForTesting(buffered);
        const auto restore = qScopeGuard([] { DirectIo::refuseForTesting(false); });
        LoopVolume card(m_dir.path(), QStringLiteral("card"), 160);
        LoopVolume d1(m_dir.path(), QStringLiteral("d1"), 160);
        LoopVolume d2(m_dir.path(), QStringLiteral("d2"), 160);
        QVERIFY(card.isValid() && d1.isValid() && d2.isValid());
        const bool small = QByteArray(QTest::currentDataTag()).startsWith("small");
        CardTree tree(card.root() + QStringLiteral("/DCIM"));
        qint64 total = 0;
        int files = 0;
        if (small) {
            // 600 files of 20 to 280 KiB, most not a whole number of pages.
            for (int i = 0; i < 600; ++i, ++files)
                total += qint64(QFileInfo(tree.addFile(QStringLiteral("S%1.JPG").arg(i, 3, 10, QLatin1Char('0')),
                                                       20000 + qint64(i) * 104729 % (256 << 10), quint32(i + 1))).size());
        } else {
            tree.addFile(QStringLiteral("A001.MOV"), 40ll << 20, 1);
            tree.addFile(QStringLiteral("A002.MOV"), (24ll << 20) + 12345, 2);
            tree.addFile(QStringLiteral("A003.XML"), 777, 3);
            total = (64ll << 20) + 12345 + 777;
            files = 3;
        }
        dropCaches();

        OffloadRequest request = requestFor(card.root(), {d1.root() + QStringLiteral("/J1"), d2.root() + QStringLiteral("/J1")});
        request.verifyMode = mode;
        request.verifySource = verifySource;
        request.bufferSize = 4 << 20;
        const qint64 cardBefore = card.bytesRead();
        const qint64 d1Before = d1.bytesRead();
        const qint64 d2Before = d2.bytesRead();
        const OffloadOutcome out = OffloadEngine().run(request);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QCOMPARE(out.files.size(), files);

        const qint64 cardRead = card.bytesRead() - cardBefore;
        const qint64 d1Read = d1.bytesRead() - d1Before;
        const qint64 d2Read = d2.bytesRead() - d2Before;
        qInfo("card read %lld, d1 read %lld, d2 read %lld, files %lld bytes", cardRead, d1Read, d2Read, total);
        const qint64 slack = (2 << 20) + files * 4096; // metadata and the aligned tails
        const int cardPasses = verifySource ? 2 : 1;
        QVERIFY(cardRead >= cardPasses * total);
        QVERIFY(cardRead <= cardPasses * total + slack);
        if (mode == VerifyMode::readBack) {
            QVERIFY(d1Read >= total && d1Read <= total + slack);
            QVERIFY(d2Read >= total && d2Read <= total + slack);
        } else {
            QVERIFY(d1Read < slack && d2Read < slack);
        }
    }

    // The proof must come from the disk. A copy (or the card) spoiled on the
    // device after it was read or written is caught, whichever way the file
    // system serves the reads: through O_DIRECT, through the buffered
    // fallback, or where it accepts O_DIRECT and silently serves it from the
    // cache (encrypted ext4): the pages the copy left in memory must never
    // answer for the disk.
    void spoiledOnTheDiskIsCaught_data()
    {
        QTest::addColumn<QString>("volume"); // "direct", "buffered" or "encrypted"
        QTest::addColumn<QString>("spoiled"); // "copy head", "copy tail" or "card"
        QTest::addColumn<bool>("batch");      // a small file copied with small neighbours
        for (const char *volume : {"direct", "buffered", "encrypted"}) {
            for (const char *spoiled : {"copy head", "copy tail", "card"})
                QTest::addRow("%s, %s", volume, spoiled) << QString::fromLatin1(volume) << QString::fromLatin1(spoiled) << false;
            for (const char *spoiled : {"copy head", "copy tail"})
                QTest::addRow("%s, %s, batch", volume, spoiled) << QString::fromLatin1(volume) << QString::fromLatin1(spoiled) << true;
        }
    }

    void spoiledOnTheDiskIsCaught()
    {
        QFETCH(QString, volume);
        QFETCH(QString, spoiled);
        QFETCH(bool, batch);
        const bool encrypted = volume == QLatin1String("encrypted");
        DirectIo::refuseForTesting(volume == QLatin1String("buffered"));
        const auto restore = qScopeGuard([] { DirectIo::refuseForTesting(false); });
        const QString name = QStringLiteral("sp-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(','));
        LoopVolume disk(m_dir.path(), name, 64,
                        encrypted ? QStringList{QStringLiteral("-O"), QStringLiteral("encrypt")} : QStringList{},
                        encrypted ? QStringLiteral("test_dummy_encryption=v2") : QString());
        if (encrypted && !disk.isValid())
            QSKIP("this kernel cannot mount ext4 with test encryption");
        QVERIFY(disk.isValid());
        const bool cardOnDisk = spoiled == QLatin1String("card");
        // A partial last block; in a batch, smaller than a block.
        const qint64 size = batch ? 300000 + 1234 : (3ll << 20) + 1234;
        CardTree card(cardOnDisk ? disk.root() + QStringLiteral("/card") : m_dir.filePath(name + QStringLiteral("-card")));
        const QString clip = card.addFile(QStringLiteral("CLIP/A001.MOV"), size, 7);
        if (batch)
            for (int i = 2; i <= 4; ++i)
                card.addFile(QStringLiteral("CLIP/A00%1.MOV").arg(i), 20000 + i, quint32(i));
        const QString d1 = m_dir.filePath(name + QStringLiteral("-d1"));
        const QString d2 = cardOnDisk ? m_dir.filePath(name + QStringLiteral("-d2")) : disk.root() + QStringLiteral("/J1");
        dropCaches();

        OffloadRequest request = requestFor(card.root(), {d1, d2});
        request.verifySource = cardOnDisk;
        request.bufferSize = 1 << 20;
        const QString copy = d2 + QStringLiteral("/CLIP/A001.MOV");
        const qint64 at = spoiled == QLatin1String("copy tail") ? size - 20 : 100;
        bool done = false, spoilt = false;
        // Spoiled once the copy is written, before the copies are read back
        // and the card read again (the two run side by side).
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) {
            if (p.phase == OffloadPhase::verifying && !done) {
                done = true;
                spoilt = disk.spoilOnDevice(cardOnDisk ? clip : copy, at, 16);
            }
        });
        QVERIFY(spoilt);
        QCOMPARE(out.files.size(), batch ? 4 : 1);
        const OffloadedFile f = out.files.first();
        QCOMPARE(out.errors.size(), 1);
        for (const OffloadedFile &other : out.files.mid(1))
            QCOMPARE(other.status, FileStatus::verified);
        if (cardOnDisk) {
            // The copies hold what the card gave first, not what it gives
            // now: neither counts.
            QCOMPARE(f.verifiedDestinations, QList<int>{});
            QCOMPARE(f.status, FileStatus::mismatch);
            QCOMPARE(f.sourceVerified, std::optional<bool>(false));
            QCOMPARE(out.errors.first(), QStringLiteral("CLIP/A001.MOV : la source relue ne donne plus le même checksum (lecture instable ou carte modifiée)."));
        } else {
            QCOMPARE(f.status, FileStatus::mismatch);
            QCOMPARE(f.verifiedDestinations, QList<int>{0});
            const QString spoiltText = QStringLiteral("CLIP/A001.MOV : ") + copy
                                       + QStringLiteral(" : Copie corrompue : empreinte de la copie ");
            QVERIFY2(out.errors.first().startsWith(spoiltText)
                         && out.errors.first().endsWith(QStringLiteral(" au lieu de ") + f.hash),
                     qPrintable(out.errors.first()));
        }
    }

    // A destination that fills up during a copy fails that file with the
    // system's reason and keeps no temporary file.
    void fullDestination()
    {
        LoopVolume card(m_dir.path(), QStringLiteral("card2"), 64);
        QVERIFY(card.isValid());
        CardTree tree(card.root());
        tree.addFile(QStringLiteral("BIG.MOV"), 6ll << 20, 1);
        tree.addFile(QStringLiteral("SMALL.MOV"), 1000, 2);
        const QString small = m_dir.filePath(QStringLiteral("tiny"));
        QDir().mkpath(small);
        QCOMPARE(::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=8m"), 0);
        const auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(small).constData()); });

        OffloadRequest request = requestFor(card.root(), {small + QStringLiteral("/J1")});
        request.bufferSize = 1 << 20;
        bool filled = false;
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) {
            // Someone else takes the room once the free-space check passed.
            if (p.currentFile == QLatin1String("BIG.MOV") && !filled) {
                filled = true;
                QFile filler(small + QStringLiteral("/filler"));
                if (filler.open(QIODevice::WriteOnly))
                    filler.write(QByteArray(5 << 20, 'f'));
            }
        });
        QVERIFY(filled);
        QCOMPARE(out.files.size(), 2);
        QCOMPARE(out.files.at(0).status, FileStatus::failed);
        const QString expected = QStringLiteral("BIG.MOV : Écriture impossible : ") + small
            + QStringLiteral("/J1/BIG.MOV — plus de place sur le disque");
        QCOMPARE(out.errors.value(0), expected);
        QCOMPARE(out.files.at(1).status, FileStatus::verified);
        QVERIFY(!QFileInfo::exists(small + QStringLiteral("/J1/BIG.MOV")));
        QVERIFY(leftovers(small).isEmpty());
    }

    // A destination that fills up while a history is sealed, the room
    // running out at each page the sealing writes in turn (its record, the
    // generation, the chain): the history only ever holds whole files under
    // their names, the earlier sealing's or the new one, never an empty or
    // cut one, and no temporary of the sealing stays. Once room is made, the
    // mend a take-up runs first leaves the history reading clean, and the
    // next sealing succeeds.
    void sealingOnADiskThatFills_data()
    {
        QTest::addColumn<bool>("ext4");
        QTest::newRow("memory file system") << false;
        QTest::newRow("ext4 disk") << true;
    }

    void sealingOnADiskThatFills()
    {
        QFETCH(bool, ext4);
        QString disk = m_dir.filePath(QStringLiteral("filling"));
        std::optional<LoopVolume> volume;
        if (ext4) {
            volume.emplace(m_dir.path(), QStringLiteral("filling-ext4"), 16);
            QVERIFY(volume->isValid());
            disk = volume->root();
        } else {
            QDir().mkpath(disk);
            QCOMPARE(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=4m"), 0);
        }
        const auto unmount = qScopeGuard([&] {
            if (!ext4)
                ::umount(QFile::encodeName(disk).constData());
        });
        const QString root = disk + QStringLiteral("/A002");
        const QString history = root + QStringLiteral("/ascmhl");
        QVERIFY(QDir().mkpath(root));
        // Enough files for a generation of several pages.
        QList<ASCMHL::Entry> entries;
        for (int i = 0; i < 120; ++i)
            entries.append({QStringLiteral("PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i, 4, 10, QLatin1Char('0')), 1000 + i,
                            std::nullopt, QStringLiteral("%1").arg(0x1234567890abcull + quint64(i), 16, 16, QLatin1Char('0'))});
        const QDateTime start(QDate(2026, 12, 18), QTime(11, 34, 48), QTimeZone::utc());
        ASCMHL::writeGeneration(root, entries, HashAlgorithm::xxh64, MHLCreator{}, {}, start);
        QVERIFY(QFileInfo(history + QStringLiteral("/ascmhl_chain.xml")).size() > 0);

        // Every file of the history under its own name, read as a whole.
        const auto wholeFiles = [&]() -> QStringList {
            QStringList bad;
            const QFileInfoList files = QDir(history).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
            for (const QFileInfo &f : files) {
                // A failed write takes its temporary away at once; only the
                // record of a sealing cut short stays, for its mend.
                if (f.fileName().startsWith(QLatin1Char('.')) && f.fileName() != QLatin1String(".ravesk-sealing")) {
                    bad << f.fileName() + QStringLiteral(" left behind");
                    continue;
                }
                QFile file(f.filePath());
                if (!file.open(QIODevice::ReadOnly)) {
                    bad << f.fileName() + QStringLiteral(" unreadable");
                    continue;
                }
                if (f.fileName().endsWith(QLatin1String(".mhl"))) {
                    const MHLParser::Document document = MHLParser::read(&file);
                    if (document.fault || f.size() == 0)
                        bad << f.fileName() + QStringLiteral(": ") + document.fault.value_or(QStringLiteral("empty"));
                }
            }
            const MHLHistory::Chain chain = MHLHistory(root).readChain();
            if (!chain.present || chain.fault)
                bad << QStringLiteral("chain: ") + chain.fault.value_or(QStringLiteral("missing"));
            return bad;
        };

        const QString filler = disk + QStringLiteral("/.filler");
        int failed = 0;
        QStringList reasons;
        bool sealed = false;
        for (int pages = 0; pages < 256 && !sealed; ++pages) {
            {
                // Full to the last block (root may write into the blocks a
                // file system keeps back), then `pages` blocks given back.
                const int fd = ::open(QFile::encodeName(filler).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                QVERIFY(fd >= 0);
                qint64 size = 0;
                for (const qint64 step : {qint64(1) << 20, qint64(64) << 10, qint64(4096)})
                    while (::posix_fallocate(fd, size, step) == 0)
                        size += step;
                QCOMPARE(::ftruncate(fd, std::max<qint64>(0, size - qint64(pages) * 4096)), 0);
                QCOMPARE(::fsync(fd), 0);
                ::close(fd);
            }
            QString why;
            try {
                ASCMHL::writeGeneration(root, entries, HashAlgorithm::xxh64, MHLCreator{}, {},
                                        start.addSecs(60 * (pages + 1)));
                sealed = true;
            } catch (const std::exception &e) {
                why = QString::fromUtf8(e.what());
                ++failed;
                reasons.append(why);
            }
            const QStringList bad = wholeFiles();
            QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("%1 page(s) left (%2): %3")
                                                   .arg(pages).arg(why, bad.join(QStringLiteral(" | ")))));
            QVERIFY(QFile::remove(filler));
            if (sealed)
                break;
            // Room made: what the failure left is mended, as a take-up does
            // before it seals.
            ASCMHL::repairHistory(root);
            const MHLHistory::State state = MHLHistory(root).read();
            QVERIFY2(state.problems.isEmpty(),
                     qPrintable(QStringLiteral("%1 page(s) left: %2").arg(pages).arg(state.problems.join(QStringLiteral(" | ")))));
            const QStringList hidden = QDir(history).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
            QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QLatin1Char(' '))));
        }
        QVERIFY(sealed);
        QVERIFY2(failed >= 3, "the room never ran out inside the sealing");
        // On the memory file system each block counts, the chain's too.
        if (!ext4)
            QVERIFY2(!reasons.filter(QStringLiteral("ascmhl_chain.xml")).isEmpty(), qPrintable(reasons.join(QLatin1Char('\n'))));
        QVERIFY(MHLHistory(root).read().problems.isEmpty());
        QCOMPARE(MHLHistory(root).readChain().entries.size(), MHLHistory(root).generations().size());
    }

    // A destination whose file table is full while bytes remain: each file
    // it refuses says why, with the system's reason and what ran out.
    void fullFileTable()
    {
        CardTree card;
        for (int i = 0; i < 12; ++i)
            card.addFile(QStringLiteral("IMG_%1.CR3").arg(i, 4, 10, QLatin1Char('0')), 1000, i + 1);
        const QString disk = m_dir.filePath(QStringLiteral("fewinodes"));
        QDir().mkpath(disk);
        QCOMPARE(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=8m,nr_inodes=8"), 0);
        const auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(disk).constData()); });

        const OffloadOutcome out = OffloadEngine().run(requestFor(card.root(), {disk + QStringLiteral("/J1")}));
        QCOMPARE(out.files.size(), 12);
        const qsizetype failed = std::count_if(out.files.cbegin(), out.files.cend(),
                                               [](const OffloadedFile &f) { return f.status == FileStatus::failed; });
        QVERIFY2(failed >= 1, "the file table was never full");
        QCOMPARE(out.errors.size(), failed);
        for (const QString &error : out.errors) {
            QVERIFY2(error.contains(QStringLiteral(" : Impossible de créer ") + disk + QStringLiteral("/J1/.IMG_")),
                     qPrintable(error));
            QVERIFY2(error.endsWith(QStringLiteral(".CR3.vnpart : plus de place sur le disque : plus aucune entrée de "
                                                   "fichier libre (table des inodes pleine), alors qu'il reste de "
                                                   "l'espace.")),
                     qPrintable(error));
        }
        QVERIFY(leftovers(disk).isEmpty());
    }

    // Cancelled in the middle of a large file on real disks: nothing of it
    // stays, not even hidden.
    void cancellationInTheMiddleOfAFile()
    {
        SteppingClock stepping;
        ClockGuard guard(&stepping);
        LoopVolume card(m_dir.path(), QStringLiteral("card3"), 96);
        LoopVolume d1(m_dir.path(), QStringLiteral("e1"), 96);
        LoopVolume d2(m_dir.path(), QStringLiteral("e2"), 96);
        QVERIFY(card.isValid() && d1.isValid() && d2.isValid());
        CardTree tree(card.root());
        tree.addFile(QStringLiteral("CLIP/BIG.MOV"), 48ll << 20, 1);
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.bufferSize = 1 << 20;
        request.writeMHL = true;
        OffloadEngine engine;
        qint64 seenAtCancel = 0;
        const OffloadOutcome out = engine.run(request, [&](const OffloadProgress &p) {
            if (p.sourceBytesDone >= (16ll << 20) && !seenAtCancel) {
                seenAtCancel = p.sourceBytesDone;
                engine.cancel();
            }
        });
        QVERIFY(out.cancelled);
        QVERIFY(seenAtCancel > 0 && seenAtCancel < (48ll << 20));
        QVERIFY(out.files.isEmpty());
        for (const LoopVolume *d : {&d1, &d2}) {
            QVERIFY(leftovers(d->root()).isEmpty());
            QVERIFY(!QFileInfo::exists(d->root() + QStringLiteral("/CLIP/BIG.MOV")));
            QVERIFY(!QFileInfo::exists(d->root() + QStringLiteral("/ascmhl")));
        }
    }

    // In a batch, the copies are flushed once per file system, through the
    // destination folder; a folder of the destination that is another file
    // system (a mount inside it) has its copies flushed one by one. They lie
    // on another disk than the destination's: read back, they prove no copy
    // there, while the others are proven.
    void mountInsideADestination()
    {
        CardTree card;
        for (int i = 0; i < 40; ++i)
            card.addFile(QStringLiteral("%1/C%2.JPG").arg(i % 2 ? QStringLiteral("CLIP") : QStringLiteral("META")).arg(i), 3000 + i * 517, quint32(i + 1));
        const QString dest = m_dir.filePath(QStringLiteral("host"));
        const QString inner = dest + QStringLiteral("/CLIP");
        QDir().mkpath(inner);
        QCOMPARE(::mount("tmpfs", QFile::encodeName(inner).constData(), "tmpfs", 0, "size=8m"), 0);
        const auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(inner).constData()); });
        CardTree other;
        const OffloadOutcome out = OffloadEngine().run(requestFor(card.root(), {dest, other.root()}));
        QCOMPARE(out.errors.size(), 20);
        QCOMPARE(out.files.size(), 40);
        for (const OffloadedFile &f : out.files) {
            const bool inner = f.relativePath.startsWith(QStringLiteral("CLIP/"));
            QCOMPARE(f.status, inner ? FileStatus::mismatch : FileStatus::verified);
            QCOMPARE(f.verifiedDestinations, inner ? QList<int>{1} : (QList<int>{0, 1}));
            QCOMPARE(CardTree(dest).read(f.relativePath), card.read(f.relativePath));
        }
        QVERIFY(leftovers(dest).isEmpty());
    }

    // A disk that is not plugged in leaves its mount point, an empty folder
    // of the system disk: nothing is ever made there, whether the request
    // names the production's folder or not; a production folder that is
    // missing is not made either. Once the disk is mounted, the card goes
    // to it.
    void missingDiskIsNeverReplacedByTheSystemDisk_data()
    {
        QTest::addColumn<bool>("rootGiven");
        QTest::newRow("the production's folder given") << true;
        QTest::newRow("the nearest existing folder") << false;
    }
    void missingDiskIsNeverReplacedByTheSystemDisk()
    {
        QFETCH(bool, rootGiven);
        MountScratch scratch(QStringLiteral("ravesk-engine"));
        QVERIFY(scratch.isValid());
        const QString raid = scratch.folder(QStringLiteral("RAID"));
        CardTree card;
        card.addFile(QStringLiteral("CLIP/A.MOV"), 300000, 1);
        OffloadRequest request = requestFor(card.root(), {raid + QStringLiteral("/Prod/Jour 1/A001")});
        request.writeMHL = true;
        if (rootGiven)
            request.destinationRoots = {raid};

        OffloadOutcome out = OffloadEngine().run(request);
        QCOMPARE(out.errors, QStringList{QStringLiteral("Le disque de la destination ") + raid
                                         + QStringLiteral(" n'est pas monté : rien n'est créé à sa place.")});
        QVERIFY(out.files.isEmpty());
        QVERIFY(QDir(raid).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

        if (rootGiven) {
            // The production's folder itself gone: never made again.
            OffloadRequest gone = request;
            gone.destinations = {m_dir.filePath(QStringLiteral("Absent/Prod/A001"))};
            gone.destinationRoots = {m_dir.filePath(QStringLiteral("Absent"))};
            out = OffloadEngine().run(gone);
            QCOMPARE(out.errors, QStringList{QStringLiteral("La destination ") + m_dir.filePath(QStringLiteral("Absent"))
                                             + QStringLiteral(" est introuvable (disque débranché ?) : rien n'est créé à sa place.")});
            QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("Absent"))));
        }

        QCOMPARE(::mount("tmpfs", QFile::encodeName(raid).constData(), "tmpfs", 0, "size=8m"), 0);
        out = OffloadEngine().run(request);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QVERIFY(out.allVerified());
        QCOMPARE(CardTree(raid + QStringLiteral("/Prod/Jour 1/A001")).read(QStringLiteral("CLIP/A.MOV")),
                 card.read(QStringLiteral("CLIP/A.MOV")));
    }

    // The destination disk is lazily unmounted while a copy is read back:
    // its mount point is an empty folder of the system disk again, and the
    // files still open keep reading the disk that left. Nothing more is
    // made or written there, no copy of it counts, no manifest is written,
    // and the card cannot pass for secured; the other destination goes on.
    void destinationLostDuringReadBack()
    {
        SteppingClock stepping; // every block reports
        ClockGuard guard(&stepping);
        LoopVolume d1(m_dir.path(), QStringLiteral("lost"), 32);
        QVERIFY(d1.isValid());
        CardTree card;
        for (int i = 1; i <= 4; ++i)
            card.addFile(QStringLiteral("CLIP/C%1.MOV").arg(i), 256 * 1024, quint32(i));
        CardTree d2;
        const QString folder1 = d1.root() + QStringLiteral("/Prod/A001");
        OffloadRequest request = requestFor(card.root(), {folder1, d2.root()});
        request.destinationRoots = {d1.root(), d2.root()};
        request.bufferSize = 64 * 1024; // the files travel alone, four blocks each
        request.writeMHL = true;
        request.verifySource = true;

        std::atomic<bool> unmounted{false};
        std::atomic<bool> unmountedWell{false};
        OffloadPhase last = OffloadPhase::scanning;
        std::mutex lastLock;
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) {
            {
                std::lock_guard g(lastLock);
                last = p.phase;
            }
            // In the middle of the second file's read-back, the card being
            // read slowly: the progress report holds each block a moment.
            if (p.phase == OffloadPhase::verifying && p.doneFiles == 1 && !p.verifiedBytes.isEmpty()
                && p.verifiedBytes.at(0) > 256 * 1024 + 64 * 1024 && !unmounted.exchange(true))
                unmountedWell = ::umount2(QFile::encodeName(d1.root()).constData(), MNT_DETACH) == 0;
            if (!unmounted)
                QThread::msleep(5);
        });
        QVERIFY(unmounted);
        QVERIFY(unmountedWell);

        // The mount point stays the empty folder it is without its disk.
        QVERIFY2(QDir(d1.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(),
                 qPrintable(QDir(d1.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(QLatin1Char(' '))));
        QCOMPARE(last, OffloadPhase::failed);
        QVERIFY(!out.allVerified());
        QCOMPARE(out.files.size(), 4);
        // The first file, read back there before the loss, counts there no
        // more: the disk at that place at the end is not the one it was read on.
        QCOMPARE(out.files.at(0).verifiedDestinations, QList<int>{1});
        QCOMPARE(out.files.at(0).proofOn(0)->why, ProofWhy::diskGone);
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(!isSecured(out.files.at(i).status), qPrintable(out.files.at(i).relativePath));
            QVERIFY(!out.files.at(i).verifiedDestinations.contains(0));
        }
        // Named in French, the lost disk's folder in every message.
        QVERIFY(out.files.at(3).note.value_or(QString()).contains(folder1 + QStringLiteral(" — le disque de cette destination a été démonté")));
        QVERIFY(out.errors.contains(QStringLiteral("Destination perdue : ") + folder1 + QStringLiteral(" — ")
                                    + DestinationWatch::lostReason() + QStringLiteral(". Rien n'y est scellé.")));
        for (const QString &mhl : out.mhlFiles)
            QVERIFY(mhl.startsWith(d2.root() + QLatin1Char('/')));
        QCOMPARE(out.mhlFiles.size(), 1);
        // A file fails as a whole: the other destination holds the files
        // placed before the loss, and nothing else, not even hidden.
        for (int i = 1; i <= 2; ++i)
            QCOMPARE(d2.read(QStringLiteral("CLIP/C%1.MOV").arg(i)), card.read(QStringLiteral("CLIP/C%1.MOV").arg(i)));
        for (int i = 3; i <= 4; ++i)
            QVERIFY(!QFileInfo::exists(d2.path(QStringLiteral("CLIP/C%1.MOV").arg(i))));
        QVERIFY(leftovers(d2.root()).isEmpty());
    }

    // A folder named "lost+found" at a card's root is left out only where it
    // is the ext file system's own and holds nothing: on any other file
    // system (a tmpfs here, as a FAT or exFAT card) it is the card's, and
    // once fsck has put files in it so is the ext one's. Left out, those
    // files would be on no disk while the card counts its copies.
    void lostAndFoundAtACardsRoot_data()
    {
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<QString>("content"); // of the card's "lost+found"
        QTest::addColumn<QString>("copied"); // the card's file recorded there, if any
        QTest::newRow("ext4, its own folder, empty") << "ext4" << "" << "";
        QTest::newRow("ext4, files fsck put there") << "ext4" << "files" << "lost+found/#4711";
        QTest::newRow("ext4, a file of that name in its place") << "ext4" << "file" << "lost+found";
        QTest::newRow("another file system, a folder of that name") << "tmpfs" << "files" << "lost+found/#4711";
    }

    void lostAndFoundAtACardsRoot()
    {
        QFETCH(QString, fileSystem);
        QFETCH(QString, content);
        QFETCH(QString, copied);
        std::optional<LoopVolume> image;
        QString root = m_dir.filePath(QStringLiteral("lostcard"));
        if (fileSystem == QLatin1String("ext4")) {
            image.emplace(m_dir.path(), QStringLiteral("lostcard"), 16);
            QVERIFY(image->isValid());
            QVERIFY(QFileInfo(root + QStringLiteral("/lost+found")).isDir());
        } else {
            QVERIFY(QDir().mkpath(root));
            QCOMPARE(::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", 0, "size=8m"), 0);
        }
        const auto unmount = qScopeGuard([&] {
            if (!image)
                ::umount(QFile::encodeName(root).constData());
        });
        CardTree card(root);
        card.addFile(QStringLiteral("CLIP/C0001.MP4"), 30000, 1);
        if (content == QLatin1String("files"))
            card.addFile(QStringLiteral("lost+found/#4711"), 20000, 2);
        if (content == QLatin1String("file")) {
            QVERIFY(QDir(root).rmdir(QStringLiteral("lost+found")));
            card.addFile(QStringLiteral("lost+found"), 20000, 2);
        }
        CardTree d1, d2;
        const OffloadOutcome out = OffloadEngine().run(requestFor(root, {d1.root(), d2.root()}));
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QStringList recorded;
        for (const OffloadedFile &f : out.files) {
            recorded.append(f.relativePath);
            QCOMPARE(f.status, FileStatus::verified);
            QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1}));
            QCOMPARE(d1.read(f.relativePath), card.read(f.relativePath));
            QCOMPARE(d2.read(f.relativePath), card.read(f.relativePath));
        }
        recorded.sort();
        QStringList expected{QStringLiteral("CLIP/C0001.MP4")};
        if (!copied.isEmpty())
            expected.append(copied);
        QCOMPARE(recorded, expected);
        QCOMPARE(QFileInfo::exists(d1.root() + QStringLiteral("/lost+found")), !copied.isEmpty());
    }

    // Two bind mounts of one disk lead to one folder under two names: one
    // copy, never counted as two.
    void bindMountsOfOneFolderAreOneDestination()
    {
        const QString disk = m_dir.filePath(QStringLiteral("bound-disk"));
        const QString b1 = m_dir.filePath(QStringLiteral("bound-1"));
        const QString b2 = m_dir.filePath(QStringLiteral("bound-2"));
        for (const QString &f : {disk, b1, b2})
            QDir().mkpath(f);
        QCOMPARE(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=8m"), 0);
        const auto unmountDisk = qScopeGuard([&] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
        for (const QString &b : {b1, b2})
            QCOMPARE(::mount(QFile::encodeName(disk).constData(), QFile::encodeName(b).constData(), nullptr, MS_BIND, nullptr), 0);
        const auto unmountBinds = qScopeGuard([&] {
            for (const QString &b : {b1, b2})
                ::umount2(QFile::encodeName(b).constData(), MNT_DETACH);
        });
        CardTree card;
        card.addFile(QStringLiteral("A.MOV"), 5000, 1);
        OffloadRequest request = requestFor(card.root(), {b1 + QStringLiteral("/Prod/A001"), b2 + QStringLiteral("/Prod/A001")});
        request.destinationRoots = {b1, b2};
        const OffloadOutcome out = OffloadEngine().run(request);
        QCOMPARE(out.errors, QStringList{QStringLiteral("La destination ") + b2
                                         + QStringLiteral("/Prod/A001 désigne le même dossier qu'une autre destination : refusé.")});
        QVERIFY(out.files.isEmpty());
        QVERIFY(!QFileInfo::exists(disk + QStringLiteral("/Prod/A001/A.MOV")));
    }

    // The disk refuses the data when it is flushed: the file fails, and the
    // message names its copy and the destination.
    void flushFailureNamesTheCopyAndItsDestination()
    {
        LoopVolume d1(m_dir.path(), QStringLiteral("failing"), 32);
        QVERIFY(d1.isValid());
        CardTree card;
        card.addFile(QStringLiteral("CLIP/A.MOV"), 3 << 20, 1);
        CardTree d2;
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.bufferSize = 1 << 20;
        // Written through the cache, the data meets the device only when
        // it is flushed; the device fails once the copy has begun.
        DirectIo::refuseForTesting(true);
        const auto restore = qScopeGuard([] { DirectIo::refuseForTesting(false); });
        SteppingClock stepping; // every block reports
        ClockGuard guard(&stepping);
        bool shrunk = false;
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) {
            if (p.sourceBytesDone > 0 && !shrunk)
                shrunk = d1.shrink(64 << 10);
        });
        QVERIFY(shrunk);
        QCOMPARE(out.files.size(), 1);
        QCOMPARE(out.files.first().status, FileStatus::failed);
        QCOMPARE(out.errors.size(), 1);
        const QString expected = QStringLiteral("CLIP/A.MOV : Écriture impossible : ") + d1.root()
            + QStringLiteral("/CLIP/A.MOV — données non enregistrées sur le disque (destination ") + d1.root()
            + QStringLiteral(") : ");
        QVERIFY2(out.errors.first().startsWith(expected), qPrintable(out.errors.first()));
        QVERIFY(!QFileInfo::exists(d2.path(QStringLiteral("CLIP/A.MOV"))));
    }

    // A copy written whole whose move to its name fails says what could not
    // be done, with the system's reason.
    void placingFailureSaysTheCopyWasNotPutInPlace()
    {
        LoopVolume d1(m_dir.path(), QStringLiteral("frozen"), 32);
        QVERIFY(d1.isValid());
        CardTree card;
        card.addFile(QStringLiteral("CLIP/A.MOV"), 3 << 20, 1);
        OffloadRequest request = requestFor(card.root(), {d1.root()});
        request.bufferSize = 1 << 20;
        SteppingClock stepping; // every block reports
        ClockGuard guard(&stepping);
        // Once the copy is being written under its temporary name, its folder
        // takes no new name (an immutable folder): the move fails.
        const QString folder = d1.root() + QStringLiteral("/CLIP");
        bool frozen = false;
        const auto thaw = qScopeGuard([&] { runTool(QStringLiteral("chattr"), {QStringLiteral("-i"), folder}); });
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &) {
            if (!frozen && !leftovers(d1.root()).isEmpty())
                frozen = runTool(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}).exitCode == 0;
        });
        QVERIFY(frozen);
        QCOMPARE(out.files.size(), 1);
        QCOMPARE(out.files.first().status, FileStatus::failed);
        QCOMPARE(out.errors.size(), 1);
        const QString expected = QStringLiteral("CLIP/A.MOV : La copie n'a pas pu être mise en place : ");
        QVERIFY2(out.errors.first().startsWith(expected), qPrintable(out.errors.first()));
        QVERIFY2(out.errors.first().endsWith(QStringLiteral("opération non permise")), qPrintable(out.errors.first()));
    }

    // A manifest that cannot be written (the disk filled by the copies) is
    // named as the manifest, never by the temporary file it is written to.
    void sealingFailureNamesTheManifest()
    {
        CardTree card;
        card.addFile(QStringLiteral("A.MOV"), 64 << 10, 1);
        const QString full = m_dir.filePath(QStringLiteral("sealfull"));
        QDir().mkpath(full);
        QCOMPARE(::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=64k"), 0);
        const auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(full).constData()); });
        OffloadRequest request = requestFor(card.root(), {full});
        request.writeMHL = true;
        const OffloadOutcome out = OffloadEngine().run(request);
        QCOMPARE(out.files.size(), 1);
        QCOMPARE(out.files.first().status, FileStatus::verified);
        QCOMPARE(out.errors.size(), 1);
        const QString error = out.errors.first();
        QVERIFY2(error.startsWith(QStringLiteral("MHL non écrit sur ") + full + QStringLiteral(" : ") + full
                                  + QStringLiteral("/ascmhl/0001_")),
                 qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral(".mhl : plus de place sur le disque")), qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral(".ravesk-mhl-")));
        QVERIFY(leftovers(full).isEmpty());
    }

    // A destination that does not tell capitals from small letters (exFAT):
    // nothing is overwritten, and the manifest lists what is on the disk,
    // under the name it has there, each file once; the verifier (and the
    // reference tool, where it is found) find the history whole. The file
    // kept under a conflict name is listed where it lies, yet counts no copy
    // of the card's file: another file holds the card's path there.
    void aCaseInsensitiveDestinationListsWhatIsOnItsDisk()
    {
        ExfatVolume disk(m_dir.path(), QStringLiteral("exfat"), 64);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.why()));
        CardTree card;
        const QByteArray same = patternBytes(5000, 1);
        card.addFile(QStringLiteral("CLIPS/SAME.MOV"), same);
        card.addFile(QStringLiteral("CLIPS/same.mov"), same);
        card.addFile(QStringLiteral("Reel/R1.MOV"), 3000, 2);
        card.addFile(QStringLiteral("REEL/R1.MOV"), 4000, 3);
        const QString destination = disk.root() + QStringLiteral("/A001");
        OffloadRequest request = requestFor(card.root(), {destination});
        request.writeMHL = true;
        const OffloadOutcome out = OffloadEngine().run(request);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QCOMPARE(out.mhlFiles.size(), 1);

        // One of the two reels' files went under a conflict name: it is no
        // copy of the card's file; every other file is one, at its path.
        QStringList kept;
        for (const OffloadedFile &f : out.files) {
            if (f.status == FileStatus::conflictKept) {
                kept.append(f.relativePath);
                QCOMPARE(f.verifiedDestinations, QList<int>{});
                QVERIFY(f.proofOn(0) && !f.proofOn(0)->proves());
                QCOMPARE(f.pathOn(0), f.relativePath.left(5) + QStringLiteral("R1_VN2.MOV"));
            } else {
                QVERIFY2(f.verifiedDestinations == QList<int>{0}, qPrintable(f.relativePath));
            }
        }
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.first().endsWith(QStringLiteral("/R1.MOV")), qPrintable(kept.first()));

        // What the disk holds, as it names it.
        QStringList onDisk;
        QDirIterator it(destination, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QStringLiteral("/ascmhl/")))
                onDisk.append(QDir(destination).relativeFilePath(path));
        }
        onDisk.sort();
        QCOMPARE(onDisk.size(), 3); // the two identical files are one there
        QStringList listed;
        for (const MHLParser::Item &item : [&] {
                 QFile generation(out.mhlFiles.first());
                 generation.open(QIODevice::ReadOnly);
                 return MHLParser::parse(&generation);
             }())
            listed.append(item.path);
        listed.sort();
        QVERIFY2(listed == onDisk, qPrintable(listed.join(u',') + QStringLiteral(" / ") + onDisk.join(u',')));
        // The conflict copy, in the folder as the disk names it.
        const QStringList reels =
            QDir(destination).entryList({QStringLiteral("[Rr][Ee][Ee][Ll]")}, QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(reels.size(), 1);
        const QString reel = reels.first();
        QVERIFY2(onDisk.contains(reel + QStringLiteral("/R1_VN2.MOV")), qPrintable(onDisk.join(u',')));

        const MHLCheckResult r = MHLVerifier::verify(destination, 1 << 16);
        QVERIFY2(r.clean(), qPrintable(r.errors.join(QLatin1Char('\n')) + r.missing.join(u',')));
        QCOMPARE(r.ok, 3);
        QCOMPARE(r.extra, QStringList{});
        const AscMhlTool tool;
        if (tool.found()) {
            const ToolResult diff = tool.run({QStringLiteral("diff"), destination});
            QVERIFY2(diff.exitCode == 0, QByteArray(diff.out + diff.err).constData());
        }
    }

    // On such a destination a card's folder spelt "ASCMHL" answers to the
    // name of the destination's own history: a sealing would write its
    // generation among that folder's files, and extend the chain of a
    // history the card holds there (another tool's, named in capitals),
    // changing a file already read back and counted. The sealing is refused
    // there; every file of the card keeps the card's bytes at its path, and
    // nothing is added to the card's folder. A disk that tells the two names
    // apart holds both folders, and the copy is sealed.
    void aCardFolderAnsweringToTheHistorysName_data()
    {
        QTest::addColumn<bool>("history"); // the card's folder holds a history of another tool
        QTest::addColumn<bool>("folds");   // the destination does not tell capitals from small letters
        for (const bool folds : {true, false}) {
            QTest::addRow("%s, a folder of documents", folds ? "exFAT" : "ext4") << false << folds;
            QTest::addRow("%s, another tool's history", folds ? "exFAT" : "ext4") << true << folds;
        }
    }

    void aCardFolderAnsweringToTheHistorysName()
    {
        QFETCH(bool, history);
        QFETCH(bool, folds);
        std::optional<ExfatVolume> exfat;
        std::optional<LoopVolume> ext4;
        QString root;
        if (folds) {
            exfat.emplace(m_dir.path(), QStringLiteral("exfat-h"), 64);
            if (!exfat->isValid())
                QSKIP(qPrintable(exfat->why()));
            root = exfat->root();
        } else {
            ext4.emplace(m_dir.path(), QStringLiteral("ext4-h"), 32);
            QVERIFY(ext4->isValid());
            root = ext4->root();
        }
        CardTree card;
        card.addFile(QStringLiteral("CLIPS/C0001.MOV"), 40000, 1);
        card.addFile(QStringLiteral("ASCMHL/plan.bin"), 3000, 2);
        if (history) {
            // Sealed elsewhere, its folder renamed in capitals as the tool
            // that wrote it spells it.
            CardTree sealed;
            sealed.addFile(QStringLiteral("DOC/n.bin"), 2000, 3);
            ASCMHL::writeGeneration(sealed.root(), {{QStringLiteral("DOC/n.bin"), 2000, std::nullopt,
                                                     FileHasher::hash(sealed.path(QStringLiteral("DOC/n.bin")),
                                                                      HashAlgorithm::xxh64, 1 << 16)}},
                                    HashAlgorithm::xxh64, {}, {}, QDateTime::currentDateTimeUtc());
            for (const QString &name : QDir(sealed.path(QStringLiteral("ascmhl"))).entryList(QDir::Files | QDir::Hidden))
                card.addFile(QStringLiteral("ASCMHL/") + name, CardTree(sealed.path(QStringLiteral("ascmhl"))).read(name));
        }
        const QStringList cardsFolder =
            QDir(card.path(QStringLiteral("ASCMHL"))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        const QString destination = root + QStringLiteral("/A001");
        OffloadRequest request = requestFor(card.root(), {destination});
        request.writeMHL = true;
        const OffloadOutcome out = OffloadEngine().run(request);

        if (folds) {
            QVERIFY(out.mhlFiles.isEmpty());
            QCOMPARE(out.errors.size(), 1);
            QVERIFY2(out.errors.first().startsWith(QStringLiteral("MHL non écrit sur ") + destination + QStringLiteral(" : ")),
                     qPrintable(out.errors.first()));
            QVERIFY2(out.errors.first().contains(destination + QStringLiteral("/ASCMHL : ")), qPrintable(out.errors.first()));
        } else {
            QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
            QCOMPARE(out.mhlFiles.size(), 1);
            QVERIFY2(out.mhlFiles.first().startsWith(destination + QStringLiteral("/ascmhl/")), qPrintable(out.mhlFiles.first()));
            const MHLCheckResult r = MHLVerifier::verify(destination, 1 << 16);
            QVERIFY2(r.clean(), qPrintable(r.errors.join(QLatin1Char('\n')) + r.missing.join(u',')));
        }
        // Whatever counts holds the card's bytes at the card's path, and the
        // card's folder holds what the card's does, nothing more.
        for (const OffloadedFile &f : out.files)
            if (f.verifiedDestinations.contains(0))
                QVERIFY2(CardTree(destination).read(f.relativePath) == card.read(f.relativePath), qPrintable(f.relativePath));
        QCOMPARE(QDir(destination + QStringLiteral("/ASCMHL")).entryList(QDir::Files | QDir::Hidden, QDir::Name), cardsFolder);
        for (const QString &name : cardsFolder)
            QVERIFY2(CardTree(destination).read(QStringLiteral("ASCMHL/") + name)
                         == card.read(QStringLiteral("ASCMHL/") + name), qPrintable(name));
    }

    // A second mount of the card is the card: refused as inside the source.
    void secondMountOfTheCardIsRefused()
    {
        LoopVolume card(m_dir.path(), QStringLiteral("card4"), 32);
        QVERIFY(card.isValid());
        CardTree(card.root()).addFile(QStringLiteral("A.MOV"), 1000, 1);
        const QString again = m_dir.filePath(QStringLiteral("again"));
        QDir().mkpath(again);
        QCOMPARE(::mount(QFile::encodeName(card.root()).constData(), QFile::encodeName(again).constData(),
                         nullptr, MS_BIND, nullptr), 0);
        const auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(again).constData()); });
        const OffloadOutcome out = OffloadEngine().run(requestFor(card.root(), {again + QStringLiteral("/copies")}));
        QCOMPARE(out.errors, QStringList{QStringLiteral("La destination ") + again
                                         + QStringLiteral("/copies est à l'intérieur de la source : refusé.")});
        QVERIFY(!QFileInfo::exists(card.root() + QStringLiteral("/copies")));
    }
};

RAVESK_TEST_MAIN(TestOffloadDevices)
#include "tst_offload_devices.moc"
