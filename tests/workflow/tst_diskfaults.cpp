#include "TestMain.h"
#include "TestEnvironment.h"
#include "Tools.h"
#include "FollowUpFixture.h"
#include "CopyDevices.h"
#include "AscMhlTool.h"

#include "platform/SystemDisks.h"
#include "workflow/CardReview.h"
#include "workflow/SourceItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace ravesk;
using namespace ravesk::test;

// The jobs that follow an offload, on real file systems that go wrong: a
// destination's disk unmounted lazily (its mount point left as a bare folder
// on the system disk), and a destination filled to its last byte. Each test
// mounts memory disks over the bench's folders, in a mount namespace of the
// test's own.
class TestDiskFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { m_bench = std::make_unique<FollowUpBench>(); }
    void cleanup() { m_bench.reset(); }
    void unmountedDestinationIsRefusedEverywhere();
    void relaunchStoppedByAFullDisk_data();
    void relaunchStoppedByAFullDisk();
    void aRelaunchRefusedStillTellsAChangedFile_data();
    void aRelaunchRefusedStillTellsAChangedFile();
    void relaunchLeavesOutASwitchedOffDestination();
    void relaunchGoesOnWithoutADiskGone();
    void relaunchWithoutALostDiskKeepsWhatTheOthersProved();
    void relaunchSealsWhatIsMissing();
    void aFileCopiedWhileTheSealingFailedIsSealedNext();

private:
    std::unique_ptr<FollowUpBench> m_bench;
};

void TestDiskFaults::initTestCase()
{
    RAVESK_OWN_MOUNTS("mount", "umount");
}

namespace {

bool mountMemory(Devices &devices, const QString &where, const QString &size, const QString &more = {})
{
    return devices.mount(QStringLiteral("tmpfs"), where,
                         {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                          QStringLiteral("size=") + size + more});
}

// A production of three destinations (RAID1, RAID2, EXTRA), two copies
// required.
void addExtra(FollowUpBench &b)
{
    Project p = b.store->project();
    p.destinations.append(destination(QStringLiteral("EXTRA"), b.disks->path("EXTRA")));
    b.store->setProject(p);
}

void switchOff(FollowUpBench &b, int index)
{
    Project p = b.store->project();
    p.destinations[index].enabled = false;
    b.store->setProject(p);
}

// The file entries in use on the file system of `folder`; -1 when unknown.
qint64 inodesUsed(const QString &folder)
{
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(folder).constData(), &s) != 0)
        return -1;
    return qint64(s.f_files) - qint64(s.f_ffree);
}

// Another writer fills the file system of `folder` to its last byte.
bool fillUp(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/remplissage"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(64 * 1024, 'z');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    return true;
}

