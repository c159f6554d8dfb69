#include "TestMain.h"
#include "FollowUpFixture.h"

#include "engine/ASCMHL.h"
#include "engine/MHLVerifier.h"
#include "model/Fmt.h"
#include "workflow/SourceItem.h"

#include <QDirIterator>
#include <QScopeGuard>

using namespace ravesk;
using namespace ravesk::test;

// "Reprendre": a card the library holds, not ready to format, whose copy
// goes on onto the same card record and into the same folders, whether the
// run of its copy is this session's or was rebuilt from the task history
// after a restart.
class TestTakeUp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_bench = std::make_unique<FollowUpBench>(); }
    void cleanup() { m_bench.reset(); }
    void afterARestart_data();
    void afterARestart();
    void onlyWhatIsLeftToDo();
    void figuresOfARelaunchedCopy_data();
    void figuresOfARelaunchedCopy();
    void quitDuringARelaunch_data();
    void quitDuringARelaunch();
    void readyOnlyWhereItsHistoriesVouch();
    void aHistoryLeftWithoutItsChainVouchesForNothing_data();
    void aHistoryLeftWithoutItsChainVouchesForNothing();
    void underWayFromTheMomentItIsAsked();
    void aRecordOfNoFileKnowsItsCardByItsFolders_data();
    void aRecordOfNoFileKnowsItsCardByItsFolders();

private:
    // The application ended and started again on the same library: a new
    // center that rebuilds the production's task history.
    void restart();
    // A new center on the library as the last one left it.
    void startAgain();
    std::unique_ptr<FollowUpBench> m_bench;
};

void TestTakeUp::restart()
{
    FollowUpBench &b = *m_bench;
    b.center->archiveTick();
    b.center.reset();
    startAgain();
}

void TestTakeUp::startAgain()
{
    FollowUpBench &b = *m_bench;
    b.center = std::make_unique<WorkflowCenter>(b.store.get(), b.log.get());
    b.center->setDisks(b.probe);
    b.center->gate().setPollIntervalMs(20);
    b.center->setFollowUpPollMs(20);
    b.center->restoreHistory();
}

// A copy that failed on one file, then a restart: the run is back from the
// history, archived, with nothing to relaunch it; its card's copy is taken
// up, by the same row, onto the same card and folders, after the files
// already secured, and the card ends ready with one card in the library.
// Also when an extra copy went meanwhile to a disk the production does not
// list: that folder is one of the card's, with no production folder to
// judge it by.
void TestTakeUp::afterARestart_data()
{
    QTest::addColumn<bool>("extraCopy");
    QTest::addColumn<bool>("extraGone"); // that disk's folder gone at the take-up
    QTest::newRow("failed, restarted") << false << false;
    QTest::newRow("failed, copied to a disk outside the production, restarted") << true << false;
    QTest::newRow("failed, copied to a disk outside the production since gone, restarted") << true << true;
}

