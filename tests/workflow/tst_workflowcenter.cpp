#include "TestMain.h"
#include "WorkflowFixture.h"

#include "model/ToastCenter.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeEjector.h"
#include "platform/Preferences.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace ravesk;
using namespace ravesk::test;

class TestWorkflowCenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void offloadToTwoDestinations_data();
    void offloadToTwoDestinations();
    void oneRealFolderIsOneCopy_data();
    void oneRealFolderIsOneCopy();
    void failedBackupStopsMediaFollowUps();
    void suspendResumeCancelRelaunch();
    void cancelWhileWaitingForDisks();
    void queueAndOneOffSettings();

private:
    // A production "Film" with two destinations in temporary folders.
    void makeProduction(int requiredCopies, const QStringList &destinationPaths);
    // The start names no production, so it takes the one-off settings when there are any; the last
    // part of queueAndOneOffSettings relies on that.
    WorkflowRun *startCard(const QString &roll = QStringLiteral("A001"));
    // A timeout marks the test as failed but returns only from this helper, so the caller's next
    // lines still run.
    void waitUntilFinished(WorkflowRun *run, int timeoutMs = 30000);
    // Reads the card from the saved library file, whereas m_store->card() gives the one in memory.
    // The two differ until the delayed save has happened.
    CardOffload cardOnDisk(const QUuid &id);

    std::unique_ptr<CardTree> m_card;
    std::unique_ptr<CardTree> m_disks;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<ToastCenter> m_toasts;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    FakeSoundPlayer m_sounds;
    std::unique_ptr<FakeVolumeEjector> m_ejector;
    ScriptedConfirmation m_confirm;
    SlowEngine m_engine;
};

void TestWorkflowCenter::init()
{
    wipeSupportFolder();
    // The preferences are shared by the whole process, so a value left by an earlier test could
    // decide on ejection here.
    Preferences::shared().remove(QStringLiteral("ejectAfter"));
    m_card = std::make_unique<CardTree>();
    // Five files of 300'000, 200'000, 1, 0 and 1000 bytes, 501'001 in all. Four are .mov clips;
    // the one-byte and the empty file cover the smallest sizes. offloadToTwoDestinations relies on
    // these figures.
    m_card->addFile(QStringLiteral("DCIM/100CANON/A001C001.mov"), 300'000, 1);
    m_card->addFile(QStringLiteral("DCIM/100CANON/A001C002.mov"), 200'000, 2);
    m_card->addFile(QStringLiteral("DCIM/100CANON/A001C003.mov"), 1, 3);
    m_card->addFile(QStringLiteral("DCIM/100CANON/A001C004.mov"), 0, 4);
    m_card->addFile(QStringLiteral("DCIM/meta.xml"), 1000, 5);
    m_disks = std::make_unique<CardTree>();
    m_disks->addDir(QStringLiteral("RAID"));
    m_disks->addDir(QStringLiteral("Navette"));

    // Builds the store, the log, the toasts and the center together. Saves are delayed by only 100
    // ms and the gate polls every 50 ms, which keeps the waits short.
    makeCenter(m_store, m_log, m_center,
               {.toasts = &m_toasts, .saveDelayMs = 100, .storeWritesJournal = true, .gatePollMs = 50});
    m_center->setEngineRunner(m_engine.runner());
    // Tells the center that the two destinations lie on different disks, although both are folders
    // of one temporary tree.
    m_center->setDisks(disksApart({m_disks->path("RAID"), m_disks->path("Navette")}));
    m_sounds.clear();
    m_center->setSoundPlayer(&m_sounds);
    // The center gets a raw pointer to the ejector. Replacing the previous ejector is possible
    // here because cleanup has already destroyed the center that used it.
    m_ejector = std::make_unique<FakeVolumeEjector>();
    m_center->setEjector(m_ejector.get());
    m_confirm.asked.clear();
    m_center->setConfirmation(&m_confirm);
    // suspendResumeCancelRelaunch slows the engine down, and m_engine is shared by all the tests,
    // so the delay is put back to zero.
    m_engine.delayMs->store(0);
}

void TestWorkflowCenter::cleanup()
{
    // No engine thread may outlive the test's folders: the center stops its
    // engines and waits for their threads.
    m_center.reset();
    // The counter is read after the reset: before it, an engine could rightly still be running.
    QCOMPARE(m_engine.running->load(), 0);
    m_store.reset();
}

// Changes the current production rather than adding one. Its workflow settings are kept as they
// are, so a test can change them before or after this call.
void TestWorkflowCenter::makeProduction(int requiredCopies, const QStringList &destinationPaths)
{
    Project p = m_store->project();
    p.name = QStringLiteral("Film");
    p.ditName = QStringLiteral("Camille");
    p.requiredCopies = requiredCopies;
    // The list is replaced, not extended: the number of paths given is the number of destinations
    // of the run.
    p.destinations.clear();
    QStringList labels{QStringLiteral("RAID"), QStringLiteral("Navette"), QStringLiteral("Autre")};
    for (int i = 0; i < destinationPaths.size(); ++i)
        p.destinations.append(destination(labels.value(i), destinationPaths[i]));
    m_store->setProject(p);
}

WorkflowRun *TestWorkflowCenter::startCard(const QString &roll)
{
    return m_center->start(QUrl::fromLocalFile(m_card->root()), QStringLiteral("CARD"), QStringLiteral("A"), roll,
                           true, QStringLiteral("Canon"));
}

void TestWorkflowCenter::waitUntilFinished(WorkflowRun *run, int timeoutMs)
{
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), timeoutMs);
}

