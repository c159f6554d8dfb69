/*
 * Checks what the end of a backup leaves behind: job states, the stored card, journal, toast,
 * sound and ejection request. An engine driven by the test feeds hand-made reports and outcomes to
 * a real WorkflowCenter, so the files in an outcome are only records, except where a test writes
 * copies itself. init() builds a fresh center, start() or offloadAndAnnotate() launches the card,
 * and the engine then blocks on its own thread until allowNext() or finish() lets it go on. The
 * script is shared between the two threads under a mutex, and must be filled in before a run
 * starts. The tests then poll, since reports and outcomes reach the jobs only while the main
 * thread serves its events.
 */
#include "TestMain.h"
#include "WorkflowFixture.h"

#include "engine/FileHasher.h"
#include "model/Fmt.h"
#include "model/ToastCenter.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeEjector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <mutex>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Stands in for the engine: hands the reports it is given to the progress
// function one at a time, each when the test allows it, then returns the
// outcome it is given.
struct ScriptedEngine
{
    // Held through a shared pointer by both the test and the runner, so an engine thread still
    // inside the script keeps its state even after init() has replaced the ScriptedEngine.
    struct State
    {
        std::mutex m;
        std::condition_variable cv;
        QList<OffloadProgress> reports;
        // Running total of released reports: report i goes out once this exceeds i, so 2 releases
        // reports 0 and 1.
        int allowed = 0;
        OffloadOutcome outcome;
        // Stays true once set, which is why a relaunch after finish() runs straight to its
        // outcome.
        bool finishAllowed = false;
    };
    std::shared_ptr<State> s = std::make_shared<State>();

    WorkflowCenter::EngineRunner runner() const
    {
        // The closure owns a share of the state instead of pointing at this object, which may be
        // assigned over while the closure is still in use.
        auto st = s;
        return [st](OffloadEngine &, const OffloadRequest &, const WorkflowCenter::ProgressFn &progress) {
            std::unique_lock<std::mutex> lock(st->m);
            for (int i = 0; i < st->reports.size(); ++i) {
                // The condition is tested before sleeping, so a permission given before the engine
                // gets here is not lost.
                st->cv.wait(lock, [&] { return st->allowed > i; });
                // Copied while the lock is held, because the list may be changed as soon as it is
                // released.
                const OffloadProgress p = st->reports[i];
                // The callback runs unlocked so that the test can call allowNext() or finish()
                // while a report is being handled.
                lock.unlock();
                progress(p);
                lock.lock();
            }
            st->cv.wait(lock, [&] { return st->finishAllowed; });
            // The outcome is copied out before the lock is released, so relaunch() cannot rewrite
            // it halfway through.
            return st->outcome;
        };
    }
    // Releases one more report. It may be called ahead of the engine, as permissions add up.
    void allowNext()
    {
        std::lock_guard<std::mutex> lock(s->m);
        ++s->allowed;
        s->cv.notify_all();
    }
    // Releases every report still held back, then the outcome. Calling it again, or with no run
    // under way, does no harm, which cleanup() relies on.
    void finish()
    {
        std::lock_guard<std::mutex> lock(s->m);
        s->allowed = int(s->reports.size());
        s->finishAllowed = true;
        s->cv.notify_all();
    }
};

// Record number i, counted from 0: file(10) is CLIPS/C010.mov with the made-up hash
// 000000000000000a. A secured status marks it as verified on destinations 0 and 1; another status
// fills in no destination.
OffloadedFile file(int i, FileStatus status = FileStatus::verified)
{
    OffloadedFile f;
    f.relativePath = QStringLiteral("CLIPS/C%1.mov").arg(i, 3, 10, QLatin1Char('0'));
    f.size = 1000;
    f.hash = QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'));
    f.status = status;
    if (isSecured(status))
        f.verifiedDestinations = {0, 1};
    f.sourceVerified = true;
    return f;
}

// A flawless run of 65 seconds ending about now. Twelve files make 12000 bytes, and the journal
// line then gives 00:01:05 as the duration. Tests edit the result to get the ending they need.
OffloadOutcome outcomeOf(int files)
{
    OffloadOutcome o;
    o.started = QDateTime::currentDateTimeUtc().addSecs(-65);
    o.finished = o.started.addSecs(65);
    for (int i = 0; i < files; ++i)
        o.files.append(file(i));
    o.totalBytes = qint64(files) * 1000;
    o.copiedBytes = o.totalBytes;
    return o;
}

} // namespace

class TestBackupEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void verdict_data();
    void verdict();
    void progressOfTheJobs();
    void countAfterALostDisk_data();
    void countAfterALostDisk();
    void noEjectWhileQueuedAgain();
    void reportsNeverWaitForTheMainThread();
    void relaunchEndingShortKeepsTheUsersClips_data();
    void relaunchEndingShortKeepsTheUsersClips();
    void relaunchKeepsWhatLeftTheCard_data();
    void relaunchKeepsWhatLeftTheCard();

