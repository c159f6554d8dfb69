/*
 * Drives the metadata job that follows an offload, with both ends faked: a canned engine outcome
 * stands in for the copy, and a fake reader answers for each clip. init() builds a fresh store and
 * center around one destination, and offload() installs the outcome and starts a run. The tests
 * then let the event loop turn until the run or job reaches the expected state, and compare the
 * job record, the reader's call list and the library's clips. The reader's onRead hook lets a test
 * change a setting or a job flag at an exact clip.
 */
#include "TestMain.h"
#include "WorkflowFixture.h"

#include "platform/Preferences.h"
#include "workflow/ClipMetadataProvider.h"

#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Reads nothing: answers each clip with a codec, a thumbnail named after the
// clip, or nothing for files named "broken".
class FakeReader final : public ClipMetadataProvider
{
public:
    struct Call
    {
        QString file;
        bool thumbnail;
    };
    QList<Call> calls;
    std::function<void(int)> onRead; // called with the number of the read

    void read(const QString &filePath, const QUuid &clipID, bool thumbnail, QObject *, Done done) override
    {
        // Recorded before the hook runs, so the first read reports itself as 1, not 0.
        calls.append({filePath, thumbnail});
        Reading r;
        // For a "broken" file the Reading stays default: no apply function and no thumbnail. It is
        // still delivered, so the job can mark the clip as read and go on.
        if (!filePath.contains(QLatin1String("broken"))) {
            r.apply = [](Clip &c) {
                c.codec = QStringLiteral("ProRes 422 HQ");
                c.fps = 25;
            };
            if (thumbnail)
                r.thumbnail = clipID.toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
        }
        // Runs before done(), so whatever the hook changes is already in place when the job
        // receives this clip's result. The thumbnail flag of this read was passed in earlier and
        // cannot change any more.
        if (onRead)
            onRead(int(calls.size()));
        // Answers synchronously, inside read() itself; the context object is ignored.
        done(r);
    }
};

// Builds the outcome of a copy where every file succeeded. No such files need exist on disk, since
// the fake reader looks only at path names.
OffloadOutcome outcomeWith(const QStringList &paths)
{
    OffloadOutcome o;
    o.started = o.finished = QDateTime::currentDateTimeUtc();
    for (const QString &p : paths) {
        OffloadedFile f;
        f.relativePath = p;
        f.size = 10;
        f.status = FileStatus::verified;
        // Index into the project's destinations: 0 is RAID, the only one init() sets.
        f.verifiedDestinations = {0};
        f.sourceVerified = true;
        o.files.append(f);
    }
    return o;
}

} // namespace

class TestMetadataJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void readsEveryClipIntoTheLibrary();
    void cardWithoutClips();
    void suspendThenCancelBetweenClips();
    void missingCard();
    void withoutReadersTheJobIsNotAvailable();

private:
    WorkflowRun *offload(const QStringList &paths);

    // Members are destroyed in reverse order, so the center goes before the log and the store it
    // works on.
    std::unique_ptr<CardTree> m_tree;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    std::shared_ptr<FakeReader> m_reader;
};

void TestMetadataJob::init()
{
    wipeSupportFolder();
    // Back to the default, which readsEveryClipIntoTheLibrary() relies on: its first clip must be
    // asked for with a thumbnail.
    Preferences::shared().remove(QStringLiteral("thumbnails"));
    m_tree = std::make_unique<CardTree>();
    m_tree->addDir("CARD");
    m_tree->addDir("RAID"); // a copy is never started on a folder that is not there
    makeCenter(m_store, m_log, m_center, {});
    m_center->setFollowUpPollMs(20);
    m_reader = std::make_shared<FakeReader>();
    m_center->setMetadataProvider(m_reader);
    // p is a copy: the edits below count only once setProject() hands it back.
    Project p = m_store->project();
    p.workflow.verifySource = false;
    p.workflow.reportAfter = false;
    // Matches the single destination, so one verified copy is enough.
    p.requiredCopies = 1;
    // The roll names the folder: roll A001 gives RAID/A001, the root that the path checks expect.
    p.namingTemplate = QStringLiteral("{bobine}");
    p.destinations = {destination("RAID", m_tree->path("RAID"))};
    m_store->setProject(p);
}

void TestMetadataJob::cleanup()
{
    // Longer than the 20 ms follow-up poll, so a pending poll can fire while the center still
    // exists.
    QTest::qWait(30);
    m_center.reset();
    m_store.reset();
    Preferences::shared().remove(QStringLiteral("thumbnails"));
}

WorkflowRun *TestMetadataJob::offload(const QStringList &paths)
{
    const OffloadOutcome outcome = outcomeWith(paths);
    // The outcome is captured by value because the runner is kept by the center and called after
    // this function may have returned.
    m_center->setEngineRunner([outcome](OffloadEngine &, const OffloadRequest &, const WorkflowCenter::ProgressFn &) {
        return outcome;
    });
    return m_center->start(QUrl::fromLocalFile(m_tree->path("CARD")), QStringLiteral("CARD"), QStringLiteral("A"),
                           QStringLiteral("A001"), false, std::nullopt);
}