CardOffload TestWorkflowCenter::cardOnDisk(const QUuid &id)
{
    // An empty card stands for one not yet written, so a QTRY loop can poll from the start without
    // reading an empty optional.
    return savedCard(id).value_or(CardOffload{});
}

void TestWorkflowCenter::offloadToTwoDestinations_data()
{
    QTest::addColumn<int>("requiredCopies");
    QTest::addColumn<bool>("safe");
    // The same two copies are made in both rows; only the number required changes. With three
    // required the run still completes, but the card is not declared ready to format.
    QTest::newRow("two copies required") << 2 << true;
    QTest::newRow("three copies required") << 3 << false;
}

void TestWorkflowCenter::offloadToTwoDestinations()
{
    QFETCH(int, requiredCopies);
    QFETCH(bool, safe);
    makeProduction(requiredCopies, {m_disks->path("RAID"), m_disks->path("Navette")});
    Project p = m_store->project();
    // Set in both rows, although only the first may lead to an ejection.
    p.workflow.ejectAfter = true;
    m_store->setProject(p);

    // The history is written at the first archive pass after the run ends
    // (every 2 s in the application).
    m_center->setArchiveIntervalMs(50);
    // Looks the run up by id in the current production's history. It is a lambda because the
    // answer is needed once before the end and again in a QTRY.
    auto recorded = [&](const WorkflowRun *run) {
        for (const TaskRecord &r : m_store->project().tasks)
            if (r.id == run->id)
                return true;
        return false;
    };

    WorkflowRun *run = startCard();
    QVERIFY(run);
    // The start returns before anything is granted or copied.
    QCOMPARE(run->backup()->state(), JobState::waiting);
    // The card is entered in the store by the start itself, before the first byte is copied.
    QCOMPARE(m_store->card(run->cardID)->status, CardStatus::running);
    QCOMPARE(m_center->runningCount(), 1);
    // The path is given with a trailing slash, and without one after the run ends: the test for a
    // busy card has to ignore that difference.
    QVERIFY(m_center->isBusy(QUrl::fromLocalFile(m_card->root() + "/")));

    QVERIFY(!recorded(run));
    waitUntilFinished(run);

    // Jobs: backup and source check done, the follow-ups of later versions
    // end at once instead of waiting forever.
    const QList<JobRecord *> jobs = run->jobs();
    // Backup, source check, metadata and report. Proxies would make a fifth job, but this
    // production does not ask for them.
    QCOMPARE(jobs.size(), 4);
    QCOMPARE(jobs[0]->state(), JobState::complete);
    QCOMPARE(jobs[0]->detail(), QStringLiteral("5 fichiers"));
    QCOMPARE(jobs[0]->progress(), 1.0);
    QCOMPARE(jobs[0]->destinations(), (QStringList{"RAID", "Navette"}));
    QVERIFY(jobs[0]->averageSpeed().has_value());
    // The job shows the engine's last report: every file done.
    QCOMPARE(jobs[0]->snapshot()->fileStates.size(), 5);
    for (uint8_t state : jobs[0]->snapshot()->fileStates)
        QCOMPARE(state, rawValue(TaskCode::done));
    QCOMPARE(jobs[1]->kind(), JobKind::sourceVerify);
    QCOMPARE(jobs[1]->state(), JobState::complete);
    QCOMPARE(jobs[1]->detail(), QStringLiteral("source relue identique"));
    // Both follow-ups end as cancelled, yet the run's own state below is complete: a follow-up
    // that could not start does not spoil the backup's result.
    for (JobRecord *follow : {jobs[2], jobs[3]}) {
        QCOMPARE(follow->state(), JobState::cancelled);
        QCOMPARE(follow->detail(), QStringLiteral("non lancé : non disponible dans cette version"));
    }
    QCOMPARE(jobs[3]->title(), QStringLiteral("Rapport · PDF"));
    QCOMPARE(run->state(), JobState::complete);
    QCOMPARE(run->safeToFormat(), safe);
    QVERIFY(!m_center->isBusy(QUrl::fromLocalFile(m_card->root())));
    // The card's files, with their proofs, live in the library alone: the
    // ended run keeps no list of its own (the outcome's, the engine's
    // records, an earlier attempt's), or each card offloaded would stay in
    // memory twice for the rest of the session.
    QCOMPARE(m_store->card(run->cardID)->files.size(), 5);
    QVERIFY(run->outcome()->files.isEmpty());
    QVERIFY(run->engine->securedSoFar().isEmpty());
    QVERIFY(run->request.skip.isEmpty());

    // The copies lie under the production's naming template on both disks.
    const QList<QUrl> targets = run->destinations;
    QCOMPARE(targets.size(), 2);
    for (const QUrl &t : targets) {
        // The path is made from the production's name, the camera letter and the roll: /Film/
        // somewhere inside, /A/A001 at the end.
        QVERIFY2(t.toLocalFile().contains(QStringLiteral("/Film/")), qPrintable(t.toLocalFile()));
        QVERIFY(t.toLocalFile().endsWith(QStringLiteral("/A/A001")));
        QFile copy(t.toLocalFile() + QStringLiteral("/DCIM/100CANON/A001C001.mov"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), m_card->read(QStringLiteral("DCIM/100CANON/A001C001.mov")));
    }

    // The history record appears once the run has ended.
    QTRY_VERIFY(recorded(run));
    const TaskRecord rec = m_store->project().tasks.first();
    QCOMPARE(rec.safeToFormat, safe);
    QCOMPARE(rec.jobs.size(), 4);
    QCOMPARE(rec.jobs[0].state, QStringLiteral("complete"));

    // The library file on disk: the card verified with its files and clips.
    QTRY_COMPARE_WITH_TIMEOUT(cardOnDisk(run->cardID).status, CardStatus::verified, 5000);
    // The verified status may reach the file before later changes do. The card is read once more
    // when no save is pending, so the figures below are the final ones.
    QTRY_VERIFY_WITH_TIMEOUT(!m_store->savePending(), 5000);
    const CardOffload card = cardOnDisk(run->cardID);
    QCOMPARE(card.fileCount, 5);
    QCOMPARE(card.files.size(), 5);
    QCOMPARE(card.totalBytes, qint64(501'001));
    // Only the four .mov files are clips, the empty one included; meta.xml is copied as a plain
    // file.
    QCOMPARE(card.clips.size(), 4);
    QCOMPARE(card.destinationPaths.size(), 2);
    QCOMPARE(card.roll, QStringLiteral("A001"));
    QCOMPARE(card.cameraKind, QStringLiteral("Canon"));
    // One MHL for each destination.
    QCOMPARE(card.mhlFiles.size(), 2);
    QVERIFY(card.finished.has_value());
    for (const Clip &c : card.clips)
        QCOMPARE(c.verifiedCopies, 2);

    // The journal holds the start and the verdict.
    QVERIFY(journal("INFO").contains(QStringLiteral("Workflow A001 · CARD → 2 destination(s), xxHash64.")));
    QStringList toastTitles;
    for (const Toast &t : m_toasts->toasts())
        toastTitles.append(t.title);
    if (safe) {
        // Said once the library holding the card's record is written.
        const auto ready = [&] {
            const QStringList ok = journal("OK");
            const auto found = std::find_if(ok.cbegin(), ok.cend(), [](const QString &l) {
                return l.contains(QStringLiteral("prête à formater"));
            });
            return found == ok.cend() ? QString() : *found;
        };
        QTRY_VERIFY(!ready().isEmpty());
        QVERIFY2(ready().startsWith(QStringLiteral("A001 : 5 fichiers, ")), qPrintable(ready()));
        QVERIFY2(ready().endsWith(QStringLiteral(" — prête à formater (2 copies vérifiées).")), qPrintable(ready()));
        // The list gathered earlier may date from before the verdict, so it is built again now
        // that the journal line is there.
        toastTitles.clear();
        for (const Toast &t : m_toasts->toasts())
            toastTitles.append(t.title);
        QVERIFY(toastTitles.contains(QStringLiteral("Prête à formater")));
        QCOMPARE(m_sounds.played(), QStringList{"Glass"});
        // The request and the ejected mark come one after the other through the event loop, hence
        // two separate waits.
        QTRY_COMPARE(m_ejector->requests().size(), 1);
        QTRY_VERIFY(run->ejected());
        QVERIFY(journal("OK").contains(QStringLiteral("CARD éjectée.")));
    } else {
        // Two copies were verified and three are required: this is a warning and not an error, and
        // no OK line is written.
        QVERIFY(journal("WARN").contains(QStringLiteral("A001 : vérifiée, mais 2 copie(s) sur 3 requises.")));
        QVERIFY(toastTitles.contains(QStringLiteral("Copies insuffisantes")));
        QVERIFY(journal("OK").isEmpty());
        QCOMPARE(m_sounds.played(), QStringList{"Basso"});
        // Leaves time for a late ejection request; right after the run an empty list would not
        // prove that none is coming.
        QTest::qWait(50);
        QVERIFY(m_ejector->requests().isEmpty());
    }
}

void TestWorkflowCenter::oneRealFolderIsOneCopy_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the same folder twice") << false;
    QTest::newRow("a link to the other folder") << true;
}

void TestWorkflowCenter::oneRealFolderIsOneCopy()
{
    QFETCH(bool, throughLink);
    // Without the link, both destinations have the same path. With it the paths differ but lead to
    // the same folder, so comparing the texts would not be enough.
    QString second = m_disks->path("RAID");
    if (throughLink) {
        second = m_disks->path("RAID-lien");
        QVERIFY(QFile::link(m_disks->path("RAID"), second));
    }
    makeProduction(2, {m_disks->path("RAID"), second});
    WorkflowRun *run = startCard();
    QVERIFY(run);
    waitUntilFinished(run);
    // Two copies are required and two destinations are set, but one real folder holds only one
    // copy.
    QVERIFY(!run->safeToFormat());
    for (const QString &line : journal("OK"))
        QVERIFY2(!line.contains(QStringLiteral("prête à formater")), qPrintable(line));
    QCOMPARE(m_sounds.played(), QStringList{"Basso"});
    const CardOffload card = *m_store->card(run->cardID);
    QVERIFY(card.status != CardStatus::running);
    if (card.errors.isEmpty()) // the engine took both: the count says one copy
        QVERIFY(journal("WARN").contains(QStringLiteral("A001 : vérifiée, mais 1 copie(s) sur 2 requises.")));
}

void TestWorkflowCenter::failedBackupStopsMediaFollowUps()
{
    // A card tree without a single file is the failure tested here: the backup has nothing to
    // copy.
    CardTree empty;
    makeProduction(2, {m_disks->path("RAID"), m_disks->path("Navette")});
    Project p = m_store->project();
    // Adds the proxy job, so there are two follow-ups that need the copied media (metadata and
    // proxies) beside the report, which does not.
    p.workflow.transcode = true;
    m_store->setProject(p);
    WorkflowRun *run = m_center->start(QUrl::fromLocalFile(empty.root()), QStringLiteral("VIDE"), QStringLiteral("A"),
                                       QStringLiteral("A002"), false, std::nullopt);
    QVERIFY(run);
    waitUntilFinished(run);
    const QList<JobRecord *> jobs = run->jobs();
    QCOMPARE(jobs.size(), 5); // backup, source, metadata, proxies, report
    QCOMPARE(jobs[0]->state(), JobState::failed);
    QCOMPARE(jobs[0]->detail(), QStringLiteral("aucun fichier copié")); // not "0 en échec"
    QCOMPARE(jobs[0]->averageSpeed(), std::nullopt); // no speed without bytes
    QCOMPARE(jobs[1]->state(), JobState::cancelled);
    // The wording tells the two reasons apart: these jobs were stopped by the failed backup, while
    // the report below reached its turn and ended for another reason.
    QCOMPARE(jobs[2]->detail(), QStringLiteral("non lancé : sauvegarde incomplète"));
    QCOMPARE(jobs[3]->detail(), QStringLiteral("non lancé : sauvegarde incomplète"));
    QCOMPARE(jobs[3]->title(), QStringLiteral("Proxys · ProRes 422 · taille d'origine"));
    // The report still has its turn whatever the backup's result.
    QCOMPARE(jobs[4]->detail(), QStringLiteral("non lancé : non disponible dans cette version"));
    QCOMPARE(run->state(), JobState::failed);
    const CardOffload card = *m_store->card(run->cardID);
    QCOMPARE(card.status, CardStatus::failed);
    // The start was given no camera kind, which is stored as an empty string.
    QCOMPARE(card.cameraKind, QString());
    QVERIFY(journal("ERROR").contains(QStringLiteral("A002 : 1 erreur(s). Ne pas formater.")));
    // The two leading spaces belong to the line: each error is listed indented under the summary
    // that counts them.
    QVERIFY(journal("ERROR").contains(QStringLiteral("  La source ne contient aucun fichier à décharger.")));
    QCOMPARE(m_sounds.played(), QStringList{"Basso"});
}

void TestWorkflowCenter::suspendResumeCancelRelaunch()
{
    CardTree card;
    // Files too large to travel in batches: the suspensions and the
    // cancellation fall between two files, with files left on both sides.
    for (int i = 0; i < 30; ++i)
        card.addFile(QStringLiteral("CLIPS/C%1.mov").arg(i, 3, 10, QLatin1Char('0')), (2 << 20) + 4096, quint32(i + 1));
    makeProduction(2, {m_disks->path("RAID"), m_disks->path("Navette")});
    // Makes the copy of 30 files last long enough to be suspended twice and cancelled before it
    // ends.
    m_engine.delayMs->store(40);
    WorkflowRun *run = m_center->start(QUrl::fromLocalFile(card.root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A003"), false, std::nullopt);
    QVERIFY(run);
    JobRecord *backup = run->backup();
    JobRecord *source = run->firstJob(JobKind::sourceVerify);
    // The copy is followed by the bytes read from the card.
    const auto bytesRead = [backup] { return backup->snapshot() ? backup->snapshot()->sourceBytesDone : 0; };
    // Each file has 2'101'248 bytes and the wait ends at 6'291'456. Two files make only 4'202'496,
    // so the third is nearly read and most of the 30 are left. The change made later to two
    // secured files needs at least that much.
    QTRY_VERIFY_WITH_TIMEOUT(bytesRead() >= 3 * (2 << 20), 20000);
    // Kept to check after the relaunch that the job still shows the start of its first attempt.
    const QDateTime firstStart = *backup->started();

    // Suspend: the engine pauses between two files and says so.
    m_center->suspend(run, backup);
    QTRY_COMPARE_WITH_TIMEOUT(backup->state(), JobState::suspended, 5000);
    QCOMPARE(backup->detail(), QStringLiteral("Suspendu"));
    // The source check waits for the backup and is not itself suspended, but the run as a whole
    // shows the suspension.
    QCOMPARE(source->state(), JobState::waiting);
    QCOMPARE(run->state(), JobState::suspended);
    QVERIFY(journal("INFO").contains(
        QStringLiteral("A003 · Sauvegarde (copie + vérif.) : suspension demandée (après le fichier en cours).")));
    // Both figures are taken once the state says suspended. The 600 ms wait is 15 times the
    // engine's delay, so a copy still going on would move at least one of them.
    const int pausedAt = backup->done();
    const qint64 pausedBytes = bytesRead();
    QTest::qWait(600);
    QCOMPARE(backup->done(), pausedAt);
    QCOMPARE(bytesRead(), pausedBytes);

    // Resume: the next report puts it back to running and files flow again.
    m_center->resume(run, backup);
    QTRY_COMPARE_WITH_TIMEOUT(backup->state(), JobState::running, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(bytesRead() > pausedBytes, 5000);

    // Relaunching a job that is still running changes nothing.
    m_center->requeue(run, backup);
    // The source check is only waiting, but its run is still active, so asking to relaunch it is
    // ignored too.
    m_center->requeue(run, source);
    for (const QString &line : journal("INFO"))
        QVERIFY2(!line.contains(QStringLiteral("relance")), qPrintable(line));
    QCOMPARE(backup->state(), JobState::running);

    // Suspend again, then cancel the suspended backup: it stops instead of
    // staying paused.
    m_center->suspend(run, backup);
    QTRY_COMPARE_WITH_TIMEOUT(backup->state(), JobState::suspended, 5000);
    m_center->abort(run, backup);
    waitUntilFinished(run);
    QVERIFY(journal("WARN").contains(QStringLiteral("A003 · Sauvegarde (copie + vérif.) : annulation demandée.")));
    QCOMPARE(backup->state(), JobState::cancelled);
    QCOMPARE(source->state(), JobState::cancelled);
    // Cancelling the backup takes the jobs that depend on it along, down to the report.
    for (JobRecord *job : run->jobs())
        QCOMPARE(job->state(), JobState::cancelled);
    QCOMPARE(run->state(), JobState::cancelled);
    QVERIFY(run->outcome()->cancelled);
    CardOffload stored = *m_store->card(run->cardID);
    // The number of files secured before the cancellation varies from one machine to another, so
    // the checks below are written in terms of it.
    const int copied = int(stored.files.size());
    QVERIFY(copied > 0 && copied < 30);
    QVERIFY(journal("WARN").contains(QStringLiteral("A003 : annulé après %1 fichier(s).").arg(copied)));
    QVERIFY(m_sounds.played().isEmpty());
    QCOMPARE(stored.status, CardStatus::cancelled);

    // Two secured files change on the card meanwhile, each keeping its
    // size: one with a new time, one with its time kept.
    QVERIFY(copied >= 2);
    QStringList changed;
    for (int n = 0; n < 2; ++n) {
        const OffloadedFile &f = stored.files.at(n);
        const QString onCard = card.path(f.relativePath);
        // Read before the write, which would otherwise set a new modification time.
        const QDateTime before = QFileInfo(onCard).lastModified();
        QFile file(onCard);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The 4096 bytes go in at offset 1'048'576, well inside a file of 2'101'248 bytes, so they
        // replace data and the size does not change.
        QVERIFY(file.seek(1 << 20));
        QCOMPARE(file.write(QByteArray(4096, 'n')), 4096);
        QVERIFY(file.setFileTime(n == 0 ? before.addSecs(30) : before, QFileDevice::FileModificationTime));
        changed.append(f.relativePath);
    }

    // Relaunch: only what is not yet secured, or changed on the card since,
    // is copied again.
    const QString target = run->destinations.first().toLocalFile();
    // The inode of each copy that should be kept. Equal contents would not show whether a file had
    // been copied again, an unchanged inode helps to tell.
    QHash<QString, qint64> inodes;
    for (const OffloadedFile &f : std::as_const(stored.files)) {
        QVERIFY(isSecured(f.status));
        if (changed.contains(f.relativePath))
            continue;
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target + "/" + f.relativePath).constData(), &st), 0);
        inodes.insert(f.relativePath, qint64(st.st_ino));
    }
    m_engine.delayMs->store(0);
    // This time the run has ended, so the same call that was ignored earlier starts the copy again
    // within the same run.
    m_center->requeue(run, backup);
    QVERIFY(journal("INFO").contains(QStringLiteral("A003 : relance de la copie.")));
    QCOMPARE(m_store->card(run->cardID)->status, CardStatus::running);
    QVERIFY(run->isActive());
    QVERIFY(m_center->isBusy(QUrl::fromLocalFile(card.root())));
    waitUntilFinished(run);
    QCOMPARE(backup->state(), JobState::complete);
    // Counts all the files of the card, those kept from the first attempt included.
    QCOMPARE(backup->detail(), QStringLiteral("30 fichiers"));
    QCOMPARE(*backup->started(), firstStart);
    QCOMPARE(source->state(), JobState::complete);
    QVERIFY(run->safeToFormat());
    stored = *m_store->card(run->cardID);
    QCOMPARE(stored.status, CardStatus::verified);
    QCOMPARE(stored.files.size(), 30);
    // The journal counts as kept only what was: the changed files were
    // copied again, and it says so.
    QVERIFY2(journal("INFO").contains(QStringLiteral("A003 : relance après %1 fichier(s) déjà sécurisé(s) ; 2 copié(s) à "
                                                     "nouveau, modifié(s) sur la carte depuis.")
                                          .arg(copied - 2)),
             qPrintable(journal("INFO").join('\n')));
    // With 12 files secured before the cancellation, 2 of them changed, 10 would be marked as
    // skipped and 20 copied in this attempt.
    int skipped = 0;
    for (uint8_t s : backup->snapshot()->fileStates)
        if (s == rawValue(TaskCode::skipped))
            ++skipped;
    QCOMPARE(skipped, copied - 2);
    // Compared with the card as it is now: the copy left by the first attempt would no longer
    // match.
    for (const QString &path : std::as_const(changed))
        QCOMPARE(CardTree(target).read(path), card.read(path));
    for (auto it = inodes.cbegin(); it != inodes.cend(); ++it) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target + "/" + it.key()).constData(), &st), 0);
        QCOMPARE(qint64(st.st_ino), it.value()); // not written again
    }
    // The follow-ups cancelled with the copy were put back and had their turn.
    QCOMPARE(run->jobs()[2]->detail(), QStringLiteral("non lancé : non disponible dans cette version"));
}