private:
    WorkflowRun *start(int requiredCopies, bool verifySource = true);
    WorkflowRun *offloadAndAnnotate(const OffloadOutcome &first, QList<Clip> &annotated);
    void relaunch(WorkflowRun *run, const OffloadOutcome &second);

    std::unique_ptr<CardTree> m_tree;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<ToastCenter> m_toasts;
    std::unique_ptr<AppLog> m_log;
    // Works with the store and journal above through plain pointers. cleanup() resets it
    // explicitly, since the sound player and ejector declared below would otherwise be destroyed
    // before it.
    std::unique_ptr<WorkflowCenter> m_center;
    FakeSoundPlayer m_sounds;
    std::unique_ptr<FakeVolumeEjector> m_ejector;
    ScriptedEngine m_engine;
};

void TestBackupEnd::init()
{
    // Comes before makeCenter(), so that the new store and journal do not meet the files of the
    // previous test.
    wipeSupportFolder();
    m_tree = std::make_unique<CardTree>();
    m_tree->addDir("CARD");
    // The destinations are there: a copy is never started on a folder that is not.
    m_tree->addDir("RAID");
    m_tree->addDir("Navette");
    // Toasts are asked for because verdict() reads the title of the last one.
    makeCenter(m_store, m_log, m_center, {.toasts = &m_toasts});
    // Brings a new state with no permission given; an engine left over from an earlier test would
    // keep its own.
    m_engine = ScriptedEngine();
    m_center->setEngineRunner(m_engine.runner());
    // Both folders lie in one temporary tree. Declared as drives of their own, they stand for two
    // separate copy disks.
    m_center->setDisks(disksApart({m_tree->path("RAID"), m_tree->path("Navette")}));
    // The player is a plain member that lives through all the tests, so its record has to be
    // emptied here, while the ejector is rebuilt.
    m_sounds.clear();
    m_center->setSoundPlayer(&m_sounds);
    m_ejector = std::make_unique<FakeVolumeEjector>();
    m_center->setEjector(m_ejector.get());
}

// The order matters: an engine waiting on its script is let go first so that no thread stays
// blocked, then the center goes before the store it points to.
void TestBackupEnd::cleanup()
{
    m_engine.finish();
    m_center.reset();
    m_store.reset();
}

// Sets up the current project and launches the card as A001. Fill in the engine's script before
// calling this, because the engine may read it from its own thread as soon as the run starts.
WorkflowRun *TestBackupEnd::start(int requiredCopies, bool verifySource)
{
    Project p = m_store->project();
    p.requiredCopies = requiredCopies;
    p.workflow.verifySource = verifySource;
    // Ejection is on in every test that starts here, so a missing request means that the center
    // held it back.
    p.workflow.ejectAfter = true;
    // This order fixes the indexes used throughout: 0 is RAID and 1 is Navette in
    // verifiedDestinations, verifiedBytes and the proofs.
    p.destinations = {destination("RAID", m_tree->path("RAID")), destination("Navette", m_tree->path("Navette"))};
    m_store->setProject(p);
    return m_center->start(QUrl::fromLocalFile(m_tree->path("CARD")), QStringLiteral("CARD"), QStringLiteral("A"),
                           QStringLiteral("A001"), true, std::nullopt);
}

// The card's first attempt ends with `first`; the user then rates and
// annotates each of its clips (as `annotated` lists them).
WorkflowRun *TestBackupEnd::offloadAndAnnotate(const OffloadOutcome &first, QList<Clip> &annotated)
{
    // Written without the lock, since no run has been started yet and no engine thread reads the
    // state.
    m_engine.s->outcome = first;
    WorkflowRun *run = start(2);
    m_engine.finish();
    // Waits for the jobs to end as well as for the outcome, so that the relaunch starts from a run
    // at rest. qWaitFor is used because the QTRY macros return without a value on failure; callers
    // must check for null.
    if (!QTest::qWaitFor([run] { return run->outcome().has_value() && !run->isActive(); }, 10000))
        return nullptr;
    // Taken before the edits below, so the list has the ids and file names but not the ratings.
    // Callers compare with the fixed rating 4 and the "note de " text instead.
    annotated = m_store->card(run->cardID)->clips;
    for (const Clip &c : std::as_const(annotated))
        m_store->updateClip(run->cardID, c.id, [&](Clip &clip) {
            clip.rating = 4;
            clip.comment = QStringLiteral("note de ") + c.fileName;
        });
    return run;
}

// "Relancer" on the backup, the engine ending with `second`.
void TestBackupEnd::relaunch(WorkflowRun *run, const OffloadOutcome &second)
{
    {
        // The next engine thread reads the same state, hence the lock. The permission to finish is
        // still set from the first attempt, so the second one ends without another call to
        // finish().
        std::lock_guard<std::mutex> lock(m_engine.s->m);
        m_engine.s->reports.clear();
        m_engine.s->outcome = second;
    }
    m_center->requeue(run, run->backup());
}

