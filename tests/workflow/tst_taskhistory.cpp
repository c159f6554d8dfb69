/*
 * Checks that a production's task history survives the application closing and is brought back as
 * archived runs. Records are written to a LibraryStore, a WorkflowCenter is built on top, and the
 * tests look at the runs it restores and at what it writes back. A production's records are read
 * when the center is built if it is already current, or at the first archive tick after it becomes
 * current. The order of addProduction, switchProject and newCenter therefore decides which of the
 * two paths a test takes. init gives each test an empty support folder, and cleanup stops the
 * center before the store it points to goes away.
 */
#include "TestMain.h"
#include "WorkflowFixture.h"

#include "model/ToastCenter.h"

#include <QSignalSpy>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Kind and state are passed as the raw words kept in the file, so a row can also feed words the
// application does not know. The other values are fixed because restoredJobs compares them
// literally.
JobSnapshot snapshot(const QString &kind, const QString &state)
{
    JobSnapshot s;
    s.kind = kind;
    s.title = QStringLiteral("Sauvegarde (copie + vérif.)");
    s.destinations = {QStringLiteral("RAID")};
    s.state = state;
    s.progress = 0.4;
    s.detail = QStringLiteral("12 Mo/s");
    s.errors = {QStringLiteral("premier")};
    s.done = 3;
    s.total = 9;
    return s;
}

// Each call draws new ids, so two records with the same content still count as two tasks. The
// paths are only compared as text by these tests; nothing is copied from or to them.
TaskRecord taskRecord(const QDateTime &created, const QList<JobSnapshot> &jobs)
{
    TaskRecord r;
    r.id = QUuid::createUuid();
    r.cardID = QUuid::createUuid();
    r.title = QStringLiteral("A001");
    r.sourceName = QStringLiteral("CARD");
    r.sourcePath = QStringLiteral("/media/dit/CARD");
    r.isVolumeRoot = true;
    r.destinations = {QStringLiteral("/mnt/raid/Film/A001")};
    r.requiredCopies = 2;
    r.created = created;
    r.jobs = jobs;
    return r;
}

} // namespace

class TestTaskHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void restoredJobs_data();
    void restoredJobs();
    void restoredRunsAndOrder();
    void writeRules();
    void runActiveAtQuitComesBackCancelled();
    void productionBecomingCurrentIsRestoredOnce();
    void archivedRunIsNeverRelaunched();
    void removingFinishedRuns();

private:
    // Call it after the library is set up: building the center plays the part of the application
    // starting, and the current production's history is restored there and then.
    void newCenter();
    QUuid addProduction(const QString &name, const QList<TaskRecord> &tasks);

    // The center is given raw pointers to the store and the log, and the log one to the toasts.
    // Members are destroyed in reverse order, so among these four the center has to stay declared
    // last.
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<ToastCenter> m_toasts;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    ScriptedConfirmation m_confirm;
    SlowEngine m_engine;
};

// The folder is wiped before the store is built because the store reads its library from there.
// The scripted confirmation is a plain member shared by all the tests, so its questions and its
// answer are put back by hand.
void TestTaskHistory::init()
{
    wipeSupportFolder();
    m_store = std::make_unique<LibraryStore>();
    m_store->setSaveDelayMs(50);
    m_toasts = std::make_unique<ToastCenter>();
    m_log = std::make_unique<AppLog>();
    m_log->setToasts(m_toasts.get());
    m_confirm.asked.clear();
    m_confirm.answer = true;
}

// The center goes first since it uses the store. The running counter is then the proof that no
// engine thread is left when the store is destroyed.
void TestTaskHistory::cleanup()
{
    m_center.reset(); // stops its engines and waits for their threads
    QCOMPARE(m_engine.running->load(), 0);
    m_store.reset();
}

void TestTaskHistory::newCenter()
{
    m_center = std::make_unique<WorkflowCenter>(m_store.get(), m_log.get());
    m_center->setConfirmation(&m_confirm);
    m_center->setEngineRunner(m_engine.runner());
    m_center->gate().setPollIntervalMs(50);
}