void TestTakeUp::afterARestart()
{
    QFETCH(bool, extraCopy);
    QFETCH(bool, extraGone);
    FollowUpBench &b = *m_bench;
    WorkflowRun *failed = b.offloadWithOneFileFailing();
    QVERIFY(failed);
    const QUuid cardID = failed->cardID;
    const QUuid runID = failed->id;
    if (extraCopy) {
        WorkflowRun *copied = b.scheduleAndWait(cardID, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
        QVERIFY(copied);
        QCOMPARE(copied->firstJob(JobKind::copyTo)->state(), JobState::complete);
        QCOMPARE(b.store->card(cardID)->destinationPaths.size(), 3);
    }
    const CardOffload before = *b.store->card(cardID);
    const int secured = int(std::count_if(before.files.cbegin(), before.files.cend(),
                                          [](const OffloadedFile &f) { return isSecured(f.status); }));
    QCOMPARE(secured, int(FollowUpBench::clipNames().size()) - 1);

    // The extra copy is a row of its own.
    const int rows = extraCopy ? 2 : 1;
    restart();
    QCOMPARE(b.center->runs().size(), rows);
    const auto found = std::find_if(b.center->runs().cbegin(), b.center->runs().cend(),
                                    [&](const WorkflowRun *r) { return r->id == runID; });
    QVERIFY(found != b.center->runs().cend());
    WorkflowRun *run = *found;
    QVERIFY(run->archived);
    QVERIFY(!b.center->canRelaunch(run));
    QVERIFY(b.center->canTakeUp(cardID));

    // The card is put back in, somewhere else.
    SourceItem source;
    source.url = QUrl::fromLocalFile(b.card->root());
    source.name = QStringLiteral("CARD");
    if (extraGone) {
        // Its disk away: nothing is made at its place, and the copy says
        // which folder it could not find.
        const QString folder = before.destinationPaths.at(2);
        QVERIFY(QDir().rename(b.disks->path("EXTRA"), b.disks->path("EXTRA") + QStringLiteral(".away")));
        QCOMPARE(b.center->takeUp(cardID, source), run);
        QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
        QVERIFY(!run->safeToFormat());
        QVERIFY2(run->backup()->errors().join('\n').contains(QStringLiteral("introuvable (") + folder + QLatin1Char(')')),
                 qPrintable(run->backup()->errors().join('\n')));
        QVERIFY(!QFileInfo::exists(b.disks->path("EXTRA")));
        QVERIFY(!b.store->card(cardID)->readyToFormat(2));
        return;
    }
    QCOMPARE(b.center->takeUp(cardID, source), run);
    QVERIFY(!run->archived);
    QVERIFY(!b.center->canTakeUp(cardID)); // copying now
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QVERIFY2(run->safeToFormat(), qPrintable(run->backup()->errors().join('\n')));
    QCOMPARE(b.center->runs().size(), rows);
    QCOMPARE(b.store->allCards().size(), 1);
    const CardOffload after = *b.store->card(cardID);
    QCOMPARE(after.status, CardStatus::verified);
    QCOMPARE(after.destinationPaths, before.destinationPaths);
    QVERIFY(after.readyToFormat(2));
    QVERIFY2(journal(QStringLiteral("INFO"))
                 .contains(QStringLiteral("A001 : reprise après ") + QString::number(secured)
                           + QStringLiteral(" fichier(s) déjà sécurisé(s).")),
             qPrintable(journal(QStringLiteral("INFO")).join('\n')));
    // The history holds the one record of that row, now the ready one.
    b.center->archiveTick();
    const QList<TaskRecord> &tasks = b.store->project().tasks;
    QCOMPARE(tasks.size(), rows);
    const auto task = std::find_if(tasks.cbegin(), tasks.cend(), [&](const TaskRecord &t) { return t.id == runID; });
    QVERIFY(task != tasks.cend());
    QVERIFY(task->safeToFormat);
    QVERIFY(!b.center->canTakeUp(cardID));
}

// Nothing to take up on a ready card; a card not mounted anywhere is not
// copied from elsewhere, and the journal says where to put it.
void TestTakeUp::onlyWhatIsLeftToDo()
{
    FollowUpBench &b = *m_bench;
    const QUuid ready = b.offload(QStringLiteral("A001"));
    QVERIFY(!ready.isNull());
    QVERIFY(!b.center->canTakeUp(ready));
    QVERIFY(!b.center->takeUp(ready));

    b.store->updateCard(ready, [](CardOffload &c) {
        c.status = CardStatus::incomplete;
        c.sourcePath = QStringLiteral("/nulle/part");
    });
    QVERIFY(b.center->canTakeUp(ready));
    b.center->setSourceFinder([](const CardOffload &) { return std::nullopt; });
    QVERIFY(!b.center->takeUp(ready));
    QVERIFY2(journal(QStringLiteral("WARN")).contains(QStringLiteral("A001 : insérez la carte « CARD » pour reprendre sa copie.")),
             qPrintable(journal(QStringLiteral("WARN")).join('\n')));
    QCOMPARE(b.lastToast(), QStringLiteral("Carte absente"));
}

// Cancelled after its first file, or failed on one file and relaunched
// once onto the same fault, then relaunched to its end: each relaunched
// copy's bar starts at the share already secured and never exceeds 1, no
// counter of the copy counts more than the card, the job shows no earlier
// speed beside the live one, and once the card is ready every meter is full
// (the card's re-read too) and the card's time and speed are those of every
// attempt, the same on the job, in the journal and its toast, and in the
// history the reports read. The day's report the earlier attempt wrote
// counts for nothing in the run's share until it is written again.
void TestTakeUp::figuresOfARelaunchedCopy_data()
{
    QTest::addColumn<bool>("failing");
    QTest::newRow("cancelled after its first file") << false;
    QTest::newRow("failed, relaunched onto the same fault") << true;
}

void TestTakeUp::figuresOfARelaunchedCopy()
{
    QFETCH(bool, failing);
    FollowUpBench &b = *m_bench;
    // A first clip larger than the engine's batches of small files: it is
    // copied alone, and the cancel leaves the others to the relaunch.
    b.card->addFile(QStringLiteral("CLIPS/A000.mov"), 3'000'000, 9);
    Project p = b.store->project();
    p.workflow.verifySource = true;
    p.workflow.reportAfter = true;
    b.store->setProject(p);
    SlowEngine slow;
    *slow.delayMs = 40;
    b.center->setEngineRunner(slow.runner());
    b.center->setProgressIntervalMs(0);
    // The day's report, written at once after each attempt.
    b.center->setFollowUpRunner(JobKind::report, [](WorkflowRun *, JobRecord *job, std::function<void()> done) {
        job->setState(JobState::complete);
        job->setProgress(1);
        done();
    });
    // A folder at C003's temporary name on the second copy: the file fails
    // there as long as it stands.
    const QString blocker = b.disks->path("RAID2") + QStringLiteral("/A001/CLIPS/.C003.mov.vnpart");
    if (failing)
        QVERIFY(QDir().mkpath(blocker + QStringLiteral("/x")));
    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    JobRecord *backup = run->backup();
    if (!failing) {
        QVERIFY(QTest::qWaitFor([backup] { return backup->done() >= 1; }, 30000));
        b.center->abort(run, backup);
    }
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QCOMPARE(backup->state(), failing ? JobState::failed : JobState::cancelled);
    double measured = backup->measuredSeconds().value_or(-1);
    QVERIFY(measured >= 0);

    // Every report of a relaunched copy, as the jobs view pulls it.
    QList<double> bars;
    bool countsBeyond = false;
    bool earlierSpeedShown = false;
    bool staleReport = false;
    std::optional<OffloadProgress> last;
    QObject watcher;
    QObject::connect(run, &WorkflowRun::changed, &watcher, [&] {
        if (backup->state() != JobState::running || !backup->snapshot())
            return;
        const OffloadProgress &p = *backup->snapshot();
        bars.append(backup->progress());
        countsBeyond = countsBeyond || p.sourceBytesDone > p.totalBytes || p.sourceVerifiedBytes > p.totalBytes;
        for (qint64 v : p.verifiedBytes)
            countsBeyond = countsBeyond || v > p.totalBytes;
        // Until the attempt's outcome sets the card's measure.
        earlierSpeedShown = earlierSpeedShown || (!run->outcome() && backup->averageSpeed());
        // The report the earlier attempt wrote is written again after this
        // one: meanwhile it adds nothing to the run's share.
        for (const JobRecord *job : run->jobs())
            if (job->kind() == JobKind::report)
                staleReport = staleReport || job->progress() > 0;
        last = p;
    });
    const auto relaunch = [&] {
        const CardOffload before = *b.store->card(run->cardID);
        qint64 secured = 0;
        for (const OffloadedFile &f : before.files)
            if (isSecured(f.status))
                secured += f.size;
        QVERIFY(secured > 0);
        QVERIFY(secured < before.totalBytes);
        bars.clear();
        b.center->requeue(run, backup);
        QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
        QVERIFY(!bars.isEmpty());
        QVERIFY(!countsBeyond);
        QVERIFY(!earlierSpeedShown);
        QVERIFY(!staleReport);
        QVERIFY(std::all_of(bars.cbegin(), bars.cend(), [](double v) { return v <= 1.0; }));
        // The first report counts what the earlier attempts secured.
        const double share = double(secured) / double(before.totalBytes);
        QVERIFY2(bars.first() >= share - 1e-9,
                 qPrintable(QString::number(bars.first()) + " < " + QString::number(share)));
        // The measure goes on from the earlier attempts'.
        const std::optional<double> seconds = backup->measuredSeconds();
        QVERIFY(seconds);
        QVERIFY(*seconds >= measured);
        measured = *seconds;
    };
    if (failing) {
        relaunch();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(backup->state(), JobState::failed);
        QVERIFY(QDir(blocker).removeRecursively());
    }
    relaunch();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(run->safeToFormat(), qPrintable(backup->errors().join('\n')));
    // Every meter full at the end, as after a restart.
    QVERIFY(last);
    QCOMPARE(last->sourceBytesDone, last->totalBytes);
    QCOMPARE(last->sourceVerifiedBytes, last->totalBytes);
    for (qint64 v : last->verifiedBytes)
        QCOMPARE(v, last->totalBytes);

    const QString elapsed = Fmt::elapsed(measured);
    // Said once the library holding the card's record is written.
    QTRY_VERIFY(journal(QStringLiteral("OK")).join('\n').contains(QStringLiteral("prête à formater")));
    const QStringList ok = journal(QStringLiteral("OK"));
    QVERIFY2(!ok.isEmpty() && ok.last().startsWith(QStringLiteral("A001 : 5 fichiers, "))
                 && ok.last().contains(QStringLiteral(" en ") + elapsed + QStringLiteral(" — prête à formater")),
             qPrintable(ok.join('\n') + " / " + elapsed));
    QCOMPARE(b.lastToast(), QStringLiteral("Prête à formater"));
    // The history the reports read holds the same measure as soon as the
    // copy ended, before any report job runs.
    const QList<TaskRecord> &tasks = b.store->project().tasks;
    QCOMPARE(tasks.size(), 1);
    const JobSnapshot &saved = tasks.first().jobs.first();
    QCOMPARE(saved.seconds, backup->measuredSeconds());
    QCOMPARE(saved.averageSpeed, backup->averageSpeed());
}

void TestTakeUp::quitDuringARelaunch_data()
{
    QTest::addColumn<bool>("sameTime"); // the card's file keeps its size and modification time
    // Whether the engine's progress reaches the window before the quit; the
    // journal's line counts the card's files either way.
    QTest::addColumn<bool>("progressShown");
    // Found by its listing, before the relaunch copies anything.
    QTest::newRow("overwritten in the middle, a new time") << false << true;
    // Found only once read against its checksum.
    QTest::newRow("overwritten in the middle, size and time kept") << true << true;
    QTest::newRow("quit before the window heard of the relaunch's progress") << true << false;
}

// A copy that failed on one file, then C001.mov overwritten on the card,
// then "Relancer", and the application ends while the relaunch copies
// C001.mov again: the card saved interrupted counts no copy of C001.mov
// anywhere (its copies hold the bytes the card had), keeps the others'
// proofs, and "Reprendre" after the restart reads and copies C001.mov again
// onto both disks.
void TestTakeUp::quitDuringARelaunch()
{
    QFETCH(bool, sameTime);
    QFETCH(bool, progressShown);
    FollowUpBench &b = *m_bench;
    WorkflowRun *run = b.offloadWithOneFileFailing();
    QVERIFY(run);
    const QUuid cardID = run->cardID;
    const QString changed = QStringLiteral("CLIPS/C001.mov");
    const CardOffload first = *b.store->card(cardID);
    for (const OffloadedFile &f : first.files)
        if (f.relativePath != QLatin1String("CLIPS/C003.mov"))
            QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1}));
    {
        const QString path = b.card->path(changed);
        const QDateTime time = QFileInfo(path).lastModified();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(100'000));
        QCOMPARE(f.write(QByteArray(10'000, 'z')), 10'000);
        QVERIFY(f.setFileTime(sameTime ? time : time.addSecs(60), QFileDevice::FileModificationTime));
    }
    const QByteArray now = b.card->read(changed);

    // The relaunch waits as it starts copying C001.mov again.
    auto hold = std::make_shared<std::atomic<bool>>(true);
    auto held = std::make_shared<std::atomic<bool>>(false);
    b.center->setEngineRunner([hold, held, progressShown](OffloadEngine &engine, const OffloadRequest &request,
                                                          const WorkflowCenter::ProgressFn &progress) {
        return engine.run(request, [&](const OffloadProgress &p) {
            // Otherwise the window hears only of the card's first listing,
            // which does not know its files yet.
            if (progressShown || p.totalFiles == 0)
                progress(p);
            if (p.phase == OffloadPhase::copying && p.currentFile.endsWith(QLatin1String("C001.mov"))) {
                *held = true;
                while (*hold && !engine.cancelledFlag())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    });
    b.center->requeue(run, run->backup());
    QVERIFY(QTest::qWaitFor([held] { return held->load(); }, 30000));
    // The window has heard of this attempt: of the copy of C001.mov, or only
    // of the card's first listing.
    const OffloadPhase heard = progressShown ? OffloadPhase::copying : OffloadPhase::scanning;
    QVERIFY(QTest::qWaitFor(
        [run, heard] {
            const std::optional<OffloadProgress> &p = run->backup()->snapshot();
            return p && p->phase == heard;
        },
        30000));

    // The application ends as it does at quit: the card saved interrupted,
    // the runs written, the library written, the engine stopped.
    b.center->interruptForQuit();
    for (const WorkflowRun *r : b.center->runs())
        if (!r->archived)
            b.center->write(b.center->record(r), r->projectID);
    QVERIFY(b.store->saveNow());
    b.center.reset();
    startAgain();
    const std::optional<CardOffload> saved = b.cardOnDisk(cardID);
    QVERIFY(saved);
    QCOMPARE(saved->status, CardStatus::interrupted);
    QCOMPARE(b.store->card(cardID)->status, CardStatus::interrupted);
    for (const OffloadedFile &f : saved->files) {
        if (f.relativePath == changed) {
            QVERIFY(!isSecured(f.status));
            QVERIFY(f.verifiedDestinations.isEmpty());
            for (const CopyProof &p : f.proofs)
                QVERIFY2(!p.proves(), qPrintable(QStringLiteral("copy ") + QString::number(p.destination + 1)));
        } else if (f.relativePath != QLatin1String("CLIPS/C003.mov")) {
            QVERIFY2(isSecured(f.status), qPrintable(f.relativePath));
            QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1}));
        }
    }
    for (const Clip &c : saved->clips)
        if (c.relativePath == changed)
            QCOMPARE(c.verifiedCopies, 0);
    QVERIFY2(journal(QStringLiteral("WARN"))
                 .contains(QStringLiteral("A001 : interrompu par la fermeture de Ravesk ; 2 fichier(s) sur 4 "
                                          "déjà sécurisé(s) restent valides, le reste est à relancer.")),
             qPrintable(journal(QStringLiteral("WARN")).join('\n')));

    // "Reprendre" after the restart: C001.mov is read and copied again.
    QVERIFY(b.center->canTakeUp(cardID));
    SourceItem source;
    source.url = QUrl::fromLocalFile(b.card->root());
    source.name = QStringLiteral("CARD");
    WorkflowRun *again = b.center->takeUp(cardID, source);
    QVERIFY(again);
    QVERIFY(QTest::qWaitFor([again] { return again->outcome() && !again->isActive(); }, 30000));
    QVERIFY2(again->safeToFormat(), qPrintable(again->backup()->errors().join('\n')));
    QVERIFY2(journal(QStringLiteral("INFO")).contains(QStringLiteral("A001 : reprise après 2 fichier(s) déjà sécurisé(s).")),
             qPrintable(journal(QStringLiteral("INFO")).join('\n')));
    const CardOffload after = *b.store->card(cardID);
    QCOMPARE(after.status, CardStatus::verified);
    QVERIFY(after.readyToFormat(2));
    for (const OffloadedFile &f : after.files)
        for (int k : {0, 1}) {
            QVERIFY2(f.verifiedDestinations.contains(k), qPrintable(f.relativePath));
            QVERIFY2(CardTree(after.destinationPaths.at(k)).read(f.relativePath) == b.card->read(f.relativePath),
                     qPrintable(f.relativePath + QStringLiteral(" on copy ") + QString::number(k + 1)));
        }
    QCOMPARE(CardTree(after.destinationPaths.at(1)).read(changed), now);
}

// A card is ready only where its destinations' histories vouch for its
// copies, as a re-verification and other readers take them. A clip changed
// on the card once is recorded as its earlier copy moved aside and the
// card's bytes come to its name; changed a second time, no history can
// record it so (readers follow a name through one rename only): the copy
// holds the card's bytes, but its history holds it to others, and the card
// stays to review, saying why, instead of being called ready while every
// reader of its histories refuses the copy.
void TestTakeUp::readyOnlyWhereItsHistoriesVouch()
{
    FollowUpBench &b = *m_bench;
    // C003 cannot be written on the second copy until the end: each attempt
    // fails on it, and the card is relaunched.
    const QString blocker = b.disks->path("RAID2") + QStringLiteral("/A001/CLIPS/.C003.mov.vnpart");
    QVERIFY(QDir().mkpath(blocker + QStringLiteral("/x")));
    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    const QUuid cardID = run->cardID;
    const auto relaunch = [&] {
        b.center->requeue(run, run->backup());
        return QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000);
    };
    const auto proofsOfC001 = [&] {
        for (const OffloadedFile &f : b.store->card(cardID)->files)
            if (f.relativePath == QStringLiteral("CLIPS/C001.mov"))
                return f.verifiedDestinations;
        return QList<int>{-1};
    };
    // C001 changes once (its size kept): copied again, both copies proven.
    b.card->addFile(QStringLiteral("CLIPS/C001.mov"), 301'000, 98);
    QVERIFY(relaunch());
    QCOMPARE(proofsOfC001(), (QList<int>{0, 1}));
    // Then once more.
    b.card->addFile(QStringLiteral("CLIPS/C001.mov"), 301'000, 97);
    QVERIFY(relaunch());
    QVERIFY(QDir(blocker).removeRecursively());
    QVERIFY(relaunch());

    const CardOffload card = *b.store->card(cardID);
    QCOMPARE(card.status, CardStatus::incomplete);
    QVERIFY(!card.readyToFormat(2));
    QCOMPARE(proofsOfC001(), QList<int>{});
    const QStringList errors = run->backup()->errors();
    QVERIFY2(errors.join('\n').contains(QStringLiteral("que l'historique ASC MHL ne garantit pas")),
             qPrintable(errors.join('\n')));
    // A re-verification reaches the same verdict.
    WorkflowRun *reread = b.scheduleAndWait(cardID, true);
    QVERIFY(reread);
    QCOMPARE(b.store->card(cardID)->status, CardStatus::incomplete);
    QCOMPARE(proofsOfC001(), QList<int>{});
}

// A sealing cut short once its generation took its name and before the chain
// recorded it leaves a history no reader takes for whole: the copies there
// count nothing and the card is not ready. The next job mends that sealing
// first (the chain records the generation it was writing), and the card ends
// ready with every history whole.
void TestTakeUp::aHistoryLeftWithoutItsChainVouchesForNothing_data()
{
    QTest::addColumn<int>("cut"); // the copy whose sealing is cut short
    QTest::newRow("the first copy's sealing") << 0;
    QTest::newRow("the second copy's sealing") << 1;
}

void TestTakeUp::aHistoryLeftWithoutItsChainVouchesForNothing()
{
    QFETCH(int, cut);
    FollowUpBench &b = *m_bench;
    ASCMHL::stopSealingForTesting(ASCMHL::SealingStop::afterGeneration, cut);
    const auto hookOff = qScopeGuard([] { ASCMHL::stopSealingForTesting(ASCMHL::SealingStop::none); });
    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    const QUuid cardID = run->cardID;
    const QString chainless = b.store->card(cardID)->destinationPaths.value(cut);
    QVERIFY(!chainless.isEmpty());
    QVERIFY(!QFileInfo::exists(chainless + QStringLiteral("/ascmhl/ascmhl_chain.xml")));
    QVERIFY(!QDir(chainless + QStringLiteral("/ascmhl")).entryList({QStringLiteral("*.mhl")}).isEmpty());

    const CardOffload before = *b.store->card(cardID);
    QVERIFY(!before.readyToFormat(2));
    for (const OffloadedFile &f : before.files)
        QVERIFY2(!f.verifiedDestinations.contains(cut), qPrintable(f.relativePath));

    b.center->requeue(run, run->backup());
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    const CardOffload after = *b.store->card(cardID);
    QVERIFY2(after.readyToFormat(2), qPrintable(run->backup()->errors().join(QLatin1Char('\n'))));
    for (const QString &folder : after.destinationPaths) {
        QVERIFY2(!QFileInfo::exists(folder + QStringLiteral("/ascmhl/.ravesk-sealing")), qPrintable(folder));
        const MHLCheckResult result = MHLVerifier::verify(folder, 1 << 20);
        QVERIFY2(result.clean(), qPrintable(folder + QStringLiteral(" : ") + result.errors.join(u';')));
    }
}

// A copy that ended complete but left the card to review (its two folders
// on one disk), taken up in the same session: from the moment "Reprendre"
// is pressed the run is under way, its copy waiting for its disks, and
// nothing that waits for the jobs to end reads the card "running" after
// they did.
void TestTakeUp::underWayFromTheMomentItIsAsked()
{
    FollowUpBench &b = *m_bench;
    Project p = b.store->project();
    p.destinations[1] = destination(QStringLiteral("RAID2"), b.disks->addDir(QStringLiteral("RAID1/Autre")));
    b.store->setProject(p);
    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QCOMPARE(run->backup()->state(), JobState::complete);
    const QUuid cardID = run->cardID;
    QCOMPARE(b.store->card(cardID)->status, CardStatus::incomplete);
    QVERIFY(b.center->canTakeUp(cardID));

    SourceItem source;
    source.url = QUrl::fromLocalFile(b.card->root());
    source.name = QStringLiteral("CARD");
    QCOMPARE(b.center->takeUp(cardID, source), run);
    QVERIFY(run->isActive());
    QCOMPARE(run->backup()->state(), JobState::waiting);
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));
    QCOMPARE(run->backup()->state(), JobState::complete);
    QCOMPARE(b.store->card(cardID)->status, CardStatus::incomplete);
}

// A record that kept no file of its own (its card killed before any file
// record was kept, or a second record of the card refused before it
// copied) is taken up: the card in the slot must agree with what the card
// left in the record's folders, the folder's history or the card's other
// record there. Another card of the name (same clip names, other bytes) is
// refused with the station's sentence, the record and its folders left as
// they were; the card itself ends ready.
void TestTakeUp::aRecordOfNoFileKnowsItsCardByItsFolders_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("another");
    for (const char *record : {"killed, nothing recorded", "second record, refused before it copied"}) {
        QTest::newRow(qPrintable(QString::fromLatin1(record) + ": another card")) << QString::fromLatin1(record) << true;
        QTest::newRow(qPrintable(QString::fromLatin1(record) + ": the card")) << QString::fromLatin1(record) << false;
    }
}