// The scenario tells verdict() how to alter a flawless outcome, and the other columns are what
// must follow from it. An empty toast leaves the toast unchecked.
void TestBackupEnd::verdict_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("required");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<CardStatus>("card");
    QTest::addColumn<JobState>("backup");
    QTest::addColumn<QString>("backupDetail");
    QTest::addColumn<JobState>("source");
    QTest::addColumn<QString>("sourceDetail");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QStringList>("sounds");
    QTest::addColumn<QStringList>("journalTail"); // "LEVEL text"

    // The text of a detail line starts with two spaces of its own, after the one space that
    // verdict() puts behind the level: hence three in all.
    const QString line20 = QStringLiteral("ERROR   erreur %1");
    QTest::newRow("twelve files secured") << "ok" << 2 << true << CardStatus::verified << JobState::complete
        << "12 fichiers" << JobState::complete << "source relue identique" << "Prête à formater" << QStringList{"Glass"}
        << QStringList{"OK A001 : 12 fichiers, 12 ko en 00:01:05 — prête à formater (2 copies vérifiées)."};
    // The outcome is the same as in the row above and only the requirement differs: two copies out
    // of three leave the card verified but not safe to format.
    QTest::newRow("copies short") << "ok" << 3 << false << CardStatus::verified << JobState::complete
        << "12 fichiers" << JobState::complete << "source relue identique" << "Copies insuffisantes" << QStringList{"Basso"}
        << QStringList{"WARN A001 : vérifiée, mais 2 copie(s) sur 3 requises."};
    // File 4 fails on one destination. The source job ends cancelled although the outcome says the
    // source was verified, because the copy it depends on is incomplete.
    QTest::newRow("one mismatch") << "mismatch" << 2 << false << CardStatus::incomplete << JobState::failed
        << "1 en échec" << JobState::cancelled << "non terminée : copie incomplète" << "À revoir" << QStringList{"Basso"}
        << QStringList{"ERROR A001 : 1 erreur(s). Ne pas formater.", "ERROR   CLIPS/C004.mov : checksums différents"};
    QTest::newRow("no file and an error") << "empty" << 2 << false << CardStatus::failed << JobState::failed
        << "aucun fichier copié" << JobState::cancelled << "non terminée : copie incomplète" << "À revoir" << QStringList{"Basso"}
        << QStringList{"ERROR A001 : 1 erreur(s). Ne pas formater.", "ERROR   La source ne contient aucun fichier à décharger."};
    // The reverse of a mismatch: the copies are good, so the backup completes, and only the source
    // job fails. That is enough to make the card incomplete.
    QTest::newRow("source re-read differs") << "sourceDiffers" << 2 << false << CardStatus::incomplete << JobState::complete
        << "12 fichiers" << JobState::failed << "écarts sur la source" << "À revoir" << QStringList{"Basso"}
        << QStringList{"ERROR A001 : 1 erreur(s). Ne pas formater.", "ERROR   C002 : la source relue ne donne plus le même checksum."};
    QTest::newRow("warnings do not stop the verdict") << "warnings" << 2 << true << CardStatus::verified << JobState::complete
        << "12 fichiers" << JobState::complete << "source relue identique" << "Prête à formater" << QStringList{"Glass"}
        << QStringList{"WARN A001 : C001.mov : copie gardée sous C001_VN2.mov",
                       "OK A001 : 12 fichiers, 12 ko en 00:01:05 — prête à formater (2 copies vérifiées)."};
    // A cancellation made by the user is no alarm: a single WARN line and no sound.
    QTest::newRow("cancelled after 40 files") << "cancelled" << 2 << false << CardStatus::cancelled << JobState::cancelled
        << "annulé après 40 fichier(s)" << JobState::cancelled << "non terminée : copie annulée" << "" << QStringList()
        << QStringList{"WARN A001 : annulé après 40 fichier(s)."};
    // Both jobs complete here, yet errors in the outcome alone keep the card from being ready. The
    // expected lines are one summary followed by erreur 1 to erreur 20, 21 in all.
    QStringList many{"ERROR A001 : 25 erreur(s). Ne pas formater."};
    for (int i = 1; i <= 20; ++i)
        many.append(line20.arg(i));
    QTest::newRow("25 errors, 20 in the journal") << "errors25" << 2 << false << CardStatus::incomplete << JobState::complete
        << "12 fichiers" << JobState::complete << "source relue identique" << "À revoir" << QStringList{"Basso"} << many;
}

