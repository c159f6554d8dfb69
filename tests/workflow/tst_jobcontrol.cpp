/*
 * Checks how a WorkflowCenter lists, orders, pauses, relaunches and announces the jobs of a card's
 * run, without copying a file. init() gives a test a new store, log and center, and installs a
 * runner that holds the backup at a gate, so jobs can be inspected or changed before anything
 * ends. Once open() lets the backup finish, the follow-up jobs go to runners the tests install,
 * and end when the test calls their finishers. The gate is shared with the code that runs the
 * engine, hence its mutex, and cleanup() opens it before the center goes.
 */
#include "TestMain.h"
#include "WorkflowFixture.h"

#include "platform/Preferences.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// An engine that ends when the test lets it, with every file secured.
struct GatedEngine
{
    struct State
    {
        std::mutex m;
        std::condition_variable cv;
        // Guarded by m. Nothing sets it back to false: a closed gate takes a new GatedEngine.
        bool open = false;
        std::atomic<int> running{0};
    };
    std::shared_ptr<State> s = std::make_shared<State>();

    WorkflowCenter::EngineRunner runner(int files) const
    {
        // The runner holds its own share of the state and not a pointer to this object, so its
        // gate stays valid after init() assigns a new engine to m_engine.
        auto st = s;
        return [st, files](OffloadEngine &engine, const OffloadRequest &, const WorkflowCenter::ProgressFn &progress) {
            ++st->running;
            OffloadProgress p;
            p.phase = OffloadPhase::copying;
            // Reported before the wait, so a test can see the copy under way while the gate is
            // still closed.
            progress(p);
            {
                std::unique_lock<std::mutex> lock(st->m);
                st->cv.wait(lock, [&] { return st->open || engine.cancelledFlag(); });
            }
            OffloadOutcome o;
            o.started = o.finished = QDateTime::currentDateTimeUtc();
            // Read once, so the loop below adds either every file or none: runner(3) gives C0.mov,
            // C1.mov and C2.mov, and a cancelled copy gives an empty list.
            o.cancelled = engine.cancelledFlag();
            for (int i = 0; i < files && !o.cancelled; ++i) {
                OffloadedFile f;
                f.relativePath = QStringLiteral("C%1.mov").arg(i);
                f.status = FileStatus::verified;
                // Indexes of the two destinations init() enables, RAID and Navette.
                f.verifiedDestinations = {0, 1};
                f.sourceVerified = true;
                o.files.append(f);
            }
            --st->running;
            return o;
        };
    }
    void open()
    {
        // The flag changes under the waiter's mutex; otherwise the waiter could find it false,
        // miss the notification and then sleep for good.
        std::lock_guard<std::mutex> lock(s->m);
        s->open = true;
        s->cv.notify_all();
    }
};

// A follow-up job the test ends by hand.
struct ManualJobs
{
    // Runs parallel to finishers: started[i] is ended by finish(i). A relaunched job is appended
    // again under a new index.
    QList<QPointer<JobRecord>> started;
    QList<std::function<void()>> finishers;

    WorkflowCenter::FollowUpRunner runner()
    {
        return [this](WorkflowRun *, JobRecord *job, std::function<void()> done) {
            started.append(job);
            job->setState(JobState::running);
            // The job may be deleted before the test ends it, so it is held weakly; done() is
            // called either way, to tell the center that this follow-up is over.
            finishers.append([job = QPointer<JobRecord>(job), done] {
                if (job)
                    job->setState(JobState::complete);
                done();
            });
        };
    }
    // The index must exist already: wait for started to reach i + 1 entries before calling this.
    void finish(int i) { finishers.at(i)(); }
};

} // namespace

class TestJobControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row too, so no row inherits the jobs or
    // the open gate of the one before.
    void init();
    void cleanup();
    void jobsOfANewRun_data();
    void jobsOfANewRun();
    void copyBlockSize_data();
    void copyBlockSize();
    void followUpsRunOneAfterAnother();
    void relaunchedFollowUpDoesNotRestartAStartedJob();
    void suspendAllAndResumeAll();
    void centerAnnouncesRunsAndTheirStates();

