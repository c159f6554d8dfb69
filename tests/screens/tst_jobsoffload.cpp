/*
 * Copies a small generated card with a slowed engine and checks what the jobs screen's models show
 * at each stage: running, suspended, cancelled, relaunched, complete and rebuilt from history.
 * Before each test a store, a center and a screen model are built over temporary folders; the
 * tests start a run on the center and read it back through the screen, its rows, buttons and
 * meters. Work ends on other turns of the event loop, so states are waited for, while flags set by
 * a press are checked at once. Teardown goes from the screen to the center to the store.
 */
#include "GuiTestMain.h"

#include "../workflow/WorkflowFixture.h"

#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/FileRevealer.h"
#include "platform/Preferences.h"
#include "screens/jobs/FileListModel.h"
#include "screens/jobs/JobLine.h"
#include "screens/jobs/JobMeters.h"
#include "screens/jobs/JobsScreenModel.h"
#include "screens/jobs/JobsTables.h"
#include "screens/jobs/RunListModel.h"
#include "screens/jobs/RunRow.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

// A real small offload followed through the jobs screen's models, as the
// screen's shared timer sees it.
class TestJobsOffload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before and cleanup after each of the tests below, so no run or setting
    // passes from one to the next through these members.
    void init();
    void cleanup();
    void offloadSeenThroughTheScreen();
    void suspendResumeCancelRelaunchThroughTheButtons();
    void restoredRunShowsHistory();

private:
    WorkflowRun *start();
    // Looks the card up in the store on each call, so a result taken before the copy ended does
    // not follow later changes.
    std::optional<CardOffload> cardOf(const WorkflowRun *run) const { return m_store->card(run->cardID); }

    std::unique_ptr<CardTree> m_card;
    std::unique_ptr<CardTree> m_disks;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<Navigation> m_nav;
    std::unique_ptr<JobsScreenModel> m_screen;
    std::shared_ptr<FakeDisks> m_probe;
    // The tests set delayMs to slow the copy down, and cleanup reads running to learn when no
    // engine is at work.
    SlowEngine m_engine;
    ScriptedConfirmation m_confirm;
    FakeFileRevealer m_revealer;
};