// Holds the run at one halfway report to note a baseline, lets it finish, then compares every
// trace of the verdict with the row.
void TestBackupEnd::verdict()
{
    QFETCH(QString, scenario);
    QFETCH(int, required);
    QFETCH(bool, safe);
    QFETCH(CardStatus, card);
    QFETCH(JobState, backup);
    QFETCH(QString, backupDetail);
    QFETCH(JobState, source);
    QFETCH(QString, sourceDetail);
    QFETCH(QString, toast);
    QFETCH(QStringList, sounds);
    QFETCH(QStringList, journalTail);

    OffloadOutcome o = outcomeOf(scenario == "cancelled" ? 40 : 12);
    if (scenario == "mismatch") {
        // Files are numbered from 0, so index 4 is C004, the name given in the error.
        o.files[4].status = FileStatus::mismatch;
        o.files[4].verifiedDestinations = {0};
        o.errors = {QStringLiteral("CLIPS/C004.mov : checksums différents")};
    } else if (scenario == "empty") {
        o.files.clear();
        o.totalBytes = 0;
        o.errors = {QStringLiteral("La source ne contient aucun fichier à décharger.")};
    } else if (scenario == "sourceDiffers") {
        o.files[2].sourceVerified = false;
        o.errors = {QStringLiteral("C002 : la source relue ne donne plus le même checksum.")};
    } else if (scenario == "warnings") {
        o.warnings = {QStringLiteral("C001.mov : copie gardée sous C001_VN2.mov")};
    } else if (scenario == "cancelled") {
        o.cancelled = true;
    } else if (scenario == "errors25") {
        for (int i = 1; i <= 25; ++i)
            o.errors.append(QStringLiteral("erreur %1").arg(i));
    }
    // A halfway report whose only visible sign is its speed: 12e6 bytes per second shows as "12
    // Mo/s". Seeing that text proves the report was applied before the baseline is taken.
    OffloadProgress last;
    last.phase = OffloadPhase::copying;
    last.totalBytes = o.totalBytes;
    last.bytesPerSecond = 12e6;
    last.sourceBytesDone = o.totalBytes / 2;
    last.verifiedBytes = {0, 0};
    m_engine.s->reports = {last};
    m_engine.s->outcome = o;

    WorkflowRun *run = start(required);
    JobRecord *b = run->backup();
    JobRecord *sv = run->firstJob(JobKind::sourceVerify);
    m_engine.allowNext();
    QTRY_COMPARE(b->detail(), QStringLiteral("12 Mo/s"));
    // Kept because only a source found identical moves this job to 1.0; with any other ending its
    // progress must stay where it was.
    const double progressBefore = sv->progress();
    // Journal entries from this index on belong to the end of the run.
    const int linesBefore = int(m_log->entries().size());
    m_engine.finish();
    // The checks that follow do not wait, except for the ready line and the last jobs: once the
    // outcome is visible, the rest of the verdict must already be applied.
    QTRY_VERIFY(run->outcome().has_value());

    QCOMPARE(run->safeToFormat(), safe);
    QCOMPARE(b->state(), backup);
    QCOMPARE(b->detail(), backupDetail);
    QCOMPARE(b->errors(), o.errors); // every error, beyond the 20 of the journal
    QCOMPARE(b->finished(), std::optional<QDateTime>(o.finished));
    QCOMPARE(sv->state(), source);
    if (!sourceDetail.isEmpty())
        QCOMPARE(sv->detail(), sourceDetail);
    QCOMPARE(sv->progress(), sourceDetail == "source relue identique" ? 1.0 : progressBefore);
    // 12000 bytes over the 65 seconds of the outcome, about 184.6 bytes per second: the speed
    // comes from the outcome's own times, not from the 12 Mo/s of the report.
    if (backup == JobState::complete && !o.files.isEmpty())
        QCOMPARE(b->averageSpeed(), std::optional<double>(double(o.copiedBytes) / 65));

    const CardOffload stored = *m_store->card(run->cardID);
    QCOMPARE(stored.status, card);
    QCOMPARE(stored.files.size(), o.files.size());
    QCOMPARE(stored.fileCount, int(o.files.size()));
    QCOMPARE(stored.clips.size(), o.files.size()); // one movie file, one clip
    QCOMPARE(stored.errors, o.errors);
    QCOMPARE(stored.warnings, o.warnings);

    // A card is said ready once the library holding its record is written,
    // after the other lines of its end; its ejection goes its own way.
    const auto saidReady = [&] {
        const QList<LogEntry> entries = m_log->entries();
        return std::any_of(entries.cbegin() + linesBefore, entries.cend(),
                           [](const LogEntry &e) { return e.text.contains(QStringLiteral("prête à formater")); });
    };
    if (safe)
        QTRY_VERIFY(saidReady());
    else
        QVERIFY(!saidReady());
    QStringList tail;
    const QList<LogEntry> entries = m_log->entries();
    // The ejection line is left out because it may land anywhere among the others, which would
    // make the comparison depend on timing.
    for (int i = linesBefore; i < entries.size(); ++i)
        if (!entries[i].text.endsWith(QStringLiteral(" éjectée.")))
            tail.append(LogEntry::journalWord(entries[i].level) + " " + entries[i].text);
    // The rows write the size as "12 ko"; it is swapped for what the application's own formatter
    // gives for 12000 bytes, so the test does not depend on its exact form.
    for (QString &t : journalTail)
        t.replace(QStringLiteral("12 ko"), Fmt::byteCount(12000));
    // Compares as many lines as the row lists, in order, starting with the first one after the
    // baseline.
    QCOMPARE(tail.mid(0, journalTail.size()), journalTail);
    if (!toast.isEmpty())
        QCOMPARE(m_toasts->toasts().last().title, toast);
    QCOMPARE(m_sounds.played(), sounds);
    QTRY_VERIFY(!run->isActive());
    // Reaches beyond the two jobs checked above: each job of a cancelled run must end cancelled.
    if (scenario == "cancelled") {
        for (JobRecord *job : run->jobs())
            QCOMPARE(job->state(), JobState::cancelled);
    }
    // Asked with the verdict, never later.
    QCOMPARE(m_ejector->requests().size(), safe ? 1 : 0);
}