private:
    WorkflowRun *startRun(const QString &roll = QStringLiteral("A001"));

    std::unique_ptr<CardTree> m_tree;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    GatedEngine m_engine;
};

void TestJobControl::init()
{
    wipeSupportFolder();
    // copyBlockSize() writes this preference, and its "unset" row needs it absent.
    Preferences::shared().remove(QStringLiteral("bufferMB"));
    m_tree = std::make_unique<CardTree>();
    m_tree->addDir("CARD");
    // The destinations are there: a copy is never started on a folder that is not.
    m_tree->addDir("RAID");
    m_tree->addDir("Navette");
    makeCenter(m_store, m_log, m_center, {});
    // The last test's gate was left open by cleanup(). The new one must be in place before
    // runner() is called, since that is when the runner takes its share of the state.
    m_engine = GatedEngine();
    m_center->setEngineRunner(m_engine.runner(3));
    Project p = m_store->project();
    p.name = QStringLiteral("Film");
    p.destinations = {destination("RAID", m_tree->path("RAID")), destination("Navette", m_tree->path("Navette"))};
    // Disabled, and its folder is not created: a card must end up with two destinations out of the
    // three configured.
    DestinationConfig off = destination("Vieux", m_tree->path("Vieux"));
    off.enabled = false;
    p.destinations.append(off);
    m_store->setProject(p);
}

// The order matters: a runner still blocked at the gate would not return, and the center would
// wait for its thread. The store goes after the center that was built on it.
void TestJobControl::cleanup()
{
    // The center stops its engines and waits for their threads.
    m_engine.open();
    m_center.reset();
    m_store.reset();
}

// CARD can stay an empty folder: the gated runner ignores its request and makes up the files it
// reports.
WorkflowRun *TestJobControl::startRun(const QString &roll)
{
    return m_center->start(QUrl::fromLocalFile(m_tree->path("CARD")), QStringLiteral("CARD"), QStringLiteral("A"),
                           roll, true, std::nullopt);
}

void TestJobControl::jobsOfANewRun_data()
{
    QTest::addColumn<bool>("transcode");
    QTest::addColumn<bool>("report");
    QTest::addColumn<QStringList>("titles");
    // Both rows configure the extra CSV report and the two extra transcodes, so the missing
    // "Rapport" titles show that turning reports off drops the extra one as well.
    QTest::newRow("proxies with two extra outputs, no report")
        << true << false
        << QStringList{"Sauvegarde (copie + vérif.)", "Extraction des métadonnées",
                       "Proxys · ProRes 422 · taille d'origine", "Proxys · H.264 · 1080p", "Proxys · HEVC · 1080p"};
    QTest::newRow("extra outputs without proxies make no proxy job")
        << false << true
        << QStringList{"Sauvegarde (copie + vérif.)", "Extraction des métadonnées", "Rapport · PDF", "Rapport · CSV"};
}