void TestWorkflowCenter::cancelWhileWaitingForDisks()
{
    makeProduction(2, {m_disks->path("RAID"), m_disks->path("Navette")});
    // Another job holds the card's disk.
    JobRecord other(JobKind::reverify, QStringLiteral("autre"), {});
    // Built from the card's root through the same disk lookup the center uses, so it names the
    // resource the run will ask for.
    const QSet<TaskResource> cardDisk = TaskResource::on(m_center->disks()->identify(m_card->root()));
    bool held = false;
    m_center->gate().acquire(cardDisk, &other, [&](bool ok) { held = ok; });
    // The run may only be started once the gate has granted the disk, otherwise it could get there
    // first.
    QTRY_VERIFY(held);

    WorkflowRun *run = startCard();
    JobRecord *backup = run->backup();
    // The detail tells that the job is queued for its disks, while its state stays at waiting.
    QTRY_VERIFY(backup->detail().startsWith(QStringLiteral("en file : ")));
    QCOMPARE(backup->state(), JobState::waiting);
    m_center->abort(run, backup);
    // Five seconds are plenty, as nothing is copied: the backup has to leave the gate's queue
    // without ever being granted the disk.
    waitUntilFinished(run, 5000);
    QCOMPARE(backup->state(), JobState::cancelled);
    QCOMPARE(backup->detail(), QStringLiteral("annulé avant de démarrer"));
    for (JobRecord *job : run->jobs())
        QCOMPARE(job->state(), JobState::cancelled);
    QCOMPARE(m_store->card(run->cardID)->status, CardStatus::cancelled);
    QCOMPARE(m_engine.running->load(), 0);
    // No engine was started, so there is no result at all, unlike a copy cancelled on its way.
    QVERIFY(!run->outcome());
    // The test took the disk itself and gives it back here, while the job it was taken for still
    // exists on the stack.
    m_center->gate().release(cardDisk);
}