// Lets five reports through one at a time and checks after each how the backup and source jobs
// share them. The wait after each release is on something that only the new report changes.
void TestBackupEnd::progressOfTheJobs()
{
    auto report = [](OffloadPhase phase, qint64 source, QList<qint64> verified, qint64 sourceVerified) {
        OffloadProgress p;
        p.phase = phase;
        p.totalBytes = 3000;
        p.totalFiles = 3;
        p.doneFiles = 2;
        p.sourceBytesDone = source;
        p.verifiedBytes = verified;
        p.sourceVerifiedBytes = sourceVerified;
        p.bytesPerSecond = 0;
        return p;
    };
    m_engine.s->reports = {
        report(OffloadPhase::copying, 3000, {3000, 0}, 0),        // copy done, one destination read back
        report(OffloadPhase::suspended, 3000, {3000, 1500}, 0),   // paused before the source re-read
        report(OffloadPhase::verifyingSource, 3000, {3000, 3000}, 1500),
        report(OffloadPhase::suspended, 3000, {3000, 3000}, 1500),
        report(OffloadPhase::verifyingSource, 3000, {3000, 3000}, 3000),
    };
    m_engine.s->outcome = outcomeOf(3);
    WorkflowRun *run = start(2);
    JobRecord *b = run->backup();
    JobRecord *sv = run->firstJob(JobKind::sourceVerify);
    QTRY_COMPARE(b->state(), JobState::running);
    QVERIFY(b->started());

    m_engine.allowNext();
    QTRY_VERIFY(b->snapshot().has_value());
    // Reading the source and reading back each destination weigh the same: 3000 + 3000 + 0 bytes
    // done out of 3 x 3000 gives 2/3, even though the copying itself is over.
    QCOMPARE(b->progress(), 2.0 / 3.0);
    // A speed of 0 shows as a dash.
    QCOMPARE(b->detail(), QStringLiteral("—"));
    QCOMPARE(b->done(), 2);
    QCOMPARE(b->total(), 3);
    QCOMPARE(sv->state(), JobState::waiting);

    m_engine.allowNext();
    QTRY_COMPARE(b->state(), JobState::suspended);
    QCOMPARE(b->detail(), QStringLiteral("Suspendu"));
    QCOMPARE(sv->state(), JobState::waiting); // not started yet: stays waiting
    QCOMPARE(run->state(), JobState::suspended);

    m_engine.allowNext();
    QTRY_COMPARE(sv->state(), JobState::running);
    // The backup is still running while the source is re-read, although its own 9000 bytes are all
    // done; it completes only with the outcome.
    QCOMPARE(b->state(), JobState::running);
    QCOMPARE(b->progress(), 1.0);
    QCOMPARE(b->detail(), QStringLiteral("copies vérifiées"));
    // 1500 of the 3000 source bytes re-read.
    QCOMPARE(sv->progress(), 0.5);
    QVERIFY(sv->started());

    m_engine.allowNext();
    // The same phase as in the second report, but the source job has started by now, so this time
    // it is suspended too.
    QTRY_COMPARE(sv->state(), JobState::suspended);
    m_engine.allowNext();
    QTRY_COMPARE(sv->progress(), 1.0);
    // Full progress is not an ending: the job stays running until the engine returns its outcome.
    QCOMPARE(sv->state(), JobState::running);

    m_engine.finish();
    QTRY_VERIFY(!run->isActive());
    QCOMPARE(b->state(), JobState::complete);
    QCOMPARE(sv->state(), JobState::complete);
    QVERIFY(!m_center->activeCopy());
}

void TestBackupEnd::countAfterALostDisk_data()
{
    QTest::addColumn<int>("required");
    QTest::addColumn<int>("done");
    // Navette lost during the copy: C000 was proven on both disks, C001
    // differed on Navette, C002 was never reached, C003 was being read back
    // from Navette when it went.
    QTest::newRow("one copy required: C000 and C003 stay proven on RAID") << 1 << 2;
    // Only C000 was proven on both disks, and its proof on Navette went with the disk, so no file
    // reaches two copies. With one copy required, C001 stays out despite its proof on RAID,
    // because its other copy differed.
    QTest::newRow("two copies required: none is") << 2 << 0;
}