// Works on a copy of the library and hands the whole of it back. The current production does not
// change, so the center restores nothing from the new one until the caller switches to the
// returned id.
QUuid TestTaskHistory::addProduction(const QString &name, const QList<TaskRecord> &tasks)
{
    Library lib = m_store->library();
    Project p;
    p.name = name;
    p.tasks = tasks;
    lib.projects.append(p);
    m_store->setLibrary(lib);
    return p.id;
}

void TestTaskHistory::restoredJobs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("state");
    QTest::addColumn<JobKind>("restoredKind");
    QTest::addColumn<JobState>("restoredState");
    QTest::addColumn<bool>("interrupted");
    // The three states of a job not yet finished all come back as cancelled with the interruption
    // message, because no engine is there to carry them on.
    QTest::newRow("running at quit") << "backup" << "running" << JobKind::backup << JobState::cancelled << true;
    QTest::newRow("waiting at quit") << "report" << "waiting" << JobKind::report << JobState::cancelled << true;
    QTest::newRow("suspended at quit") << "metadata" << "suspended" << JobKind::metadata << JobState::cancelled << true;
    QTest::newRow("finished jobs stay") << "copyTo" << "failed" << JobKind::copyTo << JobState::failed << false;
    // The match is case sensitive: "Running" is not "running". It falls back to complete and so
    // gets no interruption message either.
    QTest::newRow("unknown state reads complete") << "reverify" << "Running" << JobKind::reverify << JobState::complete << false;
    // Only the kind falls back here; the state beside it is known and is read as usual.
    QTest::newRow("unknown kind reads backup") << "proxy" << "complete" << JobKind::backup << JobState::complete << false;
}

void TestTaskHistory::restoredJobs()
{
    QFETCH(QString, kind);
    QFETCH(QString, state);
    QFETCH(JobKind, restoredKind);
    QFETCH(JobState, restoredState);
    QFETCH(bool, interrupted);
    const TaskRecord rec = taskRecord(QDateTime::currentDateTimeUtc(), {snapshot(kind, state)});
    newCenter();
    // restore hands over a run that the center does not keep, hence the unique_ptr. The record
    // itself is in no production: restoring needs only the record and an id.
    std::unique_ptr<WorkflowRun> run(m_center->restore(rec, QUuid::createUuid()));
    QCOMPARE(run->jobs().size(), 1);
    const JobRecord *job = run->jobs().first();
    QCOMPARE(job->kind(), restoredKind);
    QCOMPARE(job->state(), restoredState);
    // Errors recorded before the quit stay, and the interruption is added after them: two entries
    // for an interrupted job, one for the others.
    QStringList errors{QStringLiteral("premier")};
    if (interrupted)
        errors.append(QStringLiteral("Interrompu : Ravesk a été fermé pendant la tâche."));
    QCOMPARE(job->errors(), errors);
    QCOMPARE(job->detail(), QStringLiteral("12 Mo/s"));
    // 3 files out of 9 would give 0.33, so 0.4 shows that the progress is restored as recorded and
    // not worked out again from the counters.
    QCOMPARE(job->progress(), 0.4);
    QCOMPARE(job->done(), 3);
    QCOMPARE(job->total(), 9);
}

void TestTaskHistory::restoredRunsAndOrder()
{
    // Three days ago for the older record and one day ago for the newer, which is also placed
    // first in the production, as the history keeps them.
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-3);
    const TaskRecord older = taskRecord(t0, {snapshot("backup", "complete")});
    const TaskRecord newer = taskRecord(t0.addDays(2), {snapshot("backup", "complete")});
    const QUuid id = addProduction(QStringLiteral("Film"), {newer, older});
    // The switch comes before newCenter, so both runs are there as soon as the center is built,
    // without a tick.
    m_store->switchProject(id);

    newCenter();
    QCOMPARE(m_center->runs().size(), 2);
    const WorkflowRun *run = m_center->runs().first();
    QCOMPARE(run->id, newer.id);
    QVERIFY(run->archived);
    QCOMPARE(run->projectID, id);
    QVERIFY(!run->unread());
    QVERIFY(run->ejected());
    // taskRecord holds none of the options, buffer size, creator role or skip list. A restored run
    // has to fill them with defaults, here 1 MiB (1'048'576 bytes) for the buffer.
    QVERIFY(run->options == WorkflowOptions());
    QCOMPARE(run->request.bufferSize, qint64(1'048'576));
    // Comparing with the older record is valid although the run is the newer one: taskRecord gives
    // both the same source and destination.
    QCOMPARE(run->request.sourceRoot, older.sourcePath);
    QCOMPARE(run->request.creator.role, QStringLiteral("DIT"));
    QVERIFY(run->request.skip.isEmpty());
    QCOMPARE(run->source, QUrl::fromLocalFile(older.sourcePath));
    QCOMPARE(run->destinations, QList<QUrl>{QUrl::fromLocalFile(older.destinations.first())});

    // An archived run is never written back by the archive tick.
    QSignalSpy saves(m_store.get(), &LibraryStore::projectChanged);
    m_center->archiveTick();
    QCOMPARE(saves.count(), 0);
}