void TestJobsOffload::init()
{
    wipeSupportFolder();
    // The shared preferences are not the temporary m_prefs made below, so a value left there has
    // to be removed by hand.
    Preferences::shared().remove(QStringLiteral("bufferMB"));
    m_card = std::make_unique<CardTree>();
    // Twelve files, A001C001.mov to A001C012.mov, of 40000 to 40011 bytes: no two have the same
    // size.
    for (int i = 0; i < 12; ++i)
        m_card->addFile(QStringLiteral("CARD/DCIM/A001C%1.mov").arg(i + 1, 3, 10, QLatin1Char('0')), 40'000 + i, i + 1);
    m_disks = std::make_unique<CardTree>();
    m_disks->addDir(QStringLiteral("RAID"));
    m_disks->addDir(QStringLiteral("Navette"));
    makeCenter(m_store, m_log, m_center, {});
    // Replaced before its runner is handed to the center, so the delay and the count the tests use
    // belong to the engine that really copies.
    m_engine = SlowEngine();
    m_center->setEngineRunner(m_engine.runner());
    m_center->setConfirmation(&m_confirm);
    m_probe = separateDisks({m_disks->path("RAID"), m_disks->path("Navette")});
    m_center->setDisks(m_probe);
    m_center->setProgressIntervalMs(10);
    // project() is edited as a copy; nothing changes in the store until setProject. The two
    // required copies match the two destinations, so both must succeed.
    Project p = m_store->project();
    p.name = QStringLiteral("Film");
    p.requiredCopies = 2;
    p.workflow.verifySource = true;
    p.workflow.extractMetadata = false;
    // The second destination gets no name of its own, yet the meters are expected to call it
    // Navette, the last part of its path.
    p.destinations = {destination(QStringLiteral("RAID"), m_disks->path("RAID")),
                      destination(QString(), m_disks->path("Navette"))};
    m_store->setProject(p);
    m_dir = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<Preferences>(m_dir->filePath(QStringLiteral("prefs.ini")));
    m_nav = std::make_unique<Navigation>(*m_prefs);
    m_screen = std::make_unique<JobsScreenModel>(*m_center, *m_store, *m_nav, *m_prefs, m_revealer);
    m_screen->setTickIntervalMs(20);
    m_screen->appeared();
}

void TestJobsOffload::cleanup()
{
    // The screen model was built on references to the center and the store, so it goes first.
    m_screen.reset();
    for (WorkflowRun *run : m_center->runs())
        if (run->engine)
            run->engine->cancel();
    // Cancelling only asks; the engines must have stopped before the center they report to is
    // destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine.running->load(), 0, 30000);
    // qWait runs the event loop, so calls the workers queued are delivered while the center still
    // exists.
    QTest::qWait(30);
    m_center.reset();
    m_store.reset();
}

WorkflowRun *TestJobsOffload::start()
{
    return m_center->start(QUrl::fromLocalFile(m_card->path("CARD")), QStringLiteral("CARD"), QStringLiteral("A"),
                           QStringLiteral("A001"), true, std::nullopt);
}

void TestJobsOffload::offloadSeenThroughTheScreen()
{
    FileListModel files;
    // The testers are attached while the models are empty, so every later insertion and change is
    // checked against Qt's model rules.
    QAbstractItemModelTester tester(&files, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester runsTester(&m_screen->runs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The screen's pull: at each tick, the shown job's newest record; once
    // the copy has ended, its files as the card holds them.
    connect(m_screen.get(), &JobsScreenModel::tick, &files, [this, &files] {
        // files is the context of this connection: Qt drops it when the test returns, although
        // m_screen lives on until cleanup.
        const JobRecord *job = m_screen->shownJob();
        if (!job || !job->snapshot())
            return;
        const WorkflowRun *run = m_screen->shownRun();
        const std::optional<CardOffload> card = run ? cardOf(run) : std::nullopt;
        // A job that has ended but whose card is not in the store falls back to its last live
        // record.
        if (!isActive(job->state()) && card)
            files.showEnded(*job->snapshot(), *card, m_store->project().requiredCopies);
        else
            files.showLive(*job->snapshot());
    });

    m_engine.delayMs->store(5);
    WorkflowRun *run = start();
    QVERIFY(run);
    // Plain compares, not waits: the run must be on show as soon as start() returns, before any
    // tick.
    QCOMPARE(m_screen->shownRun(), run); // nothing clicked: the first run
    QCOMPARE(m_screen->shownJob(), run->backup());
    QCOMPARE(m_screen->runs().rowCount(), 1);
    QVERIFY(m_screen->canSuspendAll());
    QCOMPARE(m_screen->countsText(), QStringLiteral("1 active(s) · 1 au total"));
    QTRY_VERIFY_WITH_TIMEOUT(files.totalFiles() == 12, 10000);

    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    // One more tick pulls the last record.
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->runs().row(0).status, QStringLiteral("Terminé"), 20000);
    const RunRow row = m_screen->runs().row(0);
    QVERIFY(row.readyToFormat);
    QVERIFY(row.unreadDot); // started while the screen was shown
    QCOMPARE(files.rowCount(), 12);
    for (int r = 0; r < files.rowCount(); ++r)
        QCOMPARE(files.data(files.index(r), FileListModel::LabelRole).toString(), QStringLiteral("Sécurisé"));

    // The live meters: each copy complete, named by its destination.
    const QList<JobMeters::Meter> meters = JobMeters::live(*run, *run->backup()->snapshot(), m_store->project());
    QStringList titles;
    for (const JobMeters::Meter &m : meters) {
        titles.append(m.title + QStringLiteral(" ") + JobsTables::percentText(m.fraction));
    }
    // The source comes first, then the copies in the order of the project's destinations, then the
    // card's second reading. The extra parentheses keep the macro from splitting the list at its
    // commas.
    QCOMPARE(titles, (QStringList{"Lecture source 100 %", "Copie 1 · RAID 100 %", "Copie 2 · Navette 100 %",
                                  "Relecture de la carte 100 %"}));

    // Its row clicked: read, and the reveal offered once the copy is found.
    m_screen->clickRun(run);
    QVERIFY(!m_screen->runs().row(0).unreadDot);
    QTRY_VERIFY(m_screen->revealable(*run, *run->backup()));
    QCOMPARE(JobLine::of(*run, *run->backup(), true).buttons.size(), 1);
    QCOMPARE(m_screen->finishedText(), QStringLiteral("1 terminée(s)"));
    QCOMPARE(JobsScreenModel::offersEject(*run), true);
}

void TestJobsOffload::suspendResumeCancelRelaunchThroughTheButtons()
{
    // Slow enough for the suspend, the resume and the cancel to land before the twelve files are
    // done; a copy that ended first would never reach those states.
    m_engine.delayMs->store(40);
    WorkflowRun *run = start();
    JobRecord *backup = run->backup();
    QTRY_VERIFY_WITH_TIMEOUT(backup->state() == JobState::running && backup->snapshot(), 10000);
    // Builds the line anew on each call, so it gives the buttons of the job's present state.
    auto buttons = [&] {
        QStringList out;
        for (const JobLine::Button &b : JobLine::of(*run, *backup, false).buttons)
            out.append(b.symbol);
        return out;
    };
    QCOMPARE(buttons(), (QStringList{"pause.fill", "stop.fill"}));

    // Suspend only asks: the engine's flag is set, the job suspends after
    // its current file.
    JobLine::press(JobLine::Control::suspend, *m_center, m_revealer, *run, *backup);
    QVERIFY(run->engine->suspendedFlag());
    QTRY_COMPARE_WITH_TIMEOUT(backup->state(), JobState::suspended, 10000);
    QCOMPARE(buttons(), (QStringList{"play.fill", "stop.fill"}));
    QCOMPARE(RunRow::of(*run).symbol, QStringLiteral("pause.circle"));

    // Resume clears the flag under the engine's lock; the job goes on by itself.
    JobLine::press(JobLine::Control::resume, *m_center, m_revealer, *run, *backup);
    QVERIFY(!run->engine->suspendedFlag());
    // The request is held in two places, the engine's flag and the job's; resuming must clear
    // both.
    QVERIFY(!backup->suspendRequested);
    QTRY_COMPARE_WITH_TIMEOUT(backup->state(), JobState::running, 10000);

    // Cancel sets the engine's cancel flag; the run ends cancelled.
    JobLine::press(JobLine::Control::cancel, *m_center, m_revealer, *run, *backup);
    QVERIFY(run->engine->cancelledFlag());
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    QCOMPARE(backup->state(), JobState::cancelled);
    QCOMPARE(buttons(), QStringList{"arrow.clockwise"});
    QVERIFY(!run->safeToFormat());

    // Relaunch: a new engine takes the copy from the last secured file.
    const OffloadEngine *first = run->engine.get();
    m_engine.delayMs->store(0);
    JobLine::press(JobLine::Control::relaunch, *m_center, m_revealer, *run, *backup);
    // The old pointer is only compared, never read, as its engine may be gone once the run holds
    // another.
    QVERIFY(run->engine.get() != first);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    QCOMPARE(backup->state(), JobState::complete);
    QVERIFY(run->safeToFormat());
    // Files secured before the cancel and those copied after it make one list: still 12, with no
    // file entered twice.
    QCOMPARE(cardOf(run)->files.size(), 12);
}

void TestJobsOffload::restoredRunShowsHistory()
{
    WorkflowRun *run = start();
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    // Copied by value, so the check below does not need the old run once its center is replaced.
    const QUuid id = run->id;
    m_center->archiveTick(); // the history keeps the finished run

    // A new center rebuilds the run from the production's history.
    m_screen.reset();
    // The same store and log carry the history over. The engine runner, confirmation and disks set
    // in init are not given to this center, as nothing is copied here. The new one is built before
    // the assignment destroys the old one.
    m_center = std::make_unique<WorkflowCenter>(m_store.get(), m_log.get());
    m_screen = std::make_unique<JobsScreenModel>(*m_center, *m_store, *m_nav, *m_prefs, m_revealer);
    // appeared() is not called on this screen, so the shown run must be right without a tick.
    WorkflowRun *restored = m_screen->shownRun();
    QVERIFY(restored);
    QCOMPARE(restored->id, id);
    QVERIFY(restored->archived);
    JobRecord *backup = m_screen->shownJob();
    QCOMPARE(backup->kind(), JobKind::backup);
    const std::optional<CardOffload> card = cardOf(restored);
    QCOMPARE(JobMeters::body(*backup, card), JobMeters::Body::history);
    QStringList titles;
    // These figures come from the stored card alone, and must read the same as the live meters
    // did.
    for (const JobMeters::Meter &m : JobMeters::history(*card, m_store->project()))
        titles.append(m.title + QStringLiteral(" ") + JobsTables::percentText(m.fraction));
    QCOMPARE(titles, (QStringList{"Lecture source 100 %", "Copie 1 · RAID 100 %", "Copie 2 · Navette 100 %",
                                  "Relecture de la carte 100 %"}));
    FileListModel files;
    files.showHistory(*card, m_store->project().requiredCopies);
    QCOMPARE(files.rowCount(), 12);
    QCOMPARE(files.data(files.index(0), FileListModel::LabelRole).toString(), QStringLiteral("Sécurisé"));
    // Restored runs never offer a relaunch nor an eject.
    backup->setState(JobState::failed);
    // Failed is set by hand on the restored job; even then, and with the same true argument that
    // gave the finished run one button, no button may show.
    QVERIFY(JobLine::of(*restored, *backup, true).buttons.isEmpty());
    QVERIFY(!JobsScreenModel::offersEject(*restored));
}

// The Q_OBJECT class is defined in this source file, so moc's output has to be included after it
// or the link lacks its meta-object.
RAVESK_TEST_GUI_MAIN(TestJobsOffload)
#include "tst_jobsoffload.moc"