void TestBackupEnd::countAfterALostDisk()
{
    QFETCH(int, required);
    QFETCH(int, done);

    OffloadOutcome o = outcomeOf(4);
    // Drops the destinations that file() filled in, so that only the proofs recorded below count.
    for (OffloadedFile &f : o.files)
        f.verifiedDestinations.clear();
    auto proven = [](OffloadedFile &f, int k) { f.prove({k, ProofHow::copied, ProofWhy::none, f.hash, {}}); };
    proven(o.files[0], 0);
    proven(o.files[0], 1);
    proven(o.files[1], 0);
    o.files[1].prove({1, ProofHow::failed, ProofWhy::differs, QStringLiteral("ffff"), {}});
    o.files[1].status = FileStatus::mismatch;
    o.files[2].status = FileStatus::failed;
    proven(o.files[3], 0);
    // Both C001 and C003 have a failed proof on Navette; the reason sets them apart. A disk that
    // went away says nothing against the copy on RAID, whereas differing bytes do.
    o.files[3].prove({1, ProofHow::failed, ProofWhy::diskGone, {}, {}});
    o.files[3].status = FileStatus::failed;
    // Comes after the proofs, so that the loss applies to what Navette had already proven, such as
    // C000.
    o.loseDestination(1, QStringLiteral("Navette — disque démonté"), o.finished);
    o.errors = {QStringLiteral("Destination perdue : Navette — disque démonté. Rien n'y est scellé.")};
    m_engine.s->outcome = o;

    WorkflowRun *run = start(required);
    JobRecord *b = run->backup();
    m_engine.finish();
    QTRY_VERIFY(run->outcome().has_value());
    // Losing a destination fails the backup even when one copy is enough and two files have
    // theirs.
    QCOMPARE(b->state(), JobState::failed);
    QCOMPARE(b->total(), 4);
    QCOMPARE(b->done(), done);
    QVERIFY(!run->safeToFormat());
}

// The same card is queued again as A002 while its first backup is still held. That backup ends
// safe to format, but the card must stay in place for the second one.
void TestBackupEnd::noEjectWhileQueuedAgain()
{
    m_engine.s->outcome = outcomeOf(2);
    WorkflowRun *run = start(2);
    SourceItem again;
    // The trailing slash makes this address differ from the one start() uses; the center must
    // still see the same card.
    again.url = QUrl::fromLocalFile(m_tree->path("CARD") + "/");
    again.name = QStringLiteral("CARD");
    again.isVolumeRoot = true;
    m_center->enqueue(again, "A", "A002", "réglages de la production");
    m_engine.finish();
    QTRY_VERIFY(!run->isActive());
    QVERIFY(run->safeToFormat());
    QVERIFY(m_ejector->requests().isEmpty());
    QVERIFY(!run->ejected());
}

// Reports must be handed over without blocking the engine, and must not pile up: the main thread
// may skip to the newest one.
void TestBackupEnd::reportsNeverWaitForTheMainThread()
{
    // An engine that reports 2,000 times as fast as it can while the main
    // thread is busy elsewhere: it starts reporting once the main thread
    // has stopped serving its events.
    auto spent = std::make_shared<std::atomic<qint64>>(-1);
    // These flags are shared rather than local, so that an engine thread outliving an early return
    // of the test does not touch dead variables.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto go = std::make_shared<QSemaphore>();
    const auto letGo = qScopeGuard([go] { go->release(); }); // should the test stop early
    const OffloadOutcome outcome = outcomeOf(3);
    // Takes the place of the scripted engine installed by init(), so finish() in cleanup() has no
    // hold on it; the guard above is what releases it.
    m_center->setEngineRunner([spent, returned, entered, go, outcome](OffloadEngine &, const OffloadRequest &,
                                                                      const WorkflowCenter::ProgressFn &progress) {
        entered->store(true);
        go->acquire();
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= 2000; ++i) {
            OffloadProgress p;
            p.phase = OffloadPhase::copying;
            p.totalFiles = 2000;
            p.doneFiles = i;
            p.totalBytes = 2000;
            p.sourceBytesDone = i;
            p.verifiedBytes = {i, i};
            progress(p);
        }
        // Stored before the returned flag, which the main thread waits for, so the time is there
        // once that flag is seen.
        spent->store(t.elapsed());
        returned->store(true);
        return outcome;
    });
    WorkflowRun *run = start(2);
    JobRecord *b = run->backup();
    int changes = 0;
    connect(b, &JobRecord::changed, this, [&changes] { ++changes; });
    QTRY_COMPARE(b->state(), JobState::running);
    // The engine starts once the card is on disk.
    QTRY_VERIFY(entered->load());

    // The main thread is blocked until the engine has ended (a minute at
    // most, should the engine wait for it): the engine goes on and ends.
    go->release();
    QElapsedTimer blocked;
    blocked.start();
    // A plain sleep on purpose: a Qt wait would serve events, and the main thread would no longer
    // be busy.
    while (!returned->load() && blocked.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QVERIFY(returned->load());
    // Less than a second for 2000 reports, or half a millisecond each. An engine that waited for
    // the main thread would stay stuck until the loop above gave up.
    QVERIFY2(spent->load() < 1000, qPrintable(QString::number(spent->load())));

    // What the job shows is the newest report, reached without applying
    // every one of them.
    QTRY_VERIFY(!run->isActive());
    QCOMPARE(b->snapshot()->doneFiles, 2000);
    // Counts the job's state changes as well as applied reports, so the limit is loose, yet far
    // below one change per report.
    QVERIFY2(changes < 50, qPrintable(QString::number(changes)));
}