// The file entry's number of the file at `path`; 0 when there is none.
quint64 fileInode(const QString &path)
{
    struct stat s {};
    return ::stat(QFile::encodeName(path).constData(), &s) == 0 ? quint64(s.st_ino) : 0;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// RAID2's disk is lazily unmounted after a copy that left one file to do:
// its mount point stays, a bare folder on the system disk, holding a folder
// made there before the disk was ever mounted. The relaunch, a
// re-verification and an extra copy to that folder each refuse it as the
// offload does: nothing is made below the mount point, no disk is recorded
// for RAID2, the card is not called ready, and a French line names RAID2.
void TestDiskFaults::unmountedDestinationIsRefusedEverywhere()
{
    FollowUpBench &b = *m_bench;
    b.center->setDisks(std::make_shared<SystemDisks>());
    const QString raid1 = b.disks->path("RAID1");
    const QString raid2 = b.disks->path("RAID2");
    // A folder of the system disk below RAID2's mount point, hidden while
    // the disk is mounted; the disk has one of that name too.
    QVERIFY(QDir().mkpath(raid2 + QStringLiteral("/SUPPL")));
    Devices devices;
    QVERIFY(mountMemory(devices, raid1, QStringLiteral("16m")));
    QVERIFY(mountMemory(devices, raid2, QStringLiteral("16m")));
    QVERIFY(QDir().mkpath(raid2 + QStringLiteral("/SUPPL")));

    WorkflowRun *run = b.offloadWithOneFileFailing();
    QVERIFY(run);
    const QUuid id = run->cardID;
    const CardOffload before = *b.store->card(id);
    QVERIFY(!before.diskOf(1).isEmpty());
    const std::optional<DiskIdentity> raid2Known = b.store->project().destinations.at(1).knownDisk();
    QVERIFY(raid2Known);
    QCOMPARE(raid2Known->store, DiskIdentity::Store::memory);

    QCOMPARE(runTool(QStringLiteral("umount"), {QStringLiteral("-l"), raid2}).exitCode, 0);
    QCOMPARE(entries(raid2), QStringList{QStringLiteral("SUPPL")});
    const QString why = QStringLiteral("Le disque de « RAID2 » n'est pas monté");
    const auto names = [&why](const QStringList &lines) {
        return std::any_of(lines.cbegin(), lines.cend(), [&why](const QString &l) { return l.startsWith(why); });
    };

    // "Relancer".
    b.center->requeue(run, run->backup());
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QCOMPARE(run->backup()->state(), JobState::failed);
    QVERIFY2(names(run->backup()->errors()), qPrintable(run->backup()->errors().join('\n')));
    QVERIFY(!run->safeToFormat());
    CardOffload card = *b.store->card(id);
    QCOMPARE(card.files, before.files);
    QCOMPARE(card.diskOf(1), before.diskOf(1));
    QCOMPARE(card.status, CardStatus::incomplete);

    // A re-verification: the copy on RAID2 is not read, and no longer counts.
    WorkflowRun *check = b.scheduleAndWait(id, true);
    QVERIFY(check);
    QCOMPARE(check->firstJob(JobKind::reverify)->state(), JobState::failed);
    card = *b.store->card(id);
    for (const OffloadedFile &f : card.files)
        QVERIFY2(!f.verifiedDestinations.contains(1), qPrintable(f.relativePath));
    QVERIFY(!card.readyToFormat(2));
    const QStringList lines = CardReview::lines(card, 2, {QStringLiteral("RAID1"), QStringLiteral("RAID2")});
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [](const QString &l) { return l.endsWith(QStringLiteral(" : copie 2 (RAID2) sur un disque absent")); }),
             qPrintable(lines.join('\n')));
    QCOMPARE(card.diskOf(1), before.diskOf(1));

    // An extra copy to the folder left on the system disk below RAID2.
    WorkflowRun *extra = b.scheduleAndWait(id, false, QUrl::fromLocalFile(raid2 + QStringLiteral("/SUPPL")));
    QVERIFY(extra);
    JobRecord *copy = extra->firstJob(JobKind::copyTo);
    QCOMPARE(copy->state(), JobState::failed);
    QVERIFY2(names(copy->errors()), qPrintable(copy->errors().join('\n')));
    card = *b.store->card(id);
    QCOMPARE(card.destinationPaths, before.destinationPaths);
    QCOMPARE(card.diskOf(1), before.diskOf(1));
    QVERIFY(!card.readyToFormat(2));

    // Nothing was made on the system disk below the mount point, and RAID2
    // is still known by its own disk.
    QCOMPARE(entries(raid2), QStringList{QStringLiteral("SUPPL")});
    QCOMPARE(entries(raid2 + QStringLiteral("/SUPPL")), QStringList());
    QCOMPARE(b.store->project().destinations.at(1).knownDisk(), raid2Known);
    QVERIFY(!journal(QStringLiteral("OK")).join('\n').contains(QStringLiteral("prête à formater")));
}

void TestDiskFaults::relaunchStoppedByAFullDisk_data()
{
    QTest::addColumn<bool>("takeUp");  // "Reprendre", else "Relancer"
    QTest::addColumn<bool>("cutShort"); // RAID1's copy of C001.mov cut short first
    QTest::newRow("Relancer") << false << false;
    QTest::newRow("Reprendre, a copy cut short since") << true << true;
}