void TestJobControl::jobsOfANewRun()
{
    QFETCH(bool, transcode);
    QFETCH(bool, report);
    QFETCH(QStringList, titles);
    Project p = m_store->project();
    // Makes the count of one day further down prove that starting the run created it.
    QVERIFY(p.days.isEmpty());
    p.workflow.verifySource = false;
    p.workflow.transcode = transcode;
    p.workflow.reportAfter = report;
    // The first spec keeps its defaults, which give the title "Proxys · H.264 · 1080p"; the second
    // is told apart by its preset and folder.
    TranscodeSpec a, b;
    b.preset = TranscodePreset::hevc_1080;
    b.folder = QStringLiteral("HEVC");
    p.workflow.extraTranscodes = {a, b};
    ReportSpec csv;
    csv.options.format = ReportFormat::csv;
    p.workflow.extraReports = {csv};
    m_store->setProject(p);

    WorkflowRun *run = startRun();
    QStringList got;
    for (const JobRecord *job : run->jobs())
        got.append(job->title());
    QCOMPARE(got, titles);
    QCOMPARE(run->jobs()[0]->destinations(), (QStringList{"RAID", "Navette"}));
    QCOMPARE(run->jobs()[1]->destinations(), QStringList{"RAID"});
    if (transcode) {
        // Only the extra outputs carry a spec: job 2 is the main proxy and has none, jobs 3 and 4
        // come from the extra list in its order, so job 4 is the HEVC one.
        QVERIFY(!run->jobs()[2]->transcodeSpec);
        QCOMPARE(run->jobs()[2]->destinations(), QStringList{"PROXYS"});
        QCOMPARE(run->jobs()[4]->transcodeSpec->id, b.id);
        QCOMPARE(run->jobs()[4]->destinations(), QStringList{"HEVC"});
    } else {
        QCOMPARE(run->jobs()[3]->reportSpec->format, ReportFormat::csv);
        QCOMPARE(run->jobs()[3]->destinations(), QStringList{"Rapports"});
    }
    // A production without a day gets one before its card; the disabled
    // destination takes no part.
    QCOMPARE(m_store->project().days.size(), 1);
    // Read from the store again, because p was copied before the run started and knows nothing of
    // the new day or card.
    QCOMPARE(m_store->project().days.first().cards.size(), 1);
    QCOMPARE(m_store->project().days.first().cards.first().destinationPaths.size(), 2);
    QCOMPARE(m_log->entries().last().text, QStringLiteral("Workflow A001 · CARD → 2 destination(s), xxHash64."));
    QCOMPARE(run->request.creator.comment, QStringLiteral("Film — A001"));
    QCOMPARE(run->request.creator.role, QStringLiteral("DIT"));

    // A second card goes to the same, current day.
    startRun(QStringLiteral("A002"));
    QCOMPARE(m_store->project().days.size(), 1);
    QCOMPARE(m_store->project().days.first().cards.size(), 2);
}

void TestJobControl::copyBlockSize_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<qint64>("bytes");
    // The fallback is 8 MB, 8 × 1024 × 1024 = 8'388'608 bytes, also expected for zero, negative
    // and unreadable values. A setting of 16 gives 16 × 1'048'576 = 16'777'216, whether stored as
    // a number or as text.
    QTest::newRow("unset") << QVariant() << qint64(8'388'608);
    QTest::newRow("zero") << QVariant(0) << qint64(8'388'608);
    QTest::newRow("negative") << QVariant(-4) << qint64(8'388'608);
    QTest::newRow("not a number") << QVariant("beaucoup") << qint64(8'388'608);
    QTest::newRow("16") << QVariant(16) << qint64(16'777'216);
    QTest::newRow("16 as text") << QVariant("16") << qint64(16'777'216);
}

void TestJobControl::copyBlockSize()
{
    QFETCH(QVariant, setting);
    QFETCH(qint64, bytes);
    if (setting.isValid())
        Preferences::shared().setValue(QStringLiteral("bufferMB"), setting);
    // The size is already in the request when start() returns, so the copy need not finish;
    // cleanup() releases it.
    QCOMPARE(startRun()->request.bufferSize, bytes);
}

