#include "TestMain.h"

#include "CardTree.h"
#include "TestEnvironment.h"
#include "Tools.h"

#include "app/SingleInstance.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace ravesk;
using namespace ravesk::test;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondLaunchBringsTheFirstForward();
    void lockOfAnEndedProcessIsTakenOver();
    void lockOfAProcessThatWillNotRunAgain_data();
    void lockOfAProcessThatWillNotRunAgain();
    void nobodyToAnswer();
    void readOnlySupportFolderStillHasOneInstance();
};

// A support folder that takes no file (a read-only bind mount, root): the
// lock is held elsewhere, and a second instance still does not run.
void TestSingleInstance::readOnlySupportFolderStillHasOneInstance()
{
    if (!isRoot())
        QSKIP("needs root for a read-only bind mount");
    CardTree support;
    const QString folder = support.root();
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, folder}), 0);
    const auto unmount = qScopeGuard([&] { unmountWhenFree(folder); });
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder}), 0);
    SingleInstance first(folder);
    QVERIFY(first.acquire());
    QVERIFY(!QFile::exists(first.lockPath()));
    SingleInstance second(folder);
    QVERIFY(!second.acquire());
}

void TestSingleInstance::secondLaunchBringsTheFirstForward()
{
    CardTree support;
    SingleInstance first(support.root());
    QVERIFY(first.acquire());
    QVERIFY(QFile::exists(first.lockPath()));
    QSignalSpy forward(&first, &SingleInstance::activationRequested);

    SingleInstance second(support.root());
    QVERIFY(!second.acquire());
    QCOMPARE(second.serverName(), first.serverName());
    // The second one blocks while it waits for the answer, as it does before
    // its event loop exists; the first answers from its own loop.
    QFuture<bool> answered = QtConcurrent::run([&second] { return second.activateRunning(5000); });
    QTRY_VERIFY(answered.isFinished());
    QVERIFY(answered.result());
    QCOMPARE(forward.size(), 1);

    // Another support folder (another home) is another instance.
    CardTree other;
    SingleInstance elsewhere(other.root());
    QVERIFY(elsewhere.serverName() != first.serverName());
    QVERIFY(elsewhere.acquire());
}

void TestSingleInstance::lockOfAnEndedProcessIsTakenOver()
{
    // A crash leaves its lock file behind, naming a process that is gone.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    QVERIFY(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished());
    CardTree support;
    SingleInstance instance(support.root());
    support.addFile(QStringLiteral("ravesk.lock"),
                    QByteArray::number(deadPid) + "\nravesk\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    QVERIFY(instance.acquire());

    // And once the running one has ended, the next launch runs.
    CardTree support2;
    {
        SingleInstance running(support2.root());
        QVERIFY(running.acquire());
    }
    SingleInstance next(support2.root());
    QVERIFY(next.acquire());
}

namespace {

// A process of its own that takes the lock of `folder` as a running Ravesk
// does, then: ends (a zombie until it is reaped), ends while a process it
// started keeps the lock's file open (as a thread stuck in a disk's call
// keeps it after a kill), or stops where it is (alive, answering nothing).
struct LockHolder
{
    enum class Then { end, endLeavingTheFileOpen, stop };

    pid_t pid = -1;     // the process the lock names
    pid_t straggler = -1;

    bool start(const QString &folder, Then then)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            QLockFile lock(QDir(folder).filePath(QStringLiteral("ravesk.lock")));
            lock.setStaleLockTime(0);
            if (!lock.tryLock(0))
                ::_exit(2);
            pid_t child = -1;
            if (then == Then::endLeavingTheFileOpen) {
                child = ::fork();
                if (child == 0) {
                    for (;;)
                        ::pause();
                }
            }
            const qint64 told = child;
            (void)!::write(ready[1], &told, sizeof told);
            if (then == Then::stop)
                ::raise(SIGSTOP);
            ::_exit(0); // the lock file stays: nothing unlocks it
        }
        ::close(ready[1]);
        qint64 told = -1;
        const bool ok = ::read(ready[0], &told, sizeof told) == sizeof told;
        ::close(ready[0]);
        straggler = pid_t(told);
        return ok && pid > 0;
    }
    bool isZombieNow() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
    }
    ~LockHolder()
    {
        if (straggler > 0) {
            ::kill(straggler, SIGKILL);
        }
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // The straggler is the child's: reparented to init, which reaps it.
    }
};

} // namespace

void TestSingleInstance::lockOfAProcessThatWillNotRunAgain_data()
{
    QTest::addColumn<int>("then");
    QTest::addColumn<bool>("takenOver");
    // Killed and not yet reaped: it runs no code any more.
    QTest::newRow("zombie") << int(LockHolder::Then::end) << true;
    // Killed while one of its threads waits for a disk: the lock's file is
    // still open in the kernel, yet the process will never write again.
    QTest::newRow("zombie, file still open") << int(LockHolder::Then::endLeavingTheFileOpen) << true;
    // Stopped (or stuck) but alive: it may run again and write the library.
    QTest::newRow("stopped") << int(LockHolder::Then::stop) << false;
}

void TestSingleInstance::lockOfAProcessThatWillNotRunAgain()
{
    QFETCH(int, then);
    QFETCH(bool, takenOver);
    CardTree support;
    LockHolder holder;
    QVERIFY(holder.start(support.root(), LockHolder::Then(then)));
    if (LockHolder::Then(then) == LockHolder::Then::stop) {
        QTRY_VERIFY([&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(holder.pid));
            return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") T ");
        }());
    } else {
        QTRY_VERIFY(holder.isZombieNow());
    }

    SingleInstance next(support.root());
    QCOMPARE(next.acquire(), takenOver);
    if (takenOver) {
        // Ours now: a later launch finds it taken by this one.
        QCOMPARE(next.holder(), 0);
        SingleInstance after(support.root());
        QVERIFY(!after.acquire());
        QCOMPARE(after.holder(), QCoreApplication::applicationPid());
    } else {
        // Named, for the launch to say which process does not answer.
        QCOMPARE(next.holder(), qint64(holder.pid));
        QVERIFY(!next.activateRunning(300));
        QCOMPARE(SingleInstance::notAnsweringText(holder.pid),
                 QStringLiteral("Ravesk est déjà ouvert mais ne répond pas (processus %1).").arg(holder.pid));
    }
}

void TestSingleInstance::nobodyToAnswer()
{
    // A lock held without a socket (the first one is still starting and
    // never gets to listen): the second gives up after its delay.
    CardTree support;
    QLockFile held(support.path(QStringLiteral("ravesk.lock")));
    QVERIFY(held.tryLock(0));
    SingleInstance second(support.root());
    QVERIFY(!second.acquire());
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!second.activateRunning(300));
    QVERIFY(waited.elapsed() >= 250);
}

RAVESK_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
