// A copy held by a disk that stops answering (its FUSE daemon stopped, the
// kernel keeping nothing of what it said) no longer reports: the jobs screen
// names that disk instead of the speed and time left it last had, and says
// nothing of it once the disk answers again. Needs root and bindfs.

#include "GuiTestMain.h"
#include "StoppedDaemon.h"
#include "Tools.h"

#include "../workflow/FollowUpFixture.h"
#include "model/Navigation.h"
#include "platform/FileRevealer.h"
#include "platform/Preferences.h"
#include "platform/SystemDisks.h"
#include "screens/jobs/JobLine.h"
#include "screens/jobs/JobMeters.h"
#include "screens/jobs/JobsScreenModel.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

class TestJobSilence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        RAVESK_OWN_MOUNTS("bindfs");
    }

    void aStoppedDiskIsNamed()
    {
        FollowUpBench b;
        // A clip long enough for the copy to be under way when RAID2 stops.
        b.card->addFile(QStringLiteral("CLIPS/LONG.mov"), 256 * 1024 * 1024, 7);
        const FuseView raid2(b.disks->addDir(QStringLiteral("RAID2-backing")), b.disks->path("RAID2"));
        QVERIFY2(raid2.why().isEmpty(), qPrintable(raid2.why()));
        const pid_t daemon = raid2.daemon();
        b.center->setDisks(std::make_shared<SystemDisks>());

        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
        Navigation nav(prefs);
        FakeFileRevealer revealer;
        JobsScreenModel model(*b.center, *b.store, nav, prefs, revealer);
        model.setTickIntervalMs(20);
        model.setSilenceDelaysMs(400, 300);
        model.appeared();

        WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"),
                                           QStringLiteral("A"), QStringLiteral("A001"), false, std::nullopt);
        QVERIFY(run);
        JobRecord *backup = run->backup();
        model.clickRun(run);
        QVERIFY(runLoop(30000, [backup] { return backup->snapshot() && backup->snapshot()->sourceBytesDone > 0; }));
        QVERIFY2(isActive(backup->state()), "the copy ended before its disk was stopped");
        std::optional<JobMeters::Silence> silence;
        {
            StoppedDaemon stopped(daemon, 20000);
            QVERIFY(stopped.ok());
            QVERIFY(runLoop(15000, [&] { return bool(silence = model.silence(*backup)); }));
            QVERIFY(!stopped.released());
            QCOMPARE(silence->names, QStringList{QStringLiteral("RAID2")});
            QVERIFY(silence->since.isValid() && silence->since <= QDateTime::currentDateTimeUtc());
            const JobMeters::Figures f = JobMeters::liveFigures(*backup, *backup->snapshot(),
                                                                JobMeters::stopping(*run, *backup), silence);
            QCOMPARE(f.speed, QStringLiteral("—"));
            QVERIFY2(f.second.startsWith(QStringLiteral("RAID2 ne répond pas depuis ")), qPrintable(f.second));
            QVERIFY(!f.second.contains(QStringLiteral("reste")));
            // The copy's line in the list of the run's jobs too, not its last speed.
            const JobLine line = JobLine::of(*run, *backup, true, silence);
            QVERIFY2(line.secondLine.startsWith(QStringLiteral("RAID2 ne répond pas depuis ")),
                     qPrintable(line.secondLine));
        }
        // The disk answers again: the copy goes on, and nothing names it.
        QVERIFY(runLoop(60000, [&] { return !model.silence(*backup) || !isActive(backup->state()); }));
        QVERIFY(runLoop(60000, [run] { return !run->isActive(); }));
        QVERIFY2(backup->state() == JobState::complete, qPrintable(backup->errors().join('\n')));
    }

    void silenceText_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << QStringList{QStringLiteral("NAV")} << QStringLiteral("NAV ne répond pas depuis 14:32:05");
        QTest::newRow("two") << QStringList{QStringLiteral("NAV"), QStringLiteral("RAID")}
                             << QStringLiteral("NAV et RAID ne répondent pas depuis 14:32:05");
        QTest::newRow("three") << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
                               << QStringLiteral("A, B et C ne répondent pas depuis 14:32:05");
    }

    void silenceText()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, text);
        const QDateTime since(QDate(2026, 12, 14), QTime(14, 32, 5));
        QCOMPARE(JobMeters::silenceText({names, since}), text);
        // Asked to stop meanwhile: the stop waits for that disk too.
        JobRecord job(JobKind::backup, QStringLiteral("Sauvegarde"), {});
        job.setState(JobState::running);
        OffloadProgress p;
        p.bytesPerSecond = 61.3e6;
        p.remaining = 0;
        const JobMeters::Figures f =
            JobMeters::liveFigures(job, p, JobMeters::Stopping::asked, JobMeters::Silence{names, since});
        QCOMPARE(f.second, text + QStringLiteral(" · annulation en cours…"));
        QCOMPARE(f.speed, QStringLiteral("—"));

        // The copy's line names the disks instead of the speed it last
        // reported, while it runs; ended, it says what it said.
        WorkflowRun run;
        JobRecord *backup = run.addJob(JobKind::backup, QStringLiteral("Sauvegarde"), {});
        backup->setState(JobState::running);
        backup->setDetail(QStringLiteral("61,3 Mo/s"));
        QCOMPARE(JobLine::of(run, *backup, true).secondLine, QStringLiteral("61,3 Mo/s"));
        QCOMPARE(JobLine::of(run, *backup, true, JobMeters::Silence{names, since}).secondLine, text);
        backup->setState(JobState::failed);
        QCOMPARE(JobLine::of(run, *backup, true, JobMeters::Silence{names, since}).secondLine,
                 QStringLiteral("61,3 Mo/s"));
    }
};

RAVESK_TEST_GUI_MAIN(TestJobSilence)
#include "tst_jobsilence.moc"