void TestWorkflowCenter::queueAndOneOffSettings()
{
    makeProduction(2, {m_disks->path("RAID"), m_disks->path("Navette")});
    CardTree second, third;
    second.addFile(QStringLiteral("B.mov"), 10, 1);
    third.addFile(QStringLiteral("C.mov"), 10, 2);
    // Replaces the disks set by init, which name the two destinations only: here the three cards
    // need a disk of their own as well.
    m_center->setDisks(separateDisks({m_card->root(), second.root(), third.root(), m_disks->path("RAID"), m_disks->path("Navette")}));
    auto item = [](const QString &root, const QString &name) {
        SourceItem s;
        s.url = QUrl::fromLocalFile(root);
        s.name = name;
        s.kind = QStringLiteral("Dossier");
        return s;
    };

    // One-off settings made for this production are the ones in force, and
    // queueing a card consumes them.
    Project oneOff = m_store->project();
    oneOff.requiredCopies = 1;
    m_center->setOneOff(oneOff);
    QVERIFY(m_center->isOverridden());
    QCOMPARE(m_center->settings().requiredCopies, 1);
    m_center->enqueue(item(m_card->root(), "A"), "A", QStringLiteral(" A010 "), QStringLiteral("réglages ponctuels"));
    QVERIFY(!m_center->oneOff());
    QCOMPARE(m_center->queue().first().roll, QStringLiteral("A010"));
    // The queued card carries its own copy of the settings. The production still requires 2
    // copies, and the one-off settings are already gone.
    QCOMPARE(m_center->queue().first().settings.requiredCopies, 1);
    // The queue holds the roll without its spaces, but the journal line shows it as typed: one
    // space before, and two after, the second being the message's own.
    QVERIFY(journal("INFO").contains(QStringLiteral(" A010  mis en file (réglages ponctuels).")));

    // The second card was queued with a destination that has gone since.
    Project lost = m_store->project();
    // This folder was never created, which is how the test plays an unplugged disk. Only the
    // one-off settings name it; the production keeps its two real destinations.
    lost.destinations[1].path = m_disks->path("Débranché");
    m_center->setOneOff(lost);
    m_center->enqueue(item(second.root(), "B"), "B", QStringLiteral("B020"), QStringLiteral("réglages ponctuels"));
    // Queued after B020 used up the one-off settings, so this card takes those of the production,
    // with both destinations present.
    m_center->enqueue(item(third.root(), "C"), "C", QStringLiteral("C030"), QStringLiteral("réglages de la production"));

    // B020 stands between the two others and cannot start. It stays in the queue with its reason
    // and does not stop C030 behind it.
    m_center->launchQueue();
    QTRY_COMPARE(m_center->runs().size(), 2);
    QCOMPARE(m_center->queue().size(), 1);
    const QueuedOffload &left = m_center->queue().first();
    QCOMPARE(left.roll, QStringLiteral("B020"));
    QVERIFY(left.problem && left.problem->startsWith(QStringLiteral("Navette : introuvable (")));
    QVERIFY(journal("ERROR").contains(QStringLiteral("B020 non lancé : ") + *left.problem));
    QCOMPARE(m_center->runs().size(), 2);
    // The latest run comes first: A010 was launched before C030 and so stands second.
    QCOMPARE(m_center->runs()[0]->title, QStringLiteral("C030"));
    QCOMPARE(m_center->runs()[1]->title, QStringLiteral("A010"));
    QCOMPARE(m_center->runs()[1]->requiredCopies, 1);
    // Both runs must be over before the next start, which uses the same card folder as A010.
    for (WorkflowRun *run : m_center->runs())
        waitUntilFinished(run);

    // A start with no production named uses the one-off settings once.
    m_center->setOneOff(oneOff);
    WorkflowRun *run = startCard(QStringLiteral("A011"));
    QCOMPARE(run->requiredCopies, 1);
    QVERIFY(journal("INFO").contains(
        QStringLiteral("Réglages ponctuels utilisés pour A011, la production reste inchangée.")));
    // The start used the one-off settings up, as queueing does, so the next one goes back to the
    // production's.
    QVERIFY(!m_center->oneOff());
    waitUntilFinished(run);

    // Saving one-off settings into the production keeps its other fields.
    Project changed = m_store->project();
    // Three fields differ from the production. The copies and the destinations are saved into it,
    // while autoStart is left out and keeps its value of true.
    changed.requiredCopies = 4;
    changed.autoStart = false;
    changed.destinations.removeLast();
    m_center->setOneOff(changed);
    m_center->saveOverrideToProduction();
    QCOMPARE(m_store->project().requiredCopies, 4);
    QCOMPARE(m_store->project().destinations.size(), 1);
    QCOMPARE(m_store->project().autoStart, true);
    QVERIFY(!m_center->oneOff());
}

RAVESK_TEST_MAIN(TestWorkflowCenter)
#include "tst_workflowcenter.moc"