void TestBackupEnd::relaunchEndingShortKeepsTheUsersClips_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("destination refused") << "refused";
    // Every file secured, but on one disk: the card waits for its second
    // copy, and an attempt refused before its first file copied nothing.
    QTest::newRow("destination refused, every file on one disk") << "refused, one disk";
    QTest::newRow("cancelled after 5 files") << "cancelled";
    QTest::newRow("one file unreadable") << "failed";
}

void TestBackupEnd::relaunchEndingShortKeepsTheUsersClips()
{
    // A first copy with one mismatch: the card has its twelve clips, the
    // user rates and annotates every one, then relaunches the backup, and
    // that second attempt ends short of the whole card.
    QFETCH(QString, scenario);
    OffloadOutcome first = outcomeOf(12);
    // Both refused scenarios share this prefix and the same second attempt; they differ only in
    // what the first attempt left.
    const bool refused = scenario.startsWith(QStringLiteral("refused"));
    // Each file keeps its verified status with RAID as its only disk, so the card has no failed
    // file but lacks a second copy.
    if (scenario == "refused, one disk") {
        for (OffloadedFile &f : first.files)
            f.verifiedDestinations = {0};
    } else {
        first.files[4].status = FileStatus::mismatch;
        first.files[4].verifiedDestinations = {0};
        first.errors = {QStringLiteral("CLIPS/C004.mov : checksums différents")};
    }
    QList<Clip> before;
    WorkflowRun *run = offloadAndAnnotate(first, before);
    QVERIFY(run);
    QCOMPARE(before.size(), 12);

    OffloadOutcome second = outcomeOf(12);
    if (refused) {
        second.files.clear();
        second.errors = {QStringLiteral("Place insuffisante sur /RAID : 1 ko libres pour 12 ko.")};
    } else if (scenario == "cancelled") {
        second.files = second.files.mid(0, 5);
        second.cancelled = true;
    } else {
        second.files[7].status = FileStatus::failed;
        second.files[7].verifiedDestinations.clear();
        second.errors = {QStringLiteral("CLIPS/C007.mov : lecture impossible")};
    }
    relaunch(run, second);
    QTRY_VERIFY(run->outcome().has_value());
    QVERIFY(!run->safeToFormat());
    // An attempt that copied nothing, refused, failed: it never ends
    // "complete" on what earlier attempts did.
    if (refused) {
        QTRY_VERIFY(!run->isActive());
        QCOMPARE(run->backup()->state(), JobState::failed);
        // The detail reflects the card as the first attempt left it: with C004 mismatched it shows
        // one failure, and with no failed file it says that nothing was copied.
        QCOMPARE(run->backup()->detail(),
                 scenario == "refused" ? QStringLiteral("1 en échec") : QStringLiteral("aucun fichier copié"));
    }

    // An attempt that went through the card says what it holds; one that
    // stopped short leaves the records of the files it never reached as the
    // card had them, with what they had proven.
    const CardOffload stored = *m_store->card(run->cardID);
    if (refused)
        QCOMPARE(stored.files, first.files);
    else if (scenario == "cancelled")
        QCOMPARE(stored.files, second.files + first.files.mid(5));
    else
        QCOMPARE(stored.files, second.files);
    QCOMPARE(stored.clips.size(), before.size());
    for (const Clip &c : before) {
        // Matched by id, so a clip rebuilt under the same path would not pass: the rating and
        // comment belong to the clip the user edited.
        const auto it = std::find_if(stored.clips.cbegin(), stored.clips.cend(),
                                     [&](const Clip &s) { return s.id == c.id; });
        QVERIFY2(it != stored.clips.cend(), qPrintable(c.relativePath));
        QCOMPARE(it->rating, 4);
        QCOMPARE(it->comment, QStringLiteral("note de ") + c.fileName);
    }
}

void TestBackupEnd::relaunchKeepsWhatLeftTheCard_data()
{
    // The first attempt secured every clip on both disks but C004 (on RAID
    // only) and C007 (copied nowhere); before "Relancer", one clip leaves
    // the card. The relaunch goes through the card and secures the rest.
    QTest::addColumn<int>("gone");
    // Empty when the clip was deleted rather than renamed.
    QTest::addColumn<QString>("renamedTo");
    QTest::addColumn<bool>("damaged"); // its copy on RAID rewritten since
    // Whether the card still has a record under the clip's old path after the relaunch.
    QTest::addColumn<bool>("kept");
    // The destinations that must still count for that old record once its copies have been read
    // again.
    QTest::addColumn<QList<int>>("proven");
    QTest::addColumn<CardStatus>("card");
    const QList<int> both{0, 1};
    QTest::newRow("a clip on both disks deleted from the card") << 2 << "" << false << true << both << CardStatus::verified;
    QTest::newRow("a clip on both disks renamed on the card")
        << 2 << "CLIPS/R_C002.mov" << false << true << both << CardStatus::verified;
    // The relaunch reads the copies it keeps counting: the one changed since
    // counts no more.
    QTest::newRow("a clip on both disks deleted from the card, one copy changed since")
        << 2 << "" << true << true << QList<int>{1} << CardStatus::incomplete;
    // Its only copy is on one disk: the card says so.
    QTest::newRow("a clip on one disk deleted from the card") << 4 << "" << false << true << QList<int>{0} << CardStatus::incomplete;
    QTest::newRow("a clip on one disk renamed on the card")
        << 4 << "CLIPS/R_C004.mov" << false << true << QList<int>{0} << CardStatus::incomplete;
    // Nothing of it is anywhere: nothing is left to keep.
    QTest::newRow("a clip copied nowhere deleted from the card") << 7 << "" << false << false << QList<int>() << CardStatus::verified;
}