void TestJobControl::followUpsRunOneAfterAnother()
{
    ManualJobs jobs;
    m_center->setFollowUpRunner(JobKind::transcode, jobs.runner());
    m_center->setFollowUpRunner(JobKind::report, jobs.runner());
    Project p = m_store->project();
    p.workflow.extractMetadata = false;
    p.workflow.verifySource = false;
    p.workflow.transcode = true;
    m_store->setProject(p);
    WorkflowRun *run = startRun();
    // With metadata extraction and source verification off, the jobs are the backup, the proxies
    // and the report, at 0, 1 and 2.
    JobRecord *proxy = run->jobs()[1];
    JobRecord *report = run->jobs()[2];

    m_engine.open();
    QTRY_COMPARE(jobs.started.size(), 1);
    QCOMPARE(jobs.started[0].data(), proxy);
    // Leaves the event loop time to start the report too early, which the next check would catch.
    QTest::qWait(50);
    QCOMPARE(jobs.started.size(), 1); // the report waits for the proxies
    QCOMPARE(report->state(), JobState::waiting);
    jobs.finish(0);
    QTRY_COMPARE(jobs.started.size(), 2);
    QCOMPARE(jobs.started[1].data(), report);
    report->setState(JobState::failed);
    jobs.finish(1);
    // finish(1) has just marked the report complete, so the failure is put back for the relaunch
    // below.
    report->setState(JobState::failed);
    QTRY_VERIFY(!run->isActive());

    // Relaunching the failed report runs it alone; the complete proxy job stays.
    m_center->requeue(run, report);
    QCOMPARE(report->state(), JobState::waiting);
    QTRY_COMPARE(jobs.started.size(), 3);
    QCOMPARE(jobs.started[2].data(), report);
    jobs.finish(2);
    QTRY_VERIFY(!run->isActive());
    QCOMPARE(proxy->state(), JobState::complete);
}

void TestJobControl::relaunchedFollowUpDoesNotRestartAStartedJob()
{
    // The proxy job waits at the gate (it shows waiting); meanwhile the user
    // relaunches the cancelled report of the same run.
    int proxyStarts = 0;
    std::function<void()> endProxy;
    m_center->setFollowUpRunner(JobKind::transcode, [&](WorkflowRun *, JobRecord *job, std::function<void()> done) {
        ++proxyStarts;
        // Unlike ManualJobs, this runner leaves the job's state at waiting. The state alone
        // therefore cannot tell the center that the job was already handed to its runner, which is
        // the case under test.
        job->setDetail(QStringLiteral("en file : transcodage occupé"));
        endProxy = [job, done] {
            job->setState(JobState::complete);
            done();
        };
    });
    ManualJobs reports;
    m_center->setFollowUpRunner(JobKind::report, reports.runner());
    Project p = m_store->project();
    p.workflow.extractMetadata = false;
    p.workflow.verifySource = false;
    p.workflow.transcode = true;
    p.workflow.reportAfter = true;
    m_store->setProject(p);
    WorkflowRun *run = startRun();
    JobRecord *report = run->jobs()[2];
    // Set while the gate is closed, so the follow-ups that start after the backup find the report
    // already cancelled.
    report->setState(JobState::cancelled); // as if cancelled earlier by the user

    m_engine.open();
    QTRY_COMPARE(proxyStarts, 1);
    m_center->requeue(run, report);
    // The relaunched report starts although the proxy job has not ended: endProxy() is called only
    // further down.
    QTRY_COMPARE(reports.started.size(), 1);
    QCOMPARE(proxyStarts, 1);
    reports.finish(0);
    endProxy();
    QTRY_VERIFY(!run->isActive());
    // A second start could also come late, after the run has ended, so both counts are checked
    // again after a pause.
    QTest::qWait(50);
    QCOMPARE(proxyStarts, 1);
    QCOMPARE(reports.started.size(), 1);
}