// A relaunch stopped by the engine's free-space check, on a destination
// really full: the card keeps every file it knew, with its proofs, clips and
// manifests, and the run shows them, the one left to do failed. Found by the
// shoot-day oracle: what the listing before that check saw still holds, a
// copy cut short since it was proven (C001.mov on RAID1) proves nothing any
// more, while its other copy still does.
void TestDiskFaults::relaunchStoppedByAFullDisk()
{
    QFETCH(bool, takeUp);
    QFETCH(bool, cutShort);
    FollowUpBench &b = *m_bench;
    const QString raid2 = b.disks->path("RAID2");
    Devices devices;
    QVERIFY(mountMemory(devices, raid2, QStringLiteral("4m")));

    WorkflowRun *run = b.offloadWithOneFileFailing();
    QVERIFY(run);
    const QUuid id = run->cardID;
    const CardOffload before = *b.store->card(id);
    QCOMPARE(before.files.size(), FollowUpBench::clipNames().size());
    QCOMPARE(before.fileCount, int(before.files.size()));
    QVERIFY(!before.mhlFiles.isEmpty());

    const QString cut = QStringLiteral("CLIPS/C001.mov");
    if (cutShort)
        QVERIFY(QFile::resize(b.copy(id, 0) + QLatin1Char('/') + cut, 1000));
    // Another writer fills RAID2 to its last byte.
    QVERIFY(fillUp(raid2));

    if (takeUp) {
        SourceItem source;
        source.url = QUrl::fromLocalFile(b.card->root());
        source.name = QStringLiteral("CARD");
        QCOMPARE(b.center->takeUp(id, source), run);
    } else {
        b.center->requeue(run, run->backup());
    }
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QCOMPARE(run->backup()->state(), JobState::failed);
    const QStringList errors = run->backup()->errors();
    QVERIFY2(std::any_of(errors.cbegin(), errors.cend(),
                         [](const QString &e) {
                             return e.startsWith(QStringLiteral("Place insuffisante sur "))
                                    && e.contains(QStringLiteral(" : 0 octet libres pour "));
                         }),
             qPrintable(errors.join('\n')));

    if (cutShort) {
        const CardOffload after = *b.store->card(id);
        checkOnlyProofsWithdrawn(before, after, cut, {0}, ProofWhy::differs);
        QCOMPARE(after.status, CardStatus::incomplete);
        return;
    }
    // The card, and the jobs screen: the card's files, the one left to do
    // failed.
    checkKeptAsItWas(before, *b.store->card(id), run);
    if (QTest::currentTestFailed())
        return;
    // The library file says the same.
    QTRY_VERIFY_WITH_TIMEOUT(!b.store->savePending(), 5000);
    const std::optional<CardOffload> saved = b.cardOnDisk(id);
    QVERIFY(saved);
    QCOMPARE(saved->toJson().value(QStringLiteral("files")), before.toJson().value(QStringLiteral("files")));
    QCOMPARE(saved->fileCount, before.fileCount);
}

void TestDiskFaults::aRelaunchRefusedStillTellsAChangedFile_data()
{
    QTest::addColumn<bool>("unmounted"); // else full
    QTest::newRow("stopped by the engine's free-space check") << false;
    QTest::newRow("refused before the engine, RAID2 not mounted") << true;
}

