/*
 * Runs proxy jobs from the schedule call to the files on disk, then compares the job record with
 * the proxy folder. For each test, init() builds fresh disks, a store with one project and one
 * day, and a center with the transcode runner; cleanup() waits for the jobs and takes all of it
 * down. A test first calls addCard(), which writes the clips and sets the m_cardID that schedule()
 * needs, then follows the job through the first run of the center.
 */
#include "FakeBraw.h"
#include "FfmpegClips.h"
#include "FontTestMain.h"
#include "TestEnvironment.h"
#include "Tools.h"
#include "../workflow/WorkflowFixture.h"

#include "media/BRAW.h"
#include "media/TranscodeJob.h"
#include "model/ToastCenter.h"
#include "workflow/JobRecord.h"
#include "workflow/TaskResource.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace ravesk;
using namespace ravesk::test;

// The proxy job over Blackmagic RAW clips, with the stand-in SDK installed:
// the clips go through the RAW proxy writer, its errors become the job's,
// and a cancel request stops it within the clip.
class TestRawProxyJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        useFakeBraw();
        // When initTestCase() fails, Qt Test runs none of the test functions, so they can take the
        // decoder for granted.
        QVERIFY(BRAW::isAvailable());
    }

    void init()
    {
        // Wiped before the store is made, so that nothing saved by the previous test is there for
        // it to find.
        wipeSupportFolder();
        m_disks = std::make_unique<QTemporaryDir>();
        for (const char *d : {"COPY1", "RAID1"})
            QVERIFY(QDir(m_disks->path()).mkpath(QString::fromLatin1(d)));
        // The delays and polls, here and below, are cut to tens of milliseconds so that the tests
        // do not spend their time waiting.
        makeCenter(m_store, m_log, m_center,
                   {.toasts = &m_toasts, .saveDelayMs = 50, .storeWritesJournal = true, .gatePollMs = 20});
        m_center->setFollowUpPollMs(20);
        // The runner is given a plain pointer to the store and a reference to the center, so both
        // must outlive any job that is running.
        m_center->setFollowUpRunner(JobKind::transcode,
                                    TranscodeJob::runner(*m_center, m_store.get(), TranscodeJob::Timing{20, 20}));
        // This is a copy: the name and the destination take effect only with setProject(). Both
        // are part of the path that proxyFolder() expects.
        Project p = m_store->project();
        p.name = QStringLiteral("Film");
        p.destinations = {destination(QStringLiteral("RAID1"), m_disks->filePath(QStringLiteral("RAID1")))};
        m_store->setProject(p);
        // The date is fixed because it names the day's folder. The day must exist before
        // addCard(), which files the card under the current one.
        m_store->newDay(QDateTime(QDate(2025, 3, 14), QTime(10, 0), QTimeZone("Europe/Paris")));
    }

    void cleanup()
    {
        // Jobs must have ended before the teardown starts. The center then goes first, as its
        // runner holds a pointer to the store.
        QTRY_VERIFY_WITH_TIMEOUT(m_center->runningCount() == 0, 30000);
        m_center.reset();
        m_store.reset();
        m_log.reset();
        m_toasts.reset();
        m_disks.reset();
    }

    void rawClipsGetTheirProxies()
    {
        QJsonObject damaged{{"width", 320}, {"height", 180}, {"fps", 25}, {"frames", 6}};
        damaged["readErrors"] = QJsonArray{3};
        addCard({{"A001C001.braw", QJsonObject{{"width", 320}, {"height", 180}, {"fps", 25}, {"frames", 8}},
                  "01:00:00:00"},
                 {"A001C002.braw", damaged, ""}});
        TranscodeSpec spec;
        spec.preset = TranscodePreset::prores422;
        m_center->schedule(m_cardID, false, std::nullopt, {spec}, {});
        WorkflowRun *run = m_center->runs().first();
        QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 60000));
        JobRecord *job = run->firstJob(JobKind::transcode);
        // One replaced frame in one clip is enough to make the whole job failed, although both
        // movies are written and both clips count as done.
        QCOMPARE(job->state(), JobState::failed);
        QCOMPARE(job->errors(),
                 QStringList{"A001C002.braw : 1 image(s) illisible(s), remplacée(s) par la précédente"});
        // Failed: the clip with an error is counted and its reason shown.
        QCOMPARE(job->detail(), QStringLiteral("1 en échec · ") + job->errors().first());
        QVERIFY(!job->usedGPU);
        QCOMPARE(job->done(), 2);
        QCOMPARE(proxies(), (QStringList{"A001C001_PR422.mov", "A001C002_PR422.mov"}));
        const QString first = QDir(proxyFolder()).filePath("A001C001_PR422.mov");
        const QJsonObject view = probeAll({first}).value(first);
        bool timecode = false;
        for (const QJsonValue &s : view["streams"].toArray())
            if (s["codec_tag_string"].toString() == u"tmcd")
                timecode = s["tags"]["timecode"].toString() == u"01:00:00:00";
        QVERIFY(timecode);
        // The undamaged clip keeps its eight frames. The index assumes that the video is the first
        // stream in the movie.
        QCOMPARE(view["streams"][0]["nb_frames"].toString(), QStringLiteral("8"));
    }

    void aTakenNameGetsANumber()
    {
        addCard({{"A001C001.braw", QJsonObject{{"width", 64}, {"height", 32}, {"frames", 2}}, ""}});
        QDir().mkpath(proxyFolder());
        // An empty file is enough, since only its name has to be in the way. The new proxy is
        // expected beside it with _2 added, and the job still ends as complete.
        QFile taken(QDir(proxyFolder()).filePath("A001C001_720.mov"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        TranscodeSpec spec;
        spec.preset = TranscodePreset::h264_720;
        m_center->schedule(m_cardID, false, std::nullopt, {spec}, {});
        WorkflowRun *run = m_center->runs().first();
        QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 60000));
        QCOMPARE(run->firstJob(JobKind::transcode)->state(), JobState::complete);
        QCOMPARE(proxies(), (QStringList{"A001C001_720.mov", "A001C001_720_2.mov"}));
    }

    void aCancelStopsTheRawWriterWithinTheClip()
    {
        // 400 frames at 10 ms each keep a clip busy for about four seconds, which leaves time to
        // abort while the first one is being written.
        QJsonObject slow{{"width", 64}, {"height", 32}, {"fps", 25}, {"frames", 400}, {"delayMs", 10}};
        addCard({{"A001C001.braw", slow, ""}, {"A001C002.braw", slow, ""}});
        TranscodeSpec spec;
        spec.preset = TranscodePreset::prores422;
        m_center->schedule(m_cardID, false, std::nullopt, {spec}, {});
        WorkflowRun *run = m_center->runs().first();
        JobRecord *job = run->firstJob(JobKind::transcode);
        // Waits for some progress, so that the abort hits a writer at work and not a job still
        // waiting to start.
        QTRY_VERIFY_WITH_TIMEOUT(job->progress() > 0.01, 30000);
        m_center->abort(run, job);
        QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));
        QCOMPARE(job->state(), JobState::cancelled);
        // Only the first clip is named: the second was never started. The interrupted clip still
        // counts as done.
        QCOMPARE(job->errors(), QStringList{"A001C001.braw : annulé"});
        QCOMPARE(job->done(), 1);
        // No proxy and no hidden part are left.
        QCOMPARE(proxies(), QStringList());
    }