void TestMetadataJob::readsEveryClipIntoTheLibrary()
{
    // The thumbnails setting is turned off while the job runs: the clips
    // after it are read without thumbnails, earlier ones keep theirs.
    m_reader->onRead = [](int n) {
        if (n == 1)
            Preferences::shared().setValue(QStringLiteral("thumbnails"), false);
    };
    WorkflowRun *run = offload({"C001.mov", "broken.mov", "C003.mov"});
    JobRecord *job = run->firstJob(JobKind::metadata);
    QTRY_VERIFY(!run->isActive());
    QCOMPARE(job->state(), JobState::complete);
    QVERIFY(job->started() && job->finished());
    QCOMPARE(job->total(), 3);
    QCOMPARE(job->done(), 3);
    QCOMPARE(job->progress(), 1.0);
    QCOMPARE(job->detail(), QStringLiteral("3 / 3 clips"));

    const QString root = m_tree->path("RAID") + QStringLiteral("/A001");
    // The unreadable clip is asked for too; it counts in the total like the others.
    QCOMPARE(m_reader->calls.size(), 3);
    QCOMPARE(m_reader->calls[0].file, root + QStringLiteral("/C001.mov"));
    QCOMPARE(m_reader->calls[0].thumbnail, true);
    QCOMPARE(m_reader->calls[2].thumbnail, false);

    const CardOffload card = *m_store->card(run->cardID);
    QCOMPARE(card.clips.size(), 3);
    for (const Clip &c : card.clips)
        QVERIFY(c.metadataRead);
    QCOMPARE(card.clips[0].codec, std::optional<QString>(QStringLiteral("ProRes 422 HQ")));
    QVERIFY(card.clips[0].thumbnail.has_value());
    QVERIFY(!card.clips[1].codec); // unreadable: marked read, nothing else
    QVERIFY(!card.clips[1].thumbnail);
    QCOMPARE(card.clips[2].fps, std::optional<double>(25));
    QVERIFY(!card.clips[2].thumbnail);
}

void TestMetadataJob::cardWithoutClips()
{
    WorkflowRun *run = offload({"notes.txt"});
    JobRecord *job = run->firstJob(JobKind::metadata);
    QTRY_VERIFY(!run->isActive());
    // With no clip to read, the job completes instead of being cancelled, and its detail stays
    // empty.
    QCOMPARE(job->state(), JobState::complete);
    QCOMPARE(job->total(), 0);
    QCOMPARE(job->detail(), QString());
    QVERIFY(m_reader->calls.isEmpty());
}

void TestMetadataJob::suspendThenCancelBetweenClips()
{
    // Captured by reference and still null when the run starts; it is filled in just after
    // offload() returns. The hook tests it for that reason.
    JobRecord *job = nullptr;
    m_reader->onRead = [&job](int n) {
        if (n == 1 && job)
            job->suspendRequested = true; // takes effect after this clip
    };
    WorkflowRun *run = offload({"C001.mov", "C002.mov", "C003.mov"});
    job = run->firstJob(JobKind::metadata);
    QTRY_COMPARE(job->state(), JobState::suspended);
    QCOMPARE(job->done(), 1);
    // Three poll periods of 20 ms: time enough for a job that ignored the suspension to read a
    // second clip.
    QTest::qWait(60);
    QCOMPARE(m_reader->calls.size(), 1);
    m_center->abort(run, job);
    QTRY_VERIFY(!run->isActive());
    QCOMPARE(job->state(), JobState::cancelled);
    QVERIFY(job->finished());
    QCOMPARE(m_reader->calls.size(), 1);
    // Cancelling keeps what was done: the first clip stays marked as read, the second was not
    // touched.
    const CardOffload card = *m_store->card(run->cardID);
    QVERIFY(card.clips[0].metadataRead);
    QVERIFY(!card.clips[1].metadataRead);
}

void TestMetadataJob::missingCard()
{
    WorkflowRun *run = offload({"C001.mov"});
    QTRY_VERIFY(!run->isActive());
    m_store->removeCard(run->cardID);
    JobRecord *job = run->firstJob(JobKind::metadata);
    // The job already ended with the run. Setting it back to waiting makes runFollowUps() take it
    // up again, now that its card is gone.
    job->setState(JobState::waiting);
    bool done = false;
    m_center->runFollowUps(run, [&done] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(job->state(), JobState::cancelled);
    QCOMPARE(job->detail(), QStringLiteral("non lancé : carte introuvable"));
}

void TestMetadataJob::withoutReadersTheJobIsNotAvailable()
{
    // Takes away the reader that init() installed, before the run starts.
    m_center->setMetadataProvider(nullptr);
    WorkflowRun *run = offload({"C001.mov"});
    QTRY_VERIFY(!run->isActive());
    QCOMPARE(run->firstJob(JobKind::metadata)->detail(), QStringLiteral("non lancé : non disponible dans cette version"));
}

RAVESK_TEST_MAIN(TestMetadataJob)
#include "tst_metadatajob.moc"