// Found by the shoot-day oracle. The card is pulled out while the offload
// reads it again, so no file is secured; put back, "Copier vers" proves its
// files in a third folder, one the relaunch does not write to. A file then
// changes on the card, and "Relancer" stops before its first file (RAID2
// full, or its disk not mounted). The card's listing told the change: the copy in
// the third folder holds the bytes the card had, proves nothing of the
// card's file now, and its clip counts no copy.
void TestDiskFaults::aRelaunchRefusedStillTellsAChangedFile()
{
    QFETCH(bool, unmounted);
    FollowUpBench &b = *m_bench;
    const QString raid2 = b.disks->path("RAID2");
    Devices devices;
    QVERIFY(mountMemory(devices, raid2, QStringLiteral("4m")));
    const QString changed = QStringLiteral("CLIPS/C003.mov");

    const QString root = b.card->root();
    b.center->setEngineRunner([root](OffloadEngine &engine, const OffloadRequest &request,
                                     const WorkflowCenter::ProgressFn &progress) {
        bool pulled = false;
        const OffloadOutcome outcome = engine.run(request, [&](const OffloadProgress &p) {
            progress(p);
            if (!pulled && p.doneFiles >= 1)
                pulled = QDir().rename(root, root + QStringLiteral(".retiree"));
        });
        if (pulled)
            QDir().rename(root + QStringLiteral(".retiree"), root);
        return outcome;
    });
    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(root), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));
    QCOMPARE(run->backup()->state(), JobState::failed);
    b.center->setEngineRunner([](OffloadEngine &engine, const OffloadRequest &request,
                                 const WorkflowCenter::ProgressFn &progress) { return engine.run(request, progress); });
    const QUuid id = run->cardID;
    WorkflowRun *extra = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    QVERIFY(extra);
    const CardOffload before = *b.store->card(id);
    bool found = false;
    for (const OffloadedFile &f : before.files)
        if (f.relativePath == changed) {
            found = true;
            QVERIFY(!isSecured(f.status));
            QVERIFY(f.verifiedDestinations.contains(2));
        }
    QVERIFY(found);

    QVERIFY(QFile::remove(b.card->path(changed)));
    b.card->addFile(changed, QByteArray(310'000, 'x'));
    if (unmounted)
        b.probe->setAwaitsDisk(raid2, true);
    else
        QVERIFY(fillUp(raid2));
    b.center->requeue(run, run->backup());
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QCOMPARE(run->backup()->state(), JobState::failed);
    const QString why = unmounted ? QStringLiteral("Le disque de « RAID2 » n'est pas monté.")
                                  : QStringLiteral("Place insuffisante sur ");
    QVERIFY2(run->backup()->errors().join('\n').contains(why), qPrintable(run->backup()->errors().join('\n')));

    const CardOffload after = *b.store->card(id);
    checkOnlyTheChangedFileWithdrawn(before, after, changed);
    if (QTest::currentTestFailed())
        return;
    for (const Clip &c : after.clips)
        if (c.relativePath == changed)
            QCOMPARE(c.verifiedCopies, 0);
    QVERIFY(!after.readyToFormat(1));
}

// Three destinations, two copies required; the third runs out of file
// entries during the copy, so files fail as a whole although two healthy
// disks meet the rule. The dead destination switched off in the production,
// "Relancer" copies onto the two others only, says it left EXTRA out, and
// the card ends ready on RAID1 and RAID2, one card in the library, EXTRA's
// earlier proofs kept as they were.
void TestDiskFaults::relaunchLeavesOutASwitchedOffDestination()
{
    FollowUpBench &b = *m_bench;
    addExtra(b);
    Devices devices;
    // The root, the card's folder, its clip folder and two files.
    QVERIFY(mountMemory(devices, b.disks->path("EXTRA"), QStringLiteral("16m"), QStringLiteral(",nr_inodes=5")));

    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));
    QCOMPARE(run->backup()->state(), JobState::failed);
    const QUuid id = run->cardID;
    const CardOffload before = *b.store->card(id);
    QCOMPARE(before.destinationPaths.size(), 3);
    QVERIFY(!before.readyToFormat(2));
    QVERIFY(b.center->canRelaunch(run));
    QVERIFY2(run->backup()->errors().join('\n').contains(QStringLiteral("table des inodes pleine")),
             qPrintable(run->backup()->errors().join('\n')));
    // What EXTRA proved before: kept whatever the relaunch does.
    QList<std::pair<QString, CopyProof>> onExtra;
    for (const OffloadedFile &f : before.files)
        if (const std::optional<CopyProof> p = f.proofOn(2))
            onExtra.append({f.relativePath, *p});
    QVERIFY(!onExtra.isEmpty());

    // The dead disk switched off in Production › Destinations.
    switchOff(b, 2);
    b.center->requeue(run, run->backup());
    // Its meters start again from nothing: what the earlier attempt read
    // back (on EXTRA too) is not shown as this one's.
    QVERIFY(run->backup()->snapshot());
    QCOMPARE(run->backup()->snapshot()->verifiedBytes, QList<qint64>(3, 0));
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QVERIFY2(run->backup()->state() == JobState::complete, qPrintable(run->backup()->errors().join('\n')));
    QVERIFY(run->safeToFormat());
    const CardOffload after = *b.store->card(id);
    QCOMPARE(after.status, CardStatus::verified);
    QVERIFY(after.readyToFormat(2));
    QCOMPARE(after.destinationPaths, before.destinationPaths);
    QCOMPARE(b.store->allCards().size(), 1);
    for (const OffloadedFile &f : after.files) {
        QVERIFY2(f.verifiedDestinations.contains(0) && f.verifiedDestinations.contains(1), qPrintable(f.relativePath));
        const auto earlier = std::find_if(onExtra.cbegin(), onExtra.cend(),
                                          [&f](const auto &e) { return e.first == f.relativePath; });
        if (earlier == onExtra.cend())
            QVERIFY2(!f.proofOn(2), qPrintable(f.relativePath));
        else
            QCOMPARE(f.proofOn(2), std::optional<CopyProof>(earlier->second));
    }
    const QStringList info = journal(QStringLiteral("INFO"));
    QVERIFY2(info.join('\n').contains(QStringLiteral("A001 : relance après ")
                                       + QString::number(std::count_if(before.files.cbegin(), before.files.cend(),
                                                                      [](const OffloadedFile &f) { return isSecured(f.status); }))
                                       + QStringLiteral(" fichier(s) déjà sécurisé(s) ; laissée(s) de côté : EXTRA (désactivée).")),
             qPrintable(info.join('\n')));
    // Said once the library holding the card's record is written.
    QTRY_VERIFY(journal(QStringLiteral("OK")).join('\n').contains(QStringLiteral("prête à formater (2 copies vérifiées)")));
    // Nothing more was written on EXTRA.
    QVERIFY(!QFileInfo::exists(before.destinationPaths.at(2) + QStringLiteral("/ascmhl")));
}