void TestJobControl::suspendAllAndResumeAll()
{
    Project p = m_store->project();
    p.workflow.transcode = true;
    m_store->setProject(p);
    WorkflowRun *run = startRun();
    JobRecord *backup = run->backup();
    QTRY_COMPARE(backup->state(), JobState::running);
    JobRecord *proxy = run->firstJob(JobKind::transcode);
    QCOMPARE(proxy->state(), JobState::waiting);

    // A paused proxy job in a run of another production.
    Project elsewhere = m_store->project();
    // A new identifier is enough to make this copy of the project another production.
    elsewhere.id = QUuid::createUuid();
    WorkflowRun *other = m_center->start(QUrl::fromLocalFile(m_tree->path("CARD")), QStringLiteral("CARD"),
                                         QStringLiteral("B"), QStringLiteral("B001"), false, std::nullopt, elsewhere);
    QCOMPARE(other->projectID, elsewhere.id);
    JobRecord *paused = other->firstJob(JobKind::transcode);
    // Paused by hand, state and request both, to show that resumeAll() also reaches runs outside
    // the current production.
    paused->setState(JobState::suspended);
    paused->suspendRequested = true;

    const int before = int(m_log->entries().size());
    m_center->suspendAll();
    QVERIFY(run->engine->suspendedFlag());
    QVERIFY(!proxy->suspendRequested);
    // One line in all, for the running backup: neither the waiting proxy job nor the one already
    // paused is logged.
    QCOMPARE(int(m_log->entries().size()), before + 1);
    QCOMPARE(m_log->entries().last().text,
             QStringLiteral("A001 · Sauvegarde (copie + vérif.) : suspension demandée (après le fichier en cours)."));

    backup->setState(JobState::suspended); // as the engine's next report would say
    m_center->resumeAll();
    QVERIFY(!run->engine->suspendedFlag());
    QVERIFY(!paused->suspendRequested);
    QCOMPARE(int(m_log->entries().size()), before + 1); // resuming writes nothing

    // Cancelling a follow-up only asks it; cancelling the backup also stops
    // a backup that is paused.
    m_center->suspend(run, backup);
    m_center->abort(run, proxy);
    QVERIFY(proxy->cancelRequested);
    m_center->abort(run, backup);
    QVERIFY(run->engine->cancelledFlag());
    // resumeAll() had cleared this flag and the suspend() above asked for it again, so it is
    // abort() that clears it here.
    QVERIFY(!run->engine->suspendedFlag());
    QVERIFY(backup->cancelRequested);
}

RAVESK_TEST_MAIN(TestJobControl)
#include "tst_jobcontrol.moc"

void TestJobControl::centerAnnouncesRunsAndTheirStates()
{
    QList<WorkflowRun *> added, removed;
    // The count is read inside the slot, which shows that it is already up to date when the signal
    // is heard.
    QList<int> runningAtEachState; // runningCount() as each state change is heard
    connect(m_center.get(), &WorkflowCenter::runAdded, this, [&](WorkflowRun *r) { added.append(r); });
    connect(m_center.get(), &WorkflowCenter::runRemoved, this, [&](WorkflowRun *r) { removed.append(r); });
    connect(m_center.get(), &WorkflowCenter::runStateChanged, this,
            [&](WorkflowRun *) { runningAtEachState.append(m_center->runningCount()); });
    QSignalSpy wholesale(m_center.get(), &WorkflowCenter::runsChanged);

    WorkflowRun *run = startRun();
    // Compared without waiting: runAdded must have been heard by the time start() returns.
    QCOMPARE(added, QList<WorkflowRun *>{run});
    QTRY_COMPARE(run->backup()->state(), JobState::running);
    QVERIFY(!runningAtEachState.isEmpty());
    QCOMPARE(runningAtEachState.last(), 1);

    // Progress is no change of state.
    const qsizetype heard = runningAtEachState.size();
    run->backup()->setProgress(0.5);
    run->backup()->setDetail(QStringLiteral("C0.mov"));
    QCOMPARE(runningAtEachState.size(), heard);

    m_engine.open();
    QTRY_VERIFY(!run->isActive());
    QTRY_COMPARE(runningAtEachState.last(), 0);

    ScriptedConfirmation yes;
    m_center->setConfirmation(&yes);
    m_center->confirmClearHistory();
    // Only the address is compared; the removed run is not read again.
    QCOMPARE(removed, QList<WorkflowRun *>{run});
    // Adding and removing one run is announced by its own signal, not by the one for the whole
    // list.
    QCOMPARE(wholesale.count(), 0);
    // The confirmation is local to this test while the center lives until cleanup(), so it is
    // detached first.
    m_center->setConfirmation(nullptr);
}