// Writes real copies of the departing clip, relaunches without it, and checks what the card still
// says about it and about the clips that stayed.
void TestBackupEnd::relaunchKeepsWhatLeftTheCard()
{
    QFETCH(int, gone);
    QFETCH(QString, renamedTo);
    QFETCH(bool, damaged);
    QFETCH(bool, kept);
    QFETCH(QList<int>, proven);
    QFETCH(CardStatus, card);
    OffloadOutcome first = outcomeOf(12);
    first.files[4].status = FileStatus::mismatch;
    first.files[4].verifiedDestinations = {0};
    first.files[7] = file(7, FileStatus::failed);
    // The clip that leaves the card has its copies where the first attempt
    // proved them.
    const QByteArray bytes("les octets du clip qui quitte la carte");
    // The hash of real bytes replaces the made-up one, because the relaunch reads the kept copies
    // and compares them with this record.
    first.files[gone].hash = FileHasher::hash(m_tree->addFile("gone.mov", bytes), HashAlgorithm::xxh64, 4096);
    first.errors = {QStringLiteral("CLIPS/C004.mov : checksums différents"),
                    QStringLiteral("CLIPS/C007.mov : lecture impossible")};
    QList<Clip> before;
    WorkflowRun *run = offloadAndAnnotate(first, before);
    QVERIFY(run);
    QCOMPARE(before.size(), 12);
    const Clip goneClip = before.at(gone);
    const CardOffload offloaded = *m_store->card(run->cardID);
    // Copies are written only where the first attempt proved them: two for C002, one for C004 and
    // none for C007.
    for (int k : first.files.at(gone).verifiedDestinations) {
        const QString copy = offloaded.destinationPaths.at(k) + QLatin1Char('/') + goneClip.relativePath;
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QFile f(copy);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The damaged copy has the same length as the good one, so only reading its content can
        // reveal the change. A fresh QByteArray is used because replace() edits in place.
        f.write(damaged && k == 0 ? QByteArray(bytes).replace("octets", "OCTETS") : bytes);
    }

    OffloadOutcome second = outcomeOf(12);
    second.files.removeAt(gone);
    // A renamed clip comes back as a newly secured file under its new path, while the old path is
    // missing from the second attempt.
    if (!renamedTo.isEmpty()) {
        OffloadedFile moved = file(gone);
        moved.relativePath = renamedTo;
        second.files.append(moved);
    }
    relaunch(run, second);
    QTRY_VERIFY(run->outcome().has_value());
    QTRY_VERIFY(!run->isActive());

    const CardOffload stored = *m_store->card(run->cardID);
    QCOMPARE(stored.status, card);
    QCOMPARE(stored.readyToFormat(2), card == CardStatus::verified);
    const auto record = std::find_if(stored.files.cbegin(), stored.files.cend(), [&](const OffloadedFile &f) {
        return f.relativePath == goneClip.relativePath;
    });
    QCOMPARE(record != stored.files.cend(), kept);
    if (kept)
        QCOMPARE(record->verifiedDestinations, proven);
    // A deleted clip that is kept leaves 12, a renamed one 13 since both paths have a clip, and
    // one copied nowhere leaves 11.
    QCOMPARE(stored.clips.size(), 12 - (kept ? 0 : 1) + (renamedTo.isEmpty() ? 0 : 1));
    for (const Clip &c : before) {
        const auto it = std::find_if(stored.clips.cbegin(), stored.clips.cend(),
                                     [&](const Clip &s) { return s.id == c.id; });
        if (c.id == goneClip.id && !kept) {
            QVERIFY(it == stored.clips.cend());
            continue;
        }
        QVERIFY2(it != stored.clips.cend(), qPrintable(c.relativePath));
        QCOMPARE(it->rating, 4);
        QCOMPARE(it->comment, QStringLiteral("note de ") + c.fileName);
        // The clips still on the card all reach two copies, C004 and C007 included, as the
        // relaunch secured them; the departed one counts only what is still proven.
        QCOMPARE(it->verifiedCopies, c.id == goneClip.id ? int(proven.size()) : 2);
    }
}

RAVESK_TEST_MAIN(TestBackupEnd)
#include "tst_backupend.moc"