// Three destinations, two copies required, EXTRA's disk gone: the copy is
// refused and says how to go on without it; "Relancer sans EXTRA" ends the
// card ready on the two others, EXTRA switched on all along, one card in the
// library.
void TestDiskFaults::relaunchGoesOnWithoutADiskGone()
{
    FollowUpBench &b = *m_bench;
    addExtra(b);
    const QString extra = b.disks->path("EXTRA");
    b.probe->setAwaitsDisk(extra, true);

    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QCOMPARE(run->backup()->state(), JobState::failed);
    QCOMPARE(run->unreachable, QList<int>{2});
    QCOMPARE(b.center->unreachableNames(run), QStringList{QStringLiteral("EXTRA")});
    const QStringList errors = run->backup()->errors();
    QVERIFY2(errors.contains(QStringLiteral("EXTRA ne répond pas : « Relancer sans EXTRA » poursuit la copie sans ce "
                                            "disque, sur RAID1 et RAID2. La carte n'est prête à formater qu'avec ses 2 "
                                            "copies vérifiées sur ces disques.")),
             qPrintable(errors.join('\n')));
    // "Relancer" alone meets the same disk gone.
    b.center->requeue(run, run->backup());
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QCOMPARE(run->backup()->state(), JobState::failed);

    b.center->relaunchWithout(run, run->unreachable);
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QVERIFY2(run->backup()->state() == JobState::complete, qPrintable(run->backup()->errors().join('\n')));
    QVERIFY(run->safeToFormat());
    QVERIFY(run->unreachable.isEmpty());
    const CardOffload after = *b.store->card(run->cardID);
    QVERIFY(after.readyToFormat(2));
    QCOMPARE(b.store->allCards().size(), 1);
    QVERIFY(b.store->project().destinations.at(2).enabled);
    QVERIFY(journal(QStringLiteral("INFO")).join('\n').contains(QStringLiteral("laissée(s) de côté : EXTRA (écartée).")));
    // Said once the card's record is saved.
    QTRY_VERIFY_WITH_TIMEOUT(
        journal(QStringLiteral("OK")).join('\n').contains(QStringLiteral("prête à formater (2 copies vérifiées)")), 10000);
    // Nothing was written at EXTRA's place.
    QVERIFY(QDir(extra).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// EXTRA's disk goes once every file lies proven on the three: the engine
// calls the destination lost, and what it read back there with it. "Relancer
// sans EXTRA" keeps what RAID1 and RAID2 proved, says how many files it kept,
// and copies none of them again.
void TestDiskFaults::relaunchWithoutALostDiskKeepsWhatTheOthersProved()
{
    FollowUpBench &b = *m_bench;
    addExtra(b);
    const QString extra = b.disks->path("EXTRA");
    b.center->setEngineRunner([extra](OffloadEngine &engine, const OffloadRequest &request,
                                      const WorkflowCenter::ProgressFn &progress) {
        OffloadOutcome outcome = engine.run(request, progress);
        qsizetype k = -1;
        for (qsizetype i = 0; i < request.destinations.size(); ++i)
            if (request.destinations.at(i).startsWith(extra + u'/'))
                k = i;
        if (k >= 0) {
            const QString why = request.destinations.at(k) + QStringLiteral(" — disque démonté pendant la copie");
            outcome.errors.append(QStringLiteral("Destination perdue : ") + why);
            outcome.loseDestination(int(k), why, QDateTime::currentDateTimeUtc());
        }
        return outcome;
    });

    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QCOMPARE(run->backup()->state(), JobState::failed);
    const CardOffload before = *b.store->card(run->cardID);
    QCOMPARE(before.destinationPaths.size(), 3);
    QVERIFY(!before.readyToFormat(2));
    // The copies on RAID1 and RAID2, each file by its file entry: a copy
    // made again would be a new one.
    const auto fileIds = [&before] {
        QMap<QString, quint64> ids;
        for (int d = 0; d < 2; ++d)
            for (const OffloadedFile &f : before.files) {
                const QString path = before.destinationPaths.at(d) + u'/' + f.relativePath;
                ids.insert(path, fileInode(path));
            }
        return ids;
    };
    const QMap<QString, quint64> copies = fileIds();
    QCOMPARE(std::count(copies.cbegin(), copies.cend(), quint64(0)), 0);

    b.center->relaunchWithout(run, {2});
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QVERIFY2(run->backup()->state() == JobState::complete, qPrintable(run->backup()->errors().join('\n')));
    QVERIFY(b.store->card(run->cardID)->readyToFormat(2));
    const QString said = QStringLiteral("A001 : relance après ") + QString::number(before.files.size())
                         + QStringLiteral(" fichier(s) déjà sécurisé(s) ; laissée(s) de côté : EXTRA (écartée).");
    QVERIFY2(journal(QStringLiteral("INFO")).contains(said), qPrintable(journal(QStringLiteral("INFO")).join('\n')));
    QCOMPARE(fileIds(), copies);
}

// Every file proven on three disks, but the third has no file entry left
// for its ASC MHL history: the card is to review, its copy "complete".
// "Relancer" is offered all the same; once the disk has room it copies
// nothing again and seals the destination that lacked it.
void TestDiskFaults::relaunchSealsWhatIsMissing()
{
    FollowUpBench &b = *m_bench;
    addExtra(b);
    Project p = b.store->project();
    p.requiredCopies = 3;
    b.store->setProject(p);
    const QString extra = b.disks->path("EXTRA");
    Devices devices;
    // The root, the card's folder, its clip folder and its four files: none
    // left for the history's folder.
    QVERIFY(mountMemory(devices, extra, QStringLiteral("16m"), QStringLiteral(",nr_inodes=7")));

    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));
    const QUuid id = run->cardID;
    const CardOffload before = *b.store->card(id);
    QVERIFY2(before.errors.join('\n').contains(QStringLiteral("MHL non écrit sur ")),
             qPrintable(before.errors.join('\n')));
    // Said as the copies say it: no file entry left, not "no room".
    QVERIFY2(before.errors.join('\n').contains(QStringLiteral("table des inodes pleine")),
             qPrintable(before.errors.join('\n')));
    QCOMPARE(before.status, CardStatus::incomplete);
    for (const OffloadedFile &f : before.files)
        QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1, 2}));
    QVERIFY(!QFileInfo::exists(before.destinationPaths.at(2) + QStringLiteral("/ascmhl")));
    QVERIFY(b.center->canRelaunch(run));

    // Room made on the disk; "Relancer".
    QCOMPARE(runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,nr_inodes=100"), extra})
                 .exitCode,
             0);
    b.center->requeue(run, run->backup());
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QVERIFY2(run->safeToFormat(), qPrintable(b.store->card(id)->errors.join('\n')));
    const CardOffload after = *b.store->card(id);
    QCOMPARE(after.status, CardStatus::verified);
    QVERIFY(after.errors.isEmpty());
    QVERIFY(after.readyToFormat(3));
    QCOMPARE(b.store->allCards().size(), 1);
    QVERIFY(QFileInfo::exists(before.destinationPaths.at(2) + QStringLiteral("/ascmhl/ascmhl_chain.xml")));
    QVERIFY(!b.center->canRelaunch(run));
}

