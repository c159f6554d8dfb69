/*
 * Checks how a run derives its state, progress and backup job from the jobs added to it, and how a
 * single job measures speed and duration. The state test is table driven: QTest calls it once per
 * row built by its data function. The two timing tests install a fake clock through setClock and
 * move it by hand, so elapsed time is exact and no test has to sleep.
 */
#include "TestMain.h"

#include "platform/Clock.h"
#include "workflow/WorkflowRun.h"

#include <QTest>

using namespace ravesk;

// QTest keeps table cells as metatype values, so the list type needs to be known there before it
// can be a column.
Q_DECLARE_METATYPE(QList<ravesk::JobState>)

class TestWorkflowRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void derivedState_data();
    void derivedState();
    void progressIsTheMeanOfItsJobs();
    void speedSampling();
    void duration();
};

void TestWorkflowRun::derivedState_data()
{
    using S = JobState;
    // Column names and types have to match the QFETCH calls in derivedState, which look them up by
    // name at run time.
    QTest::addColumn<QList<JobState>>("jobs");
    QTest::addColumn<JobState>("expected");
    QTest::newRow("no job") << QList<S>{} << S::complete;
    QTest::newRow("complete and cancelled") << QList<S>{S::complete, S::cancelled} << S::complete;
    QTest::newRow("every job cancelled") << QList<S>{S::cancelled, S::cancelled} << S::cancelled;
    QTest::newRow("one failed, others complete") << QList<S>{S::complete, S::failed, S::complete} << S::failed;
    // Unfinished work outranks a failure: the run stays waiting until the remaining job has had
    // its turn.
    QTest::newRow("one waiting, one failed") << QList<S>{S::failed, S::waiting} << S::waiting;
    QTest::newRow("suspended beats waiting") << QList<S>{S::waiting, S::suspended} << S::suspended;
    QTest::newRow("running beats everything") << QList<S>{S::suspended, S::failed, S::running} << S::running;
}

void TestWorkflowRun::derivedState()
{
    QFETCH(QList<JobState>, jobs);
    QFETCH(JobState, expected);
    WorkflowRun run;
    for (JobState s : jobs)
        run.addJob(JobKind::report, QStringLiteral("job"), {})->setState(s);
    QCOMPARE(run.state(), expected);
    // Only the three unfinished states count as active, so an empty run, which is complete, is
    // inactive.
    QCOMPARE(run.isActive(), expected == JobState::waiting || expected == JobState::running
                                 || expected == JobState::suspended);
}

void TestWorkflowRun::progressIsTheMeanOfItsJobs()
{
    WorkflowRun run;
    // A run without jobs reports 0 rather than dividing by a zero count.
    QCOMPARE(run.progress(), 0.0);
    QVERIFY(!run.backup());
    run.addJob(JobKind::report, QStringLiteral("r"), {})->setProgress(1);
    run.addJob(JobKind::backup, QStringLiteral("b"), {})->setProgress(0.5);
    run.addJob(JobKind::backup, QStringLiteral("second"), {})->setProgress(0);
    // (1 + 0.5 + 0) / 3 = 0.5, each job weighing the same whatever its kind.
    QCOMPARE(run.progress(), 0.5);
    // With two backup jobs, the one added first is returned.
    QCOMPARE(run.backup()->title(), QStringLiteral("b"));
}

void TestWorkflowRun::speedSampling()
{
    FakeClock fake(QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
    setClock(&fake);
    JobRecord job(JobKind::backup, QStringLiteral("b"), {});

    job.sample(1000); // remembers the point only
    QVERIFY(job.speedSamples().isEmpty());
    fake.advanceMs(400);
    job.sample(5000); // too soon: measured later over the longer interval
    QVERIFY(job.speedSamples().isEmpty());
    fake.advanceMs(100);
    job.sample(6000);
    QCOMPARE(job.speedSamples(), QList<double>{10000.0}); // 5000 bytes in 0.5 s
    fake.advanceSecs(1);
    job.sample(2000); // a counter going back gives 0, never a negative speed
    QCOMPARE(job.speedSamples().last(), 0.0);

    for (int i = 0; i < 300; ++i) {
        fake.advanceSecs(1);
        job.sample(2000 + qint64(i + 1) * 100);
    }
    QCOMPARE(job.speedSamples().size(), JobRecord::maxSpeedSamples);
    // The oldest samples are dropped first: the earlier 10000 and 0 are gone, leaving only the
    // loop's steady 100 bytes per second.
    QCOMPARE(job.speedSamples().first(), 100.0);

    job.resetSpeed();
    QVERIFY(job.speedSamples().isEmpty());
    fake.advanceSecs(1);
    // Had the reset kept the last point, 32000, this would record a false jump of 968000 bytes per
    // second.
    job.sample(1'000'000); // first point after a reset again
    QVERIFY(job.speedSamples().isEmpty());
    setClock(nullptr);
}

void TestWorkflowRun::duration()
{
    FakeClock fake(QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
    setClock(&fake);
    JobRecord job(JobKind::backup, QStringLiteral("b"), {});
    QVERIFY(!job.duration());
    job.setStarted(fake.now());
    fake.advanceSecs(90);
    // While no finish time is set, duration runs up to the clock's current time.
    QCOMPARE(job.duration(), std::optional<double>(90));
    // The finish lies 60 s after the start, and advancing the clock afterwards no longer changes
    // the result.
    job.setFinished(fake.now().addSecs(-30));
    fake.advanceSecs(1000);
    QCOMPARE(job.duration(), std::optional<double>(60));
    // The fake clock is a local variable, so it is uninstalled before it goes out of scope.
    setClock(nullptr);
}

RAVESK_TEST_MAIN(TestWorkflowRun)
#include "tst_workflowrun.moc"