private:
    // Writes each script under COPY1/CLIPS and records it relative to COPY1, the card's
    // destination, so that joining the two paths gives the file. An empty timecode leaves the clip
    // without one. The function returns void because QVERIFY leaves it with a plain return.
    void addCard(const QList<std::tuple<QString, QJsonObject, QString>> &clips)
    {
        CardOffload card;
        card.camera = QStringLiteral("A");
        card.roll = QStringLiteral("A001");
        card.volumeName = QStringLiteral("CARD");
        card.status = CardStatus::verified;
        card.destinationPaths = {m_disks->filePath(QStringLiteral("COPY1"))};
        for (const auto &[name, script, timecode] : clips) {
            Clip clip;
            clip.fileName = name;
            clip.relativePath = QStringLiteral("CLIPS/") + name;
            if (!timecode.isEmpty())
                clip.timecode = timecode;
            const QString folder = m_disks->filePath(QStringLiteral("COPY1/CLIPS"));
            QDir().mkpath(folder);
            QVERIFY(!writeBrawClip(folder, name, script).isEmpty());
            card.clips.append(clip);
        }
        m_cardID = card.id;
        m_store->addCard(card, m_store->currentDay()->id);
    }

    // Built from what init() and addCard() set: the RAID1 destination, the project name, the date
    // of the day and the card's roll. A change to one of them has to be repeated here.
    QString proxyFolder() const { return m_disks->filePath(QStringLiteral("RAID1/Film/PROXYS/2025-03-14_J01/A001")); }
    // Hidden files are listed too, so a partial file left behind would show up. A folder that does
    // not exist gives an empty list.
    QStringList proxies() const { return QDir(proxyFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // Members are destroyed in reverse order, so the center goes before the store and the disks
    // even when cleanup() stops early.
    std::unique_ptr<QTemporaryDir> m_disks;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<ToastCenter> m_toasts;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    QUuid m_cardID;
};

RAVESK_FONT_TEST_MAIN(TestRawProxyJob)
#include "tst_rawproxyjob.moc"