// RAID2 already holds a generation of the card when a relaunch copies the
// file that failed there, and has no file entry left for the next one: the
// file is proven, the card to review. Once the disk has room, "Relancer"
// seals it: the history of RAID2 lists every file of the card, and the
// reference tool finds the copy whole.
void TestDiskFaults::aFileCopiedWhileTheSealingFailedIsSealedNext()
{
    FollowUpBench &b = *m_bench;
    const QString raid2 = b.disks->path("RAID2");
    Devices devices;
    QVERIFY(mountMemory(devices, raid2, QStringLiteral("16m"), QStringLiteral(",nr_inodes=100")));

    WorkflowRun *run = b.offloadWithOneFileFailing();
    QVERIFY(run);
    const QUuid id = run->cardID;
    const QString copy = b.copy(id, 1);
    QVERIFY(QFileInfo::exists(copy + QStringLiteral("/ascmhl/ascmhl_chain.xml")));

    // One entry left: the file takes it, the next generation finds none.
    const qint64 used = inodesUsed(raid2);
    QVERIFY(used > 0);
    QCOMPARE(runTool(QStringLiteral("mount"), {QStringLiteral("-o"),
                                               QStringLiteral("remount,nr_inodes=") + QString::number(used + 1), raid2})
                 .exitCode,
             0);
    b.center->requeue(run, run->backup());
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    const CardOffload unsealed = *b.store->card(id);
    QVERIFY2(unsealed.errors.join('\n').contains(QStringLiteral("MHL non écrit sur ")),
             qPrintable(unsealed.errors.join('\n')));
    QVERIFY(!unsealed.readyToFormat(2));
    for (const OffloadedFile &f : unsealed.files)
        QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1}));
    QVERIFY(b.center->canRelaunch(run));

    QCOMPARE(runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,nr_inodes=100"), raid2})
                 .exitCode,
             0);
    b.center->requeue(run, run->backup());
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    const CardOffload after = *b.store->card(id);
    QVERIFY2(after.readyToFormat(2), qPrintable(after.errors.join('\n')));

    // Every file of the card stands in a generation of RAID2's history.
    QByteArray generations;
    for (const QFileInfo &g : QDir(copy + QStringLiteral("/ascmhl")).entryInfoList({QStringLiteral("*.mhl")}, QDir::Files)) {
        QFile f(g.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        generations += f.readAll();
    }
    for (const OffloadedFile &f : after.files)
        QVERIFY2(generations.contains(("<path>" + f.relativePath + "</path>").toUtf8())
                     || generations.contains(f.relativePath.toUtf8()),
                 qPrintable(f.relativePath));

    const AscMhlTool tool;
    if (!tool.found())
        QSKIP(qPrintable(tool.missing()));
    const QString refusal = tool.refusalOf(after.destinationPaths);
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
}

RAVESK_TEST_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"