void TestTakeUp::aRecordOfNoFileKnowsItsCardByItsFolders()
{
    QFETCH(QString, record);
    QFETCH(bool, another);
    FollowUpBench &b = *m_bench;
    const QUuid first = b.offload(QStringLiteral("A001"));
    QVERIFY(!first.isNull());
    const CardOffload offloaded = *b.store->card(first);
    QUuid cardID = first;
    if (record.startsWith(QLatin1String("killed"))) {
        // A kill keeps no file record; the copies and their sealing stay.
        b.store->updateCard(first, [](CardOffload &c) {
            c.files.clear();
            c.status = CardStatus::interrupted;
        });
    } else {
        CardOffload second = offloaded;
        second.id = QUuid::createUuid();
        second.files.clear();
        second.status = CardStatus::failed;
        b.store->addCard(second, b.store->currentDay()->id);
        cardID = second.id;
        // Only the first record tells the card here, not the sealing.
        for (const QString &folder : offloaded.destinationPaths)
            QVERIFY(QDir(folder + QStringLiteral("/ascmhl")).removeRecursively());
    }
    QVERIFY(b.saved());
    restart();
    if (another) {
        // Another card of the camera: its clips of the same names, other bytes.
        quint32 seed = 40;
        for (const QString &name : FollowUpBench::clipNames()) {
            b.card->addFile(QStringLiteral("CLIPS/") + name, 200'000 + seed, seed);
            ++seed;
        }
    }
    const auto folders = [&] {
        QStringList out;
        for (const QString &folder : offloaded.destinationPaths) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                out.append(f.fileName() + QLatin1Char(' ')
                           + QString::fromLatin1(f.open(QIODevice::ReadOnly) ? f.readAll().toHex().left(64) : ""));
            }
        }
        out.sort();
        return out;
    };
    const QStringList before = folders();
    const int cards = int(b.store->allCards().size());

    SourceItem source;
    source.url = QUrl::fromLocalFile(b.card->root());
    source.name = QStringLiteral("CARD");
    WorkflowRun *run = b.center->takeUp(cardID, source);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QCOMPARE(int(b.store->allCards().size()), cards);
    if (!another) {
        QVERIFY2(run->safeToFormat(), qPrintable(run->backup()->errors().join('\n')));
        QVERIFY(b.store->card(cardID)->readyToFormat(2));
        return;
    }
    QVERIFY(!run->safeToFormat());
    const QString errors = run->backup()->errors().join('\n');
    QVERIFY2(errors.contains(QStringLiteral("porte le nom d'une carte à la copie inachevée (bobine A001, "))
                 && errors.contains(QStringLiteral("c'est une autre carte, à décharger comme une nouvelle bobine.")),
             qPrintable(errors));
    QVERIFY(b.store->card(cardID)->files.isEmpty());
    QVERIFY(!b.store->card(cardID)->readyToFormat(2));
    QCOMPARE(folders(), before);
}

RAVESK_TEST_MAIN(TestTakeUp)
#include "tst_takeup.moc"