void TestTaskHistory::writeRules()
{
    // The record at index i is i seconds older than t0, so the list is already newest first and
    // index 499 holds the oldest.
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-10);
    QList<TaskRecord> full;
    for (int i = 0; i < 500; ++i)
        full.append(taskRecord(t0.addSecs(-i), {snapshot("backup", "complete")}));
    const QUuid id = addProduction(QStringLiteral("Film"), full);
    newCenter();

    // A new record goes first; the oldest goes; the count stays 500.
    const TaskRecord fresh = taskRecord(t0.addDays(1), {snapshot("backup", "complete")});
    // With 500 records already there, the new one takes index 0 and the others move down by one.
    // full.at(498) ends at index 499 and full.at(499) is dropped.
    m_center->write(fresh, id);
    // Looks the production up by id because "Film" is never made current in this test: project()
    // would return another one.
    auto tasksOf = [&](const QUuid &pid) {
        for (const Project &p : m_store->library().projects)
            if (p.id == pid)
                return p.tasks;
        return QList<TaskRecord>();
    };
    QList<TaskRecord> tasks = tasksOf(id);
    QCOMPARE(tasks.size(), 500);
    QCOMPARE(tasks.first().id, fresh.id);
    QCOMPARE(tasks.last().id, full.at(498).id);

    // The same record again changes nothing and schedules no save.
    QSignalSpy saves(m_store.get(), &LibraryStore::projectChanged);
    m_center->write(fresh, id);
    QCOMPARE(saves.count(), 0);

    // A changed record is replaced where it stands.
    TaskRecord changed = tasks.at(7);
    // Only the detail differs; the id is kept, and it is the id that ties the change to the record
    // at index 7 (full.at(6) before the insertion).
    changed.jobs[0].detail = QStringLiteral("autre");
    m_center->write(changed, id);
    QCOMPARE(saves.count(), 1);
    tasks = tasksOf(id);
    QCOMPARE(tasks.at(7), changed);
    QCOMPARE(tasks.size(), 500);

    // A production that no longer exists takes nothing.
    m_center->write(taskRecord(t0, {}), QUuid::createUuid());
    // Still the single signal of the replacement above: an unknown production id leaves the
    // library untouched and announces nothing.
    QCOMPARE(saves.count(), 1);
}

