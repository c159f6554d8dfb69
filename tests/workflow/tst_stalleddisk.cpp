// A copy disk that stops answering (its FUSE daemon stopped, a network
// server gone) must hold only the jobs that need it: the main thread keeps
// running. Needs root (a FUSE mount in a mount namespace of the test's own)
// and bindfs.

#include "FollowUpFixture.h"
#include "TestMain.h"
#include "Tools.h"

#include "../../bench/Heartbeat.h"
#include "platform/SystemDisks.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// The longest the main thread may be held while a disk does not answer,
// leaving out the time it waited for a CPU: on a loaded machine the thread
// waits its turn whatever it does.
constexpr double longestStallMs = 100;
// How long the disk stays stopped under each job. A main thread that reads
// the stopped disk is held that long at least: the whole gap, the waits for
// a CPU with it, stays well under it.
constexpr int stoppedMs = 1500;

// The process of the FUSE daemon serving `mountPoint`.
pid_t daemonOf(const QString &mountPoint)
{
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        const pid_t pid = it.fileName().toInt(&ok);
        if (!ok)
            continue;
        QFile f(it.filePath() + QStringLiteral("/cmdline"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = f.readAll().split('\0');
        if (!args.isEmpty() && args.first().endsWith("bindfs") && args.contains(QFile::encodeName(mountPoint)))
            return pid;
    }
    return 0;
}

// Runs the event loop for `ms`, or until `done` holds: the heartbeat beats
// at its own pace meanwhile (QTest's waits sleep between their rounds).
bool runLoop(int ms, const std::function<bool()> &done = {})
{
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done && done())
            loop.quit();
    });
    end.start(ms);
    look.start(20);
    loop.exec();
    return !done || done();
}

} // namespace

class TestStalledDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reverifyAndExtraCopyWithADiskThatDoesNotAnswer();
};

void TestStalledDisk::initTestCase()
{
    if (!isRoot())
        QSKIP("needs root: a FUSE mount in a mount namespace of the test's own");
    if (!hasTool(QStringLiteral("bindfs")))
        QSKIP("needs bindfs (scripts/install-deps)");
    QCOMPARE(::unshare(CLONE_NEWNS), 0);
    QCOMPARE(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
}

void TestStalledDisk::reverifyAndExtraCopyWithADiskThatDoesNotAnswer()
{
    FollowUpBench b;
    // RAID2 is a FUSE view, read through the station's own disks.
    const QString backing = b.disks->addDir(QStringLiteral("RAID2-backing"));
    const QString nav = b.disks->path(QStringLiteral("RAID2"));
    QCOMPARE(runTool(QStringLiteral("bindfs"), {backing, nav}).exitCode, 0);
    const auto unmount = qScopeGuard([nav] { runTool(QStringLiteral("umount"), {QStringLiteral("-l"), nav}); });
    const pid_t daemon = daemonOf(nav);
    QVERIFY(daemon > 0);
    b.center->setDisks(std::make_shared<SystemDisks>());
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());

    Heartbeat beat;
    beat.apartFromLoad = true;
    beat.start();
    bool stopped = false;
    const auto resume = qScopeGuard([&] {
        if (stopped)
            ::kill(daemon, SIGCONT);
    });

    // The copies are read again while RAID2 does not answer: the job waits
    // on it, the window does not.
    QCOMPARE(::kill(daemon, SIGSTOP), 0);
    stopped = true;
    b.center->schedule(id, true, std::nullopt, {}, {});
    WorkflowRun *check = b.center->runs().first();
    runLoop(stoppedMs);
    QVERIFY(check->isActive());
    QCOMPARE(::kill(daemon, SIGCONT), 0);
    stopped = false;
    QVERIFY(runLoop(30000, [check] { return !check->isActive(); }));
    QCOMPARE(check->firstJob(JobKind::reverify)->state(), JobState::complete);

    // An extra copy onto RAID2 while it does not answer.
    QVERIFY(QDir().mkpath(nav + QStringLiteral("/Autre")));
    QCOMPARE(::kill(daemon, SIGSTOP), 0);
    stopped = true;
    b.center->schedule(id, false, QUrl::fromLocalFile(nav + QStringLiteral("/Autre")), {}, {});
    WorkflowRun *copy = b.center->runs().first();
    runLoop(stoppedMs);
    QVERIFY(copy->isActive());
    QCOMPARE(::kill(daemon, SIGCONT), 0);
    stopped = false;
    QVERIFY(runLoop(30000, [copy] { return !copy->isActive(); }));
    const JobRecord *job = copy->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));

    // And one to another disk while RAID2, a copy of the card, does not
    // answer: its disk is left as it was recorded.
    QCOMPARE(::kill(daemon, SIGSTOP), 0);
    stopped = true;
    b.center->schedule(id, false, QUrl::fromLocalFile(b.disks->path(QStringLiteral("EXTRA"))), {}, {});
    WorkflowRun *other = b.center->runs().first();
    QVERIFY(runLoop(30000, [other] { return !other->isActive(); }));
    QCOMPARE(other->firstJob(JobKind::copyTo)->state(), JobState::complete);
    QCOMPARE(::kill(daemon, SIGCONT), 0);
    stopped = false;

    beat.stopCountingLast();
    qInfo("longest stall of the main thread: %.1f ms over %d beats, %.1f ms of it not waiting for a CPU",
          beat.worstGap, beat.ticks, beat.worstHeld);
    // Where the kernel does not count the waits for a CPU, the whole gap.
    const double held = beat.worstHeld >= 0 ? beat.worstHeld : beat.worstGap;
    QVERIFY2(held < longestStallMs, qPrintable(QString::number(held) + QStringLiteral(" ms")));
    QVERIFY2(beat.worstGap < stoppedMs / 3.0, qPrintable(QString::number(beat.worstGap) + QStringLiteral(" ms")));
}

RAVESK_TEST_MAIN(TestStalledDisk)
#include "tst_stalleddisk.moc"