void TestTaskHistory::runActiveAtQuitComesBackCancelled()
{
    CardTree card, disks;
    // Files too large to travel in batches: the run is caught between two
    // files, with some done and the rest still to copy.
    for (int i = 0; i < 20; ++i)
        card.addFile(QStringLiteral("C%1.mov").arg(i), (2 << 20) + 4096, quint32(i + 1));
    Project p = m_store->project();
    p.destinations = {destination(QStringLiteral("RAID"), disks.addDir("RAID")),
                      destination(QStringLiteral("Navette"), disks.addDir("Navette"))};
    m_store->setProject(p);
    newCenter();
    // Slows the engine down so that the wait below can see one file done while others of the 20
    // remain. Without it the run could end before it is caught.
    m_engine.delayMs->store(50);
    WorkflowRun *run = m_center->start(QUrl::fromLocalFile(card.root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(run->backup()->done() >= 1, 20000);
    QCOMPARE(run->backup()->state(), JobState::running);

    // The quit handler writes every live run, whatever its state, then saves.
    for (WorkflowRun *r : m_center->runs())
        if (!r->archived)
            m_center->write(m_center->record(r), r->projectID);
    // From here the file holds jobs still marked as running or waiting, which is what the next
    // start has to deal with.
    QVERIFY(m_store->saveNow());
    m_store->setSaveDelayMs(600'000); // the process ends here: nothing more is written

    // The next start of the application reads the file again.
    m_center.reset();
    // Resetting the center stopped the live copy and waited for it. Only then may the store it was
    // given be replaced.
    QCOMPARE(m_engine.running->load(), 0);
    // The new store is built before the old one is destroyed, so it reads the file as saveNow left
    // it.
    m_store = std::make_unique<LibraryStore>();
    newCenter();
    QCOMPARE(m_center->runs().size(), 1);
    const WorkflowRun *back = m_center->runs().first();
    QVERIFY(back->archived);
    QVERIFY(!back->isActive());
    // The jobs after the backup had not started yet: they come back cancelled with the same
    // message, like the one that was copying.
    for (const JobRecord *job : back->jobs()) {
        QCOMPARE(job->state(), JobState::cancelled);
        QCOMPARE(job->errors().last(), QStringLiteral("Interrompu : Ravesk a été fermé pendant la tâche."));
    }
    QVERIFY(back->jobs().first()->done() >= 1); // the counters as they were at quit
    // The card itself was left running in the file: the store marks it interrupted.
    QCOMPARE(m_store->card(back->cardID)->status, CardStatus::interrupted);
}

void TestTaskHistory::productionBecomingCurrentIsRestoredOnce()
{
    const QUuid first = m_store->project().id;
    const TaskRecord rec = taskRecord(QDateTime::currentDateTimeUtc(), {snapshot("backup", "complete")});
    const QUuid other = addProduction(QStringLiteral("Autre"), {rec});
    newCenter();
    // Restored at the next tick, a second away at most: the bound below
    // leaves a loaded machine as much again to get there.
    m_center->setArchiveIntervalMs(1000);
    // "Autre" was added without being made current, so building the center left its record alone.
    QVERIFY(m_center->runs().isEmpty());

    m_store->switchProject(other);
    QElapsedTimer t;
    t.start();
    // The wait allows 2500 ms, more than the 2200 ms checked next. A restore landing between the
    // two fails on the line that prints the time it took.
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 1, 2500);
    QVERIFY2(t.elapsed() <= 2200, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(m_center->runs().first()->projectID, other);
    QCOMPARE(m_center->visibleRuns().size(), 1);

    // Back and forth: nothing more; another production's finished runs are hidden.
    m_store->switchProject(first);
    // Ticks by hand rather than waiting for the timer. The run stays in runs() and is only
    // filtered out of visibleRuns().
    m_center->archiveTick();
    QVERIFY(m_center->visibleRuns().isEmpty());
    m_store->switchProject(other);
    m_center->archiveTick();
    // Coming back to a production already restored must not add its run a second time.
    QCOMPARE(m_center->runs().size(), 1);
}

void TestTaskHistory::archivedRunIsNeverRelaunched()
{
    JobSnapshot failed = snapshot("backup", "failed");
    JobSnapshot report = snapshot("report", "cancelled");
    const TaskRecord rec = taskRecord(QDateTime::currentDateTimeUtc(), {failed, report});
    const QUuid id = addProduction(QStringLiteral("Film"), {rec});
    m_store->switchProject(id);
    newCenter();
    WorkflowRun *run = m_center->runs().first();
    // Counted after the restoration, so that only lines written by the requeue calls could change
    // the figure.
    const int linesBefore = int(m_log->entries().size());

    for (JobRecord *job : run->jobs())
        m_center->requeue(run, job);
    // The gate polls every 50 ms, so this wait leaves room for about three polls, in which a job
    // wrongly put back in the queue would move.
    QTest::qWait(150);
    QCOMPARE(run->jobs()[0]->state(), JobState::failed);
    QCOMPARE(run->jobs()[1]->state(), JobState::cancelled);
    QVERIFY(!run->isActive());
    QCOMPARE(m_engine.running->load(), 0);
    QCOMPARE(int(m_log->entries().size()), linesBefore);
}

void TestTaskHistory::removingFinishedRuns()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 8 and 6 days old lie on either side of the week used as limit below. The third record, 9
    // days old, is over it too but belongs to the other production.
    const TaskRecord old = taskRecord(now.addDays(-8), {snapshot("backup", "complete")});
    const TaskRecord recent = taskRecord(now.addDays(-6), {snapshot("backup", "complete")});
    const TaskRecord elsewhere = taskRecord(now.addDays(-9), {snapshot("backup", "complete")});
    const QUuid otherID = addProduction(QStringLiteral("Autre"), {elsewhere});
    const QUuid id = addProduction(QStringLiteral("Film"), {recent, old});
    m_store->switchProject(otherID);
    newCenter(); // restores "Autre"
    m_store->switchProject(id);
    m_center->archiveTick(); // restores "Film"
    // Two from "Film" and one from "Autre": leaving a production does not unload its runs.
    QCOMPARE(m_center->runs().size(), 3);

    const QDateTime weekAgo = now.addSecs(-604'800);
    // The limit is 604'800 s, that is 7 days, captured by value so that every call judges by the
    // same moment.
    auto olderThanAWeek = [weekAgo](const WorkflowRun *r) { return r->created < weekAgo; };

    // Nothing matches: said so, no question.
    m_center->confirmRemove(QStringLiteral("Retirer les échecs ?"),
                            [](const WorkflowRun *r) { return r->state() == JobState::failed; });
    QVERIFY(m_confirm.asked.isEmpty());
    // The message is looked for in the log and its title in the toasts, as init linked the two.
    QCOMPARE(m_log->entries().last().text, QStringLiteral("Rien à nettoyer."));
    QCOMPARE(m_toasts->toasts().last().title, QStringLiteral("Tâches"));

    // "Annuler" keeps everything.
    m_confirm.answer = false;
    m_center->confirmRemove(QStringLiteral("Retirer les anciennes ?"), olderThanAWeek);
    // The text announces 1 task although two runs match the filter: the one of "Autre" is not
    // counted.
    QCOMPARE(m_confirm.asked.size(), 1);
    QCOMPARE(m_confirm.asked[0].text,
             QStringLiteral("1 tâche(s) retirée(s) de la liste et de la production. Les cartes, les fichiers, "
                            "les MHL et les rapports ne sont pas touchés."));
    QCOMPARE(m_confirm.asked[0].acceptLabel, QStringLiteral("Retirer"));
    QCOMPARE(m_center->runs().size(), 3);

    // "Retirer": only this production's old run goes, from the list and the history.
    m_confirm.answer = true;
    m_center->confirmRemove(QStringLiteral("Retirer les anciennes ?"), olderThanAWeek);
    // "recent" and "elsewhere" are left. The production's own list is checked as well, otherwise
    // the removed run would come back at the next start.
    QCOMPARE(m_center->runs().size(), 2);
    QCOMPARE(m_store->project().tasks.size(), 1);
    QCOMPARE(m_store->project().tasks.first().id, recent.id);
    QCOMPARE(m_log->entries().last().text, QStringLiteral("1 tâche(s) retirée(s) de l'historique."));

    // Clearing the whole history leaves the other production alone.
    m_center->confirmClearHistory();
    QCOMPARE(m_confirm.asked.last().title, QStringLiteral("Effacer tout l'historique des tâches de « Film » ?"));
    QCOMPARE(m_center->runs().size(), 1);
    QCOMPARE(m_center->runs().first()->id, elsewhere.id);
    QVERIFY(m_store->project().tasks.isEmpty());
    for (const Project &p : m_store->library().projects)
        if (p.id == otherID)
            QCOMPARE(p.tasks.size(), 1);

    // Unread marks.
    QCOMPARE(m_center->unreadCount(), 0); // restored runs are read
}

RAVESK_TEST_MAIN(TestTaskHistory)
#include "tst_taskhistory.moc"
